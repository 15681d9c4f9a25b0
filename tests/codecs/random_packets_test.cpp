// Random and mutated packets into every decoder: nothing is read outside
// the packet or written outside the output, the queries agree with the
// decode, and the output grows by no more than the packet can stand for.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "codec_test_support.h"
#include "codecs/factory/audio_stream_codec_factory.h"

namespace {

using namespace codecs_test;

struct Stream {
  const char* what;
  AudioFormat format;
  std::vector<std::vector<std::uint8_t>> seeds;  // valid packets to mutate
  SampleCounter maxFrames;  // the most frames a packet of the sizes below may decode to
};

std::vector<std::vector<std::uint8_t>> Encoded(const AudioFormat& format, unsigned rate,
                                               unsigned channels, SampleCounter frames) {
  auto encoder = media::CreateAudioStreamEncoderSync(format.GetCodecType());
  EXPECT_TRUE(encoder->Setup(format));
  std::vector<std::vector<std::uint8_t>> packets;
  encoder->EncodedFrameCallback = [&](unsigned char* data, unsigned size, const SampleCounter&) {
    packets.push_back(Bytes(data, size));
  };
  const auto out = std::make_shared<AlignedMemoryBuffer>();
  EXPECT_TRUE(out->SetMemorySize(65536, true));
  std::vector<float> samples = Tones(frames, channels, rate);
  // Some silence and a channel that stays quiet give every packet kind.
  std::fill(samples.begin(), samples.begin() + samples.size() / 4, 0.0f);
  for (std::size_t i = 0; i < samples.size(); i += channels) samples[i] = 0.0f;
  const SampleCounter frame = *encoder->GetFrameSize();
  for (SampleCounter first = 0; first + frame <= frames; first += frame) {
    const auto in = PcmBuffer(AudioCodecType::PCM32Float, rate, channels,
                              std::vector<float>(samples.begin() + first * channels,
                                                 samples.begin() + (first + frame) * channels));
    encoder->Encode(out, *in, 0);
  }
  return packets;
}

std::vector<std::uint8_t> Mutated(std::vector<std::uint8_t> bytes, std::mt19937& random) {
  std::uniform_int_distribution<int> byte(0, 255), kind(0, 4);
  switch (kind(random)) {
    case 0:  // a byte changed
      if (!bytes.empty()) bytes[random() % bytes.size()] = std::uint8_t(byte(random));
      break;
    case 1:  // cut short
      bytes.resize(bytes.empty() ? 0 : random() % bytes.size());
      break;
    case 2:  // bytes appended
      for (int i = int(random() % 9); i > 0; --i) bytes.push_back(std::uint8_t(byte(random)));
      break;
    case 3:  // a header byte changed
      if (bytes.size() > 1) bytes[random() % 2] = std::uint8_t(byte(random));
      break;
    default:  // a bit flipped
      if (!bytes.empty()) bytes[random() % bytes.size()] ^= std::uint8_t(1u << (random() % 8));
      break;
  }
  return bytes;
}

TEST(RandomPacketsTest, DecodersSurviveRandomAndMutatedPackets) {
  std::vector<Stream> streams;
  {
    AudioFormat f = OpusFormat(48000, 2, opus::FrameSize::Ms20);
    streams.push_back({"Opus stereo", f, Encoded(f, 48000, 2, 9600), 5760});
    AudioFormat m = OpusFormat(48000, 3, opus::FrameSize::Ms10);
    streams.push_back({"Opus multistream", m, Encoded(m, 48000, 3, 4800), 5760});
    AudioFormat g = G726Format(g726::BitrateType::Rate40Kbit, 160);
    streams.push_back({"G.726 40 kbit/s", g, Encoded(g, 8000, 1, 1600), 8 * 2048 / 5});
    AudioFormat n = G726Format(g726::BitrateType::Rate16Kbit, 160, g726::PackingType::Undefined,
                               g726::EncodingType::Ulaw);
    streams.push_back({"G.726 unpacked", n, Encoded(n, 8000, 1, 1600), 2048});
    AudioFormat c = CompressedPcmFormat(48000, 9, AudioCodecType::PCM16Fixed, 1, 1432);
    streams.push_back({"compressed PCM", c, Encoded(c, 48000, 9, 480), 2048 / 2});
    AudioFormat w = CompressedPcmFormat(16000, 2, AudioCodecType::PCM24Fixed, 2, 200);
    streams.push_back({"compressed PCM 24-bit", w, Encoded(w, 16000, 2, 320), 2048 / 3});
  }
  std::mt19937 random(20240650);
  std::uniform_int_distribution<int> byte(0, 255);
  for (const Stream& s : streams) {
    SCOPED_TRACE(s.what);
    ASSERT_FALSE(s.seeds.empty());
    auto decoder = media::CreateAudioStreamDecoderSync(s.format.GetCodecType());
    ASSERT_TRUE(decoder->Setup(s.format));
    const unsigned channels = s.format.GetNumberOfChannels();
    const unsigned rate = s.format.GetSampleFrequency();
    const AudioCodecType outTypes[] = {AudioCodecType::PCM32Float, AudioCodecType::PCM16Fixed,
                                       AudioCodecType::PCM24Fixed, AudioCodecType::PCM32FloatP};
    for (int round = 0; round < 2000; ++round) {
      std::vector<std::uint8_t> bytes;
      if (round % 3 == 0) {
        bytes.resize(random() % 2048);
        for (auto& b : bytes) b = std::uint8_t(byte(random));
      } else {
        bytes = Mutated(s.seeds[random() % s.seeds.size()], random);
      }
      const ExactPacket packet(bytes);
      const AudioCodecType type = outTypes[random() % 4];
      const SampleCounter offset = SampleCounter(random() % 64);
      // The Opus decoder writes into the memory it finds: give it a full
      // packet's room, as its callers do.
      auto out = EmptyPcm(type, rate, channels, offset + 5760);
      // A buffer from the pool may come with more memory than asked for.
      const std::size_t initialMemory = out->GetMemorySize();
      const SampleCounter expected = decoder->GetNumEncodedSamples(packet.data(), packet.size());
      const unsigned packetChannels = decoder->GetNumEncodedChannels(packet.data(), packet.size());
      const SampleCounter decoded = decoder->Decode(packet.packet(), *out, offset);
      ASSERT_GE(decoded, -1);
      ASSERT_LE(decoded, s.maxFrames);
      ASSERT_LE(expected, s.maxFrames);
      if (decoded > 0) {
        EXPECT_EQ(out->GetNumPcmSamples(), offset + decoded);
        if (packetChannels == channels) {
          EXPECT_EQ(decoded, expected);
        }
      }
      // The output never holds more than the offset and one packet's most.
      EXPECT_LE(
          out->GetMemorySize(),
          std::max(initialMemory,
                   std::size_t(offset + std::max<SampleCounter>(s.maxFrames, 5760)) * channels * 8 +
                       64));
    }
  }
}

}  // namespace
