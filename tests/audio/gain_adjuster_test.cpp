// The gain ramp: a block at unity is left alone, a change ramps one step per
// sample from the first sample on and lands exactly on its target, a new
// target between blocks turns the ramp round, and nothing allocates.

#include "audio/gain/gain_adjuster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "support/allocation_counter.h"

namespace {

using VelClient::GainAdjuster;

constexpr float kStep = GainAdjuster::kDefaultStep;

// The gains a ramp gives sample by sample, computed the long way.
std::vector<float> ExpectedGains(float from, float to, unsigned n) {
  std::vector<float> gains;
  float current = from;
  bool reached = from == to;
  for (unsigned i = 0; i < n; ++i) {
    if (!reached) {
      current += to > current ? kStep : -kStep;
      if ((to >= from && current >= to) || (to < from && current <= to)) reached = true;
    }
    gains.push_back(reached ? to : current);
  }
  return gains;
}

TEST(GainAdjusterTest, UnityLeavesTheBlockUntouchedEvenItsNaNs) {
  GainAdjuster gain;
  gain.SetGain(0.0f);
  // NaN never compares equal, even to itself, so its slot is tested with isnan instead of against
  // the copy.
  std::vector<float> block = {0.5f, -1.0f, std::numeric_limits<float>::quiet_NaN(), 3e38f};
  std::vector<float> const before = block;
  gain.Process(block.data(), static_cast<unsigned>(block.size()));
  EXPECT_EQ(block[0], before[0]);
  EXPECT_EQ(block[1], before[1]);
  EXPECT_TRUE(std::isnan(block[2]));
  EXPECT_EQ(block[3], before[3]);
}

TEST(GainAdjusterTest, RampsOneStepPerSampleAcrossBlocksAndLandsOnTheTarget) {
  struct Case {
    float dB;
    unsigned samples;
  };
  for (Case const c : {Case{-6.0206f, 4000}, Case{6.0f, 9000}, Case{-120.0f, 7000}}) {
    SCOPED_TRACE(c.dB);
    GainAdjuster gain;
    gain.SetGain(c.dB);
    float const target = std::pow(10.0f, c.dB * 0.05f);
    std::vector<float> const expected = ExpectedGains(1.0f, target, c.samples);
    // An input of all ones makes each output sample equal to the gain applied to it.
    std::vector<float> samples(c.samples, 1.0f);
    // None of the sample counts is a multiple of 48, so the last call gets a short block: 4000
    // samples are 83 full blocks and one of 16.
    for (unsigned at = 0; at < c.samples; at += 48)
      gain.Process(samples.data() + at, std::min(48u, c.samples - at));
    EXPECT_FLOAT_EQ(samples[0], 1.0f + (target > 1.0f ? kStep : -kStep));
    for (unsigned i = 0; i < c.samples; ++i) {
      ASSERT_FLOAT_EQ(samples[i], expected[i]) << "sample " << i;
      ASSERT_TRUE(target > 1.0f ? samples[i] <= target : samples[i] >= target) << i;
    }
    // Exact equality, not a tolerance: adding steps gathers rounding error, which must be gone
    // once the ramp ends.
    EXPECT_EQ(samples.back(), target);
    EXPECT_EQ(gain.Current(), target);
  }
}

TEST(GainAdjusterTest, ANewTargetBetweenBlocksTurnsTheRampAtTheNextSample) {
  GainAdjuster gain;
  gain.SetGain(-20.0f);
  std::vector<float> block(48, 1.0f);
  gain.Process(block.data(), 48);
  float const reached = gain.Current();
  // 48 steps leave the gain far above the -20 dB target of 0.1, so the next SetGain arrives in
  // mid-ramp.
  EXPECT_NEAR(reached, 1.0f - 48 * kStep, 1e-5);
  gain.SetGain(0.0f);
  std::fill(block.begin(), block.end(), 1.0f);
  gain.Process(block.data(), 48);
  EXPECT_FLOAT_EQ(block[0], reached + kStep);
  EXPECT_EQ(block[47], 1.0f);  // back at unity within the block: exactly 1
}

TEST(GainAdjusterTest, TheCopyingFormWritesAlsoAtUnity) {
  GainAdjuster gain;
  std::vector<float> const source = {0.25f, -0.5f, 0.75f};
  // The 9s show that unity gain still copies the source.
  std::vector<float> destination(3, 9.0f);
  gain.Process(source.data(), destination.data(), 3);
  EXPECT_EQ(destination, source);
  gain.SetGain(-6.0f);
  // The source stays unchanged, so gain does not compound over the calls; their 6000 samples
  // outlast the ramp.
  for (int i = 0; i < 2000; ++i) gain.Process(source.data(), destination.data(), 3);
  EXPECT_FLOAT_EQ(destination[1], -0.5f * std::pow(10.0f, -0.3f));
}

TEST(GainAdjusterTest, ProcessingAllocatesNothing) {
  GainAdjuster gain;
  std::vector<float> block(48, 0.5f);
  // Created after the vector, so that its allocation is not counted.
  test_support::AllocationCounter counter;
  gain.SetGain(-3.0f);
  for (int i = 0; i < 100; ++i) gain.Process(block.data(), 48);
  // Source and destination may be the same block.
  gain.Process(block.data(), block.data(), 48);
  EXPECT_EQ(counter.Count(), 0u);
}

}  // namespace
