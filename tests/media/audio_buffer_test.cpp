// The audio buffer itself: set-up, sizing with planar relocation, writing
// space, dropping, positions, gains and clearing.

#include "media/buffer/audio_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "buffer_test_support.h"
#include "media/buffer/aligned_memory_buffer.h"
#include "media/buffer/video_position.h"
#include "support/allocation_counter.h"
#include "support/test_environment.h"

namespace {

using media::AudioBuffer;
using media::AudioCodecType;
using media::AudioPosition;
using media_test::Format;

using media_test::kMax;

// Reads up to the data size, not the memory size, so spare bytes behind the data stay out of the
// result. The samples come in memory order: a planar buffer gives one channel block after another.
// The division drops a trailing part of a sample.
template <class T>
std::vector<T> Samples(const AudioBuffer& buffer) {
  const T* first = reinterpret_cast<const T*>(buffer.GetMemoryPtr());
  return {first, first + buffer.GetDataSize() / sizeof(T)};
}

// Returns void because ASSERT_TRUE needs that. A failed sizing leaves only this helper, before the
// memcpy could write past the memory, and the calling test runs on with the failure recorded.
template <class T>
void Fill(AudioBuffer& buffer, const std::vector<T>& samples) {
  ASSERT_TRUE(buffer.SetDataBufferSize(static_cast<unsigned>(samples.size() * sizeof(T)), false));
  std::memcpy(buffer.GetMemoryPtr(), samples.data(), samples.size() * sizeof(T));
}

// A buffer set up with the format and holding `samples` (in memory order).
template <class T>
AudioBuffer Holding(AudioCodecType type, unsigned channels, const std::vector<T>& samples) {
  AudioBuffer buffer;
  // EXPECT rather than ASSERT, since a function that returns a value cannot use the fatal form.
  EXPECT_TRUE(buffer.SetupAudioBuffer(Format(type, channels)));
  Fill(buffer, samples);
  return buffer;
}

// The planar stereo 16-bit buffer L0 L1 L2 | R0 R1 R2.
AudioBuffer PlanarLR() {
  // Three frames in 12 bytes. The tens digit tells the channel and the units digit the frame, so a
  // misplaced block shows at once in a failed comparison.
  return Holding<short>(AudioCodecType::PCM16FixedP, 2, {10, 11, 12, 20, 21, 22});
}

// GoogleTest builds a new fixture for each test. Members are destroyed in reverse order of
// declaration, so env_ outlives library_, and the buffers local to a test body are gone before
// either.
class AudioBufferTest : public ::testing::Test {
 protected:
  ScopedTestEnvironment env_;
  media_test::LibraryUser library_;
};

// Follows one buffer through a valid set-up, two refused ones and a compressed one, so each step
// also checks that nothing of the step before lingers.
TEST_F(AudioBufferTest, SetUpWithAValidFormatOnly) {
  AudioBuffer buffer;
  EXPECT_FALSE(buffer.IsValidAudioBuffer());
  EXPECT_EQ(buffer.GetMemoryPtr(), nullptr);
  ASSERT_TRUE(buffer.SetupAudioBuffer(Format(AudioCodecType::PCM32Float, 2, 44100)));
  EXPECT_TRUE(buffer.IsValidAudioBuffer());
  EXPECT_TRUE(buffer.IsPcmAudioBuffer());
  EXPECT_EQ(buffer.GetNumPcmSamples(), 0);
  EXPECT_EQ(buffer.GetNumChannels(), 2u);
  EXPECT_EQ(buffer.GetSampleFrequency(), 44100u);
  EXPECT_EQ(buffer.GetAudioPosition(), AudioPosition(0, 44100));
  Fill<float>(buffer, {1, 2, 3, 4, 5});  // two whole frames and a part
  // Five floats are 20 bytes and a stereo float frame takes 8, so 20 / 8 gives 2; the last 4 bytes
  // count as data but not as a frame.
  EXPECT_EQ(buffer.GetNumPcmSamples(), 2);

  const auto old = buffer.GetAudioFormatPtr();
  EXPECT_FALSE(buffer.SetupAudioBuffer(Format(AudioCodecType::PCM32Float, 0)));
  EXPECT_FALSE(buffer.SetupAudioBuffer(nullptr));
  // After a refused set-up the old format pointer is still there, while the data size and the
  // position's rate are zero. Code that must know whether the buffer is usable has to ask
  // IsValidAudioBuffer, not test the format pointer.
  EXPECT_EQ(buffer.GetAudioFormatPtr(), old);
  EXPECT_FALSE(buffer.IsValidAudioBuffer());
  EXPECT_EQ(buffer.GetAudioPosition().GetSampleRate(), 0u);
  EXPECT_EQ(buffer.GetDataSize(), 0u);

  // Compressed data is bytes without frames.
  ASSERT_TRUE(buffer.SetupAudioBuffer(Format(AudioCodecType::OPUS, 2), 33u));
  EXPECT_TRUE(buffer.IsCompressedAudioBuffer());
  EXPECT_EQ(buffer.GetDataSize(), 33u);
  EXPECT_EQ(buffer.GetNumPcmSamples(), 0);
}

TEST_F(AudioBufferTest, SizesInFramesAreCheckedBeforeAnyByteIsComputed) {
  AudioBuffer buffer;
  const auto stereo16 = Format(AudioCodecType::PCM16Fixed, 2);
  // The argument's type picks the overload: a SampleCounter counts frames, here 480 * 2 channels *
  // 2 bytes = 1920, while a plain or unsigned int counts bytes.
  EXPECT_TRUE(buffer.SetupAudioBuffer(stereo16, media::SampleCounter{480}));
  EXPECT_EQ(buffer.GetDataSize(), 1920u);
  EXPECT_TRUE(buffer.SetupAudioBuffer(stereo16, 100));  // an int names bytes
  EXPECT_EQ(buffer.GetDataSize(), 100u);
  EXPECT_EQ(buffer.GetMemorySize(), 1920u);  // grown only
  EXPECT_FALSE(buffer.SetupAudioBuffer(stereo16, -1));
  // The braced list deduces a single element type, so it compiles only while SampleCounter and
  // std::int64_t are the same type. At 4 bytes a frame, 2^30 frames need 2^32 bytes, which a
  // 32-bit size would wrap to 0; 2^32 frames would already be cut to 0 as a 32-bit count.
  for (const media::SampleCounter frames :
       {media::SampleCounter{-1}, media::SampleCounter{1} << 30, std::int64_t{0x100000000}, kMax}) {
    EXPECT_FALSE(buffer.SetupAudioBuffer(stereo16, frames)) << frames;
    EXPECT_FALSE(buffer.SetPcmSampleSize(frames, false)) << frames;
  }
  // With true the memory may shrink as well: 10 frames need 40 bytes and the block goes from 1920
  // to 64, so memory size and data size need not be equal.
  EXPECT_TRUE(buffer.SetPcmSampleSize(10, true));
  EXPECT_EQ(buffer.GetDataSize(), 40u);
  EXPECT_EQ(buffer.GetMemorySize(), 64u);
  EXPECT_FALSE(buffer.SetPcmSampleSize(-10, true));
  EXPECT_EQ(buffer.GetDataSize(), 40u);
}

TEST_F(AudioBufferTest, PlanarChannelsMoveWithTheDataSize) {
  AudioBuffer buffer = PlanarLR();
  // 8 bytes are 2 frames per channel, so the right block has to move from sample 3 to sample 2.
  // Cutting the bytes without the move would leave 10, 11, 12, 20.
  ASSERT_TRUE(buffer.SetDataBufferSize(8, false));
  EXPECT_EQ(Samples<short>(buffer), (std::vector<short>{10, 11, 20, 21}));
  ASSERT_TRUE(buffer.SetDataBufferSize(12, false));
  // Samples 2 and 5 are the regrown third frame of each channel. They are left unchecked, since
  // the shrink gave up their old values.
  const std::vector<short> regrown = Samples<short>(buffer);
  EXPECT_EQ(regrown[0], 10);
  EXPECT_EQ(regrown[1], 11);
  EXPECT_EQ(regrown[3], 20);
  EXPECT_EQ(regrown[4], 21);

  buffer = PlanarLR();
  // 16 bytes are 4 frames per channel, so the right block now starts at sample 4. The new last
  // frame of each channel, samples 3 and 7, is left out of the comparison.
  ASSERT_TRUE(buffer.SetDataBufferSize(16, true));
  const std::vector<short> grown = Samples<short>(buffer);
  EXPECT_EQ(std::vector<short>(grown.begin(), grown.begin() + 3), (std::vector<short>{10, 11, 12}));
  EXPECT_EQ(std::vector<short>(grown.begin() + 4, grown.end() - 1),
            (std::vector<short>{20, 21, 22}));

  // Three channels: each block moves without overwriting one not yet moved.
  AudioBuffer three = Holding<short>(AudioCodecType::PCM16FixedP, 3, {1, 2, 3, 4, 5, 6});
  // From 2 to 3 frames per channel, the second block moves from sample 2 to 3 and the third from 4
  // to 6. Growth has to move the last block first: the second block's new place covers sample 4,
  // where the third block still holds its 5.
  ASSERT_TRUE(three.SetDataBufferSize(18, false));
  const std::vector<short> wide = Samples<short>(three);
  EXPECT_EQ((std::vector<short>{wide[0], wide[1], wide[3], wide[4], wide[6], wide[7]}),
            (std::vector<short>{1, 2, 3, 4, 5, 6}));
  ASSERT_TRUE(three.SetDataBufferSize(6, false));
  EXPECT_EQ(Samples<short>(three), (std::vector<short>{1, 3, 5}));

  // Interleaved data does not move.
  AudioBuffer interleaved = Holding<short>(AudioCodecType::PCM16Fixed, 2, {1, 2, 3, 4, 5, 6});
  ASSERT_TRUE(interleaved.SetDataBufferSize(8, true));
  EXPECT_EQ(Samples<short>(interleaved), (std::vector<short>{1, 2, 3, 4}));
}

TEST_F(AudioBufferTest, APlanarShrinkWhoseReallocationFailsKeepsTheMovedChannels) {
  // Declared before the buffer, so the buffer is destroyed while this allocator is still in place.
  media_test::ScopedBlockAllocator allocator;
  std::vector<short> samples(64);  // 32 frames: L 0..31 | R 100..131
  for (int i = 0; i < 32; ++i) {
    samples[i] = static_cast<short>(i);
    samples[32 + i] = static_cast<short>(100 + i);
  }
  AudioBuffer buffer = Holding<short>(AudioCodecType::PCM16FixedP, 2, samples);
  const unsigned memory = buffer.GetMemorySize();
  allocator.failing = true;
  // 16 bytes are 4 frames per channel, so the right block moves from sample 32 to 4. Giving memory
  // back is optional: when the smaller block is refused the call still succeeds, and the old block
  // keeps the data in its new arrangement.
  EXPECT_TRUE(buffer.SetDataBufferSize(16, true));  // the smaller block cannot be had
  allocator.failing = false;
  EXPECT_EQ(buffer.GetMemorySize(), memory);
  EXPECT_EQ(Samples<short>(buffer), (std::vector<short>{0, 1, 2, 3, 100, 101, 102, 103}));

  // A growth that fails changes nothing.
  allocator.failing = true;
  // One stereo frame more than the memory holds, so a new block is needed even without permission
  // to shrink. The channels must not be spread out before that block is there, or the old size
  // would no longer match their places.
  EXPECT_FALSE(buffer.SetDataBufferSize(memory + 4, false));
  allocator.failing = false;
  EXPECT_EQ(Samples<short>(buffer), (std::vector<short>{0, 1, 2, 3, 100, 101, 102, 103}));
}

TEST_F(AudioBufferTest, DroppingFramesFromTheFront) {
  AudioBuffer buffer = PlanarLR();
  // The result is the number of frames left, not the number dropped, so dropping zero or a
  // negative count returns the full 3.
  EXPECT_EQ(buffer.DropFrontAudioSamples(0), 3);
  EXPECT_EQ(buffer.DropFrontAudioSamples(-5), 3);
  EXPECT_EQ(buffer.DropFrontAudioSamples(1), 2);
  // Each channel loses its own first frame: 10 and 20 go, and the right block closes up behind the
  // left.
  EXPECT_EQ(Samples<short>(buffer), (std::vector<short>{11, 12, 21, 22}));
  EXPECT_EQ(buffer.DropFrontAudioSamples(kMax), 0);
  EXPECT_EQ(buffer.GetDataSize(), 0u);

  AudioBuffer interleaved = Holding<short>(AudioCodecType::PCM16Fixed, 2, {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(interleaved.DropFrontAudioSamples(2), 1);
  EXPECT_EQ(Samples<short>(interleaved), (std::vector<short>{5, 6}));
  EXPECT_EQ(interleaved.DropFrontAudioSamples(3), 0);
}

TEST_F(AudioBufferTest, WritingSpaceIsRefusedRatherThanPointedOutsideTheMemory) {
  AudioBuffer buffer = Holding<short>(AudioCodecType::PCM16Fixed, 2, {1, 2, 3, 4});
  // Frames 1 to 3 end at frame 4, so the data grows from 8 to 16 bytes. The space starts 4 bytes
  // in and is 3 * 4 = 12 bytes long.
  auto [at, bytes] = buffer.GetBufferSpaceForWriting(1, 3);
  // The memory pointer is read after the call, because growth may have moved the block.
  EXPECT_EQ(at, buffer.GetMemoryPtr() + 4);
  EXPECT_EQ(bytes, 12u);
  EXPECT_EQ(buffer.GetDataSize(), 16u);
  std::tie(at, bytes) = buffer.GetBufferSpaceForWriting(0, 1);  // never shrinks the data
  EXPECT_EQ(bytes, 4u);
  EXPECT_EQ(buffer.GetDataSize(), 16u);

  using Space = std::pair<unsigned char*, unsigned int>;
  // At 4 bytes a frame, 0x40000000 frames are 2^32 bytes, one more than an unsigned size can hold.
  // Such a request must give a null pointer with length 0 and leave the data size as it was.
  for (const auto& [offset, frames] : std::vector<std::pair<std::int64_t, std::int64_t>>{
           {-1, 2}, {0, -1}, {kMax, 1}, {1, kMax}, {0x40000000, 0x40000000}, {0, 0x40000000}}) {
    EXPECT_EQ(buffer.GetBufferSpaceForWriting(offset, frames), Space(nullptr, 0))
        << offset << " " << frames;
  }
  EXPECT_EQ(buffer.GetDataSize(), 16u);

  AudioBuffer planar = PlanarLR();
  // A frame of planar stereo lies in two blocks, so no single run of bytes can take interleaved
  // frames. With one channel both layouts are the same, which is why planar mono is accepted
  // below.
  EXPECT_EQ(planar.GetBufferSpaceForWriting(0, 1), Space(nullptr, 0));
  AudioBuffer planarMono = Holding<short>(AudioCodecType::PCM16FixedP, 1, {1, 2});
  EXPECT_EQ(planarMono.GetBufferSpaceForWriting(2, 1).second, 2u);
}

TEST_F(AudioBufferTest, FramePointersStayInsideTheData) {
  // Five shorts are 10 bytes, that is two whole frames of 4 bytes and half of a third.
  AudioBuffer buffer = Holding<short>(AudioCodecType::PCM16Fixed, 2, {1, 2, 3, 4, 5});
  EXPECT_EQ(buffer.GetSampleMemoryPtrByOffset(1), buffer.GetMemoryPtr() + 4);
  EXPECT_EQ(buffer.GetSampleMemoryPtrByOffset(2), nullptr);  // only a part of frame 2 is held
  EXPECT_EQ(buffer.GetSampleMemoryPtrByOffset(-1), nullptr);
  EXPECT_EQ(buffer.GetSampleMemoryPtrByOffset(kMax), nullptr);
  // No one address holds a whole frame of planar stereo, so even frame 0 of a filled buffer gives
  // null.
  EXPECT_EQ(PlanarLR().GetSampleMemoryPtrByOffset(0), nullptr);
}

TEST_F(AudioBufferTest, PositionsAndDuration) {
  AudioBuffer buffer = Holding<float>(AudioCodecType::PCM32Float, 1, std::vector<float>(480));
  buffer.SetAudioPositionCounter(96000);
  // 96000 samples at 48000 a second are 2 seconds. The ending position adds the 480 frames held.
  EXPECT_EQ(buffer.GetAudioPositionMillisecs(), 2000);
  EXPECT_EQ(buffer.GetEndingAudioPosition(), AudioPosition(96480, 48000));
  EXPECT_EQ(buffer.GetBufferDuration(), AudioPosition(480, 48000));
  // 25 video frames of 1/25 second are one second, converted to 48000 samples at the buffer's own
  // rate.
  EXPECT_TRUE(buffer.SetAudioPosition(media::VideoPosition(25, {1, 25})));
  EXPECT_EQ(buffer.GetAudioPositionCounter(), 48000);
  // 1/1000 second is 48 samples, which the next line takes off again; half a second adds 24000, so
  // 48000 becomes 72000.
  buffer.AddAudioPosition(AudioPosition(1, 1000));
  buffer.AddAudioPositionCounter(-48);
  buffer.AddAudioPosition(0.5);
  EXPECT_EQ(buffer.GetAudioPositionCounter(), 72000);
  EXPECT_DOUBLE_EQ(buffer.GetAudioPositionSeconds(), 1.5);
  buffer.ResetAudioBuffer();
  EXPECT_EQ(buffer.GetEndingAudioPosition(), AudioPosition());
  EXPECT_EQ(buffer.GetBufferDuration(), AudioPosition());
  EXPECT_NE(buffer.GetMemoryPtr(), nullptr);  // kept for the next use
}

TEST_F(AudioBufferTest, GainRampsAreCutAtTheBufferEdges) {
  const std::vector<float> ones(4, 1.0f);
  AudioBuffer buffer = Holding(AudioCodecType::PCM32Float, 1, ones);
  // Step i of a ramp over n frames has the gain start + (end - start) * i / n, here 0, 1/4, 2/4
  // and 3/4. The end gain itself is not reached inside the ramp.
  buffer.ApplyGainFade(0.0, 1.0, 0, 4);
  EXPECT_EQ(Samples<float>(buffer), (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f}));

  buffer = Holding(AudioCodecType::PCM32Float, 1, ones);
  // The ramp starts two frames before the buffer and keeps its slope: frame 0 is step 2 with gain
  // 0.5 and frame 1 is step 3 with 0.75. Frames 2 and 3 lie behind the ramp and stay at 1.
  buffer.ApplyGainFade(0.0, 1.0, -2, 4);
  EXPECT_EQ(Samples<float>(buffer), (std::vector<float>{0.5f, 0.75f, 1.0f, 1.0f}));

  buffer = Holding(AudioCodecType::PCM32Float, 1, ones);
  buffer.ApplyGainFade(0.0, 1.0, 2, 4);  // its second half lies behind the buffer
  EXPECT_EQ(Samples<float>(buffer), (std::vector<float>{1.0f, 1.0f, 0.0f, 0.25f}));

  AudioBuffer doubles = Holding<double>(AudioCodecType::PCM64Float, 2, {1, 1, 1, 1});
  // A count of 0 means the whole buffer.
  doubles.ApplyGain(0.5, 0, 0);
  EXPECT_EQ(Samples<double>(doubles), (std::vector<double>{0.5, 0.5, 0.5, 0.5}));
  // None of these ranges meets the two frames held: they start at the end, have a negative count,
  // or end at or before frame 0. A gain of 3.0 applied by mistake would show as 1.5.
  for (const auto& [offset, count] : std::vector<std::pair<std::int64_t, std::int64_t>>{
           {2, 1}, {0, -1}, {-kMax, kMax}, {-2, 2}, {std::numeric_limits<std::int64_t>::min(), 4}})
    doubles.ApplyGain(3.0, offset, count);
  EXPECT_EQ(Samples<double>(doubles), (std::vector<double>{0.5, 0.5, 0.5, 0.5}));

  AudioBuffer shorts = Holding<short>(AudioCodecType::PCM16Fixed, 1, {100, 200});
  // Gains leave integer samples alone; otherwise 50 and 100 would stand here.
  shorts.ApplyGain(0.5, 0, 0);
  EXPECT_EQ(Samples<short>(shorts), (std::vector<short>{100, 200}));
}

TEST_F(AudioBufferTest, PlanarGainRampsRunPerChannel) {
  // Two channels of four frames: a ramp over frames 1 and 2 gives each
  // channel the gains 0 and 0.5 at those frames.
  AudioBuffer planar = Holding<float>(AudioCodecType::PCM32FloatP, 2, {1, 1, 1, 1, 2, 2, 2, 2});
  // Offset and count are frames within a channel, not positions in memory. Samples 1 and 2 of the
  // first block and samples 5 and 6 of the second get the gains 0 and 0.5, so the second channel's
  // 2, 2 become 0 and 1.
  planar.ApplyGainFade(0.0, 1.0, 1, 2);
  EXPECT_EQ(Samples<float>(planar), (std::vector<float>{1, 0, 0.5f, 1, 2, 0, 1, 2}));

  AudioBuffer interleaved = Holding<float>(AudioCodecType::PCM32Float, 2, {1, 2, 1, 2, 1, 2, 1, 2});
  interleaved.ApplyGainFade(0.0, 1.0, 1, 2);
  EXPECT_EQ(Samples<float>(interleaved), (std::vector<float>{1, 2, 0, 0, 0.5f, 1, 1, 2}));

  // A constant gain over the whole buffer changes the same bytes either way.
  const std::vector<float> samples = {0.1f, -0.7f, 0.3f, 0.9f, -0.2f, 0.4f};
  AudioBuffer a = Holding(AudioCodecType::PCM32FloatP, 3, samples);
  AudioBuffer b = Holding(AudioCodecType::PCM32Float, 3, samples);
  a.ApplyGain(0.3, 0, 0);
  b.ApplyGain(0.3, 0, 0);
  EXPECT_EQ(Samples<float>(a), Samples<float>(b));
}

TEST_F(AudioBufferTest, ClearingWritesEachSampleTypesSilence) {
  AudioBuffer stereo = Holding<short>(AudioCodecType::PCM16Fixed, 2, {1, 2, 3, 4});
  // Bit c of the mask stands for channel c, so 2 clears the second channel. Bits beyond the
  // channel count are ignored, as the full mask below shows.
  stereo.ClearAudioChannels(2);
  EXPECT_EQ(Samples<short>(stereo), (std::vector<short>{1, 0, 3, 0}));
  stereo.ClearAudioChannels(0xFFFFFFFF);
  EXPECT_EQ(Samples<short>(stereo), (std::vector<short>{0, 0, 0, 0}));

  AudioBuffer planar = Holding<short>(AudioCodecType::PCM16FixedP, 2, {1, 2, 3, 4});
  planar.ClearAudioChannels(1);
  EXPECT_EQ(Samples<short>(planar), (std::vector<short>{0, 0, 3, 4}));
  planar = Holding<short>(AudioCodecType::PCM16FixedP, 2, {1, 2, 3, 4});
  // An overlong count is cut at the data's end, and the range applies within each channel block:
  // frame 1 is sample 1 and sample 3.
  planar.ClearAudioSamples(1, kMax);
  EXPECT_EQ(Samples<short>(planar), (std::vector<short>{1, 0, 3, 0}));
  planar.ClearAudioSamples(0, -1);
  planar.ClearAudioSamples(-1, 1);
  planar.ClearAudioSamples(2, 1);
  EXPECT_EQ(Samples<short>(planar), (std::vector<short>{1, 0, 3, 0}));

  // Unsigned 8-bit silence is 128; the whole buffer includes the spare
  // memory behind the data.
  using U8 = unsigned char;
  AudioBuffer bytes = Holding<U8>(AudioCodecType::PCM8FixedU, 2, {1, 2, 3, 4, 5, 6});
  bytes.ClearAudioChannels(1);
  EXPECT_EQ(Samples<U8>(bytes), (std::vector<U8>{128, 2, 128, 4, 128, 6}));
  // A clear by frames takes all channels of the frame, here samples 2 and 3.
  bytes.ClearAudioSamples(1, 1);
  EXPECT_EQ(Samples<U8>(bytes), (std::vector<U8>{128, 2, 128, 128, 128, 6}));
  bytes.ClearAudioChannels(3);
  EXPECT_EQ(Samples<U8>(bytes), std::vector<U8>(6, 128));
  bytes.ClearAudioSamples(0, 3);
  const U8* memory = bytes.GetMemoryPtr();
  EXPECT_EQ(std::vector<U8>(memory, memory + bytes.GetMemorySize()),
            std::vector<U8>(bytes.GetMemorySize(), 128));

  AudioBuffer floats = Holding<float>(AudioCodecType::PCM32Float, 1, {1, 2});
  // Puts a nonzero pattern into the spare memory, so the comparison below can tell whether the
  // clear reached it. Float silence is all zero bytes, which makes a plain memcmp enough.
  std::memset(floats.GetMemoryPtr() + 8, 0x7F, floats.GetMemorySize() - 8);
  floats.ClearAudioSamples(0, 0x7FFFFFFF);
  const std::vector<unsigned char> zeros(floats.GetMemorySize(), 0);
  EXPECT_EQ(std::memcmp(floats.GetMemoryPtr(), zeros.data(), zeros.size()), 0);
}

TEST_F(AudioBufferTest, SizingWithinTheMemoryGainsAndClearsAllocateNothing) {
  media_test::ScopedBlockAllocator blocks;
  const auto format = Format(AudioCodecType::PCM32FloatP, 2);
  AudioBuffer buffer;
  // 7680 bytes hold 960 frames of 8 bytes, well above the 489 frames the loop reaches, so no pass
  // should need a larger block.
  ASSERT_TRUE(buffer.SetupAudioBuffer(format, 960u * 8));
  const auto blocksBefore = blocks.requests.load();
  // Starts after the set-up, whose allocations are allowed, and covers general allocations;
  // blocksBefore covers the requests for sample memory.
  test_support::AllocationCounter counter;
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(buffer.SetPcmSampleSize(480 + i, false));
    buffer.ApplyGainFade(0.0, 1.0, 0, 0);
    buffer.ApplyGain(0.5, 3, 100);
    buffer.ClearAudioChannels(1);
    buffer.ClearAudioSamples(10, 20);
    EXPECT_EQ(buffer.DropFrontAudioSamples(10), 470 + i);
    buffer.ResetAudioBuffer();
    // Passes the one format made before the loop, so repeated set-up neither makes a format nor
    // loses the memory that the reset kept.
    ASSERT_TRUE(buffer.SetupAudioBuffer(format));
  }
  EXPECT_EQ(counter.Count(), 0u);
  EXPECT_EQ(blocks.requests.load(), blocksBefore);
}

}  // namespace
