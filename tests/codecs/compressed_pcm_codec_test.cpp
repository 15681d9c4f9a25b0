// The compressed-PCM codec: silent, native and masked packets as the gates
// decide them, the byte limit that ends a packet, the wire sample types,
// and payloads that must decode to nothing.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "codec_test_support.h"
#include "codecs/cpcm/audio_decoder_sync_compressed_pcm.h"
#include "codecs/cpcm/audio_encoder_sync_compressed_pcm.h"
#include "support/allocation_counter.h"

namespace {

using namespace codecs_test;
using media::AudioDecoderSyncCompressedPcm;
using media::AudioEncoderSyncCompressedPcm;

class CompressedPcmTest : public ::testing::Test {
 protected:
  // Sets up the encoder and collects its packets.
  void SetUpEncoder(const AudioFormat& format) {
    ASSERT_TRUE(encoder_.Setup(format));
    encoder_.EncodedFrameCallback = [this](unsigned char* data, unsigned size,
                                           const SampleCounter& frames) {
      packets_.push_back({Bytes(data, size), frames});
    };
  }
  SampleCounter Encode(const AudioBuffer& in) { return encoder_.Encode(out_, in, 0); }

  AudioEncoderSyncCompressedPcm encoder_;
  std::shared_ptr<AlignedMemoryBuffer> out_ = std::make_shared<AlignedMemoryBuffer>();
  std::vector<EncodedPacket> packets_;
};

// Interleaved frames whose channels in `loud` carry a tone and the others
// digital silence.
std::vector<float> Loud(SampleCounter frames, unsigned channels, std::vector<unsigned> loud) {
  std::vector<float> tones = Tones(frames, channels, 48000, 0.5f);
  std::vector<float> out(tones.size(), 0.0f);
  for (SampleCounter f = 0; f < frames; ++f)
    for (unsigned c : loud)
      out[std::size_t(f) * channels + c] = tones[std::size_t(f) * channels + c];
  return out;
}

TEST_F(CompressedPcmTest, ClosedGatesGiveASilentPacketThatDecodesToSilence) {
  const AudioFormat format = CompressedPcmFormat(48000, 2, AudioCodecType::PCM24Fixed, 1, 1432);
  SetUpEncoder(format);
  const auto in = PcmBuffer(AudioCodecType::PCM32Float, 48000, 2, std::vector<float>(96, 0.0f));
  EXPECT_EQ(Encode(*in), 48);
  ASSERT_EQ(packets_.size(), 1u);
  // Kind 3, sample code 2 (24-bit), two channels, 48 frames high byte first.
  EXPECT_EQ(packets_[0].bytes, (std::vector<std::uint8_t>{3 | 2 << 2, 2, 0, 48}));
  EXPECT_EQ(packets_[0].frames, 48);

  AudioDecoderSyncCompressedPcm decoder;
  ASSERT_TRUE(decoder.Setup(format));
  auto out = PcmBuffer(AudioCodecType::PCM16Fixed, 48000, 2, std::vector<float>(96 * 2, 0.25f));
  EXPECT_EQ(decoder.GetNumEncodedChannels(packets_[0].bytes.data(), 4), 2u);
  EXPECT_EQ(decoder.GetNumEncodedSamples(packets_[0].bytes.data(), 4), 48);
  EXPECT_EQ(decoder.Decode(Packet(packets_[0].bytes), *out, 10), 48);
  const std::vector<float> s = Samples(*out);
  ASSERT_EQ(s.size(), 58u * 2);
  for (std::size_t i = 0; i < s.size(); ++i) EXPECT_EQ(s[i], i < 20 ? 0.25f : 0.0f) << i;
}

TEST_F(CompressedPcmTest, OpenGatesGiveANativePacketThatRestoresFloatSamplesExactly) {
  const AudioFormat format = CompressedPcmFormat(48000, 3, AudioCodecType::PCM32Float, 1, 1432);
  SetUpEncoder(format);
  std::mt19937 random(50);
  std::uniform_real_distribution<float> level(-1.0f, 1.0f);
  std::vector<float> noise(48 * 3);
  for (float& v : noise) v = level(random);
  const auto in = PcmBuffer(AudioCodecType::PCM32Float, 48000, 3, noise);
  EXPECT_EQ(Encode(*in), 48);
  ASSERT_EQ(packets_.size(), 1u);
  ASSERT_EQ(packets_[0].bytes.size(), 2u + 3 * 48 * 4);
  EXPECT_EQ(packets_[0].bytes[0], 1 | 4 << 2);
  EXPECT_EQ(packets_[0].bytes[1], 3);
  // The caller's buffer is read, not written.
  EXPECT_EQ(Samples(*in), noise);

  AudioDecoderSyncCompressedPcm decoder;
  ASSERT_TRUE(decoder.Setup(format));
  auto out = EmptyPcm(AudioCodecType::PCM32Float, 48000, 3, 48);
  EXPECT_EQ(decoder.Decode(Packet(packets_[0].bytes), *out, 0), 48);
  const std::vector<float> s = Samples(*out);
  ASSERT_EQ(s.size(), noise.size());
  EXPECT_EQ(std::memcmp(s.data(), noise.data(), s.size() * sizeof(float)), 0);
}

TEST_F(CompressedPcmTest, NineChannelsWithTheLastOneOpenCarryATwoByteMask) {
  const AudioFormat format = CompressedPcmFormat(48000, 9, AudioCodecType::PCM16Fixed, 1, 1432);
  SetUpEncoder(format);
  const std::vector<float> samples = Loud(48, 9, {8});
  const auto in = PcmBuffer(AudioCodecType::PCM32Float, 48000, 9, samples);
  EXPECT_EQ(Encode(*in), 48);
  ASSERT_EQ(packets_.size(), 1u);
  const std::vector<std::uint8_t>& p = packets_[0].bytes;
  ASSERT_EQ(p.size(), 4u + 48 * 2);
  EXPECT_EQ(p[0], 2 | 1 << 2);
  EXPECT_EQ(p[1], 9);
  EXPECT_EQ(p[2], 0x00);
  EXPECT_EQ(p[3], 0x01);

  // Decoded, channels 0 to 7 are silence and channel 8 the tone, in an
  // interleaved or a planar output.
  AudioDecoderSyncCompressedPcm decoder;
  ASSERT_TRUE(decoder.Setup(format));
  for (AudioCodecType type : {AudioCodecType::PCM32Float, AudioCodecType::PCM32FloatP}) {
    SCOPED_TRACE(unsigned(type));
    auto out = PcmBuffer(type, 48000, 9, std::vector<float>(48 * 9, 0.5f));
    EXPECT_EQ(decoder.Decode(Packet(p), *out, 0), 48);
    const std::vector<float> s = Samples(*out);
    ASSERT_EQ(s.size(), samples.size());
    for (std::size_t i = 0; i < s.size(); ++i)
      ASSERT_NEAR(s[i], samples[i], 1.0 / 32768) << "frame " << i / 9 << " channel " << i % 9;
  }
}

TEST_F(CompressedPcmTest, APacketEndsBeforeTheFrameThatWouldReachTheByteLimit) {
  // Two 16-bit channels, one open: a masked packet of Q frames takes
  // 2 Q + 3 bytes, estimated one more. With a limit of 50 a packet takes 22
  // frames (48 estimated): the 23rd would reach the limit and opens the
  // next packet.
  const AudioFormat format = CompressedPcmFormat(48000, 2, AudioCodecType::PCM16Fixed, 1, 50);
  SetUpEncoder(format);
  const auto in = PcmBuffer(AudioCodecType::PCM32Float, 48000, 2, Loud(48, 2, {0}));
  EXPECT_EQ(Encode(*in), 48);
  ASSERT_EQ(packets_.size(), 3u);
  EXPECT_EQ(packets_[0].frames, 22);
  EXPECT_EQ(packets_[1].frames, 22);
  EXPECT_EQ(packets_[2].frames, 4);
  EXPECT_EQ(packets_[0].bytes.size(), 3u + 22 * 2);
  AudioDecoderSyncCompressedPcm decoder;
  ASSERT_TRUE(decoder.Setup(format));
  auto out = EmptyPcm(AudioCodecType::PCM32Float, 48000, 2, 48);
  SampleCounter at = 0;
  for (const EncodedPacket& p : packets_) at += decoder.Decode(Packet(p.bytes), *out, at);
  EXPECT_EQ(at, 48);
  const std::vector<float> expected = Loud(48, 2, {0});
  const std::vector<float> s = Samples(*out);
  ASSERT_EQ(s.size(), expected.size());
  for (std::size_t i = 0; i < s.size(); ++i) ASSERT_NEAR(s[i], expected[i], 1.0 / 32768) << i;
}

TEST_F(CompressedPcmTest, ACallThatCannotPlaceAFrameEndsWithWhatWentOut) {
  // 255 channels of 16 bits at the smallest limit the parameters allow
  // (255 x 2 + 2 bytes): one frame with 250 open channels does not fit a
  // masked packet (500 bytes + 34 header), so no packet can be made once
  // they open; silent frames before them went out.
  const AudioFormat format = CompressedPcmFormat(48000, 255, AudioCodecType::PCM16Fixed, 1, 512);
  SetUpEncoder(format);
  std::vector<unsigned> open;
  for (unsigned c = 0; c < 250; ++c) open.push_back(c);
  std::vector<float> samples = Loud(48, 255, open);
  std::fill(samples.begin(), samples.begin() + 10 * 255, 0.0f);  // 10 silent frames first
  const auto in = PcmBuffer(AudioCodecType::PCM32Float, 48000, 255, samples);
  EXPECT_EQ(Encode(*in), 10);
  ASSERT_EQ(packets_.size(), 1u);
  EXPECT_EQ(packets_[0].bytes.size(), 4u);
  EXPECT_EQ(packets_[0].frames, 10);
}

TEST_F(CompressedPcmTest, EveryWireTypeCarriesTheSamples) {
  struct Case {
    AudioCodecType wire;
    double tolerance;
  };
  for (const Case& c : {Case{AudioCodecType::PCM16Fixed, 1.0 / 32768},
                        Case{AudioCodecType::PCM24Fixed, 1.0 / (1 << 23)},
                        Case{AudioCodecType::PCM32Fixed, 1.0 / (1u << 31)},
                        Case{AudioCodecType::PCM32Float, 0.0}}) {
    SCOPED_TRACE(unsigned(c.wire));
    packets_.clear();
    const AudioFormat format = CompressedPcmFormat(16000, 4, c.wire, 2, 1432);
    SetUpEncoder(format);
    EXPECT_EQ(encoder_.GetFrameSize(), 32);
    const std::vector<float> samples = Loud(64, 4, {1, 2});
    const auto in = PcmBuffer(AudioCodecType::PCM32Float, 16000, 4, samples);
    EXPECT_EQ(Encode(*in), 64);
    ASSERT_EQ(packets_.size(), 2u);
    AudioDecoderSyncCompressedPcm decoder;
    ASSERT_TRUE(decoder.Setup(format));
    auto out = EmptyPcm(AudioCodecType::PCM32Float, 16000, 4, 64);
    EXPECT_EQ(decoder.Decode(Packet(packets_[0].bytes), *out, 0), 32);
    EXPECT_EQ(decoder.Decode(Packet(packets_[1].bytes), *out, 32), 32);
    const std::vector<float> s = Samples(*out);
    ASSERT_EQ(s.size(), samples.size());
    for (std::size_t i = 0; i < s.size(); ++i) ASSERT_NEAR(s[i], samples[i], c.tolerance) << i;
  }
}

TEST_F(CompressedPcmTest, ClosedChannelsAreSentAsZerosAndGatesHoldAcrossCalls) {
  // Channel 1 sounds only in the second half of the first call: the packet
  // carries both channels, channel 1 as zeros until its gate opens. With a
  // hold of 2 s the gate stays open through the quiet second call.
  const AudioFormat format = CompressedPcmFormat(48000, 2, AudioCodecType::PCM32Float, 1, 1432);
  SetUpEncoder(format);
  std::vector<float> first = Loud(48, 2, {0, 1});
  for (std::size_t f = 0; f < 24; ++f) first[f * 2 + 1] = 1e-6f;  // -120 dB: below the gate
  const auto firstCall = PcmBuffer(AudioCodecType::PCM32Float, 48000, 2, first);
  EXPECT_EQ(Encode(*firstCall), 48);
  EXPECT_EQ(Samples(*firstCall), first) << "the caller's samples are left as they were";
  EXPECT_EQ(Encode(*PcmBuffer(AudioCodecType::PCM32Float, 48000, 2, Loud(48, 2, {0}))), 48);
  ASSERT_EQ(packets_.size(), 2u);
  for (const EncodedPacket& p : packets_) EXPECT_EQ(p.bytes[0] & 3, 1) << "native";
  AudioDecoderSyncCompressedPcm decoder;
  ASSERT_TRUE(decoder.Setup(format));
  auto out = EmptyPcm(AudioCodecType::PCM32Float, 48000, 2, 48);
  ASSERT_EQ(decoder.Decode(Packet(packets_[0].bytes), *out, 0), 48);
  const std::vector<float> s = Samples(*out);
  for (std::size_t f = 0; f < 48; ++f) {
    EXPECT_EQ(s[f * 2], first[f * 2]);
    if (f < 20) {
      EXPECT_EQ(s[f * 2 + 1], 0.0f) << f;
    }
  }
  // A reset closes every gate: the quiet channel is left out again.
  encoder_.ResetEncoderState();
  EXPECT_EQ(Encode(*PcmBuffer(AudioCodecType::PCM32Float, 48000, 2, Loud(48, 2, {0}))), 48);
  EXPECT_EQ(packets_.back().bytes[0] & 3, 2) << "masked";
}

TEST(CompressedPcmDecoderTest, MalformedPayloadsDecodeToNothing) {
  const AudioFormat format = CompressedPcmFormat(48000, 2, AudioCodecType::PCM16Fixed, 1, 1432);
  AudioDecoderSyncCompressedPcm decoder;
  ASSERT_TRUE(decoder.Setup(format));
  using P = std::vector<std::uint8_t>;
  const std::uint8_t native16 = 1 | 1 << 2, masked16 = 2 | 1 << 2, silent16 = 3 | 1 << 2;
  struct Case {
    const char* what;
    P bytes;
    SampleCounter frames = 0;  // what the packet alone says
  };
  const Case cases[] = {
      {"empty", {}},
      {"one byte", {native16}},
      {"kind 0", {1 << 2, 2, 0, 0, 0, 0}},
      {"sample code 5", {1 | 5 << 2, 2, 0, 0, 0, 0}},
      {"no channels", {native16, 0, 0, 0}},
      {"native, no samples", {native16, 2}},
      {"native, half a frame", {native16, 2, 1, 2, 3, 4, 5, 6}},
      {"native, another channel count", {native16, 1, 1, 2, 3, 4}, 2},
      {"masked, mask only", {masked16, 2, 0x01}},
      {"masked, shorter than its mask", {masked16, 9, 0x01}},
      {"masked, no channel present", {masked16, 2, 0x00, 1, 2}},
      {"masked, only channels above N present", {masked16, 2, 0xFC, 1, 2}},
      {"masked, samples not whole", {masked16, 2, 0x01, 1, 2, 3}},
      {"silent, five bytes", {silent16, 2, 0, 1, 0}},
      {"silent, three bytes", {silent16, 2, 0}},
      {"silent, no frames", {silent16, 2, 0, 0}},
      {"silent, more frames than a frame length", {silent16, 2, 0, 49}},
      {"silent, 65535 frames of 255 channels", {silent16, 255, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto out = PcmBuffer(AudioCodecType::PCM32Float, 48000, 2, std::vector<float>(20, 0.5f));
    const unsigned memory = out->GetMemorySize();
    // Memory that ends with the bytes: a read past them is caught.
    const ExactPacket packet(c.bytes);
    EXPECT_EQ(decoder.GetNumEncodedSamples(packet.data(), packet.size()), c.frames);
    test_support::AllocationCounter allocations;
    EXPECT_EQ(decoder.Decode(packet.packet(), *out, 4), 0);
    EXPECT_EQ(allocations.Count(), 0u);
    EXPECT_EQ(out->GetNumPcmSamples(), 4);
    EXPECT_EQ(out->GetMemorySize(), memory);
  }
  // The longest silence a packet may stand for: one frame length.
  auto out = EmptyPcm(AudioCodecType::PCM32Float, 48000, 2, 0);
  EXPECT_EQ(decoder.Decode(Packet({silent16, 2, 0, 48}), *out, 0), 48);
}

TEST(CompressedPcmEncoderTest, EstimatesAndRefusals) {
  AudioEncoderSyncCompressedPcm encoder;
  EXPECT_EQ(encoder.EstimateEncodedLength(), 0u);
  // 32 x 48 x 2 + 2 = 3074 bytes would be one frame length; the limit is less.
  ASSERT_TRUE(encoder.Setup(CompressedPcmFormat(48000, 32, AudioCodecType::PCM16Fixed, 1, 1432)));
  EXPECT_EQ(encoder.EstimateEncodedLength(), 1432u);
  EXPECT_EQ(encoder.GetFrameSize(), 48);
  EXPECT_EQ(encoder.GetLookAhead(), 0);
  EXPECT_EQ(encoder.SetBitrate(64000), -1);
  EXPECT_EQ(encoder.GetCurrentBitrate(), -1);
  ASSERT_TRUE(encoder.Setup(CompressedPcmFormat(16000, 2, AudioCodecType::PCM24Fixed, 1, 1432)));
  EXPECT_EQ(encoder.EstimateEncodedLength(), 2u * 16 * 3 + 2);
  const auto out = std::make_shared<AlignedMemoryBuffer>();
  // Input of another channel count, or shorter than a frame length.
  EXPECT_EQ(
      encoder.Encode(out, *PcmBuffer(AudioCodecType::PCM32Float, 16000, 3, Tones(16, 3, 16000)), 0),
      0);
  EXPECT_EQ(
      encoder.Encode(out, *PcmBuffer(AudioCodecType::PCM32Float, 16000, 2, Tones(15, 2, 16000)), 0),
      0);
  EXPECT_EQ(
      encoder.Encode(out, *PcmBuffer(AudioCodecType::PCM16Fixed, 16000, 2, Tones(16, 2, 16000)), 0),
      16);
  encoder.Reset();
  EXPECT_EQ(
      encoder.Encode(out, *PcmBuffer(AudioCodecType::PCM32Float, 16000, 2, Tones(16, 2, 16000)), 0),
      0);

  struct Refused {
    const char* what;
    AudioFormat format;
  };
  const Refused refused[] = {
      {"44100 Hz", CompressedPcmFormat(44100, 2, AudioCodecType::PCM16Fixed, 1, 1432)},
      {"limit below one frame", CompressedPcmFormat(48000, 32, AudioCodecType::PCM16Fixed, 1, 65)},
      {"planar wire type", CompressedPcmFormat(48000, 2, AudioCodecType::PCM16FixedP, 1, 1432)},
      {"gate threshold above -6 dB",
       CompressedPcmFormat(48000, 2, AudioCodecType::PCM16Fixed, 1, 1432, 0.0f)},
      {"negative gate delay",
       CompressedPcmFormat(48000, 2, AudioCodecType::PCM16Fixed, 1, 1432, -60.0f, -1.0f)},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.what);
    AudioEncoderSyncCompressedPcm e;
    EXPECT_FALSE(e.Setup(r.format));
  }
}

}  // namespace
