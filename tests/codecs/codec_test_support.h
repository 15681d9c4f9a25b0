#pragma once
// Helpers of the codec tests: stream formats of the three codecs, PCM
// buffers from and to float samples, packets, test signals and their
// signal-to-noise ratio.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

#include "media/buffer/aligned_memory_buffer.h"
#include "media/buffer/audio_buffer.h"
#include "media/format/audio_format.h"
#include "media/format/compressed_pcm_parameters.h"
#include "media/format/g726_parameters.h"
#include "media/format/media_library.h"
#include "media/format/opus_parameters.h"

namespace codecs_test {

using media::AlignedMemoryBuffer;
using media::AudioBuffer;
using media::AudioBufferPtr;
using media::AudioCodecType;
using media::AudioFormat;
using media::SampleCounter;

inline AudioFormat OpusFormat(unsigned rate, unsigned channels, opus::FrameSize frame,
                              std::int32_t bitrate = opus::kBitrateAuto) {
  auto pars = std::make_shared<media::OpusAudioCodecParameters>();
  pars->FrameSize = frame;
  pars->Bitrate = bitrate;
  return AudioFormat(AudioCodecType::OPUS, rate, channels, pars);
}

inline media::OpusAudioCodecParameters& OpusPars(const AudioFormat& format) {
  return *static_cast<media::OpusAudioCodecParameters*>(*format.GetCodecSpecificParameters());
}

inline AudioFormat G726Format(g726::BitrateType bitrate, unsigned frame,
                              g726::PackingType packing = g726::PackingType::Left,
                              g726::EncodingType encoding = g726::EncodingType::Linear) {
  auto pars = std::make_shared<media::G726AudioCodecParameters>();
  pars->SetBitrate(bitrate);
  pars->SetPacking(packing);
  pars->SetEncoding(encoding);
  pars->FrameSizeSamples = frame;
  return AudioFormat(AudioCodecType::G726, 8000, 1, pars);
}

inline AudioFormat CompressedPcmFormat(unsigned rate, unsigned channels, AudioCodecType wire,
                                       unsigned frameMs, unsigned maxBytes,
                                       float thresholdDb = -60.0f, float delayMs = 2000.0f) {
  auto pars = std::make_shared<media::CompressedPcmAudioCodecParameters>();
  pars->PcmCodecType = wire;
  pars->FrameLengthMs = frameMs;
  pars->MaxEncodedLength = maxBytes;
  pars->NoiseGateParams.ThresholdDb = thresholdDb;
  pars->NoiseGateParams.DelayMs = delayMs;
  return AudioFormat(AudioCodecType::CompressedPCM, rate, channels, pars);
}

// A PCM buffer of `type` holding the interleaved float samples.
inline AudioBufferPtr PcmBuffer(AudioCodecType type, unsigned rate, unsigned channels,
                                const std::vector<float>& interleaved) {
  AudioBufferPtr buffer = AudioBuffer::Allocate(AudioFormat(type, rate, channels, nullptr));
  const auto frames = SampleCounter(interleaved.size() / channels);
  EXPECT_EQ(
      buffer->CopyAudioFromMemoryToBuffer(interleaved.data(), 32, true, frames, channels, false),
      frames);
  return buffer;
}

// An empty PCM buffer of `type` whose memory holds `frames` frames.
inline AudioBufferPtr EmptyPcm(AudioCodecType type, unsigned rate, unsigned channels,
                               SampleCounter frames) {
  AudioBufferPtr buffer = AudioBuffer::Allocate(AudioFormat(type, rate, channels, nullptr), frames);
  EXPECT_TRUE(buffer && buffer->SetPcmSampleSize(0, false));
  return buffer;
}

// Every frame of a PCM buffer as interleaved floats.
inline std::vector<float> Samples(const AudioBuffer& buffer) {
  const unsigned channels = buffer.GetNumChannels();
  std::vector<float> out(std::size_t(buffer.GetNumPcmSamples()) * channels);
  if (!out.empty()) {
    EXPECT_EQ(
        buffer.GetAudioFromBuffer(out.data(), buffer.GetNumPcmSamples(), channels, false, 0, 0, 0),
        buffer.GetNumPcmSamples());
  }
  return out;
}

inline std::shared_ptr<AlignedMemoryBuffer> Packet(const std::vector<std::uint8_t>& bytes) {
  auto packet = std::make_shared<AlignedMemoryBuffer>();
  EXPECT_TRUE(packet->PutDataToBuffer(0, bytes.data(), unsigned(bytes.size())));
  return packet;
}

// One packet an encoder handed over.
struct EncodedPacket {
  std::vector<std::uint8_t> bytes;
  SampleCounter frames;
};

// A packet whose memory is exactly its bytes, so that a read past them
// leaves the heap block.
class ExactPacket {
 public:
  explicit ExactPacket(const std::vector<std::uint8_t>& bytes) : size_(unsigned(bytes.size())) {
    if (size_ == 0) return;
    bytes_.reset(new std::uint8_t[size_]);
    std::memcpy(bytes_.get(), bytes.data(), size_);
    packet_->AttachMemoryToBuffer(bytes_.get(), size_, size_);
  }
  const std::shared_ptr<AlignedMemoryBuffer>& packet() const { return packet_; }
  const std::uint8_t* data() const { return bytes_.get(); }
  unsigned size() const { return size_; }

 private:
  unsigned size_;
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::shared_ptr<AlignedMemoryBuffer> packet_ = std::make_shared<AlignedMemoryBuffer>();
};

inline std::vector<std::uint8_t> Bytes(const unsigned char* data, unsigned size) {
  return std::vector<std::uint8_t>(data, data + size);
}

// Two tones per channel (the second one shifted by channel), amplitude
// about `level`: speech-band content a coder must keep.
inline std::vector<float> Tones(SampleCounter frames, unsigned channels, unsigned rate,
                                float level = 0.4f, SampleCounter first = 0) {
  std::vector<float> out(std::size_t(frames) * channels);
  for (SampleCounter f = 0; f < frames; ++f)
    for (unsigned c = 0; c < channels; ++c) {
      const double t = double(first + f) / rate;
      out[std::size_t(f) * channels + c] =
          float(level * (0.7 * std::sin(2 * std::numbers::pi * 440.0 * t) +
                         0.3 * std::sin(2 * std::numbers::pi * (1000.0 + 150.0 * c) * t)));
    }
  return out;
}

// 10 log10 of signal over error energy, the test signal shifted back by
// `delay` frames, over the frames from `skip` on.
inline double SnrDb(const std::vector<float>& reference, const std::vector<float>& test,
                    unsigned channels, SampleCounter delay, SampleCounter skip) {
  double signal = 0, noise = 0;
  const auto frames = SampleCounter(std::min(reference.size(), test.size()) / channels);
  for (SampleCounter f = skip; f + delay < frames; ++f)
    for (unsigned c = 0; c < channels; ++c) {
      const double r = reference[std::size_t(f) * channels + c];
      const double d = test[std::size_t(f + delay) * channels + c] - r;
      signal += r * r;
      noise += d * d;
    }
  return noise == 0 ? 200.0 : 10 * std::log10(signal / noise);
}

}  // namespace codecs_test
