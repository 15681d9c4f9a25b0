// The named conversions of the sample-type table at every call form, and the
// refusal of every (bits, isFloat) pair that names no sample type by every
// dispatcher of the conversion, layout, channel-count, mask and zero-fill
// families.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "dsp_test_support.h"
#include "family_calls.h"

namespace dsp::test {
namespace {

// Cases are compared as raw bytes, so a negative zero in place of zero or a last-bit rounding
// difference fails, where comparing floats could let it pass.
template <class T>
std::vector<unsigned char> BytesOf(T v) {
  const auto* p = reinterpret_cast<const unsigned char*>(&v);
  return std::vector<unsigned char>(p, p + sizeof v);
}

// The low byte comes first, so S24(0x00, 0x00, 0x80) is the minimum, -8388608.
std::vector<unsigned char> S24(unsigned char b0, unsigned char b1, unsigned char b2) {
  return {b0, b1, b2};
}

struct ConversionCase {
  const char* src;
  std::vector<unsigned char> in;
  const char* dst;
  std::vector<unsigned char> out;
};

TEST(ConversionRules, NamedValuesAtEveryForm) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Some rows worked through. From float, 0.5 to u8 is 0.5 * 128 + 128 = 192, and -0.00001 to s16
  // is about -0.33, cut to 0. NaN becomes the zero level, which is 128 for u8. Between integers
  // the low bits are shifted out: 65535 as s32 to s16 is 65535 >> 16 = 0, and -1 to u8 stays -1
  // after the shift, then 127 with the offset. Upward, u8 255 is (255 - 128) / 128 = 0.9921875.
  // The largest s32 rounds to 1.0 in a float but is exact in a double.
  const std::vector<ConversionCase> cases = {
      // Full scale: +1.0 is one step below the exact top, -1.0 the minimum.
      {"f32", BytesOf(1.0f), "s16", BytesOf<short>(32767)},
      {"f32", BytesOf(1.0f), "s24", S24(0xFF, 0xFF, 0x7F)},
      {"f32", BytesOf(1.0f), "s32", BytesOf<int>(2147483647)},
      {"f32", BytesOf(1.0f), "u8", {255}},
      {"f32", BytesOf(-1.0f), "s16", BytesOf<short>(-32768)},
      {"f32", BytesOf(-1.0f), "s24", S24(0x00, 0x00, 0x80)},
      {"f32", BytesOf(-1.0f), "s32", BytesOf<int>(-2147483647 - 1)},
      {"f32", BytesOf(-1.0f), "u8", {0}},
      // Saturation, NaN, truncation toward zero.
      {"f32", BytesOf(2.5f), "s16", BytesOf<short>(32767)},
      {"f32", BytesOf(-7.0f), "s32", BytesOf<int>(-2147483647 - 1)},
      {"f64", BytesOf(3.0), "s16", BytesOf<short>(32767)},
      {"f32", BytesOf(nan), "s16", BytesOf<short>(0)},
      {"f32", BytesOf(nan), "s32", BytesOf<int>(0)},
      {"f64", BytesOf(double(nan)), "u8", {128}},
      {"f32", BytesOf(std::numeric_limits<float>::infinity()), "s24", S24(0xFF, 0xFF, 0x7F)},
      {"f32", BytesOf(0.99999f), "s16", BytesOf<short>(32767)},
      {"f32", BytesOf(-0.00001f), "s16", BytesOf<short>(0)},
      {"f64", BytesOf(0.49 / 32768), "s16", BytesOf<short>(0)},
      {"f64", BytesOf(-0.49 / 32768), "s16", BytesOf<short>(0)},
      {"f32", BytesOf(0.5f), "s16", BytesOf<short>(16384)},
      {"f32", BytesOf(0.5f), "u8", {192}},
      // Integer narrowing drops low bits (toward minus infinity).
      {"s32", BytesOf<int>(-1), "s16", BytesOf<short>(-1)},
      {"s32", BytesOf<int>(-1), "s24", S24(0xFF, 0xFF, 0xFF)},
      {"s32", BytesOf<int>(-1), "u8", {127}},
      {"s32", BytesOf<int>(65535), "s16", BytesOf<short>(0)},
      {"s32", BytesOf<int>(0x12345678), "s24", S24(0x56, 0x34, 0x12)},
      {"s32", BytesOf<int>(0x12345678), "s16", BytesOf<short>(0x1234)},
      {"s16", BytesOf<short>(-32768), "u8", {0}},
      {"s16", BytesOf<short>(32767), "u8", {255}},
      // Widening and the unsigned 8-bit offset.
      {"u8", {0}, "f32", BytesOf(-1.0f)},
      {"u8", {128}, "f32", BytesOf(0.0f)},
      {"u8", {255}, "f32", BytesOf(0.9921875f)},
      {"u8", {255}, "s16", BytesOf<short>(32512)},
      {"u8", {0}, "s16", BytesOf<short>(-32768)},
      {"u8", {0x12}, "s24", S24(0x00, 0x00, 0x92)},
      {"s16", BytesOf<short>(-32768), "f32", BytesOf(-1.0f)},
      {"s16", BytesOf<short>(0x1234), "s24", S24(0x00, 0x34, 0x12)},
      {"s24", S24(0x00, 0x00, 0x80), "s32", BytesOf<int>(-2147483647 - 1)},
      {"s24", S24(0x00, 0x00, 0x80), "s16", BytesOf<short>(-32768)},
      {"s24", S24(0x00, 0x00, 0x80), "f32", BytesOf(-1.0f)},
      {"s24", S24(0xFF, 0xFF, 0xFF), "s32", BytesOf<int>(-256)},
      {"s24", S24(0x00, 0x00, 0x80), "u8", {0}},
      // Floating point: rounding once, no clamping between float and double.
      {"s32", BytesOf<int>(2147483647), "f32", BytesOf(1.0f)},
      {"s32", BytesOf<int>(2147483647), "f64", BytesOf(2147483647.0 / 2147483648.0)},
      {"f64", BytesOf(3.0), "f32", BytesOf(3.0f)},
      {"f64", BytesOf(1e39), "f32", BytesOf(std::numeric_limits<float>::infinity())},
  };
  for (const auto& c : cases) {
    const TypeInfo& s = *FindType(c.src);
    const TypeInfo& d = *FindType(c.dst);
    // The same value goes through every call form, so a typed overload and the runtime dispatcher
    // cannot drift apart unnoticed.
    for (Form form : kAllForms) {
      // The buffer is exactly one destination sample, prefilled so that a byte left unwritten
      // shows in the comparison.
      std::vector<unsigned char> out(d.size, 0xA5);
      ASSERT_TRUE(CallCopyConvertSamples(form, d, out.data(), s, c.in.data(), 1, 1));
      EXPECT_EQ(out, c.out) << c.src << " -> " << c.dst << " at " << FormName(form);
    }
  }
}

TEST(ConversionRules, ZeroCountsWriteNothingAndSucceed) {
  std::vector<unsigned char> out(16, 0xA5);
  const std::vector<unsigned char> in(16, 0x11);
  for (Form form : kAllForms) {
    // First no frames, then no channels; either makes the sample count zero, and the call must
    // still report success because both types are valid.
    EXPECT_TRUE(CallCopyConvertSamples(form, *FindType("f32"), out.data(), *FindType("s16"),
                                       in.data(), 0, 2));
    EXPECT_TRUE(CallCopyConvertSamples(form, *FindType("f32"), out.data(), *FindType("s16"),
                                       in.data(), 2, 0));
  }
  EXPECT_EQ(out, std::vector<unsigned char>(16, 0xA5));
}

// ---- Unsupported pairs.

struct FamilyCall {
  const char* name;
  // Runs one non-degenerate case (4 frames of 2 channels, windows of 4
  // frames from offset 0, mask 3) and returns its result as a number.
  std::function<unsigned(Form, const TypeInfo&, void*, const TypeInfo&, const void*)> run;
};

// Puts every copy family behind one signature so that the refusal test can loop over them.
// Families that return bool are turned into 0 or 1 and the others pass their number through, which
// makes 0 the single sign of a refusal. That only works because each call here has something to
// copy; with an empty case 0 would be ambiguous.
std::vector<FamilyCall> AllCopyFamilies() {
  // Both windows start at frame 0 and hold 4 frames of 2 channels; only the placement differs, and
  // the loop below pairs them in all four ways.
  const Window I{0, 4, 2, AudioChannelPlacement::Interleaved};
  const Window P{0, 4, 2, AudioChannelPlacement::Planar};
  std::vector<FamilyCall> calls = {
      {"CopyConvertSamples",
       [](Form f, auto& d, void* o, auto& s, const void* i) {
         return unsigned(CallCopyConvertSamples(f, d, o, s, i, 4, 2));
       }},
      {"CopyConvertInterleavedToPlanar",
       [](Form f, auto& d, void* o, auto& s, const void* i) {
         return unsigned(CallWholeLayout(true, f, d, o, s, i, 4, 2));
       }},
      {"CopyConvertPlanarToInterleaved",
       [](Form f, auto& d, void* o, auto& s, const void* i) {
         return unsigned(CallWholeLayout(false, f, d, o, s, i, 4, 2));
       }},
      {"CopyConvertInterleavedToPlanarWithOffset",
       [](Form f, auto& d, void* o, auto& s, const void* i) {
         return CallInterleavedToPlanarWithOffset(f, d, o, 0, 4, s, i, 4, 2);
       }},
      {"CopyConvertPlanarToInterleavedWithOffset",
       [](Form f, auto& d, void* o, auto& s, const void* i) {
         return CallPlanarToInterleavedWithOffset(f, d, o, 4, s, i, 0, 4, 2);
       }},
      {"CopyConvertPlanarWithOffset",
       [](Form f, auto& d, void* o, auto& s, const void* i) {
         return CallPlanarWithOffset(f, d, o, 0, 4, s, i, 0, 4, 2, 4);
       }},
  };
  for (const Window& dw : {I, P})
    for (const Window& sw : {I, P}) {
      // The windows are captured by value because the stored calls outlive both loops and this
      // function's locals.
      calls.push_back({"channel-count copy", [=](Form f, auto& d, void* o, auto& s, const void* i) {
                         return CallChannelCountCopy(f, d, o, dw, s, i, sw, 4);
                       }});
      calls.push_back({"CopyConvertAudio", [=](Form f, auto& d, void* o, auto& s, const void* i) {
                         return CallCopyConvertAudio(f, d, o, dw, s, i, sw, 4);
                       }});
    }
  // Mask 3 selects both of the 2 channels, so a masked copy that accepted the pair would have
  // samples to write.
  for (MaskedFamily family : kAllMaskedFamilies)
    calls.push_back({"masked copy", [=](Form f, auto& d, void* o, auto& s, const void* i) {
                       return unsigned(CallMaskedCopy(family, f, d, o, s, i, 4, 2, 3));
                     }});
  return calls;
}

TEST(UnsupportedPairs, EveryDispatcherRefusesAndWritesNothing) {
  const auto unsupported = UnsupportedPairs();
  // Of 132 pairs tried, six are real sample types. Asserting the size first keeps the loops below
  // from passing on an empty or shortened list.
  ASSERT_EQ(unsupported.size(), 132u - 6u);
  // A full case needs at most 4 * 2 * 8 = 64 bytes for the widest real type, so the canary also
  // covers a wide margin behind the samples.
  const std::vector<unsigned char> canary(256, 0xA5);
  const std::vector<unsigned char> input(256, 0x3C);
  for (const auto& family : AllCopyFamilies()) {
    for (const auto& bad : unsupported) {
      for (const auto& good : AllTypes()) {
        // The references point at the loop variables, which outlive the attempts made from them.
        struct Attempt {
          Form form;
          const TypeInfo& d;
          const TypeInfo& s;
        };
        // In a typed form one side must be a real type, so the bad pair goes on the other side.
        // The untyped form takes both sides at run time and is tried with a bad destination, a bad
        // source, and both.
        for (const Attempt& a :
             {Attempt{Form::DstTyped, good, bad}, Attempt{Form::SrcTyped, bad, good},
              Attempt{Form::Untyped, bad, good}, Attempt{Form::Untyped, good, bad},
              Attempt{Form::Untyped, bad, bad}}) {
          // Each attempt gets a fresh canary, so bytes written by one cannot be blamed on the
          // next.
          auto out = canary;
          EXPECT_EQ(family.run(a.form, a.d, out.data(), a.s, input.data()), 0u)
              << family.name << " " << FormName(a.form) << " dst (" << a.d.bits << ","
              << a.d.isFloat << ") src (" << a.s.bits << "," << a.s.isFloat << ")";
          // A wrong return value is recorded and the loop goes on, but a write ends the test,
          // since one such failure would otherwise repeat over many combinations.
          ASSERT_EQ(out, canary) << family.name << " wrote for an unsupported pair";
        }
      }
    }
  }
}

// A call with nothing to copy still reports a pair that names no sample type:
// every bool family checks the pair before the counts and the mask, the
// planar-to-planar masked copies included, so a caller never reads true for
// a type it got wrong.
TEST(UnsupportedPairs, RefusedAlsoWhenNothingIsToBeCopied) {
  // Only families that return bool belong in this test, because one that returns a number gives 0
  // both for a refusal and for nothing copied.
  struct Shape {
    unsigned frames, channels, mask;
  };
  const TypeInfo& good = *FindType("s16");
  const std::vector<unsigned char> canary(64, 0xA5);
  const std::vector<unsigned char> input(64, 0x3C);
  for (const auto& bad : UnsupportedPairs()) {
    // In turn: no frames, no channels, an empty mask, a mask whose only bit lies above the 3
    // channels, and more channels than a mask can name. The mask matters only to the masked calls.
    // For the plain copies the last three shapes do have samples, and 4 * 33 of them would not fit
    // the 64 bytes, so the refusal has to come before any sample is touched.
    for (const Shape& sh :
         {Shape{0, 2, 3}, Shape{4, 0, 3}, Shape{4, 2, 0}, Shape{4, 3, 0x8}, Shape{4, 33, ~0u}}) {
      struct Attempt {
        Form form;
        const TypeInfo& d;
        const TypeInfo& s;
      };
      for (const Attempt& a :
           {Attempt{Form::DstTyped, good, bad}, Attempt{Form::SrcTyped, bad, good},
            Attempt{Form::Untyped, good, bad}, Attempt{Form::Untyped, bad, good}}) {
        // The description is built once per attempt and added to each check below, as the loops
        // alone would not tell which combination failed.
        const auto where = ::testing::Message()
                           << FormName(a.form) << " dst (" << a.d.bits << "," << a.d.isFloat
                           << ") src (" << a.s.bits << "," << a.s.isFloat << ") frames "
                           << sh.frames << " channels " << sh.channels << " mask " << sh.mask;
        // All the families in this attempt share one buffer, which is compared once after the last
        // of them; a refused call must leave it as it was for the next.
        auto out = canary;
        for (MaskedFamily family : kAllMaskedFamilies)
          EXPECT_FALSE(CallMaskedCopy(family, a.form, a.d, out.data(), a.s, input.data(), sh.frames,
                                      sh.channels, sh.mask))
              << "masked family " << int(family) << " " << where;
        EXPECT_FALSE(CallCopyConvertSamples(a.form, a.d, out.data(), a.s, input.data(), sh.frames,
                                            sh.channels))
            << where;
        for (bool toPlanar : {false, true})
          EXPECT_FALSE(CallWholeLayout(toPlanar, a.form, a.d, out.data(), a.s, input.data(),
                                       sh.frames, sh.channels))
              << where;
        ASSERT_EQ(out, canary) << where;
      }
      // Zero fills have a single type, so they sit outside the attempts. They are called untyped,
      // the form in which a pair naming no type can be passed.
      for (bool planar : {false, true}) {
        auto out = canary;
        EXPECT_FALSE(
            CallZeroMasked(planar, false, bad, out.data(), sh.frames, sh.channels, sh.mask));
        ASSERT_EQ(out, canary);
      }
    }
  }
}

// The arguments cover both channels and all 4 frames, so a fill that accepted the pair would have
// something to clear.
TEST(UnsupportedPairs, ZeroFillsRefuseAndWriteNothing) {
  const std::vector<unsigned char> canary(256, 0xA5);
  for (const auto& bad : UnsupportedPairs()) {
    for (bool planar : {false, true}) {
      auto out = canary;
      EXPECT_FALSE(CallZeroMasked(planar, false, bad, out.data(), 4, 2, 3));
      // The result of the window fill is not looked at here; the unchanged canary is the evidence
      // that it refused.
      CallZeroWindow(planar, false, bad, out.data(), 0, 4, 4, 2);
      ASSERT_EQ(out, canary) << "bits " << bad.bits << " isFloat " << bad.isFloat;
    }
  }
}

}  // namespace
}  // namespace dsp::test
