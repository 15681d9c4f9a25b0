// PCM payloads seen as audio buffers over the packet bytes: the byte order
// by payload protocol version, partial fills, the per-channel writer and
// reader, and packets too short to carry audio.

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "media/format/audio_format.h"
#include "rtp/packet/rtp_audio_depacketizer_pcm.h"
#include "rtp/packet/rtp_audio_packetizer_pcm.h"
#include "rtp/packet/rtp_packet_view.h"
#include "support/allocation_counter.h"

namespace {

using media::AudioBuffer;
using media::AudioCodecType;
using media::AudioFormat;
using media::SampleCounter;
using Network::Packet;
using Network::RtpAudioDepacketizerPcm;
using Network::RtpAudioPacketizerPcm;
using Network::RtpPacketView;
using Network::RtpPayloadProtocolVersion;
using Network::RtpTransportContext;

// The version is a plain number cast to the enumeration, so that tests can loop over versions or
// keep them in tables.
RtpTransportContext Context(AudioCodecType type, unsigned channels, unsigned version,
                            unsigned rate = 48000) {
  RtpTransportContext context;
  context.audioFormat = AudioFormat(type, rate, channels, nullptr);
  context.payloadProtocolVersion = static_cast<RtpPayloadProtocolVersion>(version);
  return context;
}

// A packet of a zeroed header and `payload`.
std::unique_ptr<Packet> PacketOf(const std::vector<std::uint8_t>& payload) {
  auto packet = std::make_unique<Packet>();
  packet->SetDataSize(12 + unsigned(payload.size()));
  packet->GetDataPtr()[0] = 0x80;
  packet->GetDataPtr()[1] = 80;  // any PCM: the per-channel reader reads audio types only
  // An empty vector may hand out a null pointer, which memcpy must not be given even for zero
  // bytes.
  if (!payload.empty()) std::memcpy(packet->GetDataPtr() + 12, payload.data(), payload.size());
  return packet;
}

// Copies everything behind the 12 header bytes. The packet must hold at least those, or the range
// would end before it begins.
std::vector<std::uint8_t> Payload(const Packet& packet) {
  return {packet.GetDataPtr() + 12, packet.GetDataPtr() + packet.GetDataSize()};
}

// Planar float channels of `frames` frames, each a distinct ramp.
std::vector<std::vector<float>> Ramps(unsigned channels, unsigned frames) {
  std::vector<std::vector<float>> out(channels, std::vector<float>(frames));
  // Values run from -100/101 to 99/101, so no sample type has to clip them. Frame 0 gives -100/101
  // in channel 0 and -87/101 in channel 1. The cast to int comes before the subtraction, which
  // would wrap in unsigned arithmetic.
  for (unsigned c = 0; c < channels; ++c)
    for (unsigned k = 0; k < frames; ++k)
      out[c][k] = float(int(k * 7 + c * 13) % 200 - 100) / 101.0f;
  return out;
}

// The pointers refer into the caller's vectors, which must outlive them and not be resized. The
// offset moves every channel on by the same number of frames.
std::vector<const float*> Pointers(const std::vector<std::vector<float>>& channels,
                                   unsigned offset = 0) {
  std::vector<const float*> p;
  for (const auto& c : channels) p.push_back(c.data() + offset);
  return p;
}

TEST(RtpAudioPacketViewTest, TwentyFourBitOrderFollowsTheProtocolVersion) {
  // One stereo frame 12 34 56 | 00 00 01: under versions 0 and 1 the first
  // sample is 0x123456, under later versions 0x563412.
  const std::vector<std::uint8_t> wire = {0x12, 0x34, 0x56, 0x00, 0x00, 0x01};
  // The second sample, 00 00 01, tells the orders apart as well: 1 when the first byte is the
  // highest, 0x010000 when it is the lowest.
  const struct {
    unsigned version;
    std::int32_t first, second;
  } cases[] = {
      {0, 0x123456, 1}, {1, 0x123456, 1}, {2, 0x563412, 0x010000}, {5, 0x563412, 0x010000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    const RtpTransportContext context = Context(AudioCodecType::PCM24Fixed, 2, c.version);
    auto packet = PacketOf(wire);
    RtpAudioDepacketizerPcm reader(RtpPacketView(*packet), context);
    ASSERT_EQ(reader.GetNumOfSamples(), 1);
    ASSERT_EQ(reader.GetNumOfChannels(), 2u);
    auto out = AudioBuffer::Allocate(AudioFormat(AudioCodecType::PCM32Fixed, 48000, 2, nullptr),
                                     SampleCounter(1));
    // A frame count of 0 asks for all the packet holds, here its single frame.
    ASSERT_EQ(reader.GetFrameFromRtpPacket(*out, 0, 0, 0), 1);
    std::int32_t samples[2];
    std::memcpy(samples, out->GetMemoryPtr(), sizeof samples);
    // Widening from 24 to 32 bits moves a sample up by 8 bits, so 0x123456 becomes 0x12345600.
    EXPECT_EQ(samples[0], c.first * 256);
    EXPECT_EQ(samples[1], c.second * 256);

    // Written back from those values, the wire bytes come out unchanged.
    auto built = PacketOf(std::vector<std::uint8_t>(6, 0xAA));
    RtpAudioPacketizerPcm writer(RtpPacketView(*built), context);
    EXPECT_EQ(writer.PutFrameToRtpPacket(*out, 1, 0), 1);
    EXPECT_EQ(Payload(*built), wire);
  }
}

TEST(RtpAudioPacketViewTest, LegacyPacketFilledByPartsEndsWhollyInWireOrder) {
  for (unsigned version : {0u, 1u, 2u}) {
    SCOPED_TRACE(version);
    const RtpTransportContext context = Context(AudioCodecType::PCM24Fixed, 2, version);
    auto packet = PacketOf(std::vector<std::uint8_t>(48 * 2 * 3, 0));
    RtpAudioPacketizerPcm writer(RtpPacketView(*packet), context);
    const auto ramps = Ramps(2, 48);
    // The last argument is the offset into the source. The place in the packet advances by itself,
    // so each call goes on 12 frames behind the one before.
    for (unsigned part = 0; part < 4; ++part) {
      auto pointers = Pointers(ramps);
      EXPECT_EQ(writer.PutFrameToRtpPacket(pointers.data(), 2, 12, part * 12), 12);
    }
    EXPECT_EQ(writer.GetFreeFrames(), 0);
    const std::vector<std::uint8_t> bytes = Payload(*packet);
    for (unsigned k = 0; k < 48; ++k) {
      for (unsigned c = 0; c < 2; ++c) {
        // Frames are interleaved, three bytes a sample: frame 5 of channel 1 starts at byte (5 * 2
        // + 1) * 3 = 33.
        const std::uint8_t* p = bytes.data() + (k * 2 + c) * 3;
        const std::int32_t expected = std::int32_t(ramps[c][k] * 8388607.0f);
        const std::uint32_t raw =
            version <= 1 ? (p[0] << 16 | p[1] << 8 | p[2]) : (p[2] << 16 | p[1] << 8 | p[0]);
        // Moving the 24-bit value up puts its sign in bit 31, and the signed shift back spreads
        // it: 0xFFFFFF becomes 0xFFFFFF00 and then -1.
        const std::int32_t value = std::int32_t(raw << 8) >> 8;
        // The expected value is cut toward zero by its cast, so a writer that rounds may differ
        // from it by one step.
        EXPECT_NEAR(value, expected, 1) << "frame " << k << " channel " << c;
      }
    }
  }
}

TEST(RtpAudioPacketViewTest, MostSignificantFirstStreamsTravelLeastSignificantFirst) {
  // A stream described as PCM16FixedM carries the same bytes as PCM16Fixed.
  std::vector<std::vector<std::uint8_t>> payloads;
  // The two types differ in the stream's description only; the samples, channel count and version
  // stay the same, so any difference in the bytes would come from the type.
  for (AudioCodecType type : {AudioCodecType::PCM16Fixed, AudioCodecType::PCM16FixedM}) {
    const RtpTransportContext context = Context(type, 1, 5);
    auto packet = PacketOf(std::vector<std::uint8_t>(4, 0));
    RtpAudioPacketizerPcm writer(RtpPacketView(*packet), context);
    const float samples[] = {0.5f, -0.25f};
    const float* channel[] = {samples};
    EXPECT_EQ(writer.PutFrameToRtpPacket(channel, 1, 2, 0), 2);
    payloads.push_back(Payload(*packet));
  }
  EXPECT_EQ(payloads[0], payloads[1]);
  // 0.5 is written as 16384, or 0x4000, which travels as 00 40. A writer that cut the value to
  // 16383 would leave 0x3F here.
  EXPECT_EQ(payloads[0][1], 0x40);  // 16384 least significant byte first
}

TEST(RtpAudioPacketViewTest, WritesAreCutToTheRoomLeftAndWholeBuffersGoAllOrNothing) {
  const RtpTransportContext context = Context(AudioCodecType::PCM16Fixed, 2, 5);
  auto source = AudioBuffer::Allocate(AudioFormat(AudioCodecType::PCM32Float, 48000, 2, nullptr),
                                      SampleCounter(100));
  // A stereo frame of 16-bit samples takes 4 bytes, so the packet has room for 30 frames.
  auto packet = PacketOf(std::vector<std::uint8_t>(30 * 4, 0));
  RtpAudioPacketizerPcm writer(RtpPacketView(*packet), context);
  // With an explicit count the writer takes what fits, 30 of the 100 frames. The next call finds
  // the packet full and takes none.
  EXPECT_EQ(writer.PutFrameToRtpPacket(*source, 100, 0), 30);
  EXPECT_EQ(writer.PutFrameToRtpPacket(*source, 100, 30), 0);

  auto whole = PacketOf(std::vector<std::uint8_t>(30 * 4, 0));
  RtpAudioPacketizerPcm all(RtpPacketView(*whole), context);
  auto twenty = AudioBuffer::Allocate(AudioFormat(AudioCodecType::PCM32Float, 48000, 2, nullptr),
                                      SampleCounter(20));
  EXPECT_EQ(all.PutFrameToRtpPacket(*twenty), 20);
  // Without a count the buffer goes in as a whole or not at all. The position checked next is
  // still 20, so a refused buffer moves nothing.
  EXPECT_EQ(all.PutFrameToRtpPacket(*twenty), 0) << "10 frames of room take no 20-frame buffer";
  EXPECT_EQ(all.GetWritePosition(), 20);
  auto mono = AudioBuffer::Allocate(AudioFormat(AudioCodecType::PCM32Float, 48000, 1, nullptr),
                                    SampleCounter(5));
  // Five frames would fit in the ten left, so the refusal is due to the single channel.
  EXPECT_EQ(all.PutFrameToRtpPacket(*mono), 0);

  // Planar channels must match the stream's count.
  const auto ramps = Ramps(3, 4);
  auto pointers = Pointers(ramps);
  EXPECT_EQ(all.PutFrameToRtpPacket(pointers.data(), 3, 4, 0), 0);
  // The refused three-channel call used up no room, and the same pointers are accepted once only
  // the first two are offered.
  EXPECT_EQ(all.PutFrameToRtpPacket(pointers.data(), 2, 4, 0), 4);
}

TEST(RtpAudioPacketViewTest, PlanarFloatsRoundTripThroughEverySampleType) {
  // The 16-bit tolerance is one step of the sample type. The 24-bit one is about eight steps of
  // 2^-23. Floats are stored as they are and must come back exactly.
  const struct {
    AudioCodecType type;
    unsigned version;
    double tolerance;
  } cases[] = {
      {AudioCodecType::PCM16Fixed, 5, 1.0 / 32767}, {AudioCodecType::PCM24Fixed, 0, 1e-6},
      {AudioCodecType::PCM24Fixed, 5, 1e-6},        {AudioCodecType::PCM32Fixed, 5, 1e-7},
      {AudioCodecType::PCM32Float, 5, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.type) << " v" << c.version);
    const RtpTransportContext context = Context(c.type, 3, c.version);
    const unsigned width = media::GetPcmFormatInfo(c.type).BytesPerSample;
    auto packet = PacketOf(std::vector<std::uint8_t>(16 * 3 * width, 0));
    const auto ramps = Ramps(3, 16);
    {
      // The writer lives in its own scope, so the reader below starts when only the packet's bytes
      // are left of it.
      RtpAudioPacketizerPcm writer(RtpPacketView(*packet), context);
      auto pointers = Pointers(ramps);
      EXPECT_EQ(writer.PutFrameToRtpPacket(pointers.data(), 3, 16, 0), 16);
    }
    RtpAudioDepacketizerPcm reader(RtpPacketView(*packet), context);
    // 5.0 lies outside the range of the ramps and so marks the entries that were not written.
    std::vector<std::vector<float>> back(3, std::vector<float>(20, 5.0f));
    std::vector<float*> out = {back[0].data(), back[1].data(), back[2].data()};
    // The request for 100 frames is more than the arrays hold; it must be cut to the packet's 16,
    // which then fill indexes 2 to 17 and leave both ends alone.
    EXPECT_EQ(reader.GetFrameFromRtpPacket(out.data(), 3, 100, 0, 2), 16);
    for (unsigned ch = 0; ch < 3; ++ch) {
      EXPECT_EQ(back[ch][0], 5.0f);
      for (unsigned k = 0; k < 16; ++k)
        EXPECT_NEAR(back[ch][k + 2], ramps[ch][k], c.tolerance) << ch << "/" << k;
      EXPECT_EQ(back[ch][18], 5.0f);
      // The per-channel reader agrees with the buffer scatter.
      std::vector<float> one(16);
      reader.GetPcmAudioChannel(one.data(), ch, 1, 0, 0);
      for (unsigned k = 0; k < 16; ++k) EXPECT_NEAR(one[k], ramps[ch][k], c.tolerance);
    }
  }
}

// The payload starts 12 bytes into the packet: 8-byte samples lie off their
// alignment there. They must still be read and written as themselves.
TEST(RtpAudioPacketViewTest, SamplesOffTheirAlignmentReadAndWriteAsThemselves) {
  for (const AudioCodecType type : {AudioCodecType::PCM64Float, AudioCodecType::PCM64FloatP}) {
    SCOPED_TRACE(int(type));
    const RtpTransportContext context = Context(type, 2, 5);
    // Gives the sample's index in the payload. Frame 2 of channel 1 is sample 5 when interleaved
    // and sample 1 * 9 + 2 = 11 when planar.
    const bool planar = media::GetPcmFormatInfo(type).IsPlanar;
    // Frame k, channel c holds (k * 2 + c) / 64 wherever the layout puts it.
    const auto at = [&](unsigned k, unsigned c) { return planar ? c * 9 + k : k * 2 + c; };
    std::vector<std::uint8_t> bytes(9 * 2 * 8);
    for (unsigned k = 0; k < 9; ++k)
      for (unsigned c = 0; c < 2; ++c) {
        // Numerators up to 17 over 64 are exact in both float and double, so the checks below can
        // ask for equality instead of a tolerance.
        const double v = double(k * 2 + c) / 64;
        std::memcpy(bytes.data() + at(k, c) * 8, &v, 8);
      }
    auto packet = PacketOf(bytes);
    // States the premise of the test: if the packet's memory came to lie so that the payload was
    // aligned, the rest would pass without trying the case.
    ASSERT_NE(reinterpret_cast<std::uintptr_t>(packet->GetDataPtr() + 12) % 8, 0u);
    {
      RtpAudioDepacketizerPcm reader(RtpPacketView(*packet), context);
      auto out = AudioBuffer::Allocate(AudioFormat(AudioCodecType::PCM32Float, 48000, 2, nullptr));
      ASSERT_TRUE(out);
      EXPECT_EQ(reader.GetFrameFromRtpPacket(*out, 9, 0, 0), 9);
      std::vector<std::vector<float>> back(2, std::vector<float>(9, 5.0f));
      std::vector<float*> pointers = {back[0].data(), back[1].data()};
      // The second read uses the same reader from source offset 0 again: reading does not use up
      // the packet.
      EXPECT_EQ(reader.GetFrameFromRtpPacket(pointers.data(), 2, 9, 0, 0), 9);
      const auto* interleaved = reinterpret_cast<const float*>(out->GetMemoryPtr());
      for (unsigned k = 0; k < 9; ++k)
        for (unsigned c = 0; c < 2; ++c) {
          // The output buffer is interleaved whichever layout the payload has, so the index does
          // not go through the lambda.
          EXPECT_EQ(interleaved[k * 2 + c], float(k * 2 + c) / 64) << k << "/" << c;
          EXPECT_EQ(back[c][k], float(k * 2 + c) / 64) << k << "/" << c;
        }
    }
    // Written back: a ramp placed by the writer comes out byte for byte.
    auto blank = PacketOf(std::vector<std::uint8_t>(bytes.size(), 0));
    std::vector<std::vector<float>> ramps(2, std::vector<float>(9));
    for (unsigned k = 0; k < 9; ++k)
      for (unsigned c = 0; c < 2; ++c) ramps[c][k] = float(k * 2 + c) / 64;
    RtpAudioPacketizerPcm writer(RtpPacketView(*blank), context);
    auto pointers = Pointers(ramps);
    // Two parts make the second write start inside the payload. In the planar layout its frames go
    // to samples 5 and 9 + 5 = 14, so each channel has to continue in its own block.
    EXPECT_EQ(writer.PutFrameToRtpPacket(pointers.data(), 2, 5, 0), 5);
    EXPECT_EQ(writer.PutFrameToRtpPacket(pointers.data(), 2, 4, 5), 4);
    EXPECT_EQ(Payload(*blank), bytes);
  }
}

TEST(RtpAudioPacketViewTest, PerChannelWriterSaturatesAndTheReaderStopsAtTheEnd) {
  for (unsigned version : {0u, 5u}) {
    for (AudioCodecType type : {AudioCodecType::PCM16Fixed, AudioCodecType::PCM24Fixed,
                                AudioCodecType::PCM32Fixed, AudioCodecType::PCM32Float}) {
      SCOPED_TRACE(testing::Message() << int(type) << " v" << version);
      const RtpTransportContext context = Context(type, 2, version);
      const unsigned width = media::GetPcmFormatInfo(type).BytesPerSample;
      auto packet = PacketOf(std::vector<std::uint8_t>(4 * 2 * width, 0));
      RtpAudioPacketizerPcm writer(RtpPacketView(*packet), context);
      const float values[] = {-1.0f, 0.25f, 1.0f, -3.0f};
      // The count of 100 has to be cut to the packet's four frames, which is also all that the
      // source array holds.
      writer.PutPcmAudioChannel(values, 1, 0, 100);
      // Writing one channel leaves the write position alone, so the other channels can still be
      // written from the same frame.
      EXPECT_EQ(writer.GetWritePosition(), 0);
      RtpAudioDepacketizerPcm reader(RtpPacketView(*packet), context);
      float back[4] = {9, 9, 9, 9};
      reader.GetPcmAudioChannel(back, 1, 1, 0, 0);
      const bool isFloat = type == AudioCodecType::PCM32Float;
      EXPECT_NEAR(back[0], -1.0f, 1e-4);
      EXPECT_NEAR(back[1], 0.25f, 1e-4);
      EXPECT_NEAR(back[2], 1.0f, 1e-4);
      // Fixed-point types hold -3 at their lower limit, while a float payload carries it
      // unchanged.
      EXPECT_NEAR(back[3], isFloat ? -3.0f : -1.0f, 1e-4);
      float zero[4] = {9, 9, 9, 9};
      reader.GetPcmAudioChannel(zero, 0, 1, 0, 0);
      EXPECT_EQ(zero[0], 0.0f) << "channel 0 was touched";
      float none[2] = {9, 9};
      // The last two arguments are the first frame and the count. A count of 0 means all the rest,
      // and from frame 4 of 4 that is nothing.
      reader.GetPcmAudioChannel(none, 1, 1, 4, 0);
      EXPECT_EQ(none[0], 9.0f) << "an offset at the end reads nothing";
      // One frame from offset 2 reads the third value, 1.0, and must leave the second entry at 9.
      reader.GetPcmAudioChannel(none, 1, 1, 2, 1);
      EXPECT_NEAR(none[0], 1.0f, 1e-4);
      EXPECT_EQ(none[1], 9.0f);
    }
  }
  // The 16-bit writer never writes -32768; the reader takes it to just
  // below -1.
  const RtpTransportContext context = Context(AudioCodecType::PCM16Fixed, 1, 5);
  // The first sample is 00 80, or -32768, put there by hand because the writer does not produce
  // it.
  auto packet = PacketOf({0x00, 0x80, 0x00, 0x00});
  RtpAudioPacketizerPcm writer(RtpPacketView(*packet), context);
  float least[] = {-1.5f};
  // Only frame 1 is written. The value -1.5 saturates to -32767, or 0x8001, which is stored as 01
  // 80 behind the untouched first sample.
  writer.PutPcmAudioChannel(least, 0, 1, 1);
  EXPECT_EQ(Payload(*packet), (std::vector<std::uint8_t>{0x00, 0x80, 0x01, 0x80}));
  RtpAudioDepacketizerPcm reader(RtpPacketView(*packet), context);
  float read[2];
  reader.GetPcmAudioChannel(read, 0, 1, 0, 0);
  EXPECT_LT(read[0], -1.0f);
  // The divisor is 2^30, so the reader scales by 32769 / 2^30. That takes -32767 to -1 in float
  // precision and -32768 to about -1.00003.
  EXPECT_FLOAT_EQ(read[0], float(-32768.0 * 32769 / 1073741824.0));
}

TEST(RtpAudioPacketViewTest, PacketsWithoutAWholeFrameHaveNoPayload) {
  const RtpTransportContext context = Context(AudioCodecType::PCM16Fixed, 2, 5);
  // A frame takes 4 bytes, so sizes 12 and 15 hold a header with 0 and 3 bytes of payload, and the
  // smaller ones not even a whole header.
  for (unsigned size : {0u, 3u, 11u, 12u, 15u}) {
    SCOPED_TRACE(size);
    auto packet = std::make_unique<Packet>();
    packet->SetDataSize(size);
    RtpPacketView view(*packet);
    // Below 12 bytes a plain unsigned subtraction of the header would wrap to a huge size; the
    // limit of 3 rules that out.
    EXPECT_LE(view.PayloadSize(), 3u);
    RtpAudioDepacketizerPcm reader(view, context);
    EXPECT_FALSE(reader.IsValidRtpFormat());
    EXPECT_EQ(reader.GetNumOfSamples(), 0);
    EXPECT_EQ(reader.GetNumOfChannels(), 0u);
    auto out = AudioBuffer::Allocate(AudioFormat(AudioCodecType::PCM32Float, 48000, 2, nullptr),
                                     SampleCounter(4));
    EXPECT_EQ(reader.GetFrameFromRtpPacket(*out, 0, 0, 0), 0);
    // The arrays are left unset, as the call must return 0 and nothing reads them afterwards.
    float a[4], b[4];
    float* channels[] = {a, b};
    EXPECT_EQ(reader.GetFrameFromRtpPacket(channels, 2, 4, 0, 0), 0);
    RtpAudioPacketizerPcm writer(view, context);
    EXPECT_EQ(writer.PutFrameToRtpPacket(*out, 4, 0), 0);
    EXPECT_EQ(packet->GetDataSize(), size) << "a short packet grew";
  }
}

// The sender's writer goes on from packet to packet. Each packet must come
// out as a writer made for it would leave it, whatever the last packet was:
// none at all, another size, no whole frame, bytes staged off their
// alignment, samples turned for the legacy order; and whether the writer was
// handed its payload format or made it from the context.
TEST(RtpAudioPacketViewTest, ARewrittenWriterFillsEveryPacketAsANewOneWould) {
  const struct {
    AudioCodecType type;
    unsigned version;
  } formats[] = {{AudioCodecType::PCM16Fixed, 5},
                 {AudioCodecType::PCM24Fixed, 0},
                 {AudioCodecType::PCM32Float, 5},
                 {AudioCodecType::PCM64Float, 5}};
  // All bits set cannot be taken for a real frame count, and 0 already stands for a payload short
  // of one frame.
  constexpr unsigned kEmpty = ~0u;
  for (const auto& f : formats)
    for (bool formatGiven : {true, false}) {
      SCOPED_TRACE(testing::Message()
                   << int(f.type) << " v" << f.version << " given " << formatGiven);
      const RtpTransportContext context = Context(f.type, 3, f.version);
      // A null format makes the writer build its own from the context, so both ways of
      // construction run through the same packets.
      const auto payloadFormat =
          formatGiven ? Network::RtpAudioPacketView::PayloadFormat(context.audioFormat) : nullptr;
      const unsigned frameBytes = media::GetPcmFormatInfo(f.type).BytesPerSample * 3;
      const auto ramps = Ramps(3, 40);
      // Empty until the first packet arrives, so that one writer can be built over it and then
      // live through all the others.
      std::optional<RtpAudioPacketizerPcm> moving;
      // Payload sizes in frames; 0 is a packet with less than a frame,
      // kEmpty one with no payload bytes.
      for (unsigned frames : {kEmpty, 16u, 9u, 0u, kEmpty, 16u, 40u, 1u}) {
        SCOPED_TRACE(frames);
        // For three 16-bit channels a frame is 6 bytes, so the sizes are 0 bytes for kEmpty, 5 for
        // a count of 0, and 96 for 16 frames.
        const std::vector<std::uint8_t> zeros(frames == kEmpty ? 0
                                              : frames == 0    ? frameBytes - 1
                                                               : frames * frameBytes);
        auto fresh = PacketOf(zeros);
        auto reused = PacketOf(zeros);
        RtpAudioPacketizerPcm once(RtpPacketView(*fresh), context, payloadFormat);
        // The first packet in the list has no payload, so the writer is built without any room and
        // must gain it by Rebind alone.
        if (moving)
          moving->Rebind(RtpPacketView(*reused));
        else
          moving.emplace(RtpPacketView(*reused), context, payloadFormat);
        EXPECT_EQ(moving->IsValidRtpFormat(), once.IsValidRtpFormat());
        EXPECT_EQ(moving->GetPayloadFrames(), once.GetPayloadFrames());
        // Rebinding starts again at the front, although the packet before may have left the
        // position further on.
        EXPECT_EQ(moving->GetWritePosition(), 0);
        // Two writes: the second continues behind the first.
        for (unsigned offset : {0u, 5u}) {
          auto pointers = Pointers(ramps, offset);
          // The two writes ask for ten frames. A packet of 9 takes 5 and then 4, a packet of 1
          // takes 1 and then 0, and both writers must agree on each count.
          EXPECT_EQ(moving->PutFrameToRtpPacket(pointers.data(), 3, 5, 0),
                    once.PutFrameToRtpPacket(pointers.data(), 3, 5, 0));
        }
        EXPECT_EQ(Payload(*reused), Payload(*fresh));
      }
    }
}

// A payload buffer someone else holds stays over its packet: the writer
// takes a new one for the next packet instead of moving it.
TEST(RtpAudioPacketViewTest, AHeldPayloadBufferStaysOverItsPacket) {
  const RtpTransportContext context = Context(AudioCodecType::PCM16Fixed, 2, 5);
  auto first = PacketOf(std::vector<std::uint8_t>(8 * 4, 0));
  auto second = PacketOf(std::vector<std::uint8_t>(8 * 4, 0));
  auto third = PacketOf(std::vector<std::uint8_t>(8 * 4, 0));
  RtpAudioPacketizerPcm writer(RtpPacketView(*first), context);
  // Only the raw address is kept. Holding a shared pointer here would make the test a second owner
  // and change what Rebind does.
  const AudioBuffer* own = writer.GetPayloadBuffer().get();
  writer.Rebind(RtpPacketView(*second));
  EXPECT_EQ(writer.GetPayloadBuffer().get(), own) << "a buffer held by the writer alone moves on";
  EXPECT_EQ(writer.GetPayloadBuffer()->GetMemoryPtr(), second->GetDataPtr() + 12);
  // This copy is the second owner. From here on the writer may not move the buffer, since the
  // holder still expects the second packet's bytes.
  const media::AudioBufferPtr held = writer.GetPayloadBuffer();
  writer.Rebind(RtpPacketView(*third));
  EXPECT_EQ(held->GetMemoryPtr(), second->GetDataPtr() + 12);
  // The writer itself must have gone on to the third packet, through a buffer other than the held
  // one.
  EXPECT_EQ(writer.GetPayloadBuffer()->GetMemoryPtr(), third->GetDataPtr() + 12);
}

TEST(RtpAudioPacketViewTest, ViewsOverAReadyFormatAllocateNothing) {
  const RtpTransportContext context = Context(AudioCodecType::PCM16Fixed, 17, 5, 16000);
  // Made once, ahead of the counting, and shared by each writer below, so that none has to build a
  // format of its own.
  const auto payloadFormat = Network::RtpAudioPacketView::PayloadFormat(context.audioFormat);
  auto packet = PacketOf(std::vector<std::uint8_t>(16 * 17 * 2, 0));
  const auto ramps = Ramps(17, 16);
  auto pointers = Pointers(ramps);
  // Each call builds a new writer, which starts at frame 0, so the same packet takes all 16 frames
  // again and again.
  auto fill = [&] {
    RtpAudioPacketizerPcm writer(RtpPacketView(*packet), context, payloadFormat);
    return writer.PutFrameToRtpPacket(pointers.data(), 17, 16, 0);
  };
  fill();  // warms the buffer pool
  // The counter starts after the warming call and after the ramps and pointers are built, so their
  // allocations are not counted.
  test_support::AllocationCounter counter;
  for (int i = 0; i < 10; ++i) EXPECT_EQ(fill(), 16);
  EXPECT_EQ(counter.Count(), 0u);
}

}  // namespace
