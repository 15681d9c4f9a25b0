// Biquad sections and the 3:1 biquad resampler: the cookbook coefficients
// by what their responses must show, the denormal-free decay of a tail, the
// lane runner against one channel at a time, and the resampler's hold,
// decimation and silence skip.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "dsp/filter/biquad.h"
#include "dsp/filter/biquad_resampler.h"
#include "dsp_test_support.h"

namespace dsp::test {
namespace {

using Type = BiquadFilterf::Type;

// The fields stand in the order in which GetFilterCoefficients and SetFilterCoefficients take
// them, feedback first. The defaulted comparison is exact, field by field, so a NaN coefficient
// makes two sets unequal even when both hold it.
struct Coefficients {
  float a1, a2, b0, b1, b2;
  bool operator==(const Coefficients&) const = default;
};

Coefficients Of(const BiquadFilterf& f) {
  Coefficients c{};
  f.GetFilterCoefficients(c.a1, c.a2, c.b0, c.b1, c.b2);
  return c;
}

// |H| at the normalised frequency f, from the coefficients.
double Magnitude(const BiquadFilterf& f, double frequency) {
  const Coefficients c = Of(f);
  // z1 is one sample of delay at this frequency, given in cycles per sample. At 0 it is 1, so the
  // result is the sum of the b's over 1 + a1 + a2; at 0.5 (Nyquist) it is -1 up to rounding, so b1
  // and a1 change sign.
  const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * frequency);
  const std::complex<double> z2 = z1 * z1;
  // The leading 1.0 is the feedback coefficient the section doesn't store: the set is already
  // divided by it. The sums run in double so that what differs from the ideal is the float
  // coefficients, not this evaluation.
  return std::abs((double(c.b0) + double(c.b1) * z1 + double(c.b2) * z2) /
                  (1.0 + double(c.a1) * z1 + double(c.a2) * z2));
}

TEST(Biquad, ResponsesShowTheCookbookShapes) {
  const double g6 = std::pow(10.0, 6.0 / 20.0);  // +6 dB as a linear gain
  struct Case {
    const char* name;
    BiquadFilterf filter;
    double frequency;
    double magnitude;
  };
  // The settings are type, normalised frequency, gain, Q and shelf gain. Each shape is probed
  // where its value is known without the formula: DC, Nyquist or f0. The all-pass is probed at
  // 0.23, away from its own 0.1, because its magnitude must be 1 everywhere.
  const Case cases[] = {
      {"low-pass DC", {Type::LowPass, 0.05f, 1.0f, 0.7071f, 1.0f}, 0.0, 1.0},
      {"low-pass at f0 is Q", {Type::LowPass, 0.05f, 1.0f, 2.0f, 1.0f}, 0.05, 2.0},
      {"low-pass Nyquist", {Type::LowPass, 0.05f, 1.0f, 0.7071f, 1.0f}, 0.5, 0.0},
      {"low-pass gain", {Type::LowPass, 0.05f, 0.5f, 0.7071f, 1.0f}, 0.0, 0.5},
      {"high-pass DC", {Type::HighPass, 0.05f, 1.0f, 0.7071f, 1.0f}, 0.0, 0.0},
      {"high-pass Nyquist", {Type::HighPass, 0.05f, 1.0f, 0.7071f, 1.0f}, 0.5, 1.0},
      {"band-pass peak is Q", {Type::BandPass, 0.1f, 1.0f, 3.0f, 1.0f}, 0.1, 3.0},
      {"band-pass DC", {Type::BandPass, 0.1f, 1.0f, 3.0f, 1.0f}, 0.0, 0.0},
      {"notch at f0", {Type::Notch, 0.1f, 1.0f, 1.0f, 1.0f}, 0.1, 0.0},
      {"notch DC", {Type::Notch, 0.1f, 1.0f, 1.0f, 1.0f}, 0.0, 1.0},
      {"all-pass", {Type::AllPass, 0.1f, 1.0f, 1.0f, 1.0f}, 0.23, 1.0},
      {"peaking at f0", {Type::PeakingEq, 0.1f, 1.0f, 2.0f, float(g6)}, 0.1, g6},
      {"peaking far off", {Type::PeakingEq, 0.1f, 1.0f, 2.0f, float(g6)}, 0.0, 1.0},
      {"low shelf DC", {Type::LowShelf, 0.05f, 1.0f, 0.7071f, float(g6)}, 0.0, g6},
      {"low shelf Nyquist", {Type::LowShelf, 0.05f, 1.0f, 0.7071f, float(g6)}, 0.5, 1.0},
      {"high shelf Nyquist", {Type::HighShelf, 0.05f, 1.0f, 0.7071f, float(g6)}, 0.5, g6},
      {"high shelf DC", {Type::HighShelf, 0.05f, 1.0f, 0.7071f, float(g6)}, 0.0, 1.0},
  };
  // The tolerance is absolute because several expected values are 0, where a relative one would
  // allow no error at all.
  for (const Case& c : cases)
    EXPECT_NEAR(Magnitude(c.filter, c.frequency), c.magnitude, 2e-4) << c.name;
}

TEST(Biquad, InvalidSettingsPassTheSignal) {
  // With b0 = 1 and the rest 0 the section gives y = x. Refused settings must produce exactly this
  // set, so the comparisons need no tolerance.
  const Coefficients through{0, 0, 1, 0, 0};
  EXPECT_EQ(Of(BiquadFilterf()), through);
  // The frequency must lie strictly between 0 and 0.5: both ends are refused, as are negative
  // values and NaN.
  EXPECT_EQ(Of(BiquadFilterf(Type::LowPass, 0.5f, 1, 1, 1)), through);
  EXPECT_EQ(Of(BiquadFilterf(Type::LowPass, 0.0f, 1, 1, 1)), through);
  EXPECT_EQ(Of(BiquadFilterf(Type::LowPass, -0.1f, 1, 1, 1)), through);
  EXPECT_EQ(Of(BiquadFilterf(Type::LowPass, std::nanf(""), 1, 1, 1)), through);
  // Valid types are 1 to 8, so 0 and 9 are the nearest values outside on either side.
  EXPECT_EQ(Of(BiquadFilterf(static_cast<Type>(0), 0.1f, 1, 1, 1)), through);
  EXPECT_EQ(Of(BiquadFilterf(static_cast<Type>(9), 0.1f, 1, 1, 1)), through);
  // A shelf or peak gain without a square root would fill the output with NaN.
  for (Type t : {Type::LowShelf, Type::HighShelf, Type::PeakingEq})
    for (float g : {0.0f, -2.0f, std::nanf("")})
      EXPECT_EQ(Of(BiquadFilterf(t, 0.1f, 1, 1, g)), through) << int(t) << " " << g;
  // Q is clamped to [0.01, 100].
  EXPECT_EQ(Of(BiquadFilterf(Type::LowPass, 0.1f, 1, 0.0f, 1)),
            Of(BiquadFilterf(Type::LowPass, 0.1f, 1, 0.01f, 1)));
  EXPECT_EQ(Of(BiquadFilterf(Type::LowPass, 0.1f, 1, 1000.0f, 1)),
            Of(BiquadFilterf(Type::LowPass, 0.1f, 1, 100.0f, 1)));
}

// Doubling a float is exact short of overflow, so the zeros can be compared with == instead of a
// tolerance. A factor such as 0.3 would round and need one. The poles must not move with the gain,
// or it would change the shape of the response as well as its level.
TEST(Biquad, GainScalesTheZerosOnly) {
  const Coefficients one = Of(BiquadFilterf(Type::PeakingEq, 0.1f, 1.0f, 2.0f, 1.5f));
  const Coefficients two = Of(BiquadFilterf(Type::PeakingEq, 0.1f, 2.0f, 2.0f, 1.5f));
  EXPECT_EQ(two.a1, one.a1);
  EXPECT_EQ(two.a2, one.a2);
  EXPECT_EQ(two.b0, 2 * one.b0);
  EXPECT_EQ(two.b1, 2 * one.b1);
  EXPECT_EQ(two.b2, 2 * one.b2);
}

// The order of calls matters here: each step starts from the state the one before left, and the
// hand-computed samples below hold only because SetFilter has cleared the delay elements.
TEST(Biquad, CoefficientsAndStateCalls) {
  BiquadFilterf f(Type::LowPass, 0.1f, 1, 1, 1);
  f.ProcessSample(1.0f);
  EXPECT_NE(f.W1(), 0.0f);
  f.CalculateCoefficients(Type::HighPass, 0.2f, 1, 1, 1);  // the state stays
  EXPECT_NE(f.W1(), 0.0f);
  f.SetFilter(Type::HighPass, 0.2f, 1, 1, 1);  // cleared
  EXPECT_EQ(f.W1(), 0.0f);
  f.SetFilterCoefficients(0.5f, 0.25f, 2.0f, 1.0f, 0.5f);
  EXPECT_EQ(Of(f), (Coefficients{0.5f, 0.25f, 2.0f, 1.0f, 0.5f}));
  // w = x - a1 w1 - a2 w2; y = b0 w + b1 w1 + b2 w2.
  EXPECT_EQ(f.ProcessSample(1.0f), 2.0f);
  // The first sample left w1 = 1. Now w = 0 - 0.5 * 1 = -0.5, so y = 2 * -0.5 + 1 * 1 = 0. All the
  // numbers are sums of powers of two, so the equality is exact.
  EXPECT_EQ(f.ProcessSample(0.0f), 2.0f * -0.5f + 1.0f);
  // By now W1 is -0.5 and W2 is 1, so the zeros checked next come from this call and were not
  // there before.
  f.ClearFilterState();
  EXPECT_EQ(f.W1(), 0.0f);
  EXPECT_EQ(f.W2(), 0.0f);
}

// A decaying tail through a filter whose poles sit near the unit circle:
// without care its state crawls through the subnormal range (or stays
// there), where each operation is many times slower. The block runner ends
// it in exact zeros.
TEST(Biquad, DecayingTailEndsInZerosNotDenormals) {
  for (const BiquadFilterf& proto : {BiquadFilterf(Type::LowPass, 0.001f, 1, 0.7071f, 1),
                                     BiquadFilterf(Type::PeakingEq, 0.002f, 1, 8.0f, 4.0f),
                                     BiquadFilterf(Type::HighPass, 0.01f, 1, 0.5f, 1)}) {
    BiquadFilterf f = proto;
    std::vector<float> block(48, 0.0f);
    block[0] = 1.0f;
    bool reachedZero = false;
    // The limit of 20000 blocks, 960000 samples, only keeps a tail that never dies from looping
    // forever; reaching it fails the test after the loop.
    for (int b = 0; b < 20000 && !reachedZero; ++b) {
      ProcessBiquadChain(&f, 1, block.data(), 48);
      for (float y : block) ASSERT_NE(std::fpclassify(y), FP_SUBNORMAL) << "block " << b;
      ASSERT_NE(std::fpclassify(f.W1()), FP_SUBNORMAL) << "block " << b;
      ASSERT_NE(std::fpclassify(f.W2()), FP_SUBNORMAL) << "block " << b;
      // Both delay elements must be zero. With only one of them zero the other still feeds the
      // next samples, so the tail isn't over.
      reachedZero = f.W1() == 0.0f && f.W2() == 0.0f;
      // The runner filters in place, so the block now holds output. Without this refill the tail
      // would be fed back in as input.
      std::fill(block.begin(), block.end(), 0.0f);
    }
    EXPECT_TRUE(reachedZero);
  }
}

// Channels run side by side give what each gives alone, for every number
// of lanes the runner groups.
TEST(Biquad, LanesMatchOneChannelAtATime) {
  SplitMix rng(4);
  // Going from 1 to 9 lanes covers full groups as well as the leftovers after them.
  for (unsigned lanes = 1; lanes <= 9; ++lanes) {
    std::vector<std::vector<BiquadFilterf>> chains(lanes), alone(lanes);
    std::vector<std::vector<float>> samples(lanes), expected(lanes);
    std::vector<BiquadFilterf*> chainPtrs;
    std::vector<float*> samplePtrs;
    for (unsigned l = 0; l < lanes; ++l) {
      // Sections are drawn from all eight types, with frequencies from 0.02 to 0.416 and Q from
      // 0.5 to 3.4. These stay inside the accepted ranges, so no section falls back to passing the
      // signal through.
      for (int k = 0; k < 3; ++k)
        chains[l].emplace_back(Type(1 + rng.Below(8)), 0.02f + 0.4f * float(rng.Below(100)) / 100,
                               1.0f, 0.5f + float(rng.Below(30)) / 10, 1.5f);
      // The copy is taken before anything runs, so both sides start from the same coefficients and
      // cleared state.
      alone[l] = chains[l];
      for (int i = 0; i < 50; ++i) samples[l].push_back(float(rng.UnitDouble()));
      expected[l] = samples[l];
      ProcessBiquadChain(alone[l].data(), 3, expected[l].data(), 50);
      // The pointer is taken only after the chain has its three sections; adding another could
      // move the storage and leave it dangling.
      chainPtrs.push_back(chains[l].data());
      samplePtrs.push_back(samples[l].data());
    }
    ProcessBiquadChains(chainPtrs.data(), samplePtrs.data(), lanes, 3, 50);
    for (unsigned l = 0; l < lanes; ++l) {
      // The match is bit for bit, not near, so grouped lanes must round just as the single-channel
      // runner does.
      EXPECT_EQ(samples[l], expected[l]) << lanes << " lanes, lane " << l;
      for (int k = 0; k < 3; ++k) EXPECT_EQ(chains[l][k].W1(), alone[l][k].W1());
    }
  }
}

// The resampler.

using Resampler = BiquadResampler;

// Frequencies are relative to 48 kHz, the fast side, because the filters run there in both
// directions: after the hold when interpolating, before samples are dropped when decimating.
const std::vector<Resampler::FilterParams> kChain = {
    {Type::LowPass, 7000.0f / 48000, 1.0f, 0.7071f, 1.0f},
    {Type::PeakingEq, 1000.0f / 48000, 1.0f, 2.0f, 2.0f}};

std::vector<BiquadFilterf> ReferenceChain() {
  std::vector<BiquadFilterf> chain;
  for (const auto& p : kChain) chain.emplace_back(p.type, p.frequency, p.gain, p.q, p.shelfGain);
  return chain;
}

// The chain comes by reference so that its state carries over to the next call, as the resampler's
// does between blocks. Passing it by value would restart every block from silence.
std::vector<float> Filtered(std::vector<BiquadFilterf>& chain, std::vector<float> x) {
  for (float& v : x)
    for (BiquadFilterf& f : chain) v = f.ProcessSample(v);
  return x;
}

// Each value is repeated without scaling: {1, 2} becomes {1, 1, 1, 2, 2, 2}, so 16 samples fill a
// block of 48.
std::vector<float> Hold3(const std::vector<float>& x) {
  std::vector<float> y;
  for (float v : x) y.insert(y.end(), 3, v);
  return y;
}

// Interpolation holds each sample three times and filters; a channel that
// went silent outputs zeros and keeps its filter state for the signal's
// return, which resumes output and filtering within the same block.
TEST(BiquadResampler, InterpolationHoldsFiltersAndSkipsSilence) {
  Resampler r;
  ASSERT_TRUE(r.SetMode(Resampler::Mode::Interpolate, Resampler::RateMode::Factor3,
                        Resampler::DataFormat::PlanarFloat, 3, 1, 16, 48));
  ASSERT_TRUE(r.SetFilters(kChain));
  std::vector<BiquadFilterf> reference = ReferenceChain();
  SplitMix rng(8);
  std::vector<float> loud(16), zeros(16, 0.0f), back(16, 0.0f), out(48);
  for (float& v : loud) v = float(rng.UnitDouble() * 0.5);
  // The block starts with zeros, so the signal returns in its middle: after the hold, 0.25 sits at
  // samples 9 to 11 and -0.5 at 27 to 29.
  back[3] = 0.25f;
  back[9] = -0.5f;

  r.Process(loud.data(), out.data());
  EXPECT_EQ(out, Filtered(reference, Hold3(loud)));
  for (int b = 0; b < 3; ++b) {  // 48 zeros: not yet silent, still filtered
    r.Process(zeros.data(), out.data());
    EXPECT_EQ(out, Filtered(reference, Hold3(zeros))) << b;
    EXPECT_FALSE(r.IsChannelSilent(0));
  }
  // The reference chain is deliberately not run here. The resampler's state stands still during
  // silence, and advancing the reference would let its tail decay and break the comparison after
  // the return.
  for (int b = 0; b < 2; ++b) {  // beyond 3 x 16 zeros: silent, nothing run
    r.Process(zeros.data(), out.data());
    EXPECT_EQ(out, std::vector<float>(48, 0.0f));
    EXPECT_TRUE(r.IsChannelSilent(0));
  }
  r.Process(back.data(), out.data());
  EXPECT_FALSE(r.IsChannelSilent(0));
  std::vector<float> held = Hold3(back);
  EXPECT_EQ(out, Filtered(reference, held));  // from the state kept before the silence
}

TEST(BiquadResampler, DecimationFiltersGroupsAndKeepsTheFirst) {
  Resampler r;
  ASSERT_TRUE(r.SetMode(Resampler::Mode::Decimate, Resampler::RateMode::Factor3,
                        Resampler::DataFormat::PlanarFloat, 3, 3, 48, 16));
  ASSERT_TRUE(r.SetFilters(kChain));
  // Each channel has its own reference chain, kept over all four blocks, so a state mixed up
  // between channels or lost between blocks shows as a mismatch.
  std::vector<std::vector<BiquadFilterf>> reference(3, ReferenceChain());
  SplitMix rng(2);
  for (int block = 0; block < 4; ++block) {
    std::vector<float> in(3 * 48), out(3 * 16);
    for (float& v : in) v = float(rng.UnitDouble() * 0.5);
    if (block == 2)  // channel 1 silent for a while: groups of zeros are not filtered
      std::fill(in.begin() + 48, in.begin() + 96, 0.0f);
    r.Process(in.data(), out.data());
    for (unsigned c = 0; c < 3; ++c) {
      std::vector<float> x(in.begin() + 48 * c, in.begin() + 48 * (c + 1));
      const std::vector<float> y = Filtered(reference[c], x);
      // The whole block is filtered at the fast rate and every third result kept, starting with
      // the first: output 0 is filtered sample 0, output 1 is sample 3, output 15 is sample 45.
      for (unsigned j = 0; j < 16; ++j)
        ASSERT_EQ(out[16 * c + j], y[3 * j]) << block << "/" << c << "/" << j;
    }
  }
}

// The silence counts of the audio manager's two set-ups: more than 3 x the
// input block of zeros (first samples of groups when decimating).
TEST(BiquadResampler, SilenceThresholds) {
  struct Case {
    Resampler::Mode mode;
    unsigned in, out, zeroBlocksStillActive;
  };
  // Decimating, a 48-sample block adds 16 groups: nine blocks make 144, which is not yet more than
  // 3 x 48, and the tenth makes 160. Interpolating, three blocks of 16 make 48, the limit itself,
  // and the fourth makes 64.
  for (const Case c : {Case{Resampler::Mode::Decimate, 48, 16, 9},        // 144 groups
                       Case{Resampler::Mode::Interpolate, 16, 48, 3}}) {  // 48 samples
    Resampler r;
    ASSERT_TRUE(r.SetMode(c.mode, Resampler::RateMode::Factor3, Resampler::DataFormat::PlanarFloat,
                          3, 1, c.in, c.out));
    std::vector<float> zeros(c.in, 0.0f), out(c.out);
    for (unsigned b = 0; b < c.zeroBlocksStillActive; ++b) {
      r.Process(zeros.data(), out.data());
      EXPECT_FALSE(r.IsChannelSilent(0)) << b;
    }
    r.Process(zeros.data(), out.data());
    EXPECT_TRUE(r.IsChannelSilent(0));
  }
}

TEST(BiquadResampler, SetUpRulesAndCopies) {
  Resampler r;
  EXPECT_FALSE(r.SetFilters(kChain));  // before SetMode
  ASSERT_TRUE(r.SetMode(Resampler::Mode::Interpolate, Resampler::RateMode::Factor3,
                        Resampler::DataFormat::PlanarFloat, 3, 2, 16, 48));
  ASSERT_TRUE(r.SetFilters(kChain));
  // The refused call asks for 5 channels, so the count of 2 and the chain of 2 sections checked
  // next show that a failed SetMode changes nothing.
  EXPECT_FALSE(r.SetMode(Resampler::Mode::Decimate, Resampler::RateMode::Factor3,
                         static_cast<Resampler::DataFormat>(0), 3, 5, 48, 16));
  EXPECT_EQ(r.Channels(), 2u);  // kept
  EXPECT_EQ(r.ChainLength(), 2u);
  EXPECT_TRUE(r.SetFilters({}));
  EXPECT_EQ(r.ChainLength(), 0u);
  // This overload takes a section count and one group of settings, and builds that many sections
  // from it.
  ASSERT_TRUE(r.SetFilters(3, Type::LowPass, 0.1f, 1, 1, 1));
  EXPECT_EQ(r.ChainLength(), 3u);
  r.ClearFilterChains();
  EXPECT_EQ(r.ChainLength(), 0u);

  for (auto mode :
       {Resampler::RateMode::Copy1, Resampler::RateMode::Copy3, Resampler::RateMode::Copy6}) {
    ASSERT_TRUE(r.SetMode(Resampler::Mode::Interpolate, mode, Resampler::DataFormat::PlanarFloat, 3,
                          2, 16, 48));
    // Filters are set although the copy modes must not apply them: the output has to equal the
    // input exactly.
    ASSERT_TRUE(r.SetFilters(kChain));
    std::vector<float> in(32), out(96, 7.0f);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = float(i);
    r.Process(in.data(), out.data());
    EXPECT_TRUE(std::equal(in.begin(), in.end(), out.begin()));
    // Two channels of 16 samples are 32 values, written back to back. The first element after them
    // keeps its 7, so nothing is written past the input's length.
    EXPECT_EQ(out[32], 7.0f);
  }
  // Another rate mode writes nothing.
  ASSERT_TRUE(r.SetMode(Resampler::Mode::Interpolate, static_cast<Resampler::RateMode>(2),
                        Resampler::DataFormat::PlanarFloat, 3, 1, 16, 48));
  std::vector<float> in(16, 1.0f), out(48, 7.0f);
  r.Process(in.data(), out.data());
  EXPECT_EQ(out, std::vector<float>(48, 7.0f));
}

TEST(BiquadResampler, ApplyFiltersPerChannelAndAll) {
  Resampler r;
  ASSERT_TRUE(r.SetMode(Resampler::Mode::Interpolate, Resampler::RateMode::Factor3,
                        Resampler::DataFormat::PlanarFloat, 3, 5, 16, 48));
  ASSERT_TRUE(r.SetFilters(kChain));
  std::vector<std::vector<BiquadFilterf>> reference(5, ReferenceChain());
  SplitMix rng(6);
  std::vector<float> all(5 * 48);
  for (float& v : all) v = float(rng.UnitDouble());
  // Samples 96 to 143 are channel 2 of the planar data, at 48 samples per channel.
  std::vector<float> one(all.begin() + 96, all.begin() + 144);
  // Only channel 2's state advances here, and reference[2] moves with it on the next line. The run
  // over all channels below therefore starts with channel 2 ahead of the others.
  r.ApplyFilters(one.data(), 48, 2);
  EXPECT_EQ(one, Filtered(reference[2], std::vector<float>(all.begin() + 96, all.begin() + 144)));
  // Channels run from 0 to 4. If this call touched any channel's state, the comparison at the end
  // would fail.
  r.ApplyFilters(one.data(), 48, 5);  // no such channel
  std::vector<float> expected;
  for (unsigned c = 0; c < 5; ++c) {
    const auto y = Filtered(reference[c],
                            std::vector<float>(all.begin() + 48 * c, all.begin() + 48 * (c + 1)));
    expected.insert(expected.end(), y.begin(), y.end());
  }
  r.ApplyFilters(all.data(), 48);
  EXPECT_EQ(all, expected);
}

}  // namespace
}  // namespace dsp::test
