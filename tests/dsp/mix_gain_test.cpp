// The named cases of mixing, cross-fading, gains and ramps, gathering and
// scattering, at every call form; the refusals of pairs that name no sample
// type (the cross-fade by throwing).

#include <gtest/gtest.h>

#include <cmath>
#include <exception>
#include <limits>

#include "dsp_test_support.h"
#include "mix_calls.h"

namespace dsp::test {
namespace {

// The lookup is dereferenced while the globals are initialised, so "f64" must be a name that
// FindType knows.
const TypeInfo& kF64 = *FindType("f64");

// ---- Addition, cross-fade, mixes.

TEST(Mixing, WeightedAdditionAndItsMask) {
  for (Form form : kAllForms) {
    std::vector<float> dst = {0.5f, 0.5f};
    const std::vector<short> src = {16384, -32768};
    // 16-bit samples scale by 1/32768, so the sources are 0.5 and -1.0. With weights 1.0 and 0.5
    // the sums are 0.5 + 0.25 = 0.75 and 0.5 - 0.5 = 0.
    EXPECT_TRUE(CallAdd(false, form, kF32, dst.data(), kS16, src.data(), 2, 1, 0, 1.0, 0.5));
    EXPECT_EQ(dst, (std::vector<float>{0.75f, 0.0f})) << FormName(form);
    // Zero frames count as success, not as a refusal.
    EXPECT_TRUE(CallAdd(false, form, kF32, dst.data(), kS16, src.data(), 0, 1, 0, 1.0, 0.5));

    std::vector<double> four = {1, 1, 1, 1, 2, 2, 2, 2};
    const std::vector<short> two = {16384, -16384, 8192, -8192};  // per frame: channels 0 and 2
    // Frame 0 gives 1 x 2 + 0.5 = 2.5 in channel 0 and 1 x 2 - 0.5 = 1.5 in channel 2; frame 1
    // gives 4.25 and 3.75. Channels 1 and 3 keep their values, so the destination weight must not
    // be applied to unselected channels either.
    EXPECT_TRUE(CallAdd(true, form, kF64, four.data(), kS16, two.data(), 2, 4, 0x5, 2.0, 1.0));
    EXPECT_EQ(four, (std::vector<double>{2.5, 1, 1.5, 1, 4.25, 2, 3.75, 2})) << FormName(form);
    const auto before = four;
    // Bits 4 and 5 name channels that a four-channel frame does not have. Selecting nothing is
    // still a success.
    EXPECT_TRUE(CallAdd(true, form, kF64, four.data(), kS16, two.data(), 2, 4, 0x30, 2.0, 1.0));
    // With more than 32 channels masked addition does nothing, even for a full mask. The buffer
    // holds only eight samples, so any real work on 33 channels would run past its end. The masked
    // gains follow a different rule for a full mask.
    EXPECT_TRUE(
        CallAdd(true, form, kF64, four.data(), kS16, two.data(), 2, 33, 0xFFFFFFFF, 2.0, 1.0));
    EXPECT_EQ(four, before);
  }
}

TEST(Mixing, CrossFadeWeightsAndResult) {
  struct Case {
    // weight is the destination's share in the first frame, and step is what it loses per frame.
    double weight, step;
    unsigned frames;
    std::vector<double> weights;  // of the destination, per frame; -1 marks the source
    double result;
  };
  // In the first row the weight reaches 0 at frame 4, so frames 4 and 5 are pure source and the
  // result stays at 0. A negative start also returns 0.0, and a zero step holds the weight. The
  // second row is written as products of the frame number because repeated subtraction can differ
  // in the last bit and the comparison is exact.
  const std::vector<Case> cases = {
      {1.0, 0.25, 6, {1.0, 0.75, 0.5, 0.25, -1, -1}, 0.0},
      {1.0, 0.3, 4, {1.0, 0.7, 1.0 - 0.3 * 2, 1.0 - 0.3 * 3}, 1.0 - 0.3 * 4},
      {0.0, 0.1, 3, {-1, -1, -1}, 0.0},
      {-0.5, 0.1, 2, {-1, -1}, 0.0},
      {0.5, 0.0, 3, {0.5, 0.5, 0.5}, 0.5},
  };
  for (const auto& c : cases) {
    for (Form form : kAllForms) {
      // The two signals differ, so a wrong weight shows in the result: weight 0.75 gives 0.1875 +
      // 0.125 = 0.3125, pure source 0.5.
      std::vector<double> dst(c.frames, 0.25);
      const std::vector<short> src(c.frames, 16384);  // 0.5
      EXPECT_EQ(CallXFade(form, kF64, dst.data(), kS16, src.data(), c.frames, 1, c.weight, c.step),
                c.result);
      for (unsigned f = 0; f < c.frames; ++f) {
        const double w = c.weights[f];
        EXPECT_EQ(dst[f], w < 0 ? 0.5 : 0.25 * w + 0.5 * (1 - w))
            << FormName(form) << " frame " << f;
      }
    }
  }
  std::vector<float> dst(2, 1.0f);
  const std::vector<short> src(2, 16384);
  // With no frames the starting weight comes back unchanged, so an empty buffer in the middle of a
  // fade does not move it.
  EXPECT_EQ(CallXFade(Form::Untyped, kF32, dst.data(), kS16, src.data(), 0, 1, 0.6, 0.1), 0.6);
  EXPECT_EQ(dst, std::vector<float>(2, 1.0f));
}

TEST(Mixing, CrossFadeSplitOverBuffersEqualsOneFade) {
  // Steps whose multiples are exact give the same weights in every split.
  for (double step : {1.0 / 64, 3.0 / 256, 0.0625}) {
    // A fixed seed makes the random samples the same on each run.
    SplitMix rng(7);
    std::vector<float> once(2 * 90), split;
    std::vector<int> src(once.size());
    for (auto& v : once) v = float(rng.UnitDouble());
    for (auto& v : src) v = int(rng.Next());
    // The copy has to be taken before the first fade, which overwrites its destination in place.
    split = once;
    const double end = XFadeInterleavedChannels(once.data(), src.data(), 90, 2, 1.0, step);
    double w = 1.0;
    unsigned done = 0;
    // The parts add up to the same 90 frames, with borders at 7, 37 and 38. Step 0.0625 uses up
    // the weight after 16 frames, inside the second part, so the later parts start at 0; the two
    // smaller steps reach 0 inside the last part.
    for (unsigned part : {7u, 30u, 1u, 52u}) {
      // Each call starts from the weight the previous one returned. done counts frames, so it is
      // doubled to move the pointers through stereo samples.
      w = XFadeInterleavedChannels(split.data() + 2 * done, src.data() + 2 * done, part, 2, w,
                                   step);
      done += part;
    }
    EXPECT_EQ(split, once) << "step " << step;
    EXPECT_EQ(w, end);
  }
}

TEST(Mixing, MeanAndSumToMono) {
  for (Form form : kAllForms) {
    // The output starts at -9 so that a result added to the old content, rather than replacing it,
    // would be noticed.
    std::vector<float> mono(1, -9.0f);
    const std::vector<short> stereo = {16384, 0};
    EXPECT_TRUE(CallMean(form, kF32, mono.data(), kS16, stereo.data(), 1, 2));
    EXPECT_EQ(mono[0], 0.25f);
    std::vector<double> three(1);
    const std::vector<short> frame = {100, 200, 301};
    EXPECT_TRUE(CallMean(form, kF64, three.data(), kS16, frame.data(), 1, 3));
    // 601 is the sum 100 + 200 + 301. The scale and the division by three form one factor, applied
    // once to the integer sum; the comparison is exact, so another order of operations could fail
    // in the last bit.
    EXPECT_EQ(three[0], (0x1p-15 / 3) * 601.0);

    const std::vector<short> a = {16384, 100}, b = {16384, -100};
    const void* bufs[] = {a.data(), b.data()};
    std::vector<float> sum(2, -9.0f);
    EXPECT_TRUE(CallSum(form, kF32, sum.data(), kS16, bufs, 2, 2));
    // The first samples add to 0.5 + 0.5 = 1.0 with no halving, and the second ones cancel.
    EXPECT_EQ(sum, (std::vector<float>{1.0f, 0.0f})) << FormName(form);
    // With one channel only the first pointer is used, and the earlier sums are replaced.
    EXPECT_TRUE(CallSum(form, kF32, sum.data(), kS16, bufs, 2, 1));
    EXPECT_EQ(sum, (std::vector<float>{0.5f, 100.0f / 32768}));
  }
}

// ---- Unsupported pairs: false and nothing written; the cross-fade throws.

TEST(MixingUnsupported, BoolFamiliesRefuseAndCrossFadeThrows) {
  const std::vector<TypeInfo> unsupported = UnsupportedPairs();
  // Destinations: every unsupported pair and the integer types; sources: every
  // unsupported pair (into a float or double destination).
  struct Attempt {
    Form form;
    TypeInfo d, s;
  };
  std::vector<Attempt> attempts;
  for (const auto& good : AllTypes()) {
    // The integer types are valid samples elsewhere but not as mixing destinations, so they join
    // the bad destinations.
    std::vector<TypeInfo> badDst = unsupported;
    for (const auto& t : AllTypes())
      if (!t.isFloat) badDst.push_back(t);
    for (const auto& bd : badDst) {
      // Only these two forms take the destination at run time; the others would turn a bad pair
      // into float before the library saw it.
      attempts.push_back({Form::SrcTyped, bd, good});
      attempts.push_back({Form::Untyped, bd, good});
    }
    // A bad source is paired only with a float destination, because an integer one would be
    // refused by itself and hide whether the source was checked.
    if (good.isFloat)
      for (const auto& bs : unsupported) {
        attempts.push_back({Form::DstTyped, good, bs});
        attempts.push_back({Form::Untyped, good, bs});
      }
  }
  // Two frames of two channels need at most 32 bytes even for doubles, so a write made by mistake
  // would land inside these 256 bytes and show up in the comparison.
  const std::vector<unsigned char> canary(256, 0xA5), input(256, 0x3C);
  const void* bufs[] = {input.data(), input.data()};
  for (const auto& a : attempts) {
    auto out = canary;
    const auto where = ::testing::Message()
                       << FormName(a.form) << " dst (" << a.d.bits << "," << a.d.isFloat
                       << ") src (" << a.s.bits << "," << a.s.isFloat << ")";
    EXPECT_FALSE(CallAdd(false, a.form, a.d, out.data(), a.s, input.data(), 2, 2, 0, 1, 1))
        << where;
    // Mask 3 selects both channels, so the call has real work to refuse.
    EXPECT_FALSE(CallAdd(true, a.form, a.d, out.data(), a.s, input.data(), 2, 2, 3, 1, 1)) << where;
    EXPECT_FALSE(CallMean(a.form, a.d, out.data(), a.s, input.data(), 2, 2)) << where;
    EXPECT_FALSE(CallSum(a.form, a.d, out.data(), a.s, bufs, 2, 2)) << where;
    EXPECT_THROW(CallXFade(a.form, a.d, out.data(), a.s, input.data(), 2, 2, 1.0, 0.25),
                 std::exception)
        << where;
    // One comparison covers all five calls. ASSERT ends the test at the first damaged buffer
    // instead of repeating the failure for the remaining attempts.
    ASSERT_EQ(out, canary) << where;
  }
}

TEST(GainUnsupported, UntypedFormsRefuse) {
  const std::vector<unsigned char> canary(64, 0xA5);
  // Naming std::pair in the first entry fixes the element type, which lets the other entries be
  // bare braces.
  for (auto [bits, isFloat] :
       {std::pair{16u, true}, {24u, true}, {64u, false}, {12u, false}, {0u, false}}) {
    auto buf = canary;
    // The untyped path of CallGain reads only bits and isFloat, so the name and the last value
    // play no part in the refusal.
    const TypeInfo t{"unsupported", bits, isFloat, 8};
    for (const char* family : {"gain", "gainmask", "lin", "linmask", "log", "logmask"})
      EXPECT_FALSE(CallGain(family, false, t, buf.data(), 2, 2, 3, 0.5, 2.0))
          << family << " " << bits;
    EXPECT_EQ(buf, canary);
  }
}

// ---- Gains.

template <class T>
std::vector<T> Gained(std::vector<T> v, unsigned channels, double gain) {
  // v is a copy, so the caller's samples survive. The division drops an incomplete last frame,
  // whose samples would stay as they were.
  ApplyGain(v.data(), unsigned(v.size() / channels), channels, gain);
  return v;
}

TEST(Gains, ThresholdsSaturationAndSilence) {
  const std::vector<unsigned char> bytes = {0, 1, 127, 128, 200, 255};
  // Unsigned 8-bit samples are centred on 128, so that is silence. Both gains lie just under
  // 1/128, so even the largest distance from the centre, -128, shrinks to less than one step; the
  // result has to be 128, not 127 from rounding.
  EXPECT_EQ(Gained(bytes, 1, 0.00781), std::vector<unsigned char>(6, 128));
  EXPECT_EQ(Gained(bytes, 1, 0.0078121), std::vector<unsigned char>(6, 128));
  // Byte 0 stands for -128, and its negation, +128, is one too many, so it saturates at 255. Byte
  // 255 stands for +127 and becomes -127, which is byte 1.
  EXPECT_EQ(Gained(std::vector<unsigned char>{0, 255, 128}, 1, -1.0),
            (std::vector<unsigned char>{255, 1, 128}));
  // The products 40000 and -40000 are clamped to the 16-bit limits instead of wrapping round.
  EXPECT_EQ(Gained(std::vector<short>{20000, -20000, 3}, 1, 2.0),
            (std::vector<short>{32767, -32768, 6}));
  // Negating the smallest int gives 2^31, one above the largest int, so it has to saturate.
  EXPECT_EQ(Gained(std::vector<int>{std::numeric_limits<int>::min(), 5}, 1, -1.0),
            (std::vector<int>{std::numeric_limits<int>::max(), -5}));
  // The bytes run from low to high, so this is 0x7FFFFF, the largest 24-bit value; doubling it
  // must leave it there.
  const Sample24 top{{0xFF, 0xFF, 0x7F}};
  auto s24 = Gained(std::vector<Sample24>{top}, 1, 2.0);
  EXPECT_EQ(std::vector<unsigned char>(s24[0].bytes, s24[0].bytes + 3),
            (std::vector<unsigned char>{0xFF, 0xFF, 0x7F}));
  // Half of 8388607 is 4194303.5, and the expected 0x3FFFFF is 4194303: the fraction is cut off,
  // not rounded up.
  s24 = Gained(std::vector<Sample24>{top}, 1, 0.5);
  EXPECT_EQ(std::vector<unsigned char>(s24[0].bytes, s24[0].bytes + 3),
            (std::vector<unsigned char>{0xFF, 0xFF, 0x3F}));
  // A gain of exactly the threshold multiplies; just below it silences.
  EXPECT_EQ(Gained(std::vector<float>{1.0f}, 1, 5.96e-8), std::vector<float>{float(5.96e-8)});
  EXPECT_EQ(Gained(std::vector<float>{1.0f}, 1, 5.95e-8), std::vector<float>{0.0f});
  // The cut-off for double lies far lower: this gain is well under the float one and must still
  // multiply.
  EXPECT_EQ(Gained(std::vector<double>{1.0}, 1, 1.387e-17), std::vector<double>{1.387e-17});
  // NaN gains give 0 in integer samples, never undefined conversions.
  EXPECT_EQ(Gained(std::vector<short>{1000, -1000}, 1, std::nan("")), (std::vector<short>{0, 0}));
}

TEST(Gains, LinearAndLogarithmicRamps) {
  std::vector<float> f(4, 1.0f);
  // Frame i gets from + (to - from) x i / frames, so the end gain itself is not reached. A
  // following buffer can start at 1.0 without repeating a value.
  ApplyLinGainFade(f.data(), 4, 1, 0.0, 1.0);
  EXPECT_EQ(f, (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f}));
  f.assign(4, 1.0f);
  ApplyLinGainFade(f.data(), 4, 1, 0.5, 0.5);
  EXPECT_EQ(f, std::vector<float>(4, 0.5f));

