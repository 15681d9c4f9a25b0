// Float samples at the levels audio has (mostly inside +-1.25, now and then
// a value the integer types cannot hold, NaN or an infinity) through the
// runs, interleaves and gathers that narrow float to 16 and 32 bits. Runs of
// ordinary levels take a shorter way than runs that hold such a value, so
// the cases mix both at different rates and positions; every sample must
// equal the one-sample conversion, whose table the golden test checks.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dsp/convert/channel_copy.h"
#include "dsp/convert/gather_scatter.h"
#include "dsp/convert/layout_convert.h"
#include "dsp/convert/sample_convert.h"
#include "dsp_test_support.h"

namespace dsp::test {
namespace {

// Values around and beyond full scale, the edges of the shorter way (2.0)
// and of the 16-bit product (65536), and the specials.
const float kOddValues[] = {std::numeric_limits<float>::quiet_NaN(),
                            -std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            2.0f,
                            -2.0f,
                            1.99999988f,
                            -1.99999988f,
                            2.5f,
                            65536.0f,
                            -65536.0f,
                            70000.0f,
                            -1e30f,
                            1e30f,
                            1.0f,
                            -1.0f,
                            0.99999f,
                            -0.0f,
                            std::numeric_limits<float>::denorm_min(),
                            -1e-40f};

// A run of audio: one odd value in about every `oddEvery` samples (none for
// 0), ordinary levels otherwise.
std::vector<float> AudioRun(SplitMix& rng, std::size_t n, unsigned oddEvery) {
  std::vector<float> v(n);
  for (auto& x : v) {
    if (oddEvery != 0 && rng.Below(oddEvery) == 0)
      x = kOddValues[rng.Below(std::size(kOddValues))];
    else
      x = float(rng.UnitDouble());
  }
  return v;
}

template <class D>
D Expected(float x) {
  D d;
  CopyConvertSamples(&d, &x, 1);
  return d;
}

template <class D>
void ExpectSame(const std::vector<D>& got, const std::vector<D>& want, const char* what) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    ASSERT_EQ(got[i], want[i]) << what << " sample " << i;
}

unsigned OddRate(SplitMix& rng) {
  const unsigned rates[] = {0, 0, 5000, 300, 13};
  return rates[rng.Below(std::size(rates))];
}

template <class D>
void CheckRuns(std::uint64_t seed) {
  SplitMix rng(seed);
  for (int iteration = 0; iteration < 600; ++iteration) {
    const std::size_t n = rng.Below(1100);
    const unsigned odd = OddRate(rng);
    SCOPED_TRACE(::testing::Message()
                 << "iteration " << iteration << " samples " << n << " odd 1/" << odd);
    const auto src = AudioRun(rng, n, odd);
    std::vector<D> got(n), want(n);
    for (std::size_t i = 0; i < n; ++i) want[i] = Expected<D>(src[i]);
    CopyConvertSamples(got.data(), src.data(), unsigned(n));
    ExpectSame(got, want, "run");
  }
}

TEST(AudioLevels, RunsTo16And32Bits) {
  CheckRuns<short>(0xa1);
  CheckRuns<int>(0xa2);
}

// Planar -> interleaved, with the channel-count copy writing fewer channels
// than the frame holds, and the gather from per-channel runs (some null).
template <class D>
void CheckInterleaving(std::uint64_t seed) {
  SplitMix rng(seed);
  for (int iteration = 0; iteration < 1500; ++iteration) {
    const unsigned frames = rng.Below(300), channels = 1 + rng.Below(40);
    const unsigned width = channels + (rng.Below(3) == 0 ? rng.Below(5) : 0);
    const unsigned odd = OddRate(rng);
    SCOPED_TRACE(::testing::Message()
                 << "iteration " << iteration << " frames " << frames << " channels " << channels
                 << " width " << width << " odd 1/" << odd);
    const auto planar = AudioRun(rng, std::size_t(frames) * channels, odd);
    std::vector<const float*> runs(channels);
    for (unsigned c = 0; c < channels; ++c)
      runs[c] = rng.Below(12) == 0 ? nullptr : planar.data() + c * frames;

    std::vector<D> want(std::size_t(frames) * channels), got(want.size());
    for (unsigned k = 0; k < frames; ++k)
      for (unsigned c = 0; c < channels; ++c)
        want[k * channels + c] = Expected<D>(planar[c * frames + k]);
    CopyConvertPlanarToInterleaved(got.data(), planar.data(), frames, channels);
    ExpectSame(got, want, "interleave");

    // Channels at and past `channels` of a wider frame are silence.
    std::vector<D> wantWide(std::size_t(frames) * width, D(0)), gotWide(wantWide.size(), D(1));
    for (unsigned k = 0; k < frames; ++k)
      for (unsigned c = 0; c < channels; ++c) wantWide[k * width + c] = want[k * channels + c];
    CopyConvertPlanarToInterleavedAudio(gotWide.data(), frames, width, planar.data(), 0, frames,
                                        channels);
    ExpectSame(gotWide, wantWide, "channel-count copy");

    // A gather leaves the samples of null runs as they were.
    for (unsigned k = 0; k < frames; ++k)
      for (unsigned c = 0; c < channels; ++c)
        if (!runs[c]) want[k * channels + c] = D(7);
    std::fill(got.begin(), got.end(), D(7));
    ConvertGatherChannelsToInterleave(got.data(), 0, runs.data(), 0, frames, channels);
    ExpectSame(got, want, "gather");
  }
}

TEST(AudioLevels, InterleavesAndGathersTo16And32Bits) {
  CheckInterleaving<short>(0xb1);
  CheckInterleaving<int>(0xb2);
}

}  // namespace
}  // namespace dsp::test
