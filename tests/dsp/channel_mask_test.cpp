// Channel masks, the masked copies in every layout pairing at every call
// form, and the zero fills.

#include <gtest/gtest.h>

#include "dsp_test_support.h"
#include "family_calls.h"

namespace dsp::test {
namespace {

// The last value is the highest selected bit itself, not its index: mask 0b1010 over 4 channels
// selects channels 1 and 3, giving count 2 and top 8. Mask bits at or above the channel count are
// dropped, so 0xF0 over 4 channels gives 0 and 0. A 33rd channel has no bit in a 32-bit mask, and
// the whole selection is then empty.
TEST(ChannelMask, CountsSelectedChannelsAndTheTopBit) {
  struct Case {
    unsigned channels, mask, count, top;
  };
  for (const Case& c :
       {Case{0, 0xFFFFFFFF, 0, 0}, Case{4, 0xF0, 0, 0}, Case{4, 0b1010, 2, 8}, Case{3, 0x7, 3, 4},
        Case{32, 0xFFFFFFFF, 32, 0x80000000}, Case{33, 0xFFFFFFFF, 0, 0}, Case{1, 0x3, 1, 1},
        Case{31, 0xFFFFFFFF, 31, 0x40000000}, Case{5, 0, 0, 0}}) {
    // The odd starting value proves that the top bit is written even when nothing is selected,
    // where 0 is expected.
    unsigned top = 12345;
    EXPECT_EQ(MaskToNumChannels(c.channels, c.mask, &top), c.count) << c.channels << " " << c.mask;
    EXPECT_EQ(top, c.top) << c.channels << " " << c.mask;
    // The third argument is optional; passing null must not change the count.
    EXPECT_EQ(MaskToNumChannels(c.channels, c.mask, nullptr), c.count);
  }
}

TEST(ChannelMask, FullMaskIgnoresBitsAboveTheChannelCount) {
  struct Case {
    unsigned channels, mask;
    bool full;
  };
  // With 2 channels, 0x13 is full because bits 0 and 1 are set and bit 4 is ignored, while 0x11
  // lacks bit 1. Zero channels and 33 channels are never full, whatever the mask.
  for (const Case& c :
       {Case{0, 0xFFFFFFFF, false}, Case{1, 1, true}, Case{2, 0x13, true}, Case{2, 0x11, false},
        Case{32, 0xFFFFFFFF, true}, Case{32, 0x7FFFFFFF, false}, Case{33, 0xFFFFFFFF, false}})
    EXPECT_EQ(isChannelMaskFull(c.channels, c.mask), c.full) << c.channels << " " << c.mask;
}

// Interleaved 4-channel frames [a0 a1 a2 a3][b0 b1 b2 b3] as 10..13, 20..23;
// as a planar block of 4 rows of 2 frames the rows are (10 20) (11 21) ...
std::vector<short> WideSource(bool planar) {
  return planar ? std::vector<short>{10, 20, 11, 21, 12, 22, 13, 23}
                : std::vector<short>{10, 11, 12, 13, 20, 21, 22, 23};
}

TEST(MaskedCopies, SelectPacksTheChosenChannelsInEveryLayoutPairing) {
  // Mask 0b1010 picks channels 1 and 3 of 4, over 2 frames.
  for (MaskedFamily family :
       {MaskedFamily::IISel, MaskedFamily::IPSel, MaskedFamily::PISel, MaskedFamily::PPSel}) {
    const auto src = WideSource(SrcPlanar(family));
    // The output is dense, two chosen channels by two frames. Interleaved it reads frame by frame,
    // (11 13)(21 23); planar it reads channel by channel, (11 21)(13 23).
    const std::vector<short> expected =
        DstPlanar(family) ? std::vector<short>{11, 21, 13, 23} : std::vector<short>{11, 13, 21, 23};
    for (Form form : kAllForms) {
      std::vector<short> dst(4, X);
      // The channel count passed is that of the wide side, 4, not the 2 channels that end up in
      // the output.
      EXPECT_TRUE(CallMaskedCopy(family, form, kS16, dst.data(), kS16, src.data(), 2, 4, 0b1010));
      EXPECT_EQ(dst, expected) << int(family) << " " << FormName(form);
    }
  }
}

TEST(MaskedCopies, InsertWritesOnlyTheChosenChannels) {
  // Dense source: channels x, y over 2 frames; mask 0b1010 targets 1 and 3.
  for (MaskedFamily family :
       {MaskedFamily::IIIns, MaskedFamily::IPIns, MaskedFamily::PIIns, MaskedFamily::PPIns}) {
    // Both forms hold x = 1, 3 and y = 2, 4; only the order in memory differs.
    const std::vector<short> src =
        SrcPlanar(family) ? std::vector<short>{1, 3, 2, 4} : std::vector<short>{1, 2, 3, 4};
    // X marks samples that must survive. Channels 0 and 2 are unselected, so in the planar result
    // their whole rows stay X, and in the interleaved one every other sample does.
    const std::vector<short> expected = DstPlanar(family)
                                            ? std::vector<short>{X, X, 1, 3, X, X, 2, 4}
                                            : std::vector<short>{X, 1, X, 2, X, 3, X, 4};
    for (Form form : kAllForms) {
      std::vector<short> dst(8, X);
      EXPECT_TRUE(CallMaskedCopy(family, form, kS16, dst.data(), kS16, src.data(), 2, 4, 0b1010));
      EXPECT_EQ(dst, expected) << int(family) << " " << FormName(form);
    }
  }
}

TEST(MaskedCopies, DegenerateMasksAndCountsWriteNothing) {
  struct Case {
    unsigned frames, channels, mask;
  };
  // Forty channels of room by 4 frames exceeds the largest case, 33 by 4, so a copy that wrongly
  // went ahead would land inside the buffer and be seen.
  const std::vector<short> src(40 * 4, 7);
  for (MaskedFamily family : kAllMaskedFamilies) {
    // Having nothing to do counts as success: each case returns true and leaves the destination
    // alone. The cases are masks with no bit below the channel count, an empty mask, no frames, no
    // channels, and more channels than the mask has bits.
    for (const Case& c : {Case{4, 2, 0b100}, Case{4, 33, 0xFFFFFFFF}, Case{4, 1, 0b10},
                          Case{0, 4, 0xF}, Case{4, 0, 0xF}, Case{4, 4, 0}, Case{4, 3, 0x8}}) {
      for (Form form : kAllForms) {
        std::vector<short> dst(40 * 4, X);
        EXPECT_TRUE(CallMaskedCopy(family, form, kS16, dst.data(), kS16, src.data(), c.frames,
                                   c.channels, c.mask));
        EXPECT_EQ(dst, std::vector<short>(40 * 4, X))
            << int(family) << " " << c.channels << " " << c.mask;
      }
    }
  }
}

// With one channel both layouts coincide and select and insert do the same thing, so every family
// must give the same plain conversion. Only bit 0 of 0xFFFFFFF1 matters; the higher bits name
// channels that do not exist. The samples scale by 1/32768, so 16384 becomes 0.5.
TEST(MaskedCopies, OneChannelWithBitZeroIsAStraightConversion) {
  const std::vector<short> src = {16384, -32768, 0};
  for (MaskedFamily family : kAllMaskedFamilies)
    for (Form form : kAllForms) {
      std::vector<float> dst(3, -9.0f);
      EXPECT_TRUE(CallMaskedCopy(family, form, *FindType("f32"), dst.data(), kS16, src.data(), 3, 1,
                                 0xFFFFFFF1));
      EXPECT_EQ(dst, (std::vector<float>{0.5f, -1.0f, 0.0f}))
          << int(family) << " " << FormName(form);
    }
}

TEST(MaskedCopies, FullPlanarSelectEqualsChannelByChannel) {
  const std::vector<short> src = {1, 2, 3, 4, 5, 6};  // 3 rows of 2 frames
  for (Form form : kAllForms) {
    std::vector<short> whole(6, X), rows(6, X);
    EXPECT_TRUE(CallMaskedCopy(MaskedFamily::PPSel, form, kS16, whole.data(), kS16, src.data(), 2,
                               3, 0b111));
    // A one-bit select packs its row at the start of the destination, hence the offset of 2 * c:
    // channel 1 reads 3, 4 and must write them at index 2.
    for (unsigned c = 0; c < 3; ++c)
      EXPECT_TRUE(CallMaskedCopy(MaskedFamily::PPSel, form, kS16, rows.data() + 2 * c, kS16,
                                 src.data(), 2, 3, 1u << c));
    EXPECT_EQ(whole, src);
    EXPECT_EQ(rows, src);
  }
}

// ---- Zero fills.

TEST(ZeroFill, MaskedClearsSetTheZeroLevelOfEveryType) {
  for (const auto& t : AllTypes()) {
    // Unsigned 8-bit audio is centred on 128, so its silence is 0x80; the other types are silent
    // when all their bytes are zero.
    const unsigned char zero = (t.bits == 8 && !t.isFloat) ? 0x80 : 0x00;
    for (bool planar : {false, true}) {
      for (bool typed : {true, false}) {
        // 3 channels, 2 frames, mask 0b010: only channel 1 is cleared.
        std::vector<unsigned char> buf(6 * t.size, 0xA5);
        EXPECT_TRUE(CallZeroMasked(planar, typed, t, buf.data(), 2, 3, 0b010));
        for (std::size_t i = 0; i < 6; ++i) {
          // Channel 1 is samples 2 and 3 in the planar buffer, and samples 1 and 4 in the
          // interleaved one.
          const bool cleared = planar ? (i / 2 == 1) : (i % 3 == 1);
          for (std::size_t b = 0; b < t.size; ++b)
            ASSERT_EQ(buf[i * t.size + b], cleared ? zero : 0xA5) << t.name << " sample " << i;
        }
      }
    }
  }
}

// Unlike the masked copies, which write nothing at 33 channels, the clear handles the channels the
// mask can name and leaves channels 32 to 39 of each frame untouched.
TEST(ZeroFill, FortyChannelsWithAllBitsClearOnlyTheFirst32) {
  std::vector<short> buf(40 * 3, X);
  EXPECT_TRUE(ZeroInterleavedSamples(buf.data(), 16, false, 3, 40, 0xFFFFFFFF));
  for (std::size_t i = 0; i < buf.size(); ++i) EXPECT_EQ(buf[i], i % 40 < 32 ? 0 : X) << i;
}

TEST(ZeroFill, MaskedDegenerateCases) {
  std::vector<short> buf(8, X);
  for (bool planar : {false, true}) {
    ZeroInterleavedSamples(buf.data(), 4, 1, 0b10);  // one channel, bit 0 clear
    ZeroPlanarSamples(buf.data(), 0, 2, 0b11);
    EXPECT_TRUE(CallZeroMasked(planar, false, kS16, buf.data(), 4, 0, 0b11));
    EXPECT_TRUE(CallZeroMasked(planar, false, kS16, buf.data(), 4, 2, 0));
  }
  // The buffer is never refilled between the calls, so this one check catches a stray write from
  // any of them.
  EXPECT_EQ(buf, std::vector<short>(8, X));
  std::vector<float> planar(8, 1.0f);
  ZeroPlanarSamples(planar.data(), 4, 2, 0b10);
  EXPECT_EQ(planar, (std::vector<float>{1, 1, 1, 1, 0, 0, 0, 0}));
  ZeroPlanarSamples(planar.data(), 4, 2, 0b11);
  EXPECT_EQ(planar, std::vector<float>(8, 0.0f));
}

TEST(ZeroFill, WindowsClipToTheCapacity) {
  struct Case {
    bool planar;
    unsigned offset, frames, capacity, channels;
    std::vector<short> after;  // a buffer of capacity x channels samples of X
  };
  // The window is offset and frames, cut at the capacity. Interleaved, offset 8 with 10 frames in
  // 12 leaves 4 frames, samples 16 to 23. Planar, the capacity is the row length and the cut
  // applies to each row, so offset 2 in rows of 4 clears the last two samples of both. An offset
  // equal to the capacity clears nothing.
  const std::vector<Case> cases = {
      {false, 8, 10, 12, 2, {X, X, X, X, X, X, X, X, X, X, X, X,
                             X, X, X, X, 0, 0, 0, 0, 0, 0, 0, 0}},
      {false, 12, 10, 12, 2, std::vector<short>(24, X)},
      {true, 2, 10, 4, 2, {X, X, 0, 0, X, X, 0, 0}},
      {true, 0, 100, 4, 2, std::vector<short>(8, 0)},
      {true, 0, 3, 4, 2, {0, 0, 0, X, 0, 0, 0, X}},
      {true, 0, 4, 4, 0, {}},
  };
  for (const auto& c : cases) {
    for (bool typed : {true, false}) {
      std::vector<short> buf(std::size_t(c.capacity) * c.channels, X);
      CallZeroWindow(c.planar, typed, kS16, buf.data(), c.offset, c.frames, c.capacity, c.channels);
      EXPECT_EQ(buf, c.after) << (c.planar ? "planar" : "interleaved") << " offset " << c.offset;
    }
  }
  std::vector<unsigned char> bytes(8, 0x11);
  // Offset 1 and 2 frames of 2 byte-sized channels cover bytes 2 to 5, which get 0x80 rather than
  // 0.
  ZeroInterleavedSamplesWithOffset(bytes.data(), 8, false, 1, 2, 4, 2);
  EXPECT_EQ(bytes, (std::vector<unsigned char>{0x11, 0x11, 0x80, 0x80, 0x80, 0x80, 0x11, 0x11}));
}

}  // namespace
}  // namespace dsp::test
