// The pull-side buffer's double buffer: clipping at its limit, swapping
// halves, and a block handed out staying intact while pushes go on.

#include <gtest/gtest.h>

#include <vector>

#include "stretch/swap_audio_buffer.h"

namespace stretch_test {
namespace {

TEST(SwapAudioBuffer, RefusesEverythingBeforeInit) {
  Media::SwapAudioBuffer swap;
  const float frame[2] = {1, 2};
  EXPECT_FALSE(swap.Push(frame, 1));
  unsigned frames = 9;
  EXPECT_EQ(swap.Pull(&frames), nullptr);
  EXPECT_EQ(frames, 0u);
}

TEST(SwapAudioBuffer, ClipsAtItsLimitAndSwapsHalves) {
  Media::SwapAudioBuffer swap;
  swap.Init(2, 4);  // 8 floats per half
  const std::vector<float> a{1, 1, 2, 2, 3, 3}, b{4, 4, 5, 5}, c{6, 6};
  EXPECT_TRUE(swap.Push(a.data(), 3));
  EXPECT_FALSE(swap.Push(b.data(), 2));  // one of the two frames fits
  EXPECT_FALSE(swap.Push(c.data(), 1));  // nothing fits
  EXPECT_EQ(swap.CurrentSmplSize(), 4u);
  unsigned frames = 0;
  const float* block = swap.Pull(&frames);
  ASSERT_EQ(frames, 4u);
  EXPECT_EQ(std::vector<float>(block, block + 8), (std::vector<float>{1, 1, 2, 2, 3, 3, 4, 4}));
  // The next pushes go to the other half; the block stays as it was.
  EXPECT_TRUE(swap.Push(c.data(), 1));
  EXPECT_EQ(std::vector<float>(block, block + 8), (std::vector<float>{1, 1, 2, 2, 3, 3, 4, 4}));
  const float* next = swap.Pull(&frames);
  ASSERT_EQ(frames, 1u);
  EXPECT_NE(next, block);
  EXPECT_EQ(next[0], 6);
  EXPECT_EQ(swap.Pull(&frames), block);
  EXPECT_EQ(frames, 0u);
}

TEST(SwapAudioBuffer, ClearEmptiesBothHalvesAndTheProducerWritesInPlace) {
  Media::SwapAudioBuffer swap;
  swap.Init(1, 8);
  const float one = 1;
  ASSERT_TRUE(swap.Push(&one, 1));
  swap.Clear();
  unsigned frames = 5;
  swap.Pull(&frames);
  EXPECT_EQ(frames, 0u);

  int calls = 0;
  EXPECT_FALSE(swap.Push(
      [&](float* dst, const media::SampleCounter& n, const media::SampleCounter& offset,
          dsp::AudioChannelPlacement placement, std::optional<unsigned> channel) {
        ++calls;
        EXPECT_EQ(n, 8);  // clipped from 10
        EXPECT_EQ(offset, 0);
        EXPECT_EQ(placement, dsp::AudioChannelPlacement::Interleaved);
        EXPECT_FALSE(channel);
        for (int i = 0; i < n; ++i) dst[i] = float(i);
      },
      10));
  EXPECT_EQ(calls, 1);
  const float* block = swap.Pull(&frames);
  ASSERT_EQ(frames, 8u);
  EXPECT_EQ(block[7], 7);
}

}  // namespace
}  // namespace stretch_test
