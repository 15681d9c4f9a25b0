// PCM packets built and read by hand: allocation by payload type, the
// sample conversions with their limits, per-channel strides and the cuts at
// the payload's end.

#include "rtp/packet/rtp_packet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "rtp_test_support.h"

namespace {

using Network::Packet;
using Network::RtpPacket;
using Network::RtpPayloadType;

using rtp_test::Pt;

// Offsets count from the end of the 12-byte header, and the range must lie inside the packet. The
// braces choose the vector's range constructor, as pointers cannot be list elements of a byte
// vector.
std::vector<std::uint8_t> PayloadBytes(const Packet& p, unsigned from, unsigned count) {
  return {p.GetDataPtr() + 12 + from, p.GetDataPtr() + 12 + from + count};
}

TEST(RtpPacketTest, AllocationSizesThePacketAndWritesLegacyTypesInTheirForm) {
  auto p107 = Network::AllocateAudioRtpPacket(Pt(107), 160);
  ASSERT_TRUE(p107);
  // 12 header bytes plus 160 mono samples of 2 bytes: 332.
  EXPECT_EQ(p107->GetDataSize(), 332u);
  EXPECT_EQ(p107->GetDataPtr()[0], 0x80);
  EXPECT_EQ(p107->GetDataPtr()[1], 0x6B);
  EXPECT_EQ(RtpPacket::AudioPayloadSmplSize(*p107), 160u);

  auto p86 = Network::AllocateAudioRtpPacket(Pt(86), 160);
  ASSERT_TRUE(p86);
  EXPECT_EQ(p86->GetDataSize(), 332u);
  // 0xD6 is 0x80 | 86: the type itself with the marker bit set, unlike type 107 above, whose
  // marker bit stays clear.
  EXPECT_EQ(p86->GetDataPtr()[1], 0xD6);  // reaches a legacy peer as 107

  auto p100 = Network::AllocateAudioRtpPacket(Pt(100), 10);
  EXPECT_EQ(p100->GetDataSize(), 12u + 10 * 3 * 2);
  // A coded type has no fixed sample width, so the 480 frames reserve no payload and only the
  // header is counted.
  EXPECT_EQ(Network::AllocateAudioRtpPacket(Pt(81), 480)->GetDataSize(), 12u);
  EXPECT_FALSE(Network::AllocateAudioRtpPacket(Pt(82), 10));

  Packet p;
  EXPECT_TRUE(RtpPacket::SetPayloadSize(&p, 1460));
  EXPECT_EQ(p.GetDataSize(), 1472u);
  // One byte over the limit of 12 + 1460 = 1472 is refused, and the size set before must stay.
  EXPECT_FALSE(RtpPacket::SetPayloadSize(&p, 1461));
  EXPECT_EQ(p.GetDataSize(), 1472u);
}

// Runs each value through both writers, the per-channel one and the whole-frame one. They agree
// except for -1.0 in 24 bits: the per-channel writer gives -8388608 (80 00 00), the frame writer
// -8388607 (80 00 01).
TEST(RtpPacketTest, SamplesConvertWithTheWritersLimitsAndByteOrders) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    unsigned pt;
    float value;
    // Types 107 and 110 store the low byte first, types 100 and 72 the high byte first. For 107,
    // -1.0 becomes -32767, 0x8001, stored as 01 80.
    std::vector<std::uint8_t> perChannel;  // AddAudioPayloadChan
    std::vector<std::uint8_t> frame;       // SetAudioPayload
  } cases[] = {
      {107, -1.0f, {0x01, 0x80}, {0x01, 0x80}},
      {107, 1.0f, {0xFF, 0x7F}, {0xFF, 0x7F}},
      {107, 2.0f, {0xFF, 0x7F}, {0xFF, 0x7F}},
      {107, 0.5f, {0xFF, 0x3F}, {0xFF, 0x3F}},  // 16383.5 truncated
      {107, nan, {0x00, 0x00}, {0x00, 0x00}},
      {110, -0.25f, {0x01, 0xE0}, {0x01, 0xE0}},  // -8191.75 toward zero
      {100, 0.5f, {0x3F, 0xFF, 0xFF}, {0x3F, 0xFF, 0xFF}},
      {100, 1.0f, {0x7F, 0xFF, 0xFF}, {0x7F, 0xFF, 0xFF}},
      {100, -1.0f, {0x80, 0x00, 0x00}, {0x80, 0x00, 0x01}},
      {100, -2.0f, {0x80, 0x00, 0x00}, {0x80, 0x00, 0x00}},
      {72, 0.5f, {0x3F, 0xFF, 0xFF}, {0x3F, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.pt << " value " << c.value);
    auto packet = Network::AllocateAudioRtpPacket(Pt(c.pt), 2);
    const unsigned width = unsigned(c.perChannel.size());
    const auto channels = unsigned(Network::RtpHeader::AudioNumChannelsFromPayloadType(Pt(c.pt)));
    // Uses the second channel where there is one, so that a wrong channel offset shows up.
    const unsigned channel = channels > 1 ? 1 : 0;
    RtpPacket::AddAudioPayloadChan(*packet, &c.value, channel, 1, 1, 1);
    // Frame 1 of the channel, and nothing else of the payload.
    std::vector<std::uint8_t> expected(std::size_t(2) * channels * width, 0);
    // Skips one whole frame, then the channels before this one. For stereo 24-bit that is (2 + 1)
    // * 3 = byte 9; for mono 16-bit, (1 + 0) * 2 = byte 2. The zeros around it also require that
    // allocation clears the payload.
    std::copy(c.perChannel.begin(), c.perChannel.end(),
              expected.begin() + (channels + channel) * width);
    EXPECT_EQ(PayloadBytes(*packet, 0, unsigned(expected.size())), expected);

    auto framed = Network::AllocateAudioRtpPacket(Pt(c.pt), 1);
    // The frame writer takes one interleaved value per channel, so the array must hold as many
    // floats as the type has channels. Only the first channel's bytes are compared afterwards.
    std::vector<float> frame(channels, c.value);
    EXPECT_EQ(RtpPacket::SetAudioPayload(frame.data(), framed.get(), 0, 0), 1u);
    EXPECT_EQ(PayloadBytes(*framed, 0, width), c.frame);
  }
}

