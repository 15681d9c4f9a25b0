/*
 * Exercises VideoBuffer through its public calls: creation by kind or byte size, set-up and
 * teardown, plane addressing, frame positions, memory sharing, pixel copies, colour fills, growth
 * failure and object lifetime. The pixel tests share one path: Format builds a format, Allocate
 * makes a buffer, FillCanary marks its whole memory, MakePlanes supplies random caller pixels, and
 * ExpectOnlyTheRectangle recomputes what each byte should be after a put. The canary has to go in
 * after the buffer has memory and before the call under test. Most tests run on a fixture that
 * carries a library user, while the last two manage or observe the library's lifetime themselves,
 * so they do without it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "base/process/usage_counter.h"
#include "buffer_test_support.h"
#include "media/buffer/aligned_memory_buffer.h"
#include "media/buffer/audio_position.h"
#include "media/video/color_space.h"
#include "media/video/raster_image_layout.h"
#include "media/video/video_buffer.h"
#include "media/video/video_format.h"
#include "media_test_support.h"

namespace media {
namespace {

using T = VideoCodecType;
using FormatPtr = VideoBuffer::FormatPtr;

// The result of Setup is not looked at, so a caller gets a format object even for values a buffer
// will refuse, such as width 0 or rate 0/25. Tests rely on this to build invalid formats. The rate
// is the length of a frame in seconds: 1/25 means 25 frames per second.
FormatPtr Format(T type, unsigned width, unsigned height, ColorSpace space = ColorSpace::BT_601,
                 ratio::NaturalRatio32 rate = {1, 25}) {
  auto format = std::make_shared<VideoFormat>();
  format->Setup(type, rate, width, height, space);
  return format;
}

class VideoBufferTest : public ::testing::Test {
 protected:
  // As a fixture member it is built before the test body and destroyed after it, so it outlives
  // every buffer held in a local of that body.
  media_test::LibraryUser library_;
};

// The codec type decides which requests succeed: raster formats take the raster kinds but no byte
// size, compressed ones take Compressed or a byte size but no raster kind. A refused request
// yields an empty pointer.
TEST_F(VideoBufferTest, FactoriesSizeByCreateType) {
  const FormatPtr yuv = Format(T::YUV420P, 640, 480);
  const FormatPtr h264 = Format(T::H264AVC, 640, 480);
  const VideoBufferPtr frame = VideoBuffer::Allocate(yuv, VideoBuffer::RasterFrame);
  ASSERT_TRUE(frame);
  EXPECT_TRUE(frame->IsValidVideoBuffer());
  // A 4:2:0 frame is one full luma plane and two quarter-size chroma planes: 640 * 480 + 2 * (320
  // * 240) = 307200 + 153600 = 460800 bytes.
  EXPECT_EQ(frame->GetBufferSize(), 460800u);
  EXPECT_EQ(frame->GetVideoPositionCounter(), 0);
  EXPECT_EQ(frame->GetVideoPosition().GetFrameRate(), (ratio::NaturalRatio32{1, 25}));
  // The overload taking a pointer shares the caller's format object, so the same address comes
  // back.
  EXPECT_EQ(frame->GetVideoFormatPtr(), yuv);
  EXPECT_EQ(VideoBuffer::Allocate(yuv, VideoBuffer::Any)->GetBufferSize(), 0u);
  EXPECT_EQ(VideoBuffer::Allocate(yuv, VideoBuffer::RasterEmpty)->GetBufferSize(), 0u);
  // A value outside the tested kinds acts like Any: the buffer is created but holds no data.
  EXPECT_EQ(VideoBuffer::Allocate(yuv, static_cast<VideoBuffer::CreateType>(9))->GetBufferSize(),
            0u);
  EXPECT_FALSE(VideoBuffer::Allocate(yuv, VideoBuffer::Compressed));
  EXPECT_FALSE(VideoBuffer::Allocate(h264, VideoBuffer::RasterFrame));
  EXPECT_FALSE(VideoBuffer::Allocate(h264, VideoBuffer::RasterEmpty));
  EXPECT_TRUE(VideoBuffer::Allocate(h264, VideoBuffer::Compressed));
  EXPECT_EQ(VideoBuffer::Allocate(h264, 1234u)->GetBufferSize(), 1234u);
  EXPECT_FALSE(VideoBuffer::Allocate(yuv, 1234u));
  EXPECT_FALSE(VideoBuffer::Allocate(FormatPtr(), VideoBuffer::Any));
  // A rate with numerator 0 makes the format invalid, and even Any, the least demanding request,
  // then fails.
  EXPECT_FALSE(VideoBuffer::Allocate(Format(T::YUV420P, 640, 480, ColorSpace::BT_601, {0, 25}),
                                     VideoBuffer::Any));
  // The format-value forms own a private copy.
  const VideoBufferPtr copy = VideoBuffer::Allocate(*yuv, VideoBuffer::RasterFrame);
  ASSERT_TRUE(copy);
  EXPECT_NE(copy->GetVideoFormatPtr(), yuv);
  EXPECT_TRUE(*copy->GetVideoFormatPtr() == *yuv);
  EXPECT_EQ(VideoBuffer::Allocate(*h264, 10u)->GetBufferSize(), 10u);
  EXPECT_FALSE(VideoBuffer::Allocate(*yuv, VideoBuffer::Compressed));
  // An empty buffer.
  const VideoBufferPtr empty = VideoBuffer::Allocate();
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->IsValidVideoBuffer());
  EXPECT_EQ(empty->GetBufferPtr(), nullptr);
  EXPECT_EQ(empty->GetVideoCodecType(), T::Undefined);
  // Without a format the plain getters return neutral values such as 0/1, 0 or an invalid
  // position. The plane and format-size queries below throw instead, so callers must have a format
  // before using them.
  EXPECT_EQ(empty->GetFormatFrameRate(), (ratio::NaturalRatio32{0, 1}));
  EXPECT_FALSE(empty->GetEndingVideoPosition().IsValid());
  EXPECT_FALSE(empty->GetBufferDuration().IsValid());
  EXPECT_EQ(empty->GetPixelWidth(), 0u);
  EXPECT_THROW((void)empty->GetPlaneSize(0), std::exception);
  EXPECT_THROW((void)empty->GetPlaneMemoryPtr(0), std::exception);
  EXPECT_THROW((void)empty->GetFormatBufferSize(), std::exception);
}

// The steps run on one buffer and build on each other: each call starts from the format, size and
// memory the previous one left, so reordering them changes what is tested.
TEST_F(VideoBufferTest, SetUpResetAndCleanUp) {
  const FormatPtr yuv = Format(T::YUV420P, 640, 480);
  const VideoBufferPtr buffer = VideoBuffer::Allocate();
  // Any on a raster format throws after the format was taken.
  EXPECT_THROW((void)buffer->SetupVideoBuffer(yuv, VideoBuffer::Any), std::exception);
  EXPECT_EQ(buffer->GetVideoFormatPtr(), yuv);
  EXPECT_TRUE(buffer->IsValidVideoBuffer());
  ASSERT_TRUE(buffer->SetupVideoBuffer(yuv, VideoBuffer::RasterFrame));
  EXPECT_EQ(buffer->GetBufferSize(), 460800u);
  EXPECT_EQ(buffer->GetPixelWidth(), 640u);
  // Chroma lines of 4:2:0 are half as wide as the picture: 640 / 2 = 320 bytes.
  EXPECT_EQ(buffer->GetPlaneLineSize(1), 320u);
  EXPECT_EQ(buffer->GetFormatBufferSize(), 460800u);
  // An invalid format keeps the old one, drops the position and the data.
  EXPECT_FALSE(buffer->_SetupVideoBuffer(Format(T::YUV420P, 0, 480)));
  EXPECT_EQ(buffer->GetVideoFormatPtr(), yuv);
  EXPECT_FALSE(buffer->GetVideoPosition().IsValid());
  EXPECT_EQ(buffer->GetBufferSize(), 0u);
  EXPECT_EQ(buffer->GetPixelWidth(), 0u);  // not a valid buffer now
  EXPECT_EQ(buffer->GetPixelHeight(), 0u);
  // Both mismatches are refused on an existing buffer just as in Allocate: a raster kind for a
  // compressed format, then a byte size for a raster one.
  EXPECT_FALSE(buffer->SetupVideoBuffer(Format(T::H264AVC, 8, 8), VideoBuffer::RasterEmpty));
  EXPECT_FALSE(buffer->SetupVideoBuffer(yuv, 100u));
  ASSERT_TRUE(buffer->SetupVideoBuffer(Format(T::H264AVC, 8, 8), 100u));
  EXPECT_EQ(buffer->GetBufferSize(), 100u);
  EXPECT_TRUE(buffer->IsCompressedVideoBuffer());
  // Compressed data has no planes, so asking for a line size throws although the buffer is valid.
  EXPECT_THROW((void)buffer->GetPlaneLineSize(0), std::exception);
  // Reset and cleanup differ in depth. Reset drops the format and sets the data size to 0 but
  // keeps the memory for reuse; cleanup also gives up the memory, while the data buffer object
  // itself stays.
  buffer->ResetVideoBuffer();
  EXPECT_EQ(buffer->GetVideoFormatPtr(), nullptr);
  EXPECT_EQ(buffer->GetBufferSize(), 0u);
  EXPECT_NE(buffer->GetBufferMemoryPtr(), nullptr);  // memory kept
  buffer->CleanupVideoBuffer();
  EXPECT_EQ(buffer->GetBufferMemoryPtr(), nullptr);
  EXPECT_NE(buffer->GetBufferPtr(), nullptr);
  // The raster set-up sizes the data from the current format, and the reset above has removed it,
  // so there is nothing to size from.
  EXPECT_FALSE(buffer->_SetupRasterBuffer());
  ASSERT_TRUE(buffer->SetupVideoBuffer(yuv, VideoBuffer::RasterEmpty));
  EXPECT_EQ(buffer->GetBufferSize(), 0u);
  EXPECT_EQ(buffer->GetPlaneMemoryPtr(0), nullptr);  // no data
  // RasterEmpty stored the format without data, so this second step can now succeed. Releasing the
  // data afterwards leaves the format in place.
  ASSERT_TRUE(buffer->_SetupRasterBuffer());
  EXPECT_TRUE(buffer->ReleaseDataBuffer());
  EXPECT_EQ(buffer->GetVideoFormatPtr(), yuv);
  EXPECT_EQ(buffer->GetBufferSize(), 0u);
}

TEST_F(VideoBufferTest, PlanesPositionsAndSharing) {
  const VideoBufferPtr nv12 =
      VideoBuffer::Allocate(Format(T::YUV420NV12, 640, 480), VideoBuffer::RasterFrame);
  ASSERT_TRUE(nv12);
  EXPECT_EQ(nv12->GetPlaneMemoryPtr(0), nv12->GetBufferMemoryPtr());
  // The luma plane takes 640 * 480 = 307200 bytes at one byte per pixel, and the interleaved
  // chroma plane follows directly.
  EXPECT_EQ(nv12->GetPlaneMemoryPtr(1), nv12->GetBufferMemoryPtr() + 307200);
  // NV12 has two planes, so index 2 is the first one out of range.
  EXPECT_THROW((void)nv12->GetPlaneMemoryPtr(2), std::out_of_range);
  ASSERT_TRUE(nv12->SetDataBufferSize(307200));  // plane 1 starts at the end of the data
  // A plane pointer is given only if the plane starts inside the data. Offset 307200 equals the
  // new data size, so the result is null even though the memory behind it may still exist.
  EXPECT_EQ(nv12->GetPlaneMemoryPtr(1), nullptr);

  nv12->SetVideoPositionCounter(50);
  // 50 frames of 1/25 second are 2 seconds. The buffer holds one frame, so its duration is 1 and
  // its end is at 51.
  EXPECT_DOUBLE_EQ(nv12->GetVideoPositionSeconds(), 2.0);
  EXPECT_EQ(nv12->GetVideoPositionMillisecs(), 2000);
  EXPECT_EQ(nv12->GetEndingVideoPosition().GetFrameCounter(), 51);
  EXPECT_EQ(nv12->GetBufferDuration().GetFrameCounter(), 1);
  EXPECT_EQ(nv12->GetBufferDuration().GetFrameRate(), (ratio::NaturalRatio32{1, 25}));
  // 96000 samples at 48000 per second are 2 seconds, which is frame 50 at the buffer's own rate;
  // the buffer keeps that rate and does not take over the audio one.
  EXPECT_TRUE(nv12->SetVideoPosition(AudioPosition(96000, 48000)));
  EXPECT_EQ(nv12->GetVideoPositionCounter(), 50);  // converted to 25 frames per second
  // Seconds are turned into frames before adding: 1.0 * 25 = 25, so 50 becomes 75. The counter
  // form below adds frames directly and accepts negative steps.
  nv12->AddVideoPosition(1.0);
  EXPECT_EQ(nv12->GetVideoPositionCounter(), 75);
  nv12->AddVideoPositionCounter(-5);
  EXPECT_EQ(nv12->GetVideoPositionCounter(), 70);

  // Allocating from a buffer makes a new VideoBuffer with the same position but the same data
  // buffer, so a write through either one shows in both.
  const VideoBufferPtr shared = VideoBuffer::Allocate(*nv12);
  EXPECT_EQ(shared->GetBufferPtr(), nv12->GetBufferPtr());
  EXPECT_EQ(shared->GetVideoPositionCounter(), 70);
  shared->GetBufferMemoryPtr()[5] = 42;
  EXPECT_EQ(nv12->GetBufferMemoryPtr()[5], 42);
  EXPECT_EQ(swaby(0x11223344u), 0x44332211u);
}

TEST_F(VideoBufferTest, PixelCopiesNeedTheSameTypeAndSize) {
  const VideoBufferPtr source =
      VideoBuffer::Allocate(Format(T::RGB24, 4, 2), VideoBuffer::RasterFrame);
  const VideoBufferPtr target =
      VideoBuffer::Allocate(Format(T::RGB24, 4, 2), VideoBuffer::RasterEmpty);
  const VideoBufferPtr other =
      VideoBuffer::Allocate(Format(T::BGR24, 4, 2), VideoBuffer::RasterEmpty);
  // 4 * 2 pixels of 3 bytes give 24 bytes numbered 0 to 23, so the last byte holding 23 later
  // proves that the whole run survived.
  for (unsigned i = 0; i < source->GetBufferSize(); ++i)
    source->GetBufferMemoryPtr()[i] = static_cast<unsigned char>(i);
  target->CopyVideoPixelsFrom(*source);
  ASSERT_EQ(target->GetBufferSize(), 24u);
  EXPECT_EQ(std::memcmp(target->GetBufferMemoryPtr(), source->GetBufferMemoryPtr(), 24), 0);
  // BGR24 has the same byte count as RGB24, yet the copy does nothing because the types differ;
  // the target stays empty and no error is reported.
  other->CopyVideoPixelsFrom(*source);
  EXPECT_EQ(other->GetBufferSize(), 0u);
  // A buffer sharing the memory, and the buffer itself, keep the bytes.
  const VideoBufferPtr shared = VideoBuffer::Allocate(*source);
  shared->CopyVideoPixelsFrom(*source);
  source->CopyVideoPixelsFrom(*source);
  EXPECT_EQ(source->GetBufferMemoryPtr()[23], 23);
  // A source without memory empties the data.
  const VideoBufferPtr bare = VideoBuffer::Allocate();
  const VideoBufferPtr undefined = VideoBuffer::Allocate();
  ASSERT_TRUE(undefined->SetDataBufferSize(8));
  // Neither buffer has a format, so their types agree and the copy is not skipped as it was for
  // BGR24. Had it been skipped, the size would still be 8.
  undefined->CopyVideoPixelsFrom(*bare);
  EXPECT_EQ(undefined->GetBufferSize(), 0u);
}

// Caller pixels of one plane each: exact-size vectors (so that a read past
// them is caught) with `pad` spare bytes per line.
struct Planes {
  std::vector<std::vector<unsigned char>> bytes;
  // These point into the heap storage of `bytes`. Moving a Planes keeps them valid, but a copy
  // would still point at the original's bytes.
  std::vector<const unsigned char*> pointers;
  std::vector<unsigned> lineSizes;
};

// Units per line and lines per plane are rounded up, so an odd size still has chroma for its last
// column or row. For YUV420P at 3 × 2 without padding, the luma plane is 3 bytes by 2 lines and
// each chroma plane is (3 + 1) / 2 = 2 bytes by 1 line.
Planes MakePlanes(T type, unsigned width, unsigned height, unsigned pad, std::mt19937& random) {
  const RasterImageLayoutInfo& layout = GetRasterImageLayoutInfo(type);
  Planes planes;
  for (unsigned i = 0; i < layout.NumPlanes; ++i) {
    const RasterPlaneLayout& p = layout.Planes[i];
    const unsigned line =
        (width + p.HorizontalFactor - 1) / p.HorizontalFactor * p.BytesPerUnit + pad;
    const unsigned lines = (height + p.VerticalFactor - 1) / p.VerticalFactor;
    std::vector<unsigned char> bytes(std::size_t{line} * lines);
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(random() % 250);  // never 0xFA..
    planes.bytes.push_back(std::move(bytes));
    planes.lineSizes.push_back(line);
  }
  for (const auto& b : planes.bytes) planes.pointers.push_back(b.data());
  return planes;
}

// Caller bytes run from 0 to 249, so none can equal this value (251), and an unwritten byte cannot
// pass for a written one.
constexpr unsigned char kCanary = 0xFB;

// Fills the whole memory of the buffer (data and spare bytes) with the canary.
void FillCanary(VideoBuffer& buffer) {
  // Uses the memory size, which can exceed the data size. The buffer must already have memory, so
  // callers set the data size first.
  std::memset(buffer.GetBufferMemoryPtr(), kCanary, buffer.GetBufferPtr()->GetMemorySize());
}

// Every byte the rectangle (x, y, width, height) of `planes` should have
// written, worked out per pixel of the frame; all others keep the canary,
// also beyond the data and in the guard bytes behind the memory.
void ExpectOnlyTheRectangle(const VideoBuffer& buffer, const Planes& planes, long long x,
                            long long y, unsigned width, unsigned height) {
  const VideoFormat& format = *buffer.GetVideoFormatPtr();
  const RasterImageLayoutInfo& layout = format.GetRasterImageLayoutInfo();
  const unsigned char* memory = buffer.GetBufferMemoryPtr();
  // Running byte offset of the current plane; planes lie one after another, so each adds its
  // PlaneSize. After the loop it marks the end of the frame and the start of the spare bytes.
  std::size_t start = 0;
  // Counts every mismatch, but only the first four print a message; the final check on 0 still
  // fails for any number.
  int wrong = 0;
  for (unsigned i = 0; i < format.GetNumberOfPlanes(); ++i) {
    const RasterPlaneLayout& p = layout.Planes[i];
    const RasterPlaneInfo& geometry = format.GetRasterPlaneInfo(i);
    for (unsigned line = 0; line < geometry.Height; ++line) {
      for (unsigned unit = 0; unit < geometry.Width; ++unit) {
        // Each unit is judged by the pixel at its top left corner: chroma unit 1 with a factor of
        // 2 stands for pixel 2. The signed 64-bit type keeps comparisons right for negative places
        // and leaves room for extreme ones.
        const long long px = (long long)unit * p.HorizontalFactor,
                        py = (long long)line * p.VerticalFactor;
        const bool inside = px >= x && px < x + width && py >= y && py < y + height &&
                            px < format.GetPixelWidth() && py < format.GetPixelHeight();
        for (unsigned b = 0; b < p.BytesPerUnit; ++b) {
          const unsigned char got =
              memory[start + std::size_t{line} * geometry.LineSize + unit * p.BytesPerUnit + b];
          unsigned char want = kCanary;
          if (inside) {
            // Maps a frame position back to the caller's plane. With x = -2, frame column 0 is
            // caller column 2, so the part clipped off at the left is skipped rather than shifted.
            const long long su = (px - x) / p.HorizontalFactor, sl = (py - y) / p.VerticalFactor;
            want = planes.bytes[i][sl * planes.lineSizes[i] + su * p.BytesPerUnit + b];
          }
          if (got != want && ++wrong < 5)
            ADD_FAILURE() << "plane " << i << " line " << line << " unit " << unit << " byte " << b
                          << ": " << int(got) << " instead of " << int(want);
        }
      }
    }
    start += geometry.PlaneSize;
  }
  const unsigned memorySize = buffer.GetBufferPtr()->GetMemorySize();
  for (std::size_t at = start; at < memorySize; ++at)
    if (memory[at] != kCanary && ++wrong < 5) ADD_FAILURE() << "spare byte " << at << " written";
  // FillCanary stops at the memory size, so the 32 bytes behind it are expected to still be 0. The
  // loop reads them, which needs an allocation that really has that many guard bytes.
  for (std::size_t at = memorySize; at < memorySize + 32; ++at)
    if (memory[at] != 0 && ++wrong < 5) ADD_FAILURE() << "guard byte " << at << " written";
  EXPECT_EQ(wrong, 0);
}

TEST_F(VideoBufferTest, RectanglesSnapAndClip) {
  // A fixed seed gives the same pixels on every run, so a failure can be repeated.
  std::mt19937 random(7);
  // 3 × 2 into 4:2:0: refused without snap, 2 × 2 with it.
  const VideoBufferPtr yuv =
      VideoBuffer::Allocate(Format(T::YUV420P, 8, 4), VideoBuffer::RasterFrame);
  const Planes small = MakePlanes(T::YUV420P, 3, 2, 0, random);
  FillCanary(*yuv);
  EXPECT_FALSE(yuv->PutVideoPixelsToBuffer(T::YUV420P, small.pointers.data(),
                                           small.lineSizes.data(), 3, 2, 2, 0, false));
  // A rectangle of zero size contains no pixel, so this demands the canary everywhere: the refused
  // call must not have written a part of its pixels.
  ExpectOnlyTheRectangle(*yuv, small, 0, 0, 0, 0);
  EXPECT_TRUE(yuv->PutVideoPixelsToBuffer(T::YUV420P, small.pointers.data(), small.lineSizes.data(),
                                          3, 2, 2, 0, true));
  ExpectOnlyTheRectangle(*yuv, small, 2, 0, 2, 2);
  // Places off the sample grid, another type, missing planes: refused.
  EXPECT_FALSE(yuv->PutVideoPixelsToBuffer(T::YUV420P, small.pointers.data(),
                                           small.lineSizes.data(), 2, 2, 1, 0, true));
  EXPECT_FALSE(yuv->PutVideoPixelsToBuffer(T::YUV422P, small.pointers.data(),
                                           small.lineSizes.data(), 2, 2, 0, 0, true));
  EXPECT_FALSE(
      yuv->PutVideoPixelsToBuffer(T::YUV420P, nullptr, small.lineSizes.data(), 2, 2, 0, 0, true));
  // A line size of 0 for a plane that is needed counts as missing, even though its pointer is
  // present.
  const unsigned zeroLines[3] = {3, 0, 2};
  EXPECT_FALSE(
      yuv->PutVideoPixelsToBuffer(T::YUV420P, small.pointers.data(), zeroLines, 2, 2, 0, 0, true));
  // An empty rectangle is no error: with width 0 there is nothing to do and the call returns true.
  EXPECT_TRUE(yuv->PutVideoPixelsToBuffer(T::YUV420P, small.pointers.data(), small.lineSizes.data(),
                                          0, 2, 0, 0, true));

  // x = -2 of a 4-wide BGR24 rectangle: its last two columns land in
  // columns 0 and 1.
  const VideoBufferPtr bgr =
      VideoBuffer::Allocate(Format(T::BGR24, 6, 2), VideoBuffer::RasterFrame);
  const Planes four = MakePlanes(T::BGR24, 4, 2, 0, random);
  FillCanary(*bgr);
  ASSERT_TRUE(bgr->PutVideoPixelsToBuffer(T::BGR24, four.pointers.data(), four.lineSizes.data(), 4,
                                          2, -2, 0, false));
  // Two clipped pixels are 6 bytes, so the copy starts at caller byte 6. In the second check both
  // offsets are 18 for different reasons: a frame line is 6 * 3 = 18 bytes, while the caller's
  // second line starts at 12 and skips 6.
  EXPECT_EQ(std::memcmp(bgr->GetBufferMemoryPtr(), four.bytes[0].data() + 6, 6), 0);
  EXPECT_EQ(std::memcmp(bgr->GetBufferMemoryPtr() + 18, four.bytes[0].data() + 18, 6), 0);
  ExpectOnlyTheRectangle(*bgr, four, -2, 0, 4, 2);
  // Entirely outside: true, nothing written.
  FillCanary(*bgr);
  // Each of the first four places touches one frame edge without overlapping it: left, right,
  // below, above. INT32_MIN checks the clipping arithmetic at the limit, where negating the place
  // would overflow an int.
  for (const auto& [x, y] : {std::pair{-4, 0}, {6, 0}, {0, 2}, {0, -2}, {INT32_MIN, INT32_MIN}})
    EXPECT_TRUE(bgr->PutVideoPixelsToBuffer(T::BGR24, four.pointers.data(), four.lineSizes.data(),
                                            4, 2, x, y, false));
  ExpectOnlyTheRectangle(*bgr, four, 0, 0, 0, 0);
}

// Random rectangles of every raster type, with snapping, negative and
// clipped places, each into a frame full of canaries: only the rectangle
// changes, and no caller byte outside the rectangle is read (ASan).
TEST_F(VideoBufferTest, RandomRectanglesWriteOnlyInsideThemselves) {
  std::mt19937 random(11);
  for (int round = 0; round < 600; ++round) {
    // Relies on the raster types having the values 1 to 12 in the enumeration; adding or moving a
    // type means adjusting this range.
    const auto type = static_cast<T>(1 + random() % 12);
    const unsigned frameWidth = 1 + random() % 40, frameHeight = 1 + random() % 20;
    const VideoBufferPtr buffer =
        VideoBuffer::Allocate(Format(type, frameWidth, frameHeight), VideoBuffer::RasterEmpty);
    ASSERT_TRUE(buffer);
    // RasterEmpty brings no data, so the frame size is set here to give FillCanary memory to work
    // on.
    ASSERT_TRUE(buffer->SetDataBufferSize(buffer->GetFormatBufferSize()));
    const RasterImageLayoutInfo& layout = GetRasterImageLayoutInfo(type);
    // The coarsest sampling factors of all planes. Places must be multiples of them, and so must
    // sizes when snapping is off.
    unsigned across = 1, down = 1;
    for (unsigned i = 0; i < layout.NumPlanes; ++i) {
      across = std::max(across, layout.Planes[i].HorizontalFactor);
      down = std::max(down, layout.Planes[i].VerticalFactor);
    }
    unsigned width = 1 + random() % 48, height = 1 + random() % 24;
    const bool snap = random() % 2;
    if (!snap) {
      // Without snapping an uneven size would be refused, so it is rounded up first: width 5 with
      // a factor of 4 becomes 8.
      width = (width + across - 1) / across * across;
      height = (height + down - 1) / down * down;
    }
    // The casts to int keep the division signed; with the unsigned factor a negative place would
    // wrap to a huge number. Division truncates towards zero, so -7 with a factor of 4 becomes -4.
    const int x = (int(random() % 60) - 30) / int(across) * int(across);
    const int y = (int(random() % 30) - 15) / int(down) * int(down);
    const Planes planes = MakePlanes(type, width, height, random() % 3, random);
    FillCanary(*buffer);
    ASSERT_TRUE(buffer->PutVideoPixelsToBuffer(type, planes.pointers.data(),
                                               planes.lineSizes.data(), width, height, x, y, snap))
        << round;
    SCOPED_TRACE(round);
    // Snapping rounds the size down: width 5 with a factor of 4 covers 4 pixels, and width 3
    // covers none, in which case the whole frame must keep its canary.
    ExpectOnlyTheRectangle(*buffer, planes, x, y, snap ? width / across * across : width,
                           snap ? height / down * down : height);
    if (HasFailure()) break;
  }
}

TEST_F(VideoBufferTest, ColourFills) {
  struct Case {
    T type;
    std::vector<std::vector<int>> planeBytes;  // the repeating unit of each plane
  };
  // Red and blue of the purple are both 0x80, so RGB24 and BGR24 expect the same bytes in the
  // table; the pure red fills further down are what tell the two byte orders apart.
  const unsigned red = 0x00FF0000, purple = 0x80801080;  // 0xAARRGGBB
  // BT.601 of the purple pixel: Y 74, Cb 155, Cr 155 (via BGR2YUYV).
  const unsigned packed = BGR2YUYV(ColorSpace::BT_601, purple, purple);
  // The packed word holds Y in its lowest byte, Cb in the next and Cr in the highest. Both input
  // pixels are the same, so the second Y is not needed.
  const int y = packed & 0xFF, cb = (packed >> 8) & 0xFF, cr = packed >> 24;
  const Case cases[] = {
      {T::RGB24, {{0x80, 0x10, 0x80}}},
      {T::BGR24, {{0x80, 0x10, 0x80}}},
      {T::BGRA32, {{0x80, 0x10, 0x80, 0x80}}},
      {T::RGBA32, {{0x80, 0x10, 0x80, 0x80}}},
      {T::YUYV422, {{y, cb, y, cr}}},
      {T::YUV444P, {{y}, {cb}, {cr}}},
      {T::YUV422P, {{y}, {cb}, {cr}}},
      {T::YUV420P, {{y}, {cb}, {cr}}},
      {T::YUV411P, {{y}, {cb}, {cr}}},
      {T::YUV410P, {{y}, {cb}, {cr}}},
      {T::YUV420NV12, {{0}, {0}}},
      {T::YUV420NV21, {{0}, {0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.type));
    const VideoBufferPtr buffer =
        VideoBuffer::Allocate(Format(c.type, 10, 6), VideoBuffer::RasterEmpty);
    ASSERT_TRUE(buffer->SetDataBufferSize(buffer->GetFormatBufferSize()));
    FillCanary(*buffer);
    // The memory stays when the size drops to 0, so the canaries written above are still there for
    // the spare-byte check after the fill.
    ASSERT_TRUE(buffer->SetDataBufferSize(0));  // the fill sizes the data itself
    buffer->MakeColor(purple);
    ASSERT_EQ(buffer->GetBufferSize(), buffer->GetFormatBufferSize());
    const unsigned char* at = buffer->GetBufferMemoryPtr();
    for (unsigned i = 0; i < c.planeBytes.size(); ++i) {
      const std::vector<int>& unit = c.planeBytes[i];
      // Treats the plane as one unbroken run of units, which works because a line holds whole
      // units: 10 pixels of RGB24 are 30 bytes or 10 units, and of YUYV422 20 bytes or 5 units. A
      // width that splits a YUYV unit would need a check per line.
      for (unsigned b = 0; b < buffer->GetPlaneSize(i); ++b)
        ASSERT_EQ(at[b], unit[b % unit.size()]) << "plane " << i << " byte " << b;
      at += buffer->GetPlaneSize(i);
    }
    const unsigned memorySize = buffer->GetBufferPtr()->GetMemorySize();
    for (unsigned b = buffer->GetBufferSize(); b < memorySize; ++b)
      ASSERT_EQ(buffer->GetBufferMemoryPtr()[b], kCanary) << "spare byte " << b;
  }
  // Pure red by byte order; black in a space without converter is all 0xFF.
  const VideoBufferPtr rgb =
      VideoBuffer::Allocate(Format(T::RGB24, 2, 1), VideoBuffer::RasterFrame);
  rgb->MakeColor(red);
  EXPECT_EQ(std::vector<int>(rgb->GetBufferMemoryPtr(), rgb->GetBufferMemoryPtr() + 6),
            (std::vector<int>{0xFF, 0, 0, 0xFF, 0, 0}));
  const VideoBufferPtr bgr =
      VideoBuffer::Allocate(Format(T::BGR24, 2, 1), VideoBuffer::RasterFrame);
  bgr->MakeColor(red);
  EXPECT_EQ(std::vector<int>(bgr->GetBufferMemoryPtr(), bgr->GetBufferMemoryPtr() + 6),
            (std::vector<int>{0, 0, 0xFF, 0, 0, 0xFF}));
  const VideoBufferPtr yuv =
      VideoBuffer::Allocate(Format(T::YUV420P, 2, 2), VideoBuffer::RasterFrame);
  yuv->MakeBlack();
  // Four luma samples at 16, then a single Cb and a single Cr at the neutral 128, as 2 × 2 pixels
  // share one chroma pair in 4:2:0.
  EXPECT_EQ(std::vector<int>(yuv->GetBufferMemoryPtr(), yuv->GetBufferMemoryPtr() + 6),
            (std::vector<int>{16, 16, 16, 16, 128, 128}));
  const VideoBufferPtr rgbSpace =
      VideoBuffer::Allocate(Format(T::YUYV422, 2, 1, ColorSpace::RGB), VideoBuffer::RasterFrame);
  rgbSpace->MakeBlack();
  EXPECT_EQ(std::vector<int>(rgbSpace->GetBufferMemoryPtr(), rgbSpace->GetBufferMemoryPtr() + 4),
            (std::vector<int>{0xFF, 0xFF, 0xFF, 0xFF}));
  // Nothing without a raster format.
  const VideoBufferPtr coded = VideoBuffer::Allocate(Format(T::H264AVC, 2, 2), 4u);
  std::memset(coded->GetBufferMemoryPtr(), 7, 4);
  coded->MakeBlack();
  EXPECT_EQ(coded->GetBufferMemoryPtr()[3], 7);
}

// Memory for the whole frame that cannot be had: nothing is written, not
// past the memory held either (ASan), and the put reports it.
TEST_F(VideoBufferTest, AFailedGrowthWritesNothing) {
  media_test::ScopedBlockAllocator allocator;
  std::mt19937 random(3);
  for (const T type : {T::BGR24, T::YUYV422, T::YUV420P, T::YUV420NV12}) {
    SCOPED_TRACE(static_cast<unsigned>(type));
    const VideoBufferPtr buffer =
        VideoBuffer::Allocate(Format(type, 64, 32), VideoBuffer::RasterEmpty);
    ASSERT_TRUE(buffer->SetDataBufferSize(64));                    // less than a frame
    // A larger block would already fit a frame, so growing the data would need no allocation and
    // the failure would not occur. At 64 bytes all four types must grow; YUV420P, for one, needs
    // 64 * 32 * 3 / 2 = 3072.
    ASSERT_TRUE(buffer->GetBufferPtr()->SetMemorySize(64, true));  // not what the pool left
    std::memset(buffer->GetBufferMemoryPtr(), kCanary, 64);
    const Planes planes = MakePlanes(type, 64, 32, 0, random);
    // Switched on just for the put and the two fills, since the set-up above has to be able to
    // allocate.
    allocator.failing = true;
    EXPECT_FALSE(buffer->PutVideoPixelsToBuffer(type, planes.pointers.data(),
                                                planes.lineSizes.data(), 64, 32, 0, 0, false));
    buffer->MakeColor(0x00FFFFFF);
    buffer->MakeBlack();
    allocator.failing = false;
    // The failed growth must also leave the old data size, or the buffer would claim bytes it does
    // not have.
    EXPECT_EQ(buffer->GetBufferSize(), 64u);
    for (unsigned b = 0; b < 64; ++b) ASSERT_EQ(buffer->GetBufferMemoryPtr()[b], kCanary) << b;
  }
}

TEST(VideoBufferUsageCountTest, TheCountReturnsWhenTheLastPointerDies) {
  using Counter = cmn::UsageCounter<VideoBuffer>;
  ASSERT_NE(cmn::EnvironmentUsageCounterManager(), nullptr);
  const impl::LibraryInitTerm library;
  { const VideoBufferPtr first = VideoBuffer::Allocate(); }  // registers the name
  // The baseline is taken after one buffer has come and gone, and later counts are compared with
  // it rather than with 0.
  const auto start = Counter::LiveCount();
  {
    const VideoBufferPtr buffer =
        VideoBuffer::Allocate(Format(T::RGB24, 2, 2), VideoBuffer::RasterFrame);
    const VideoBufferPtr copy = buffer;
    // Copying the pointer adds no VideoBuffer, so the count rises by one. Allocating from the
    // buffer creates a second object, which counts even though both share their pixel memory.
    EXPECT_EQ(Counter::LiveCount(), start + 1);
    const VideoBufferPtr shared = VideoBuffer::Allocate(*copy);
    EXPECT_EQ(Counter::LiveCount(), start + 2);
  }
  EXPECT_EQ(Counter::LiveCount(), start);
  EXPECT_NE(Counter::Index(), 0u);
}

TEST(VideoBufferLibraryTest, APointerKeepsTheLibraryAndItsPool) {
  // A buffer still alive elsewhere in the process would keep the library up and fail this check,
  // so no test may leave one behind.
  ASSERT_FALSE(impl::LibraryInitTerm::IsLibraryInitialised());
  {
    const VideoBufferPtr buffer = VideoBuffer::Allocate();
    ASSERT_TRUE(buffer);
    // No library object is held in this test, so the pool and the colour converter exist here
    // because of the buffer pointer alone; once it dies, both globals must be null again.
    EXPECT_NE(_VideoBufferPool, nullptr);
    EXPECT_NE(csc601, nullptr);
  }
  EXPECT_FALSE(impl::LibraryInitTerm::IsLibraryInitialised());
  EXPECT_EQ(_VideoBufferPool, nullptr);
  EXPECT_EQ(csc601, nullptr);
}

}  // namespace
}  // namespace media
