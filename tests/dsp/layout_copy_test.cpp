// The windows, clipping and placements of the layout and channel-count
// copies on small readable buffers, at every call form.

#include <gtest/gtest.h>

#include <numeric>

#include "dsp_test_support.h"
#include "family_calls.h"

namespace dsp::test {
namespace {

const auto P = AudioChannelPlacement::Planar;
const auto I = AudioChannelPlacement::Interleaved;

// Numbering the samples makes each expected value show its source position: with the default
// start, value v comes from index v - 1.
std::vector<short> Iota(std::size_t n, short first = 1) {
  std::vector<short> v(n);
  std::iota(v.begin(), v.end(), first);
  return v;
}

// Two planes of capacity 8 written from frame 6 leave room for 2 of the 10 frames. The second
// plane starts at index 8, so its samples land at 14 and 15.
TEST(LayoutWindows, InterleavedToPlanarWindowClipsToCapacity) {
  const auto src = Iota(20);  // 10 frames of 2 channels
  for (Form form : kAllForms) {
    std::vector<short> dst(16, X);
    EXPECT_EQ(
        CallInterleavedToPlanarWithOffset(form, kS16, dst.data(), 6, 8, kS16, src.data(), 10, 2),
        2u);
    EXPECT_EQ(dst, (std::vector<short>{X, X, X, X, X, X, 1, 3, X, X, X, X, X, X, 2, 4}))
        << FormName(form);
    // An offset equal to the capacity, and below that a capacity of 0, must both return 0. The
    // repeated comparison shows that neither call wrote anything.
    EXPECT_EQ(
        CallInterleavedToPlanarWithOffset(form, kS16, dst.data(), 8, 8, kS16, src.data(), 10, 2),
        0u);
    EXPECT_EQ(
        CallInterleavedToPlanarWithOffset(form, kS16, dst.data(), 0, 0, kS16, src.data(), 10, 2),
        0u);
    EXPECT_EQ(dst, (std::vector<short>{X, X, X, X, X, X, 1, 3, X, X, X, X, X, X, 2, 4}))
        << FormName(form);
  }
}

// The planes hold 0 to 4, 5 to 9 and 10 to 14. Starting at frame 3 leaves 2 frames of the 4
// requested, so the output is 3, 8, 13 and 4, 9, 14, and the last two destination frames keep the
// fill.
TEST(LayoutWindows, PlanarToInterleavedWindowReadsOnlyTheWindow) {
  const auto src = Iota(15, 0);  // 3 planes of capacity 5
  for (Form form : kAllForms) {
    std::vector<short> dst(12, X);
    EXPECT_EQ(
        CallPlanarToInterleavedWithOffset(form, kS16, dst.data(), 4, kS16, src.data(), 3, 5, 3),
        2u);
    EXPECT_EQ(dst, (std::vector<short>{3, 8, 13, 4, 9, 14, X, X, X, X, X, X})) << FormName(form);
  }
}

// The destination has room for 10 - 2 = 8 frames, the source offers 9 - 5 = 4 and the request is
// 100, so 4 are copied. Source plane 1 is read from index 9 + 5 = 14, which holds 15, and written
// from index 10 + 2 = 12.
TEST(LayoutWindows, PlanarToPlanarTakesTheSmallerWindow) {
  const auto src = Iota(18);  // 2 planes of capacity 9
  for (Form form : kAllForms) {
    std::vector<short> dst(20, X);
    EXPECT_EQ(CallPlanarWithOffset(form, kS16, dst.data(), 2, 10, kS16, src.data(), 5, 9, 2, 100),
              4u);
    EXPECT_EQ(dst,
              (std::vector<short>{X, X, 6, 7, 8, 9, X, X, X, X, X, X, 15, 16, 17, 18, X, X, X, X}));
    EXPECT_EQ(CallPlanarWithOffset(form, kS16, dst.data(), 2, 10, kS16, src.data(), 5, 9, 2, 0),
              0u);
    EXPECT_EQ(CallPlanarWithOffset(form, kS16, dst.data(), 2, 10, kS16, src.data(), 5, 9, 0, 100),
              0u);
  }
}

TEST(LayoutWhole, InterleavedToPlanarConvertsEveryChannel) {
  const std::vector<short> src = {1, 2, 3, 4, 5, 6};
  // Dividing by 32768 is exact in float for 16-bit values, so the results can be compared for
  // equality and the way back restores the original shorts.
  const float q = 1.0f / 32768;
  for (Form form : kAllForms) {
    std::vector<float> dst(6, -9.0f);
    EXPECT_TRUE(CallWholeLayout(true, form, kF32, dst.data(), kS16, src.data(), 3, 2));
    EXPECT_EQ(dst, (std::vector<float>{1 * q, 3 * q, 5 * q, 2 * q, 4 * q, 6 * q}))
        << FormName(form);
    std::vector<short> back(6, X);
    EXPECT_TRUE(CallWholeLayout(false, form, kS16, back.data(), kF32, dst.data(), 3, 2));
    EXPECT_EQ(back, src);
    // With 0 frames the whole-buffer copy still returns true, unlike the windowed copies, which
    // return a count of 0. The buffer must keep the values of the previous call.
    EXPECT_TRUE(CallWholeLayout(true, form, kS16, back.data(), kF32, dst.data(), 0, 2));
    EXPECT_EQ(back, src);
  }
}

// ---- Channel-count copies.

struct ChannelCountCase {
  const char* what;
  Window dw;
  Window sw;
  unsigned frames;
  // The number of frames the call must return after clipping to both windows.
  unsigned expected;
  // Its size also sets the size of the destination buffer, so it has to list every sample of the
  // window's full capacity, including those that stay untouched.
  std::vector<short> dstAfter;  // from a destination of X, source Iota(1..)
};

// In the planar case at offsets, both windows leave 2 frames (5 - 3 and 3 - 1) of the 20
// requested. Planes 0 and 1 receive 2, 3 and 5, 6, while planes 2 and 3 have no source and are
// zeroed only at frames 3 and 4.
TEST(ChannelCountCopies, WindowsPlacementsAndMissingChannels) {
  const std::vector<ChannelCountCase> cases = {
      {"stereo into 4 channels, room for 2 of 3 frames",
       {0, 2, 4, I},
       {0, 3, 2, I},
       2,
       2,
       {1, 2, 0, 0, 3, 4, 0, 0}},
      {"4 channels into stereo skips channels 2 and 3",
       {0, 2, 2, I},
       {0, 2, 4, I},
       2,
       2,
       {1, 2, 5, 6}},
      {"planar to planar at offsets, missing planes zeroed in the window only",
       {3, 5, 4, P},
       {1, 3, 2, P},
       20,
       2,
       {X, X, X, 2, 3, X, X, X, 5, 6, X, X, X, 0, 0, X, X, X, 0, 0}},
      {"planar window into interleaved with a missing channel",
       {0, 10, 3, I},
       {1, 4, 2, P},
       10,
       3,
       {2, 6, 0, 3, 7, 0, 4, 8, 0, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X}},
      {"interleaved into a planar window, extra source channel skipped",
       {1, 3, 2, P},
       {0, 2, 3, I},
       2,
       2,
       {X, 1, 4, X, 2, 5}},
      {"interleaved at offset equal to capacity",
       {3, 3, 2, P},
       {0, 2, 2, I},
       2,
       0,
       {X, X, X, X, X, X}},
  };
  for (const auto& c : cases) {
    const auto src = Iota(std::size_t(c.sw.capacity) * c.sw.channels);
    for (Form form : kAllForms) {
      // Both entry points must agree on every case. This works because the interleaved sides in
      // the table start at offset 0, as the layout families assume.
      for (bool byPlacement : {false, true}) {
        std::vector<short> dst(c.dstAfter.size(), X);
        const unsigned n = byPlacement ? CallCopyConvertAudio(form, kS16, dst.data(), c.dw, kS16,
                                                              src.data(), c.sw, c.frames)
                                       : CallChannelCountCopy(form, kS16, dst.data(), c.dw, kS16,
                                                              src.data(), c.sw, c.frames);
        EXPECT_EQ(n, c.expected) << c.what << " " << FormName(form);
        EXPECT_EQ(dst, c.dstAfter)
            << c.what << " " << FormName(form) << (byPlacement ? " by placement" : "");
      }
    }
  }
}

TEST(ChannelCountCopies, MissingChannelsGetTheZeroLevelOfTheType) {
  const std::vector<short> src = {100, -100, 200, -200};  // 4 mono frames
  for (const auto& t : AllTypes()) {
    for (const auto& [dp, sp] : {std::pair{I, I}, {I, P}, {P, I}, {P, P}}) {
      // The fill differs from both possible zero levels, so a missing channel that is never
      // written is noticed.
      std::vector<unsigned char> dst(4 * 3 * t.size, 0xA5);
      ASSERT_EQ(CallCopyConvertAudio(Form::Untyped, t, dst.data(), {0, 4, 3, dp}, kS16, src.data(),
                                     {0, 4, 1, sp}, 4),
                4u);
      // Unsigned 8-bit audio is silent at its midpoint, 0x80. For the other types silence has all
      // bytes zero, so one byte value is enough to check a sample of any width.
      const unsigned char zero = (t.bits == 8 && !t.isFloat) ? 0x80 : 0x00;
      for (std::size_t f = 0; f < 4; ++f)
        for (std::size_t c = 1; c < 3; ++c) {
          // Channels 1 and 2 are absent from the mono source. For frame 2 of channel 1 the index
          // is 1 * 4 + 2 = 6 when planar and 2 * 3 + 1 = 7 when interleaved.
          const std::size_t i = dp == P ? c * 4 + f : f * 3 + c;
          for (std::size_t b = 0; b < t.size; ++b)
            ASSERT_EQ(dst[i * t.size + b], zero) << t.name << " sample " << i;
        }
    }
  }
}

TEST(ChannelCountCopies, UnsignedBytesWidenTheSameWayOnEveryPath) {
  // The same six bytes are valid in either layout, and the test checks only which values appear,
  // not their order.
  const std::vector<unsigned char> src = {255, 0, 128,
                                          255, 0, 128};  // 3 frames of 2 channels, or 2 planes of 3
  for (const auto& [dp, sp] : {std::pair{I, I}, {I, P}, {P, I}, {P, P}}) {
    for (unsigned dstChannels : {1u, 2u, 3u}) {
      std::vector<short> dst(3 * dstChannels, X);
      EXPECT_EQ(CallCopyConvertAudio(Form::Typed, kS16, dst.data(), {0, 3, dstChannels, dp},
                                     *FindType("u8"), src.data(), {0, 3, 2, sp}, 3),
                3u);
      // A byte v widens to (v - 128) * 256, so 255 gives 32512, 0 gives -32768 and 128 gives 0.
      // The third destination channel has no source and is also 0.
      for (short v : dst) EXPECT_TRUE(v == 32512 || v == -32768 || v == 0) << v;
    }
  }
}

// Both windows leave 7 frames (10 - 3 and 12 - 5). With 2 channels, reading starts at sample 10,
// which holds 11, and writing starts at sample 6, so 14 samples are copied.
TEST(ChannelCountCopies, PlacementSelectsAndOffsetsAdvanceWholeFrames) {
  const auto src = Iota(24);  // 12 frames of 2 channels
  for (Form form : kAllForms) {
    std::vector<short> dst(20, X);
    EXPECT_EQ(CallCopyConvertAudio(form, kS16, dst.data(), {3, 10, 2, I}, kS16, src.data(),
                                   {5, 12, 2, I}, 100),
              7u);
    std::vector<short> expected(20, X);
    for (int k = 0; k < 14; ++k) expected[6 + k] = short(11 + k);
    EXPECT_EQ(dst, expected) << FormName(form);
    // Values that are neither Planar nor Interleaved must be refused on either side with a count
    // of 0.
    for (auto bad : {AudioChannelPlacement(2), AudioChannelPlacement(7)}) {
      EXPECT_EQ(CallCopyConvertAudio(form, kS16, dst.data(), {0, 10, 2, bad}, kS16, src.data(),
                                     {0, 12, 2, I}, 4),
                0u);
      EXPECT_EQ(CallCopyConvertAudio(form, kS16, dst.data(), {0, 10, 2, I}, kS16, src.data(),
                                     {0, 12, 2, bad}, 4),
                0u);
    }
    EXPECT_EQ(CallCopyConvertAudio(form, kS16, dst.data(), {0, 10, 0, I}, kS16, src.data(),
                                   {0, 12, 2, I}, 4),
              0u);
    // A source without channels returns 0 and does not zero the destination, even though all its
    // channels are then missing.
    EXPECT_EQ(CallCopyConvertAudio(form, kS16, dst.data(), {0, 10, 2, P}, kS16, src.data(),
                                   {0, 12, 0, P}, 4),
              0u);
    EXPECT_EQ(CallCopyConvertAudio(form, kS16, dst.data(), {0, 10, 2, P}, kS16, src.data(),
                                   {0, 12, 2, I}, 0),
              0u);
    // One comparison at the end covers all the refused and empty calls above, none of which may
    // write to the buffer.
    EXPECT_EQ(dst, expected);
  }
}

TEST(ChannelCountCopies, SingleChannelPlanarSourceIntoStereo) {
  // A planar 16-bit mono source of capacity 100 read from frame 90.
  const auto src = Iota(100);
  // Converted 16-bit samples stay within -1 and 1, so -9 can only mean that a sample was not
  // written.
  std::vector<float> dst(2000, -9.0f);
  EXPECT_EQ(CallCopyConvertAudio(Form::DstTyped, kF32, dst.data(), {0, 1000, 2, I}, kS16,
                                 src.data(), {90, 100, 1, P}, 20),
            10u);
  // Frame 90 of the source holds 91, and 100 - 90 leaves 10 of the 20 frames asked for. The left
  // channel gets the samples, and the right one, absent from the source, gets zero.
  for (int f = 0; f < 10; ++f) {
    EXPECT_EQ(dst[2 * f], float(91 + f) / 32768);
    EXPECT_EQ(dst[2 * f + 1], 0.0f);
  }
  // Sample 20 is the first one of frame 10, right after the copied frames, so it shows that
  // zeroing stops there as well.
  EXPECT_EQ(dst[20], -9.0f);
}

}  // namespace
}  // namespace dsp::test
