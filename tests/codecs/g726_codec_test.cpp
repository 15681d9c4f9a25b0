// The G.726 codec: frame and packet sizes by bit rate, the three encodings
// and the packings, outputs of other sample types, bit-rate changes, and
// inputs or packets whose code words would not fill whole bytes.

#include <gtest/gtest.h>

#include <vector>

#include "codec_test_support.h"
#include "codecs/g726/audio_decoder_sync_g726.h"
#include "codecs/g726/audio_encoder_sync_g726.h"

namespace {

using namespace codecs_test;
using g726::BitrateType;
using g726::EncodingType;
using g726::PackingType;
using media::AudioDecoderSyncG726;
using media::AudioEncoderSyncG726;

// Every frame of `samples` encoded by a fresh encoder, one packet a frame.
std::vector<std::vector<std::uint8_t>> EncodeFrames(const AudioFormat& format,
                                                    const std::vector<float>& samples,
                                                    SampleCounter frame) {
  AudioEncoderSyncG726 encoder;
  EXPECT_TRUE(encoder.Setup(format));
  std::vector<std::vector<std::uint8_t>> packets;
  encoder.EncodedFrameCallback = [&](unsigned char* data, unsigned size,
                                     const SampleCounter& frames) {
    EXPECT_EQ(frames, frame);
    packets.push_back(Bytes(data, size));
  };
  const auto out = std::make_shared<AlignedMemoryBuffer>();
  EXPECT_TRUE(out->SetMemorySize(encoder.EstimateEncodedLength(), true));
  for (std::size_t first = 0; first + frame <= samples.size(); first += std::size_t(frame)) {
    const auto in =
        PcmBuffer(AudioCodecType::PCM16Fixed, 8000, 1,
                  std::vector<float>(samples.begin() + first, samples.begin() + first + frame));
    EXPECT_EQ(encoder.Encode(out, *in, 0), frame);
  }
  return packets;
}

std::vector<float> DecodePackets(const AudioFormat& format,
                                 const std::vector<std::vector<std::uint8_t>>& packets,
                                 AudioCodecType outType = AudioCodecType::PCM16Fixed) {
  AudioDecoderSyncG726 decoder;
  EXPECT_TRUE(decoder.Setup(format));
  std::vector<float> decoded;
  for (const auto& p : packets) {
    auto out = EmptyPcm(outType, 8000, 1, 0);
    const SampleCounter n = decoder.GetNumEncodedSamples(p.data(), unsigned(p.size()));
    EXPECT_EQ(decoder.Decode(Packet(p), *out, 0), n);
    const auto s = Samples(*out);
    decoded.insert(decoded.end(), s.begin(), s.end());
  }
  return decoded;
}

TEST(G726CodecTest, ThirtyTwoKilobitsCodeAFrameOf160SamplesInto80Bytes) {
  const AudioFormat format = G726Format(BitrateType::Rate32Kbit, 160);
  AudioEncoderSyncG726 encoder;
  EXPECT_EQ(encoder.EstimateEncodedLength(), 0u);
  EXPECT_FALSE(encoder.GetFrameSize().has_value());
  ASSERT_TRUE(encoder.Setup(format));
  EXPECT_EQ(encoder.EstimateEncodedLength(), 80u);
  EXPECT_EQ(encoder.GetFrameSize(), 160);
  EXPECT_EQ(encoder.GetLookAhead(), 0);
  EXPECT_EQ(encoder.GetCurrentBitrate(), 32000);
  const auto packets = EncodeFrames(format, Tones(1600, 1, 8000), 160);
  ASSERT_EQ(packets.size(), 10u);
  AudioDecoderSyncG726 decoder;
  ASSERT_TRUE(decoder.Setup(format));
  EXPECT_EQ(decoder.GetNumSamplesPerFrame(), 160);
  EXPECT_EQ(decoder.GetNumEncodedChannels(nullptr, 0), 1u);
  for (const auto& p : packets) {
    EXPECT_EQ(p.size(), 80u);
    EXPECT_EQ(decoder.GetNumEncodedSamples(p.data(), 80), 160);
  }
}

TEST(G726CodecTest, EveryRateEncodingAndPackingRoundTrips) {
  struct Rate {
    BitrateType type;
    int bitsPerSecond;
    unsigned frame;
    double minSnr;
  };
  const Rate rates[] = {{BitrateType::Rate16Kbit, 16000, 160, 5.0},
                        {BitrateType::Rate24Kbit, 24000, 160, 12.0},
                        {BitrateType::Rate32Kbit, 32000, 160, 20.0},
                        {BitrateType::Rate40Kbit, 40000, 160, 25.0}};
  const std::vector<float> tones = Tones(8000, 1, 8000);
  for (const Rate& r : rates) {
    for (EncodingType encoding : {EncodingType::Linear, EncodingType::Ulaw, EncodingType::Alow}) {
      for (PackingType packing : {PackingType::Left, PackingType::Right, PackingType::Undefined}) {
        SCOPED_TRACE(testing::Message() << r.bitsPerSecond << " bit/s, encoding "
                                        << unsigned(encoding) << ", packing " << unsigned(packing));
        const AudioFormat format = G726Format(r.type, r.frame, packing, encoding);
        const auto packets = EncodeFrames(format, tones, r.frame);
        ASSERT_EQ(packets.size(), 50u);
        // No packing: a byte for every code word.
        const unsigned bytes =
            packing == PackingType::Undefined ? r.frame : r.frame * r.bitsPerSecond / 64000;
        EXPECT_EQ(packets[0].size(), bytes);
        const double snr = SnrDb(tones, DecodePackets(format, packets), 1, 0, 800);
        // Companding costs a little on top of the coding.
        EXPECT_GT(snr, encoding == EncodingType::Linear ? r.minSnr : r.minSnr - 3) << snr;
      }
    }
  }
}

TEST(G726CodecTest, LeftPackingPutsTheFirstCodeWordHighAndRightPackingLow) {
  const std::vector<float> tones = Tones(160, 1, 8000);
  const auto none =
      EncodeFrames(G726Format(BitrateType::Rate32Kbit, 160, PackingType::Undefined), tones, 160)[0];
  const auto left =
      EncodeFrames(G726Format(BitrateType::Rate32Kbit, 160, PackingType::Left), tones, 160)[0];
  const auto right =
      EncodeFrames(G726Format(BitrateType::Rate32Kbit, 160, PackingType::Right), tones, 160)[0];
  ASSERT_EQ(none.size(), 160u);
  ASSERT_EQ(left.size(), 80u);
  ASSERT_EQ(right.size(), 80u);
  for (std::size_t i = 0; i < 80; ++i) {
    EXPECT_EQ(left[i], (none[2 * i] << 4 | none[2 * i + 1])) << i;
    EXPECT_EQ(right[i], (none[2 * i + 1] << 4 | none[2 * i])) << i;
  }
}

TEST(G726CodecTest, FramesAndFormatsThatCannotBeCodedAreRefused) {
  struct Case {
    const char* what;
    AudioFormat format;
    bool accepted;
  };
  AudioFormat stereo = G726Format(BitrateType::Rate32Kbit, 160);
  stereo.SetNumberOfChannels(2);
  AudioFormat wideband = G726Format(BitrateType::Rate32Kbit, 160);
  wideband.SetSampleFrequency(16000);
  const Case cases[] = {
      {"24 kbit/s, 20 samples: 7.5 bytes", G726Format(BitrateType::Rate24Kbit, 20), false},
      {"24 kbit/s, 8 samples: 3 bytes", G726Format(BitrateType::Rate24Kbit, 8), true},
      {"40 kbit/s, 160 samples", G726Format(BitrateType::Rate40Kbit, 160), true},
      {"no bit rate", G726Format(BitrateType::Undefined, 160), false},
      {"packing of no kind",
       G726Format(BitrateType::Rate32Kbit, 160, PackingType(3), EncodingType::Linear), false},
      {"undefined encoding",
       G726Format(BitrateType::Rate32Kbit, 160, PackingType::Left, EncodingType::Undefined), false},
      {"stereo", stereo, false},
      {"16000 Hz", wideband, false},
      {"no parameters", AudioFormat(AudioCodecType::G726, 8000, 1, nullptr), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AudioEncoderSyncG726 encoder;
    AudioDecoderSyncG726 decoder;
    EXPECT_EQ(encoder.Setup(c.format), c.accepted);
    EXPECT_EQ(decoder.Setup(c.format), c.accepted);
  }
  AudioEncoderSyncG726 forty;
  ASSERT_TRUE(forty.Setup(G726Format(BitrateType::Rate40Kbit, 160)));
  EXPECT_EQ(forty.GetCurrentBitrate(), 40000);
}

TEST(G726CodecTest, OtherSampleTypesAreConvertedBothWays) {
  const AudioFormat format = G726Format(BitrateType::Rate32Kbit, 160);
  // 16-bit values, which every type holds exactly.
  std::vector<float> tones = Tones(1600, 1, 8000);
  for (float& v : tones) v = std::round(v * 32768) / 32768;
  const auto packets = EncodeFrames(format, tones, 160);
  const std::vector<float> pcm16 = DecodePackets(format, packets);
  for (AudioCodecType type : {AudioCodecType::PCM32Float, AudioCodecType::PCM24Fixed,
                              AudioCodecType::PCM32Fixed, AudioCodecType::PCM64FloatP}) {
    SCOPED_TRACE(unsigned(type));
    // Decoding into any type gives the 16-bit samples converted.
    EXPECT_EQ(DecodePackets(format, packets, type), pcm16);
    // Encoding from any type codes the same samples.
    AudioEncoderSyncG726 encoder;
    ASSERT_TRUE(encoder.Setup(format));
    std::vector<std::uint8_t> first;
    encoder.EncodedFrameCallback = [&](unsigned char* data, unsigned size, const SampleCounter&) {
      first = Bytes(data, size);
    };
    const auto in =
        PcmBuffer(type, 8000, 1, std::vector<float>(tones.begin(), tones.begin() + 160));
    const auto out = std::make_shared<AlignedMemoryBuffer>();
    ASSERT_TRUE(out->SetMemorySize(80, true));
    EXPECT_EQ(encoder.Encode(out, *in, 0), 160);
    EXPECT_EQ(first, packets[0]);
  }
}

TEST(G726CodecTest, AnEncodeMustFitWhollyIntoTheOutput) {
  AudioEncoderSyncG726 encoder;
  ASSERT_TRUE(encoder.Setup(G726Format(BitrateType::Rate32Kbit, 160)));
  // 320 samples code into 160 bytes; the output has room for one frame.
  std::vector<std::uint8_t> memory(81 + 256, 0xA5);
  const auto out = std::make_shared<AlignedMemoryBuffer>();
  out->AttachMemoryToBuffer(memory.data(), 81, 0);
  const auto two = PcmBuffer(AudioCodecType::PCM16Fixed, 8000, 1, Tones(320, 1, 8000));
  EXPECT_FALSE(encoder.Preprocess(out, *two, 0));
  EXPECT_EQ(encoder.Encode(out, *two, 0), 0);
  for (std::size_t i = 0; i < memory.size(); ++i) ASSERT_EQ(memory[i], 0xA5) << i;
  // From an offset only the frames after it count.
  EXPECT_EQ(encoder.Encode(out, *two, 160), 160);
  EXPECT_EQ(out->GetDataSize(), 80u);
  // Shorter than a frame: nothing to code.
  EXPECT_EQ(encoder.Encode(out, *two, 161), 0);
}

TEST(G726CodecTest, CodeWordsThatWouldNotFillWholeBytesAreRefused) {
  const AudioFormat format = G726Format(BitrateType::Rate24Kbit, 8);
  AudioEncoderSyncG726 encoder;
  ASSERT_TRUE(encoder.Setup(format));
  const auto out = std::make_shared<AlignedMemoryBuffer>();
  ASSERT_TRUE(out->SetMemorySize(64, true));
  // 12 samples of 3 bits: 4.5 bytes, the half byte would shift every later
  // code word.
  const auto twelve = PcmBuffer(AudioCodecType::PCM16Fixed, 8000, 1, Tones(12, 1, 8000));
  EXPECT_EQ(encoder.Encode(out, *twelve, 0), 0);
  const auto sixteen = PcmBuffer(AudioCodecType::PCM16Fixed, 8000, 1, Tones(16, 1, 8000));
  EXPECT_EQ(encoder.Encode(out, *sixteen, 0), 16);
  EXPECT_EQ(out->GetDataSize(), 6u);

  AudioDecoderSyncG726 decoder;
  ASSERT_TRUE(decoder.Setup(format));
  const std::vector<std::uint8_t> seven(7, 0x5A);  // 56 bits: 18 code words and 2 bits over
  EXPECT_EQ(decoder.GetNumEncodedSamples(seven.data(), 7), 0);
  auto pcm = EmptyPcm(AudioCodecType::PCM16Fixed, 8000, 1, 64);
  EXPECT_EQ(decoder.Decode(Packet(seven), *pcm, 0), 0);
  // Shorter than a frame length.
  const std::vector<std::uint8_t> two(2, 0x5A);
  EXPECT_EQ(decoder.Decode(Packet(two), *pcm, 0), 0);
  const std::vector<std::uint8_t> six(6, 0x5A);
  EXPECT_EQ(decoder.Decode(Packet(six), *pcm, 0), 16);
}

TEST(G726CodecTest, ARefusedBitRateLeavesTheEncoderUnusableUntilSetUpAgain) {
  const AudioFormat format = G726Format(BitrateType::Rate32Kbit, 160);
  AudioEncoderSyncG726 encoder;
  EXPECT_EQ(encoder.SetBitrate(16000), -1);
  ASSERT_TRUE(encoder.Setup(format));
  const auto in = PcmBuffer(AudioCodecType::PCM16Fixed, 8000, 1, Tones(160, 1, 8000));
  const auto out = std::make_shared<AlignedMemoryBuffer>();
  ASSERT_TRUE(out->SetMemorySize(100, true));
  EXPECT_EQ(encoder.SetBitrate(16000), 16000);
  EXPECT_EQ(encoder.EstimateEncodedLength(), 40u);
  EXPECT_EQ(encoder.Encode(out, *in, 0), 160);
  EXPECT_EQ(out->GetDataSize(), 40u);
  EXPECT_EQ(encoder.SetBitrate(20000), -1);
  EXPECT_EQ(encoder.GetCurrentBitrate(), -1);
  EXPECT_EQ(encoder.Encode(out, *in, 0), 0);
  ASSERT_TRUE(encoder.Setup(format));
  EXPECT_EQ(encoder.Encode(out, *in, 0), 160);
}

}  // namespace