TEST(RtpPacketTest, ReadersScaleByNearlyOneOverFullScale) {
  auto p16 = Network::AllocateAudioRtpPacket(Pt(107), 3);
  const std::uint8_t samples16[] = {0x00, 0x80, 0xFF, 0x7F, 0x01, 0x00};  // -32768, 32767, 1
  std::copy(std::begin(samples16), std::end(samples16), p16->GetDataPtr() + 12);
  float out[3];
  EXPECT_EQ(RtpPacket::GetAudioPayload(p16.get(), out, 0, 0), 3u);
  // The scale is 32769 / 2^30, slightly more than 1 / 32768. So -32768 reads just below -1, about
  // -1.00003, while 32767 * 32769 = 2^30 - 1 stays within full scale.
  EXPECT_FLOAT_EQ(out[0], float(-32768.0 * 32769 / 1073741824.0));
  EXPECT_LT(out[0], -1.0f);
  EXPECT_FLOAT_EQ(out[1], float(32767.0 * 32769 / 1073741824.0));
  EXPECT_FLOAT_EQ(out[2], float(32769 / 1073741824.0));

  auto p24 = Network::AllocateAudioRtpPacket(Pt(100), 1);
  const std::uint8_t samples24[] = {0x80, 0x00, 0x00, 0x7F, 0xFF, 0xFF};
  std::copy(std::begin(samples24), std::end(samples24), p24->GetDataPtr() + 12);
  EXPECT_EQ(RtpPacket::GetAudioPayload(p24.get(), out, 0, 0), 1u);
  // The same rule in 24 bits, with 2^46 as the divisor. The single frame is stereo, so it fills
  // out[0] and out[1].
  EXPECT_FLOAT_EQ(out[0], -8388608.0f * 8388609.0f / 70368744177664.0f);
  EXPECT_NEAR(out[1], 1.0f, 1e-6f);
}

