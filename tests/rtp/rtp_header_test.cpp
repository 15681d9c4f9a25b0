// The RTP header in place over packet bytes, the whole payload-type plan
// with its 16-bit matrix, and the legacy payload-type form.

#include "rtp/packet/rtp_header.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "rtp_test_support.h"

namespace {

using Network::RtpHeader;
using Network::RtpPayloadType;

using rtp_test::Pt;

TEST(RtpHeaderTest, FieldsLieBigEndianAndLeaveTheirNeighboursAlone) {
  // Four bytes more than the 12-byte header, all 0xEE, so a write past the header shows up as a
  // changed byte.
  std::array<std::uint8_t, 16> bytes;
  bytes.fill(0xEE);
  RtpHeader& h = RtpHeader::Over(bytes.data());
  // The version sits in the top two bits of byte 0, so version 2 gives 2 << 6 = 0x80, and
  // everything after it becomes zero.
  h.Clear(2);
  EXPECT_EQ((std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 12)),
            (std::vector<std::uint8_t>{0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(bytes[12], 0xEE) << "Clear wrote past the header";

  h.SetPayloadType(Pt(107));
  EXPECT_EQ(bytes[1], 0x6B);
  // The marker is the top bit of byte 1 and shares it with the type: 0x80 with type bits 0x7F
  // reads 0xFF, and clearing the marker must leave 0x7F behind.
  h.SetMarkerBit(1);
  h.SetPayloadType(Pt(0xFF));  // only the low 7 bits reach the field
  EXPECT_EQ(bytes[1], 0xFF);
  h.SetMarkerBit(0);
  EXPECT_EQ(bytes[1], 0x7F);
  EXPECT_EQ(h.PayloadType(), Pt(127));

  h.SetExt(true);
  // Written after the extension bit on purpose: 0x80 | 0x10 = 0x90 holds only if setting the
  // version keeps bit 0x10.
  h.SetVersion(2);
  EXPECT_EQ(bytes[0], 0x90);
  EXPECT_TRUE(h.HasExt());
  h.SetExt(false);
  EXPECT_EQ(bytes[0], 0x80);

  // Sequence number in bytes 2-3, timestamp in 4-7, SSRC in 8-11. Each value has differing bytes,
  // so a swapped byte order would fail.
  h.SetSeqNum(0x1234);
  h.SetTimestamp(1);
  h.SetSSrc(0xA1B2C3D4);
  EXPECT_EQ((std::vector<std::uint8_t>(bytes.begin() + 2, bytes.begin() + 12)),
            (std::vector<std::uint8_t>{0x12, 0x34, 0, 0, 0, 1, 0xA1, 0xB2, 0xC3, 0xD4}));
  EXPECT_EQ(h.SeqNum(), 0x1234);
  EXPECT_EQ(h.Timestamp(), 1u);
  EXPECT_EQ(h.SSrc(), 0xA1B2C3D4u);
  EXPECT_EQ(h.PayloadPtr(), bytes.data() + 12);
  EXPECT_EQ(h.Version(), 2);
}

// What one payload type stands for; width is in bytes per sample. An all-zero row (80 and 81) is
// still an audio type, just one without a fixed PCM layout, which differs from having no row at
// all.
struct PlanRow {
  unsigned rate;
  unsigned channels;
  int width;
};

// The whole plan, written out independently of the code's own table.
const std::map<unsigned, PlanRow>& Plan() {
  static const std::map<unsigned, PlanRow> plan = {
      {72, {48000, 2, 3}},   {74, {32000, 2, 3}},   {80, {0, 0, 0}},       {81, {0, 0, 0}},
      {84, {16000, 17, 2}},  {86, {16000, 1, 2}},   {88, {48000, 17, 2}},  {90, {16000, 64, 2}},
      {91, {48000, 64, 2}},  {92, {16000, 128, 2}}, {93, {48000, 128, 2}}, {94, {16000, 2, 2}},
      {95, {48000, 2, 2}},   {96, {16000, 4, 2}},   {97, {48000, 4, 2}},   {98, {16000, 6, 2}},
      {99, {48000, 6, 2}},   {100, {48000, 2, 3}},  {101, {44100, 2, 3}},  {102, {16000, 5, 2}},
      {103, {16000, 9, 2}},  {104, {16000, 13, 2}}, {105, {16000, 16, 2}}, {106, {16000, 17, 2}},
      {107, {16000, 1, 2}},  {108, {48000, 17, 2}}, {109, {48000, 16, 2}}, {110, {48000, 1, 2}},
      {111, {32000, 17, 2}}, {112, {32000, 16, 2}}, {113, {32000, 1, 2}},  {114, {16000, 96, 2}},
      {115, {32000, 96, 2}}, {116, {48000, 96, 2}}, {117, {16000, 8, 2}},  {118, {32000, 8, 2}},
      {119, {48000, 8, 2}},  {120, {16000, 24, 2}}, {121, {32000, 24, 2}}, {122, {48000, 24, 2}},
      {123, {16000, 32, 2}}, {124, {32000, 32, 2}}, {125, {48000, 32, 2}},
  };
  return plan;
}

TEST(RtpHeaderTest, EveryPayloadTypeAnswersAsThePlanSays) {
  const std::map<unsigned, PlanRow>& plan = Plan();
  // Runs past the 7-bit range because the static functions take the whole value: 128 and up must
  // answer as not audio rather than be masked down to a known type.
  for (unsigned n = 0; n < 256; ++n) {
    SCOPED_TRACE(n);
    const RtpPayloadType pt = Pt(n);
    const auto row = plan.find(n);
    const bool audio = row != plan.end();
    // These five are audio types with a full row in the plan, yet must not count as standard; the
    // last test pairs each with its standard number.
    const bool legacy = n == 72 || n == 74 || n == 84 || n == 86 || n == 88;
    const PlanRow expected = audio ? row->second : PlanRow{0, 0, 0};
    EXPECT_EQ(RtpHeader::IsAudioPayloadType(pt), audio);
    EXPECT_EQ(RtpHeader::IsStandardPayloadType(pt), audio && !legacy);
    EXPECT_EQ(RtpHeader::AudioSampleRateFromPayloadType(pt), int(expected.rate));
    EXPECT_EQ(RtpHeader::AudioNumChannelsFromPayloadType(pt), int(expected.channels));
    EXPECT_EQ(RtpHeader::AudioBytePerSampleFromPayloadType(pt), expected.width);
    // Header plus 160 frames of samples. Types 80 and 81 come to the bare 12 bytes, while a number
    // outside the plan gives 0.
    EXPECT_EQ(RtpHeader::GetPacketSizeInBytes(pt, 160),
              audio ? int(12 + 160 * expected.width * expected.channels) : 0);

    std::array<std::uint8_t, 12> bytes{};
    RtpHeader& h = RtpHeader::Over(bytes.data());
    h.SetPayloadType(pt);
    // The field keeps only 7 bits, so 200 would read back as 72 and be compared with the wrong
    // row.
    if (n < 128) {
      EXPECT_EQ(h.IsAudioPayload(), audio);
      EXPECT_EQ(h.AudioPayloadChannels(), int(expected.channels));
      EXPECT_EQ(h.AudioPayloadBytePerSample(), expected.width);
      EXPECT_EQ(h.IsOpusPayload(), n == 81);
    }
  }
  EXPECT_EQ(RtpHeader::GetPacketSizeInBytes(Pt(107), 160), 332);
  EXPECT_EQ(RtpHeader::AudioGetDefaultPayloadTypeFromFreq(48000), Pt(100));
  EXPECT_EQ(RtpHeader::AudioGetDefaultPayloadTypeFromFreq(44100), Pt(101));
  // No default exists for 32000, even though type 74 has that rate.
  EXPECT_EQ(RtpHeader::AudioGetDefaultPayloadTypeFromFreq(32000), Pt(0));
}

TEST(RtpHeaderTest, TheMatrixNamesEachRateAndChannelCountAndAgreesWithThePlan) {
  // Rows: channel count; columns 16000, 32000, 48000 Hz; 0 where none.
  const std::map<unsigned, std::array<unsigned, 3>> matrix = {
      {1, {107, 113, 110}},  {2, {94, 0, 95}},      {4, {96, 0, 97}},      {6, {98, 0, 99}},
      {8, {117, 118, 119}},  {16, {105, 112, 109}}, {17, {106, 111, 108}}, {24, {120, 121, 122}},
      {32, {123, 124, 125}}, {64, {90, 0, 91}},     {96, {114, 115, 116}}, {128, {92, 0, 93}},
  };
  const unsigned rates[] = {16000, 32000, 48000};
  // Goes below the smallest and above the largest row, so counts such as 0, 3 and 130 must also
  // answer 0.
  for (unsigned channels = 0; channels <= 130; ++channels) {
    for (unsigned column = 0; column < 3; ++column) {
      SCOPED_TRACE(testing::Message() << channels << " channels at " << rates[column]);
      const auto row = matrix.find(channels);
      const unsigned expected = row == matrix.end() ? 0 : row->second[column];
      // Where several types share a format, the standard one is expected: 16000 Hz with 17
      // channels gives 106, not 84. Stereo at 48000 gives 95, since 72 and 100 are 3 bytes wide.
      const RtpPayloadType pt = RtpHeader::AudioGetPayloadType(rates[column], channels);
      EXPECT_EQ(pt, Pt(expected));
      if (expected != 0) {
        EXPECT_EQ(RtpHeader::AudioSampleRateFromPayloadType(pt), int(rates[column]));
        EXPECT_EQ(RtpHeader::AudioNumChannelsFromPayloadType(pt), int(channels));
        EXPECT_EQ(RtpHeader::AudioBytePerSampleFromPayloadType(pt), 2);
      }
    }
    // Type 101 does run at 44100 Hz, but with 3-byte samples, so the 16-bit lookup finds nothing.
    EXPECT_EQ(RtpHeader::AudioGetPayloadType(44100, channels), Pt(0));
    EXPECT_EQ(RtpHeader::AudioGetPayloadType(8000, channels), Pt(0));
  }
}

TEST(RtpHeaderTest, LegacyFormIsWhatALegacyPeerWritesForTheStandardType) {
  // The quoted bytes, and the rule behind them for every number: a legacy
  // peer shifts the standard type one bit left into byte 1.
  const struct {
    // A legacy number is first turned into its standard one, so both of a pair give the same byte:
    // 72 becomes 100, and 100 * 2 = 200 = 0xC8. Type 81 has no partner and gives 162 = 0xA2.
    unsigned pt;
    std::uint8_t byte1;
  } quoted[] = {{100, 0xC8}, {72, 0xC8}, {107, 0xD6}, {86, 0xD6}, {81, 0xA2}};
  for (const auto& q : quoted) {
    std::array<std::uint8_t, 12> bytes{};
    Network::SetLegacyPayloadType(RtpHeader::Over(bytes.data()), Pt(q.pt));
    EXPECT_EQ(bytes[1], q.byte1) << q.pt;
  }
  for (unsigned n = 0; n < 128; ++n) {
    std::array<std::uint8_t, 12> bytes{};
    RtpHeader& h = RtpHeader::Over(bytes.data());
    Network::SetLegacyPayloadType(h, Pt(n));
    const unsigned standard = static_cast<unsigned>(RtpHeader::ConvertToStandard(Pt(n)));
    EXPECT_EQ(bytes[1], (standard * 2) & 0xFF) << n;
    // Read back the standard way and renumbered, a legacy type is whole.
    if (RtpHeader::IsLegacyPayloadType(Pt(n)) || RtpHeader::IsLegacyPayloadType(Pt(standard))) {
      // For 100 the byte 0xC8 reads back as 0x48 = 72, which converts to 100 again. Outside the
      // pairs this fails: 81 is written as 0xA2 and reads back as 34.
      EXPECT_EQ(RtpHeader::ConvertToStandard(h.PayloadType()), Pt(standard)) << n;
    }
  }

  std::array<std::uint8_t, 12> bytes{};
  // The top bit of the shifted type lands in the marker's place, so a header from a legacy peer
  // reads as type 72 with the marker set.
  bytes[1] = 0xC8;
  const RtpHeader& h = RtpHeader::Over(bytes.data());
  EXPECT_EQ(h.PayloadType(), Pt(72));
  EXPECT_EQ(h.MarkerBit(), 1);

  const std::pair<unsigned, unsigned> pairs[] = {
      {100, 72}, {101, 74}, {106, 84}, {107, 86}, {108, 88}};
  for (unsigned n = 0; n < 128; ++n) {
    // Numbers outside the pairs map to themselves, and so does a number already in the wanted
    // form: 72 stays 72 in the legacy direction.
    unsigned legacy = n, standard = n;
    for (auto [s, l] : pairs) {
      if (n == s) legacy = l;
      if (n == l) standard = s;
    }
    EXPECT_EQ(RtpHeader::ConvertToLegacy(Pt(n)), Pt(legacy)) << n;
    EXPECT_EQ(RtpHeader::ConvertToStandard(Pt(n)), Pt(standard)) << n;
  }
}

}  // namespace
