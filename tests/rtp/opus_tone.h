/*
 * Runs a generated sine through the real Opus encoder and returns the bytes its callback delivers.
 * One format helper supplies both the encoder's setup and, with the codec type swapped, the PCM
 * input buffer, so rate and channel count agree.
 */
#pragma once
// Opus frames of a known tone, for tests that feed the compressed readers.

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/factory/audio_stream_codec_factory.h"
#include "codecs/sync/audio_stream_encoder_sync.h"
#include "media/buffer/aligned_memory_buffer.h"
#include "media/buffer/audio_buffer.h"
#include "media/format/audio_format.h"
#include "media/format/opus_parameters.h"

namespace rtp_test {

inline media::AudioFormat OpusMono(opus::FrameSize frame) {
  auto pars = std::make_shared<media::OpusAudioCodecParameters>();
  pars->FrameSize = frame;
  return media::AudioFormat(media::AudioCodecType::OPUS, 48000, 1, pars);
}

// One Opus frame of a 440 Hz tone in the given frame length.
inline std::vector<std::uint8_t> OpusFrameOfTone(opus::FrameSize frame) {
  const media::AudioFormat format = OpusMono(frame);
  auto encoder = media::CreateAudioStreamEncoderSync(media::AudioCodecType::OPUS);
  EXPECT_TRUE(encoder->Setup(format));
  std::vector<std::uint8_t> payload;
  // The payload is taken here, not from the output buffer passed to Encode. An empty result is
  // skipped, and a second non-empty one would replace the first.
  encoder->EncodedFrameCallback = [&](unsigned char* data, unsigned size,
                                      const media::SampleCounter&) {
    if (size != 0) payload.assign(data, data + size);
  };
  const media::SampleCounter frames = *encoder->GetFrameSize();
  auto pcmFormat = format.Clone();
  pcmFormat->SetCodecType(media::AudioCodecType::PCM32Float);
  auto in = media::AudioBuffer::Allocate(media::AudioBuffer::FormatPtr(pcmFormat), frames);
  auto* samples = reinterpret_cast<float*>(in->GetMemoryPtr());
  // Mono, so one float per frame index; a period is about 109 samples (48000 / 440), and the peak
  // of 0.3 stays well inside ±1.
  for (media::SampleCounter i = 0; i < frames; ++i)
    samples[i] = float(0.3 * std::sin(2 * M_PI * 440 * double(i) / 48000));
  EXPECT_TRUE(in->SetPcmSampleSize(frames, true));
  auto out = std::make_shared<media::AlignedMemoryBuffer>();
  (void)encoder->Encode(out, *in, 0);
  // Empty if the callback delivered no bytes before this point.
  return payload;
}

}  // namespace rtp_test
