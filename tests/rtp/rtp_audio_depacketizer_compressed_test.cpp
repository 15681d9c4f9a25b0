// A received coded frame through the stream's decoder: whole frames into
// the receive buffer, the loss substitute for a bare Opus header, and 0 for
// every frame that does not belong to the stream or does not decode.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/factory/audio_stream_codec_factory.h"
#include "media/buffer/aligned_memory_buffer.h"
#include "media/buffer/audio_buffer.h"
#include "media/format/compressed_pcm_parameters.h"
#include "media/format/opus_parameters.h"
#include "media/format/pcm_packet_header.h"
#include "opus_tone.h"
#include "rtp/receive/rtp_audio_depacketizer_compressed.h"
#include "support/test_environment.h"

namespace {

using media::AudioCodecType;

// Byte 0 is 0x80, RTP version 2 with no padding, extension or contributing sources, so the coded
// bytes start right behind the 12 fixed header bytes. An empty payload leaves a bare header, which
// the tests use as a lost frame.
std::unique_ptr<Network::Packet> CodedPacket(const std::vector<std::uint8_t>& payload,
                                             std::uint8_t payloadType) {
  auto p = std::make_unique<Network::Packet>(12);
  p->SetDataSize(12);
  p->GetDataPtr()[0] = 0x80;
  p->GetDataPtr()[1] = payloadType;
  p->Append(payload.data(), std::uint32_t(payload.size()));
  return p;
}

// One millisecond at 16000 Hz is 16 frames, the number CpcmPayload writes; the two must change
// together.
media::AudioFormat CpcmFormat(unsigned channels) {
  auto pars = std::make_shared<media::CompressedPcmAudioCodecParameters>();
  pars->PcmCodecType = AudioCodecType::PCM16Fixed;
  pars->FrameLengthMs = 1;
  return media::AudioFormat(AudioCodecType::CompressedPCM, 16000, channels, pars);
}

// 16 frames of 16-bit samples, channel c of frame i = (i + 1) * (c + 1) * 256.
std::vector<std::uint8_t> CpcmPayload(unsigned channels) {
  // The header carries the sample type and channel count ahead of the samples, so a payload states
  // its own width whatever the stream expects.
  const media::PcmPacketHeaderNative header(AudioCodecType::PCM16Fixed, std::uint8_t(channels));
  std::vector<std::uint8_t> bytes(sizeof header);
  std::memcpy(bytes.data(), &header, sizeof header);
  for (unsigned i = 0; i < 16; ++i)
    for (unsigned c = 0; c < channels; ++c) {
      // The largest value, frame 15 of channel 1, is 16 * 2 * 256 = 8192 and fits 16 bits. It is
      // stored low byte first as 00 20.
      const auto v = std::int16_t((i + 1) * (c + 1) * 256);
      bytes.push_back(std::uint8_t(v));
      bytes.push_back(std::uint8_t(std::uint16_t(v) >> 8));
    }
  return bytes;
}

using rtp_test::OpusMono;

// Keeps one decoder for a stream while Read makes a new depacketizer for each packet, so what the
// decoder remembers of one frame is there for the next.
struct Stream {
  explicit Stream(const media::AudioFormat& format)
      : decoder(media::CreateAudioStreamDecoderSync(format.GetCodecType())) {
    context.audioFormat = format;
    // ASSERT macros return from the function and cannot be used in a constructor, so a failed
    // Setup is reported here and the test still runs on.
    EXPECT_TRUE(decoder->Setup(format));
  }
  media::SampleCounter Read(Network::Packet& packet, media::AudioBuffer& into,
                            media::SampleCounter offset) {
    Network::RtpAudioDepacketizerCompressed reader(Network::RtpPacketView(packet), context,
                                                   decoder);
    // The frame count of 0 asks for the whole coded frame; only the position in the receive buffer
    // is chosen by the caller.
    return reader.GetFrameFromRtpPacket(into, 0, 0, offset);
  }
  Network::RtpTransportContext context;
  std::shared_ptr<media::IAudioStreamDecoderSync> decoder;
};

// Works on a clone, so the stream's own format keeps its coded type while the buffer takes the
// same rate and channels as 32-bit floats.
media::AudioBufferPtr FloatBuffer(const media::AudioFormat& format, media::SampleCounter frames) {
  auto f = format.Clone();
  f->SetCodecType(AudioCodecType::PCM32Float);
  return media::AudioBuffer::Allocate(media::AudioBuffer::FormatPtr(f), frames);
}

TEST(RtpAudioDepacketizerCompressed, OpusFramesDecodeWholeOrAreRefused) {
  ScopedTestEnvironment env;
  Stream stream(OpusMono(opus::FrameSize::Ms10));
  auto out = FloatBuffer(stream.context.audioFormat, 960);

  auto good = CodedPacket(rtp_test::OpusFrameOfTone(opus::FrameSize::Ms10), 81);
  // Decoding into the second half makes the buffer's length 480 + 480 = 960, which the next check
  // reads back.
  EXPECT_EQ(stream.Read(*good, *out, 480), 480);
  EXPECT_EQ(out->GetNumPcmSamples(), 960);
  const auto* samples = reinterpret_cast<const float*>(out->GetMemoryPtr());
  float peak = 0;
  // Opus is lossy, so the samples are not compared one by one; a clear peak in the half just
  // written shows that a tone and not silence arrived.
  for (int i = 480; i < 960; ++i) peak = std::max(peak, std::fabs(samples[i]));
  EXPECT_GT(peak, 0.05f);

  // A bare header: the decoder's loss substitute at the offset.
  auto lost = CodedPacket({}, 81);
  EXPECT_EQ(stream.Read(*lost, *out, 0), 480);

  // 20 ms on a stream of 10 ms frames: refused before decoding.
  auto longer = CodedPacket(rtp_test::OpusFrameOfTone(opus::FrameSize::Ms20), 81);
  // The 960 frames of 20 ms would fit the buffer from offset 0, so the 0 comes from the frame
  // length and not from a lack of room.
  EXPECT_EQ(stream.Read(*longer, *out, 0), 0);
}

TEST(RtpAudioDepacketizerCompressed, CompressedPcmOfTheStreamsWidthOnly) {
  ScopedTestEnvironment env;
  Stream mono(CpcmFormat(1));
  auto out = FloatBuffer(mono.context.audioFormat, 32);
  auto good = CodedPacket(CpcmPayload(1), 82);
  EXPECT_EQ(mono.Read(*good, *out, 16), 16);
  // Index 16 + 3 is frame 3 of the packet, written as (3 + 1) * 256 = 1024, which is 0.03125 as a
  // float.
  EXPECT_FLOAT_EQ(reinterpret_cast<const float*>(out->GetMemoryPtr())[16 + 3], 4 * 256 / 32768.0f);

  auto stereo = CodedPacket(CpcmPayload(2), 82);
  // The frame length is right here and only the channel count in the payload's header differs from
  // the stream's.
  EXPECT_EQ(mono.Read(*stereo, *out, 0), 0);
  auto lost = CodedPacket({}, 82);
  // Unlike the Opus stream, this one has no loss substitute, so a bare header yields nothing.
  EXPECT_EQ(mono.Read(*lost, *out, 0), 0);
}

// A decoder that reads a frame's length and channels but cannot decode it,
// leaving its output as it was.
class FailingDecoder : public media::IAudioStreamDecoderSync {
 public:
  void ClearProcessingState() override {}
  bool Setup(const media::AudioFormat&) override { return true; }
  void Reset() override {}
  const AudioCodecType* GetSupportedSampleFormatList() const override { return nullptr; }
  // This length and the single channel agree with CpcmFormat(1), so the depacketizer accepts the
  // frame and gets as far as Decode.
  media::SampleCounter GetNumEncodedSamples(const unsigned char*, unsigned) const override {
    return 16;
  }
  unsigned GetNumEncodedChannels(const unsigned char*, unsigned) const override { return 1; }
  media::SampleCounter GetNumSamplesPerFrame() const override { return 16; }
  media::SampleCounter Decode(const std::shared_ptr<media::AlignedMemoryBuffer>&,
                              media::AudioBuffer&, const media::SampleCounter&) override {
    return 0;
  }
};

TEST(RtpAudioDepacketizerCompressed, PlanarArraysGetTheDecodedFramesOrNothing) {
  ScopedTestEnvironment env;
  Stream stereo(CpcmFormat(2));
  // Every coded sample is positive, so an entry still at -1 was not written.
  std::vector<float> left(20, -1.0f), right(20, -1.0f);
  float* arrays[] = {left.data(), right.data()};
  auto packet = CodedPacket(CpcmPayload(2), 82);
  Network::RtpAudioDepacketizerCompressed reader(Network::RtpPacketView(*packet), stereo.context,
                                                 stereo.decoder);
  EXPECT_EQ(reader.GetNumOfChannels(), 2u);
  EXPECT_EQ(reader.GetNumOfSamples(), 16);
  // Frames 4 to 13 of the packet into the arrays from index 2.
  EXPECT_EQ(reader.GetFrameFromRtpPacket(arrays, 2, 10, 4, 2), 10);
  EXPECT_EQ(left[1], -1.0f);
  // Frame 4 of channel 0 lands at index 2: 5 * 256 = 1280, or 0.0390625. The last frame copied is
  // 4 + 9 = 13, at index 2 + 9 = 11.
  EXPECT_FLOAT_EQ(left[2], 5 * 256 / 32768.0f);
  EXPECT_FLOAT_EQ(right[11], 2 * 14 * 256 / 32768.0f);
  EXPECT_EQ(left[12], -1.0f);
  // With no channels asked for, the call counts no frames either, though ten were requested.
  EXPECT_EQ(reader.GetFrameFromRtpPacket(arrays, 0, 10, 0, 0), 0);

  // Before, a frame that failed to decode was scattered all the same: the
  // arrays got whatever the decode buffer held and the call counted it.
  Stream mono(CpcmFormat(1));
  auto failing = std::make_shared<FailingDecoder>();
  auto frame = CodedPacket(CpcmPayload(1), 82);
  Network::RtpAudioDepacketizerCompressed unreadable(Network::RtpPacketView(*frame), mono.context,
                                                     failing);
  // If the frame were refused at this point, the 0 expected below would say nothing about a failed
  // decode.
  ASSERT_EQ(unreadable.GetNumOfSamples(), 16);
  std::vector<float> only(16, -1.0f);
  float* one[] = {only.data()};
  EXPECT_EQ(unreadable.GetFrameFromRtpPacket(one, 1, 16, 0, 0), 0);
  EXPECT_EQ(only, std::vector<float>(16, -1.0f));
}

}  // namespace
