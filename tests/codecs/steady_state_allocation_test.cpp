// After set-up and a first call that sizes the work buffers, encoding and
// decoding allocate nothing: the sender encodes on the audio thread and the
// receiver decodes on the network thread.

#include <gtest/gtest.h>

#include <vector>

#include "codec_test_support.h"
#include "codecs/factory/audio_stream_codec_factory.h"
#include "support/allocation_counter.h"

namespace {

using namespace codecs_test;

// One row of the table. The format sets up the encoder and the decoder alike, while pcmType is the
// sample type of both the encoder's input and the decoder's output, so a row can pair 24-bit
// samples on the wire with 16-bit PCM in memory.
struct Case {
  const char* what;
  AudioFormat format;
  AudioCodecType pcmType;
};

TEST(SteadyStateAllocationTest, EncodeAndDecodeAllocateNothing) {
  const Case cases[] = {
      {"Opus float", OpusFormat(48000, 2, opus::FrameSize::Ms10), AudioCodecType::PCM32Float},
      {"Opus 16-bit multistream", OpusFormat(48000, 4, opus::FrameSize::Ms2_5),
       AudioCodecType::PCM16Fixed},
      {"Opus 24-bit", OpusFormat(16000, 1, opus::FrameSize::Ms20), AudioCodecType::PCM24Fixed},
      {"G.726 16-bit", G726Format(g726::BitrateType::Rate32Kbit, 160), AudioCodecType::PCM16Fixed},
      {"G.726 A-law float",
       G726Format(g726::BitrateType::Rate24Kbit, 160, g726::PackingType::Right,
                  g726::EncodingType::Alow),
       AudioCodecType::PCM32Float},
      {"compressed PCM", CompressedPcmFormat(48000, 32, AudioCodecType::PCM16Fixed, 1, 1432),
       AudioCodecType::PCM32Float},
      {"compressed PCM 24-bit wire, 16-bit PCM",
       CompressedPcmFormat(16000, 8, AudioCodecType::PCM24Fixed, 2, 1432),
       AudioCodecType::PCM16Fixed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const unsigned rate = c.format.GetSampleFrequency();
    const unsigned channels = c.format.GetNumberOfChannels();
    auto encoder = media::CreateAudioStreamEncoderSync(c.format.GetCodecType());
    auto decoder = media::CreateAudioStreamDecoderSync(c.format.GetCodecType());
    ASSERT_TRUE(encoder->Setup(c.format) && decoder->Setup(c.format));
    const SampleCounter frame = *encoder->GetFrameSize();
    // The packets are kept in room made up front.
    std::vector<std::vector<std::uint8_t>> packets(64);
    // Assigning up to 4096 bytes reuses this room. A larger packet would make the callback itself
    // allocate, and the count would blame the encoder.
    for (auto& p : packets) p.reserve(4096);
    std::size_t made = 0;
    encoder->EncodedFrameCallback = [&](unsigned char* data, unsigned size, const SampleCounter&) {
      // Packets beyond the 64 slots are dropped, because growing the vector here would be counted
      // too.
      if (made < packets.size()) packets[made++].assign(data, data + size);
    };
    const auto out = std::make_shared<AlignedMemoryBuffer>();
    ASSERT_TRUE(out->SetMemorySize(65536, true));
    // Inputs made before counting; loud and quiet, so that compressed PCM
    // makes every packet kind.
    std::vector<AudioBufferPtr> inputs;
    // Inputs 2 and 5 are silent and the other six are tones. Input 0 goes to the uncounted first
    // call, so both silent ones are encoded while counting.
    for (int i = 0; i < 8; ++i)
      inputs.push_back(PcmBuffer(c.pcmType, rate, channels,
                                 i % 3 == 2
                                     ? std::vector<float>(std::size_t(frame) * channels, 0.0f)
                                     : Tones(frame, channels, rate, 0.3f, frame * i)));
    ASSERT_EQ(encoder->Encode(out, *inputs[0], 0), frame);  // sizes the conversion buffers
    {
      test_support::AllocationCounter allocations;
      for (int i = 1; i < 8; ++i) ASSERT_EQ(encoder->Encode(out, *inputs[i], 0), frame);
      EXPECT_EQ(allocations.Count(), 0u) << "encode";
    }
    // Guards the use of wire[0] below and makes sure that a packet other than the warm-up one is
    // decoded.
    ASSERT_GT(made, 1u);
    std::vector<std::shared_ptr<AlignedMemoryBuffer>> wire;
    // Filling this vector allocates, so it is done between the two counters.
    for (std::size_t i = 0; i < made; ++i) wire.push_back(Packet(packets[i]));
    auto pcm = EmptyPcm(c.pcmType, rate, channels, 5760);
    ASSERT_GT(decoder->Decode(wire[0], *pcm, 0), 0);  // sizes the scratch buffers
    // The loop below starts again at wire[0], so the warm-up packet is decoded a second time, now
    // counted. Each decode writes at offset 0 over the one before, so the output needs room for
    // one packet only.
    test_support::AllocationCounter allocations;
    for (const auto& p : wire) ASSERT_GT(decoder->Decode(p, *pcm, 0), 0);
    EXPECT_EQ(allocations.Count(), 0u) << "decode";
  }
}

}  // namespace