TEST(RtpPacketTest, ChannelWalksKeepTheirStrideAndStopAtThePayloadEnd) {
  // 17 channels, 16 frames: channel 5 written from a stride-3 array, read
  // back into a stride-2 array.
  auto packet = Network::AllocateAudioRtpPacket(Pt(106), 16);
  // Ownership moves from the unique_ptr that allocation returned to the shared_ptr the holder
  // keeps.
  RtpPacket holder(std::shared_ptr<Packet>(packet.release()));
  ASSERT_EQ(holder.AudioPayloadSmplSize(), 16u);
  std::vector<float> in(48, 0.0f);
  // Values run from -0.8 to 0.7, so none reaches a limit; the last lands at index 45 of 48.
  for (unsigned k = 0; k < 16; ++k) in[k * 3] = (float(k) - 8.0f) / 10.0f;
  holder.SetAudioPayloadChan(in.data(), 5, 3);
  std::vector<float> back(32, 9.0f);
  // A count of 0 asks for everything from the start frame to the end, hence 16.
  EXPECT_EQ(holder.GetAudioPayloadChan(back.data(), 5, 2, 0, 0), 16u);
  for (unsigned k = 0; k < 16; ++k) {
    // Allows one 16-bit step, since the writer truncates.
    EXPECT_NEAR(back[k * 2], in[k * 3], 1.0 / 32767) << k;
    EXPECT_EQ(back[k * 2 + 1], 9.0f) << "the reader wrote between its strided floats";
  }
  // The other channels stay silent.
  std::vector<float> frames(16 * 17);
  holder.GetAudioPayload(frames.data(), 0);
  for (unsigned k = 0; k < 16; ++k)
    for (unsigned j = 0; j < 17; ++j)
      if (j != 5) {
        EXPECT_EQ(frames[k * 17 + j], 0.0f);
      }

  // Cuts: from frame 14 only 2 frames remain; an offset at the end reads
  // nothing and answers 0.
  std::vector<float> tail(8, 7.0f);
  EXPECT_EQ(holder.GetAudioPayloadChan(tail.data(), 5, 1, 14, 8), 2u);
  EXPECT_EQ(tail[2], 7.0f);
  EXPECT_EQ(holder.GetAudioPayloadChan(tail.data(), 5, 1, 16, 0), 0u);
  // The answer is 16 although only frames 14 and 15 lie in range, so it must not be read as the
  // number of frames cleared. Those two held 0.6 and 0.7 before, which makes the zeros below
  // meaningful.
  EXPECT_EQ(holder.ClrAudioPayloadChan(5, 14, 100), 16u);
  EXPECT_EQ(holder.GetAudioPayloadChan(tail.data(), 5, 1, 14, 0), 2u);
  EXPECT_EQ(tail[0], 0.0f);
  EXPECT_EQ(tail[1], 0.0f);

  // A channel the payload lacks is neither written nor read.
  const std::vector<std::uint8_t> before = PayloadBytes(*holder.GetPacket(), 0, 16 * 17 * 2);
  // Channels run from 0 to 16. Without a check, channel 17 of frame 0 would land on channel 0 of
  // frame 1.
  holder.AddAudioPayloadChan(in.data(), 17, 1, 0, 16);
  EXPECT_EQ(PayloadBytes(*holder.GetPacket(), 0, 16 * 17 * 2), before);
}

TEST(RtpPacketTest, PacketsWithoutAFixedWidthOrShorterThanAHeaderHoldNoFrames) {
  RtpPacket empty;
  EXPECT_EQ(empty.GetHeader(), nullptr);
  EXPECT_EQ(empty.PayloadSize(), 0u);
  EXPECT_EQ(empty.AudioPayloadSmplSize(), 0u);

  for (unsigned size : {0u, 5u, 11u}) {
    auto p = std::make_shared<Packet>();
    p->SetDataSize(size);
    // Byte 1 exists only from size 2 on. With a valid type in place, only the length can make the
    // packet count as empty.
    if (size >= 2) p->GetDataPtr()[1] = 107;  // the start of a 16-bit mono header
    RtpPacket holder(p);
    EXPECT_EQ(holder.GetHeader(), nullptr) << size;
    EXPECT_EQ(holder.PayloadSize(), 0u) << size;  // never a negative size wrapped
    EXPECT_EQ(holder.AudioPayloadSmplSize(), 0u) << size;
    float f[4] = {};
    EXPECT_EQ(RtpPacket::GetAudioPayload(p.get(), f, 0, 0), 0u);
    EXPECT_EQ(RtpPacket::SetAudioPayload(f, p.get(), 0, 0), 0u);
  }

  auto opus = Network::AllocateAudioRtpPacket(Pt(81), 0);
  // 88 payload bytes are present, but with no fixed sample width they cannot be counted as frames,
  // so readers and writers both answer 0.
  opus->SetDataSize(100);
  float f[64] = {};
  EXPECT_EQ(RtpPacket::AudioPayloadSmplSize(*opus), 0u);
  EXPECT_EQ(RtpPacket::SetAudioPayload(f, opus.get(), 0, 0), 0u);
  EXPECT_EQ(RtpPacket::GetAudioPayloadChan(*opus, f, 0, 1, 0, 0), 0u);
}

}  // namespace