  std::vector<double> d(2, 1.0);
  // The gain grows by a constant ratio: frame 1 of 2 gets 4^(1/2) = 2. A small tolerance is
  // allowed there because the root need not come out exact, while frame 0 must be exactly the
  // start gain.
  ApplyLogGainFade(d.data(), 2, 1, 1.0, 4.0);
  EXPECT_EQ(d[0], 1.0);
  EXPECT_NEAR(d[1], 2.0, 1e-15);
  // A ratio between the two ends needs both to be positive. With a zero or negative end the
  // samples are left as they are, neither faded nor silenced.
  for (auto [from, to] : {std::pair{1.0, 0.0}, {-1.0, 1.0}, {0.0, 1.0}}) {
    d.assign(2, 1.0);
    ApplyLogGainFade(d.data(), 2, 1, from, to);
    EXPECT_EQ(d, std::vector<double>(2, 1.0)) << from << " -> " << to;
  }
  std::vector<short> s(2, 1000);
  // In integer samples a last-bit error in the gain of 2 must not show up as 1999.
  ApplyLogGainFade(s.data(), 2, 1, 1.0, 4.0);
  EXPECT_EQ(s, (std::vector<short>{1000, 2000}));
}

TEST(Gains, MaskedRampsTouchOnlySelectedChannels) {
  std::vector<float> v(8, 1.0f);  // 4 frames of 2 channels
  ApplyLinGainFadeInterleavedByMask(v.data(), 4, 2, 0b01, 0.0, 1.0);
  EXPECT_EQ(v, (std::vector<float>{0.0f, 1, 0.25f, 1, 0.5f, 1, 0.75f, 1}));
  v.assign(8, 1.0f);
  // From 1 to 16 over four frames the gain doubles each time, 16^(1/4) = 2, so channel 1 gets 1,
  // 2, 4 and 8 while channel 0 stays at 1.
  ApplyLogGainFadeInterleavedByMask(v.data(), 4, 2, 0b10, 1.0, 16.0);
  EXPECT_EQ(v, (std::vector<float>{1, 1, 1, 2, 1, 4, 1, 8}));
  std::vector<short> a = {100, 200, 300, 400}, b = a;
  // Bit 2 names a channel that stereo frames lack. It is ignored, and the valid bits still work,
  // so both masks give the same result.
  ApplyGainInterleavedByMask(a.data(), 2, 2, 0b111, 3.0);
  ApplyGainInterleavedByMask(b.data(), 2, 2, 0b11, 3.0);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, (std::vector<short>{300, 600, 900, 1200}));
}

