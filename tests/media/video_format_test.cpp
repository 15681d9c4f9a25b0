/*
 * Checks how a video format derives its plane geometry from codec type and size, and how it is
 * described, stored as JSON, compared and cloned. Setting a type or size recomputes rounded
 * dimensions, plane sizes and the total, while frame rate and colour space leave them alone.
 * Validity is separate from geometry: a coded format is valid with no planes, and a raster format
 * with a bad rate is invalid with planes. Each test holds a LibraryUser, since type names used in
 * text and JSON need the library running.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "base/json/json_value.h"
#include "media/format/g726_parameters.h"
#include "media/video/video_buffer.h"
#include "media/video/video_format.h"
#include "media_test_support.h"

namespace media {
namespace {

using T = VideoCodecType;
using media_test::Doc;

// Takes the size before the rate, unlike Setup, so most cases can leave out rate and colour space.
// The rate is written as seconds per frame: {1, 25} means 25 frames per second.
VideoFormat Made(T type, unsigned width, unsigned height, ratio::NaturalRatio32 rate = {1, 25},
                 ColorSpace space = ColorSpace::BT_601) {
  VideoFormat format;
  format.Setup(type, rate, width, height, space);
  return format;
}

TEST(VideoFormat, WorkedSizes) {
  media_test::LibraryUser user;
  struct Case {
    T type;
    unsigned width, height;
    unsigned roundedWidth, roundedHeight;
    std::vector<std::vector<unsigned>> planes;  // units, lines, line size, plane size
    unsigned total;
  };
  // Sizes round up to whole chroma units. For YUV420P, 641x481 becomes 642x482, the chroma planes
  // are 321x241 = 77361 bytes each, and the total is 309444 + 2 * 77361 = 464166. YUV410P rounds
  // the width to a multiple of 4 and the height to a multiple of 2. YUYV422 counts units of two
  // pixels in 4 bytes, so a line is 321 * 4 = 1284.
  const Case cases[] = {
      {T::YUV420P,
       641,
       481,
       642,
       482,
       {{642, 482, 642, 309444}, {321, 241, 321, 77361}, {321, 241, 321, 77361}},
       464166},
      {T::YUV420NV12,
       640,
       480,
       640,
       480,
       {{640, 480, 640, 307200}, {320, 240, 640, 153600}},
       460800},
      {T::YUYV422, 641, 480, 642, 480, {{321, 480, 1284, 616320}}, 616320},
      {T::BGR24, 641, 481, 641, 481, {{641, 481, 1923, 924963}}, 924963},
      {T::YUV410P,
       641,
       481,
       644,
       482,
       {{644, 482, 644, 310408}, {161, 241, 161, 38801}, {161, 241, 161, 38801}},
       388010},
      {T::RGBA32, 3, 2, 3, 2, {{3, 2, 12, 24}}, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(VideoCodecTypeToName(c.type).size());
    const VideoFormat f = Made(c.type, c.width, c.height);
    EXPECT_EQ(f.GetPixelWidth(), c.roundedWidth);
    EXPECT_EQ(f.GetPixelHeight(), c.roundedHeight);
    // Must stop the test on a mismatch, because the loop below indexes the format's planes by the
    // expected count.
    ASSERT_EQ(f.GetNumberOfPlanes(), c.planes.size());
    // Planes lie back to back without padding, so each offset is the sum of the sizes before it:
    // 0, 309444 and 386805 for the first case.
    unsigned offset = 0;
    for (unsigned i = 0; i < c.planes.size(); ++i) {
      const RasterPlaneInfo& p = f.GetRasterPlaneInfo(i);
      EXPECT_EQ((std::vector<unsigned>{p.Width, p.Height, p.LineSize, p.PlaneSize}), c.planes[i]);
      EXPECT_EQ(f.GetRequiredPlaneLineSize(i), c.planes[i][2]);
      EXPECT_EQ(f.GetRequiredPlaneSize(i), c.planes[i][3]);
      EXPECT_EQ(f.GetPlaneOffset(i), offset);
      offset += c.planes[i][3];
    }
    EXPECT_EQ(f.GetRequiredBufferSize(), c.total);
    // One past the last plane the accessors differ: plane info and offset throw, while the
    // required line and plane sizes return 0.
    const unsigned past = unsigned(c.planes.size());
    EXPECT_THROW((void)f.GetRasterPlaneInfo(past), std::exception);
    EXPECT_THROW((void)f.GetPlaneOffset(past), std::exception);
    EXPECT_EQ(f.GetRequiredPlaneLineSize(past), 0u);
    EXPECT_EQ(f.GetRequiredPlaneSize(past), 0u);
  }
}

TEST(VideoFormat, GeometryFollowsTypeAndSizeOnly) {
  media_test::LibraryUser user;
  VideoFormat f = Made(T::YUV420P, 640, 480);
  EXPECT_EQ(f.GetRequiredBufferSize(), 460800u);
  // A coded type drops the planes but keeps width and height, so the format stays valid and
  // switching back needs no new size.
  f.SetCodecType(T::H264AVC);
  EXPECT_EQ(f.GetNumberOfPlanes(), 0u);
  EXPECT_EQ(f.GetRequiredBufferSize(), 0u);
  EXPECT_TRUE(f.IsValidVideoFormat());
  EXPECT_TRUE(f.IsCompressedVideoFormat());
  f.SetCodecType(T::YUV420P);
  f.SetWidth(0);
  EXPECT_EQ(f.GetNumberOfPlanes(), 0u);
  EXPECT_EQ(f.GetRequiredBufferSize(), 0u);
  EXPECT_FALSE(f.IsValidVideoFormat());
  // Restoring the width alone is enough, as the height and type survived the zero width.
  f.SetWidth(640);
  EXPECT_EQ(f.GetRequiredBufferSize(), 460800u);
  f.SetColorSpace(ColorSpace::JPEG);
  // A 0/0 rate makes the format invalid without touching its geometry.
  f.SetFrameRate({0, 0});
  EXPECT_EQ(f.GetRequiredBufferSize(), 460800u);
  EXPECT_FALSE(f.IsValidVideoFormat());
  // 4 luma bytes plus one byte for each chroma plane makes 6.
  f.SetImageSize({2, 2});
  EXPECT_EQ(f.GetRequiredBufferSize(), 6u);
  EXPECT_EQ(f.GetChromaSubsampling(), ChromaSubsampling::S420);
  EXPECT_EQ(f.GetRasterLayout(), RasterLayout::Planar);
  EXPECT_EQ(f.GetPixelSize().width, 2u);
  const VideoFormat empty;
  EXPECT_EQ(empty.GetMediaType(), MediaType::Video);
  EXPECT_EQ(empty.GetCodecType(), T::Undefined);
  EXPECT_EQ(empty.GetNumberOfPlanes(), 0u);
  EXPECT_FALSE(empty.IsValidVideoFormat());
  EXPECT_EQ(VideoFormat::CreateCodecParameters(T::H264AVC), nullptr);
}

// Widths and heights come from JSON as any 32-bit value: a frame whose
// bytes pass 4 GiB (or whose rounded width passes 32 bits) has no geometry
// rather than a wrapped one, and such a format is not valid, so no buffer
// takes it for a frame of 0 bytes.
TEST(VideoFormat, FramesBeyondFourGibibytesHaveNoGeometryAndAreInvalid) {
  media_test::LibraryUser user;
  struct Case {
    T type;
    unsigned width, height;
  };
  const Case cases[] = {
      {T::BGR24, 70000, 70000},     // 14.7e9 bytes; wrapped: 1.9e9
      {T::BGRA32, 65536, 16384},    // exactly 2^32: wrapped to 0
      {T::YUV420P, 0xFFFFFFFF, 2},  // the width rounds up past 32 bits
      {T::YUYV422, 0xFFFFFFFE, 1},  // a line of 8 GiB
      {T::YUV444P, 40000, 40000},   // planes fit, their sum does not
  };
  for (const Case& c : cases) {
    VideoFormat f;
    // The planar sum case has three planes of 1.6e9 bytes; each fits in 32 bits, but 4.8e9 does
    // not, so checking planes one by one would not catch it.
    f.SetFromJson(Doc(L"{\"CodecType\":\"" + VideoCodecTypeToName(c.type) +
                      L"\",\"FrameRate\":[1,25],\"Width\":" + std::to_wstring(c.width) +
                      L",\"Height\":" + std::to_wstring(c.height) + L"}"));
    EXPECT_EQ(f.GetNumberOfPlanes(), 0u) << c.width;
    EXPECT_EQ(f.GetRequiredBufferSize(), 0u) << c.width;
    EXPECT_EQ(f.GetRequiredPlaneSize(0), 0u) << c.width;
    EXPECT_FALSE(f.IsValidVideoFormat()) << c.width;
    // Both ways to a buffer must refuse the format: allocating with it gives null, and setting up
    // an already allocated buffer returns false.
    EXPECT_EQ(VideoBuffer::Allocate(f, VideoBuffer::RasterFrame), nullptr) << c.width;
    const VideoBufferPtr buffer = VideoBuffer::Allocate();
    ASSERT_NE(buffer, nullptr);
    EXPECT_FALSE(buffer->SetupVideoBuffer(f.Clone(), VideoBuffer::RasterFrame)) << c.width;
  }
  // Just below the limit a frame still has its geometry.
  const VideoFormat f = Made(T::BGRA32, 65535, 16384);
  // One column fewer than the 2^32 case saves 16384 * 4 = 65536 bytes, leaving 4294901760, so the
  // unsigned product here does not wrap.
  EXPECT_EQ(f.GetRequiredBufferSize(), 65535u * 16384u * 4u);
  EXPECT_TRUE(f.IsValidVideoFormat());
}

TEST(VideoFormat, Text) {
  media_test::LibraryUser user;
  // The trailing space is part of the text. YUV rasters add subsampling, colour space and layout;
  // the RGB text below leaves them out even though Made sets BT_601.
  EXPECT_EQ(Made(T::YUV420P, 640, 480).GetCodecDecriptionString(),
            L"YUV420P 640x480 25Hz YUV raster 4:2:0 BT_601 Planar 3planes 3components ");
  EXPECT_EQ(Made(T::RGB24, 4, 2, {1, 30}).GetCodecDecriptionString(),
            L"RGB24 4x2 30Hz RGB raster 1planes 3components ");
  struct Rate {
    ratio::NaturalRatio32 rate;
    const wchar_t* text;
  };
  // The text shows denominator over numerator. A numerator of 1 prints a whole number; otherwise
  // two significant digits are kept, so 30000/1001 gives "30.", 1/2 gives "0.50" and 240/2 gives
  // "1.2e+02". A zero in either term is reported as invalid.
  for (const Rate& r :
       {Rate{{1, 30}, L"30Hz "}, Rate{{2, 60}, L"30.Hz "}, Rate{{1001, 30000}, L"30.Hz "},
        Rate{{2, 15}, L"7.5Hz "}, Rate{{2, 1}, L"0.50Hz "}, Rate{{2, 240}, L"1.2e+02Hz "},
        Rate{{0, 25}, L"*invalid* FPS "}, Rate{{1, 0}, L"*invalid* FPS "}}) {
    const std::wstring text = Made(T::MPEG2, 8, 8, r.rate).GetCodecDecriptionString();
    EXPECT_EQ(text, L"MPEG2 8x8 " + std::wstring(r.text)) << r.text;
  }
  VideoFormat coded = Made(T::H264AVC, 8, 8);
  auto pars = std::make_shared<G726AudioCodecParameters>();
  coded.SetCodecSpecificPars(pars);
  // With an empty parameter text the next comparison would pass without showing that the
  // parameters are appended.
  ASSERT_FALSE(pars->GetCodecParamsDecriptionString().empty());
  EXPECT_EQ(coded.GetCodecDecriptionString(),
            L"H264AVC 8x8 25Hz : " + pars->GetCodecParamsDecriptionString());
  // Without a known type the whole description is empty, whatever the size and rate.
  EXPECT_EQ(Made(T::Undefined, 8, 8).GetCodecDecriptionString(), L"");
  EXPECT_EQ(Made(static_cast<T>(18), 8, 8).GetCodecDecriptionString(), L"");
}

TEST(VideoFormat, JsonForm) {
  media_test::LibraryUser user;
  // The width of 641 is rounded to 642 on setup, and the rounded value is what gets written to
  // JSON.
  VideoFormat f = Made(T::YUV422P, 641, 480, {1001, 30000}, ColorSpace::BT_709);
  f.SetCodecSpecificPars(std::make_shared<G726AudioCodecParameters>());
  // Writing merges into an existing object, so the unrelated key has to survive.
  JSON::Value v = Doc(L"{\"Other\":1}");
  f.GetToJson(v);
  EXPECT_EQ(v.GetString(), L"{\"CodecPars\":" + media_test::Written(G726AudioCodecParameters()) +
                               L",\"CodecType\":\"YUV422P\",\"ColorsSp\":\"BT_709\","
                               L"\"FrameRate\":[1001,30000],\"Height\":480,\"Other\":1,"
                               L"\"Width\":642}");
  VideoFormat back;
  ASSERT_TRUE(back.SetFromJson(v));
  // Passes although the colour spaces differ, because equality ignores them; hence the separate
  // check below.
  EXPECT_TRUE(back == Made(T::YUV422P, 642, 480, {1001, 30000}));
  EXPECT_EQ(back.GetColorSpace(), ColorSpace::BT_709);
  EXPECT_EQ(back.GetCodecSpecificParameters(), nullptr);  // not read back
  // 4:2:2 averages two bytes per pixel: a full luma plane and two chroma planes of half its width.
  EXPECT_EQ(back.GetRequiredBufferSize(), 642u * 480u * 2u);
  // Defaults for what is missing or of another kind.
  ASSERT_TRUE(
      back.SetFromJson(Doc(L"{\"CodecType\":\"yuv422p\",\"FrameRate\":[25],"
                           L"\"Width\":-5,\"Height\":\"480\",\"ColorsSp\":7}")));
  // Loading still reports success here: the lower-case name, one-element rate, negative width,
  // string height and numeric colour space each fall back to undefined or zero, so callers need
  // the validity check as well.
  EXPECT_EQ(back.GetCodecType(), T::Undefined);
  EXPECT_EQ(back.GetFrameRate().numerator, 0u);
  EXPECT_EQ(back.GetFrameRate().denominator, 0u);
  EXPECT_EQ(back.GetPixelWidth(), 0u);
  EXPECT_EQ(back.GetPixelHeight(), 0u);
  EXPECT_EQ(back.GetColorSpace(), ColorSpace::Undefined);
  EXPECT_FALSE(back.IsValidVideoFormat());
  // Not an object: the codec type and rate are reset before the lookup raises.
  back = Made(T::RGB24, 4, 4);
  EXPECT_THROW(back.SetFromJson(Doc(L"[1,2]")), JSON::Exception);
  EXPECT_EQ(back.GetCodecType(), T::Undefined);
  EXPECT_EQ(back.GetFrameRate().denominator, 0u);
}

TEST(VideoFormat, EqualityAndClones) {
  media_test::LibraryUser user;
  const VideoFormat a = Made(T::YUV420P, 640, 480, {1, 25}, ColorSpace::BT_601);
  // Rates compare by value, so 2/50 equals 1/25, and colour space takes no part.
  EXPECT_TRUE(a == Made(T::YUV420P, 640, 480, {2, 50}, ColorSpace::JPEG));
  // A 0/0 rate also compares equal to 1/25, so equality says nothing about whether both formats
  // are valid.
  EXPECT_TRUE(a == Made(T::YUV420P, 640, 480, {0, 0}));
  EXPECT_TRUE(a != Made(T::YUV420P, 640, 480, {1, 30}));
  EXPECT_TRUE(a != Made(T::YUV422P, 640, 480));
  EXPECT_TRUE(a != Made(T::YUV420P, 642, 480));
  VideoFormat withPars = a;
  withPars.SetCodecSpecificPars(std::make_shared<G726AudioCodecParameters>());
  EXPECT_TRUE(a != withPars);
  VideoFormat otherPars = a;
  otherPars.SetCodecSpecificPars(std::make_shared<G726AudioCodecParameters>());
  // The two parameter objects were created separately, so they are compared by content, not by
  // address.
  EXPECT_TRUE(withPars == otherPars);
  const std::shared_ptr<VideoFormat> clone = withPars.Clone();
  EXPECT_TRUE(*clone == withPars);
  // The clone shares the parameter object instead of copying it; a change made through one format
  // is seen by the other.
  EXPECT_EQ(clone->GetCodecSpecificParameters(), withPars.GetCodecSpecificParameters());
  EXPECT_EQ(clone->GetColorSpace(), ColorSpace::BT_601);
  EXPECT_EQ(clone->GetRequiredBufferSize(), 460800u);
  // The pointer conversions act as a type query: the matching format type yields the object
  // itself, the other yields null.
  EXPECT_EQ(static_cast<VideoFormat*>(*clone), clone.get());
  EXPECT_EQ(static_cast<AudioFormat*>(*clone), nullptr);
}

}  // namespace
}  // namespace media
