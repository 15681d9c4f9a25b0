// The variable-ratio resampler template: locking at a ratio of 1, block
// pass-through and per-frame work giving one continuous output, ramps and
// unlocking, and the factories.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dsp/resample/audio_resampler_soxr.h"
#include "dsp/resample/audio_resampler_t.h"
#include "dsp_test_support.h"
#include "resampler_test_support.h"

namespace dsp::test {
namespace {

std::vector<float> Noise(std::size_t n, std::uint64_t seed) {
  SplitMix rng(seed);
  std::vector<float> v(n);
  for (float& x : v) x = float(rng.UnitDouble() * 0.8);
  return v;
}

std::unique_ptr<IAudioResamplerDirect> Started(AudioResamplerType type, unsigned channels) {
  auto r = CreateAudioResamplerDirect(type);
  EXPECT_TRUE(r->Start(1.1, 1.0, channels, true, 0));
  return r;
}

TEST(ResamplerLock, FreshLinDelaysByOneFrameAndLocks) {
  AudioResamplerLin r;
  ASSERT_TRUE(r.Start(1.1, 1.0, 1, true, 0));
  const float in[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  float out[4] = {};
  unsigned used = 0, made = 0;
  ASSERT_TRUE(r.Process(in, 1, used, out, 4, made));
  EXPECT_EQ(used, 1u);
  EXPECT_EQ(made, 0u);  // the start position 2 drops to 1
  EXPECT_FALSE(r.IsLocked());
  ASSERT_TRUE(r.Process(in + 1, 1, used, out, 4, made));
  EXPECT_EQ(made, 1u);
  EXPECT_EQ(out[0], 0.1f);
  EXPECT_TRUE(r.IsLocked());                              // at the first advance
  ASSERT_TRUE(r.Process(in + 2, 2, used, out, 4, made));  // 2 = 2H: a block copy
  EXPECT_EQ(made, 2u);
  EXPECT_EQ(out[0], 0.2f);
  EXPECT_EQ(out[1], 0.3f);
}

// At a ratio of 1 a resampler fed in any mix of block sizes (copies of at
// least 2H frames, frame-by-frame runs below) outputs exactly its input,
// `delay` frames late: every switch between the two ways is seamless.
TEST(ResamplerLock, LockedOutputIsTheInputWhateverTheBlocks) {
  constexpr unsigned kChannels = 3;
  const std::vector<float> input = Noise(3000 * kChannels, 7);
  for (const EngineCase& e : InterpolationEngines()) {
    if (e.delay == 0) continue;  // Bez3f filters what it passes
    SCOPED_TRACE(e.name);
    auto r = Started(e.type, kChannels);
    SplitMix rng(11);
    const std::vector<float> out =
        Stream(*r, input, kChannels, [&] { return 1 + rng.Below(2 * 6 + 3); });
    ASSERT_EQ(out.size(), input.size() - e.delay * kChannels);
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], input[i]) << "sample " << i;
  }
}

// Leaving lock after block copies: the engines are rebuilt from the kept
// history, so the ramped output is the same as that of a resampler that
// never copied blocks.
TEST(ResamplerLock, UnlockingAfterBlockCopiesContinuesSeamlessly) {
  constexpr unsigned kChannels = 2;
  const std::vector<float> input = Noise(2400 * kChannels, 3);
  for (const EngineCase& e : InterpolationEngines()) {
    SCOPED_TRACE(e.name);
    auto blocks = Started(e.type, kChannels);
    auto frames = Started(e.type, kChannels);
    // The same input position for both: block sizes that meet at 480.
    const auto rampAt480 = [](IAudioResamplerDirect& r) {
      return [&r](std::size_t at) {
        if (at == 480) r.SetIoRatio(1.01, 32);
        if (at == 1440) r.SetIoRatio(0.995, 0);
      };
    };
    const auto a = Stream(
        *blocks, input, kChannels, [] { return 16u; }, 4096, rampAt480(*blocks));
    const auto b = Stream(
        *frames, input, kChannels, [] { return 1u; }, 4096, rampAt480(*frames));
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << "sample " << i;
  }
}

TEST(ResamplerLock, PhaseIsPulledToWholeFramesBeforeLocking) {
  struct Case {
    double firstRatio;
    double position;
  };
  for (const Case c : {Case{1.25, 1.25}, Case{1.75, 1.75}}) {
    SCOPED_TRACE(c.firstRatio);
    AudioResamplerLin r;
    ASSERT_TRUE(r.Start(1.1, 1.0, 1, true, 0));
    r.SetIoRatio(c.firstRatio, 0);
    const float in[2] = {0.5f, 0.5f};
    float out[2];
    unsigned used = 0, made = 0, totalIn = 0, totalOut = 0;
    r.Process(in, 2, used, out, 2, made);
    ASSERT_EQ(made, 1u);
    EXPECT_DOUBLE_EQ(r.Position(), c.position);
    r.SetIoRatio(1.0, 0);
    while (!r.IsLocked() && totalOut < 60000) {
      r.Process(in, 1, used, out, 1, made);
      totalIn += used;
      totalOut += made;
    }
    ASSERT_TRUE(r.IsLocked());
    EXPECT_EQ(r.Position(), 1.0);
    // 1e-5 per output frame: 0.25 of a frame down, or up to 2 and one frame
    // taken without output.
    EXPECT_NEAR(totalOut, 25000, 3);
    EXPECT_EQ(totalIn - totalOut, c.position > 1.5 ? 1u : 0u);
  }
}

TEST(ResamplerLock, RampsMoveTheRatioPerOutputFrame) {
  AudioResamplerBez6 r;
  ASSERT_TRUE(r.Start(1.1, 1.0, 1, true, 0));
  const std::vector<float> input = Noise(64, 5);
  float out[64];
  unsigned used = 0, made = 0;
  r.Process(input.data(), 64, used, out, 64, made);
  ASSERT_TRUE(r.IsLocked());
  r.SetIoRatio(1.01, 32);
  EXPECT_FALSE(r.IsLocked());  // at once
  EXPECT_EQ(r.IoRatio(), 1.0);
  r.Process(input.data(), 16, used, out, 16, made);
  EXPECT_NEAR(r.IoRatio(), 1.0 + 0.01 * made / 32, 1e-12);
  r.Process(input.data(), 64, used, out, 64, made);
  EXPECT_EQ(r.IoRatio(), 1.01);  // the ramp ends on its target
  r.SetIoRatio(0.99, 0);
  EXPECT_EQ(r.IoRatio(), 0.99);
  // Ratios that are no ratio are not taken.
  for (double bad : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
    r.SetIoRatio(bad, 0);
    r.SetIoRatio(bad, 8);
    EXPECT_EQ(r.IoRatio(), 0.99) << bad;
  }
}

// A ratio ramp leaves lock, and a ramp back to 1 locks again on whole
// frames: the output is then the input again, late by the engine's delay
// behind the newest frame taken.
TEST(ResamplerLock, RelocksAfterARampBackToOne) {
  AudioResamplerBez6 r;
  ASSERT_TRUE(r.Start(1.1, 1.0, 1, true, 0));
  const std::vector<float> input = Noise(60000, 9);
  const auto out = Stream(
      r, input, 1, [] { return 48u; }, 4096,
      [&r](std::size_t at) {
        if (at == 480) r.SetIoRatio(1.002, 32);
        if (at == 960) r.SetIoRatio(1.0, 32);
      });
  ASSERT_TRUE(r.IsLocked());
  const std::size_t lastIn = input.size() - 1 - AudioResamplerBez6::kDelay;
  for (std::size_t k = 0; k < 480; ++k) ASSERT_EQ(out[out.size() - 1 - k], input[lastIn - k]) << k;
}

TEST(ResamplerLock, NoRoomMeansNothingDone) {
  for (const EngineCase& e : InterpolationEngines()) {
    auto r = Started(e.type, 2);
    float in[8] = {}, out[8] = {};
    unsigned used = 9, made = 9;
    EXPECT_TRUE(r->Process(in, 0, used, out, 4, made)) << e.name;
    EXPECT_EQ(used + made, 0u) << e.name;
    used = made = 9;
    EXPECT_TRUE(r->Process(in, 4, used, out, 0, made)) << e.name;
    EXPECT_EQ(used + made, 0u) << e.name;
  }
}

TEST(ResamplerLock, EnginesOnlyRunAtAVariableRatio) {
  for (const EngineCase& e : InterpolationEngines()) {
    auto r = CreateAudioResamplerDirect(e.type);
    EXPECT_FALSE(r->Start(48000, 48000, 2, false, 0)) << e.name;
    EXPECT_TRUE(r->Start(48000, 48000, 2, true, 0)) << e.name;
  }
}

template <class T>
bool Is(const std::unique_ptr<IAudioResamplerDirect>& r) {
  return dynamic_cast<T*>(r.get()) != nullptr;
}

TEST(ResamplerLock, Factories) {
  EXPECT_TRUE(Is<AudioResamplerLin>(CreateAudioResamplerDirect(AudioResamplerType::Lin)));
  EXPECT_TRUE(Is<AudioResamplerBez2>(CreateAudioResamplerDirect(AudioResamplerType::Bez2)));
  EXPECT_TRUE(Is<AudioResamplerBez3>(CreateAudioResamplerDirect(AudioResamplerType::Bez3)));
  EXPECT_TRUE(Is<AudioResamplerChb44>(CreateAudioResamplerDirect(AudioResamplerType::Chb44)));
  EXPECT_TRUE(Is<AudioResamplerBez3f>(CreateAudioResamplerDirect(AudioResamplerType::Bez3f)));
  EXPECT_TRUE(Is<AudioResamplerBez6>(CreateAudioResamplerDirect(AudioResamplerType::Bez6)));
  EXPECT_TRUE(Is<AudioResamplerLg6>(CreateAudioResamplerDirect(AudioResamplerType::Lg6)));
  EXPECT_TRUE(Is<AudioResamplerSoxr>(CreateAudioResamplerDirect(AudioResamplerType::Soxr)));
  EXPECT_EQ(CreateAudioResamplerDirect(AudioResamplerType::None), nullptr);
  EXPECT_EQ(CreateAudioResamplerDirect(static_cast<AudioResamplerType>(8)), nullptr);

  EXPECT_TRUE(Is<AudioResamplerBez3>(CreateAudioResamplerDirect(1u)));
  EXPECT_TRUE(Is<AudioResamplerBez6>(CreateAudioResamplerDirect(2u)));
  EXPECT_TRUE(Is<AudioResamplerBez3f>(CreateAudioResamplerDirect(3u)));
  EXPECT_TRUE(Is<AudioResamplerSoxr>(CreateAudioResamplerDirect(10u)));
  for (unsigned other : {0u, 4u, 7u, 11u, 4294967295u})
    EXPECT_TRUE(Is<AudioResamplerBez6>(CreateAudioResamplerDirect(other))) << other;
}

}  // namespace
}  // namespace dsp::test