TEST(Gains, MoreThan32ChannelsGainAndSilenceTreatTheSameChannels) {
  for (unsigned channels : {33u, 40u}) {
    for (unsigned mask : {0xFFFFFFFFu, 0x0000FFFFu}) {
      std::vector<short> gained(channels * 3, 1000), silenced(channels * 3, 1000),
          ramped(channels * 3, 1000);
      // Multiplying, silencing and ramping are run on separate copies, so that a difference in
      // which channels they select would show up.
      ApplyGainInterleavedByMask(gained.data(), 3, channels, mask, 0.5);
      ApplyGainInterleavedByMask(silenced.data(), 3, channels, mask, 0.0);
      // The ramp's gains stay so small that 1000 becomes 0 in each selected sample, which makes
      // its reach as visible as that of plain silence.
      ApplyLinGainFadeInterleavedByMask(ramped.data(), 3, channels, mask, 0.0, 1e-9);
      for (std::size_t i = 0; i < gained.size(); ++i) {
        // A full mask means every channel, even those from 32 up, which have no bit. Any other
        // mask reaches only channels 0 to 31. With 40 channels and mask 0xFFFF, samples 15 and 40
        // are touched, but 16 and 35 are not. The test for 32 comes first because shifting a
        // 32-bit value that far is undefined.
        const bool touched =
            mask == 0xFFFFFFFFu || (i % channels < 32 && (mask >> (i % channels) & 1));
        EXPECT_EQ(gained[i], touched ? 500 : 1000) << channels << " channels, sample " << i;
        EXPECT_EQ(silenced[i], touched ? 0 : 1000) << channels << " channels, sample " << i;
        EXPECT_EQ(ramped[i], touched ? 0 : 1000) << channels << " channels, sample " << i;
      }
    }
  }
  std::vector<unsigned char> bytes(40 * 2, 7);
  // Silence for unsigned bytes is 128 rather than 0, here too in all 40 channels.
  ApplyGainInterleavedByMask(bytes.data(), 2, 40, 0xFFFFFFFF, 0.0);
  EXPECT_EQ(bytes, std::vector<unsigned char>(80, 128));
}

// ---- Gather and scatter.

TEST(GatherScatter, OffsetsLandWhereTheRulesSay) {
  const std::vector<short> ch0(8, 10), ch1(8, 11), ch2 = {0, 1, 2, 3, 4, 5, 6, 7}, ch3(8, 13);
  const void* src[] = {ch0.data(), ch1.data(), ch2.data(), ch3.data()};
  for (Form form : kAllForms) {
    std::vector<short> dst(13 * 4, X);
    // Interleaved offsets count frames on both sides: sample f of channel c goes to (10 + f) x 4 +
    // c. For channel 2 that is 42, 46 and 50, holding source samples 5, 6 and 7. Index 40 is the
    // first one written and 39 must stay untouched.
    EXPECT_TRUE(
        CallGather(ChannelFamily::Interleave, form, kS16, dst.data(), 10, kS16, src, 5, 3, 4, 0));
    EXPECT_EQ(dst[42], 5);
    EXPECT_EQ(dst[46], 6);
    EXPECT_EQ(dst[50], 7);
    EXPECT_EQ(dst[39], X);
    EXPECT_EQ(dst[40], 10);

    std::vector<short> mono(3, X);
    const void* one[] = {ch2.data()};
    // A single channel is checked on its own, because the source offset must hold there as well.
    EXPECT_TRUE(
        CallGather(ChannelFamily::Interleave, form, kS16, mono.data(), 0, kS16, one, 5, 3, 1, 0));
    EXPECT_EQ(mono, (std::vector<short>{5, 6, 7}));
  }
  // Planar gather at a sample offset: channel 0 at 150..249, channel 1 at 250..349.
  std::vector<short> a(100, 1), b(100, 2), block(350, X);
  const short* ab[] = {a.data(), b.data()};
  ConvertGatherChannelsToPlanar(block.data(), 150, ab, 0, 100, 2);
  for (std::size_t i = 0; i < block.size(); ++i)
    EXPECT_EQ(block[i], i < 150 ? X : i < 250 ? 1 : 2) << i;
}

TEST(GatherScatter, NullEntriesAreSkippedBothWays) {
  const std::vector<short> c0 = {1, 2}, c2 = {5, 6};
  const void* src[] = {c0.data(), nullptr, c2.data()};
  std::vector<short> back0(2, X), back2(2, X);
  void* dst[] = {back0.data(), nullptr, back2.data()};
  for (Form form : kAllForms) {
    std::vector<short> one(6, X);
    EXPECT_TRUE(
        CallGather(ChannelFamily::Interleave, form, kS16, one.data(), 0, kS16, src, 0, 2, 3, 0));
    // The null channel leaves gaps at its place in each frame; channel 2 does not move up to fill
    // them.
    EXPECT_EQ(one, (std::vector<short>{1, X, 5, 2, X, 6}));
    // Sends the gathered block back out. The fill values standing in channel 1 are dropped,
    // because its destination is null.
    EXPECT_TRUE(
        CallScatter(ChannelFamily::Interleave, form, kS16, dst, 0, kS16, one.data(), 0, 2, 3, 0));
    EXPECT_EQ(back0, c0);
    EXPECT_EQ(back2, c2);
    std::vector<short> planar(6, X);
    EXPECT_TRUE(
        CallGather(ChannelFamily::Planar, form, kS16, planar.data(), 0, kS16, src, 0, 2, 3, 0));
    // In the planar layout too, the null channel keeps its two samples of room, so channel 2
    // starts at index 4.
    EXPECT_EQ(planar, (std::vector<short>{1, 2, X, X, 5, 6}));
  }
}

TEST(GatherScatter, MasksPickDenseBuffers) {
  const std::vector<short> p = {1, 2}, q = {3, 4};
  const void* dense[] = {p.data(), q.data()};
  for (Form form : kAllForms) {
    std::vector<short> inter(8, X), planar(8, X);
    // Mask 0x5 selects channels 0 and 2, and the buffers are taken in order without gaps: dense[0]
    // feeds channel 0 and dense[1] channel 2.
    EXPECT_TRUE(CallGather(ChannelFamily::InterleaveMasked, form, kS16, inter.data(), 0, kS16,
                           dense, 0, 2, 4, 0x5));
    EXPECT_EQ(inter, (std::vector<short>{1, X, 3, X, 2, X, 4, X}));
    // Channel 2 starts at 2 x 2 = 4 in the planar block, and the rows of channels 1 and 3 keep
    // their content.
    EXPECT_TRUE(CallGather(ChannelFamily::PlanarMasked, form, kS16, planar.data(), 0, kS16, dense,
                           0, 2, 4, 0x5));
    EXPECT_EQ(planar, (std::vector<short>{1, 2, X, X, 3, 4, X, X}));

    // Sel with mask 0x6 takes channels 1 and 2, in both layouts.
    const std::vector<short> frames = {10, 11, 12, 13, 20, 21, 22, 23};
    // The same samples as above, stored channel by channel, so both layouts must give the same two
    // outputs.
    const std::vector<short> rows = {10, 20, 11, 21, 12, 22, 13, 23};
    for (auto [family, one] : {std::pair{ChannelFamily::InterleaveMasked, &frames},
                               {ChannelFamily::PlanarMasked, &rows}}) {
      std::vector<short> d0(2, X), d1(2, X);
      void* out[] = {d0.data(), d1.data()};
      EXPECT_TRUE(CallScatter(family, form, kS16, out, 0, kS16, one->data(), 0, 2, 4, 0x6));
      EXPECT_EQ(d0, (std::vector<short>{11, 21}));
      EXPECT_EQ(d1, (std::vector<short>{12, 22}));
    }

    // Nothing for 33 channels, for a mask above the channels, for one channel
    // without bit 0; one channel with bit 0 moves whatever the high bits.
    std::vector<short> untouched(40 * 2, X);
    EXPECT_TRUE(CallGather(ChannelFamily::InterleaveMasked, form, kS16, untouched.data(), 0, kS16,
                           dense, 0, 2, 33, 0xFFFFFFFF));
    EXPECT_TRUE(CallGather(ChannelFamily::PlanarMasked, form, kS16, untouched.data(), 0, kS16,
                           dense, 0, 2, 3, 0x8));
    EXPECT_TRUE(CallGather(ChannelFamily::InterleaveMasked, form, kS16, untouched.data(), 0, kS16,
                           dense, 0, 2, 1, 0x2));
    EXPECT_EQ(untouched, std::vector<short>(80, X));
    // 0xF3 has six bits set but there is only one channel, so only the first buffer is read,
    // giving 1 and 2.
    EXPECT_TRUE(CallGather(ChannelFamily::InterleaveMasked, form, kS16, untouched.data(), 0, kS16,
                           dense, 0, 2, 1, 0xF3));
    EXPECT_EQ(untouched[0], 1);
    EXPECT_EQ(untouched[1], 2);
  }
}

TEST(GatherScatter, ScatterOffsetsAndTheWholePlanarBlock) {
  const std::vector<short> inter = {0, 1, 2, 3, 4, 5, 6, 7};  // 4 frames of 2 channels
  for (Form form : kAllForms) {
    std::vector<short> d0(8, X), d1(8, X);
    void* out[] = {d0.data(), d1.data()};
    // The source offset skips one frame, that is two samples, so channel 0 reads indexes 2, 4 and
    // 6 and channel 1 reads 3, 5 and 7. The destination offset of 5 applies within each output
    // buffer.
    EXPECT_TRUE(
        CallScatter(ChannelFamily::Interleave, form, kS16, out, 5, kS16, inter.data(), 1, 3, 2, 0));
    EXPECT_EQ(d0, (std::vector<short>{X, X, X, X, X, 2, 4, 6}));
    EXPECT_EQ(d1, (std::vector<short>{X, X, X, X, X, 3, 5, 7}));

    // A planar source offset counts samples and every channel is handled: with
    // the offset equal to `frames`, channel c starts at frames + c x frames.
    const std::vector<short> block = {0, 1, 2, 3, 4,
                                      5, 6, 7, 8};  // room for offset 3 + 2 channels x 3
    std::vector<short> p0(3, X), p1(3, X);
    void* planar[] = {p0.data(), p1.data()};
    EXPECT_TRUE(
        CallScatter(ChannelFamily::Planar, form, kS16, planar, 0, kS16, block.data(), 3, 3, 2, 0));
    // Channel 0 covers indexes 3 to 5 and channel 1 covers 6 to 8, which ends exactly at the last
    // sample of the block.
    EXPECT_EQ(p0, (std::vector<short>{3, 4, 5}));
    EXPECT_EQ(p1, (std::vector<short>{6, 7, 8}));
  }
}

TEST(GatherScatter, ConversionSpotChecks) {
  const std::vector<float> one = {1.0f};
  const void* src[] = {one.data()};
  std::vector<short> s(1);
  // Full scale 1.0 would be 32768, one more than a short can hold, so it saturates.
  EXPECT_TRUE(CallGather(ChannelFamily::Interleave, Form::Untyped, kS16, s.data(), 0, kF32, src, 0,
                         1, 1, 0));
  EXPECT_EQ(s[0], 32767);
  const std::vector<short> low = {-32768};
  std::vector<float> f(1);
  void* dst[] = {f.data()};
  // The lowest short maps to exactly -1.0, since the scale is 1/32768.
  EXPECT_TRUE(CallScatter(ChannelFamily::Interleave, Form::Untyped, kF32, dst, 0, kS16, low.data(),
                          0, 1, 1, 0));
  EXPECT_EQ(f[0], -1.0f);
  const std::vector<unsigned char> mid = {128};
  // The centre byte becomes 0.0. The buffer still held -1.0 from the check before, so a zero
  // proves that it was written.
  EXPECT_TRUE(CallScatter(ChannelFamily::Planar, Form::Untyped, kF32, dst, 0, *FindType("u8"),
                          mid.data(), 0, 1, 1, 0));
  EXPECT_EQ(f[0], 0.0f);
}

TEST(GatherScatter, UnsupportedPairsRefuse) {
  const std::vector<short> a(8, 1);
  const void* src[] = {a.data(), a.data()};
  std::vector<short> b0(8, X), b1(8, X);
  void* dst[] = {b0.data(), b1.data()};
  for (auto bad :
       {TypeInfo{"bad", 24, true, 3}, TypeInfo{"bad", 20, false, 3}, TypeInfo{"bad", 8, true, 1}}) {
    for (ChannelFamily family : {ChannelFamily::Interleave, ChannelFamily::Planar,
                                 ChannelFamily::InterleaveMasked, ChannelFamily::PlanarMasked}) {
      std::vector<short> one(16, X);
      // A bad source can only be passed in the forms that take the source at run time; the next
      // loop does the same for a bad destination.
      for (Form form : {Form::DstTyped, Form::Untyped}) {
        EXPECT_FALSE(CallGather(family, form, kS16, one.data(), 0, bad, src, 0, 4, 2, 3));
        EXPECT_FALSE(CallScatter(family, form, kS16, dst, 0, bad, one.data(), 0, 4, 2, 3));
      }
      for (Form form : {Form::SrcTyped, Form::Untyped}) {
        EXPECT_FALSE(CallGather(family, form, bad, one.data(), 0, kS16, src, 0, 4, 2, 3));
        EXPECT_FALSE(CallScatter(family, form, bad, dst, 0, kS16, one.data(), 0, 4, 2, 3));
      }
      EXPECT_EQ(one, std::vector<short>(16, X));
    }
  }
  // These two buffers are shared by all the scatter attempts, so one check at the end shows that
  // none of them wrote anything.
  EXPECT_EQ(b0, std::vector<short>(8, X));
  EXPECT_EQ(b1, std::vector<short>(8, X));
}

}  // namespace
}  // namespace dsp::test
