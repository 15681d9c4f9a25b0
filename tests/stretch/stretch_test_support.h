#pragma once
// What the stretch-buffer tests share: stream contexts, audio blocks, and a
// reader of the registry's snapshot.

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "intercom/rtp/stretch_buffer_context.h"
#include "media/buffer/audio_buffer.h"
#include "media/format/audio_format.h"
#include "metrics/metric_family.h"
#include "metrics/registry.h"

namespace stretch_test {

// 1 ms at 16 kHz: the packet and block of most cases.
constexpr unsigned kBlock = 16;

struct ContextShape {
  Network::StretchBufferType type = Network::StretchBufferType::Soxr;
  unsigned rate = 16000;
  unsigned channels = 1;
  std::uint32_t targetMs = 5;
  std::uint32_t sizeMs = 20;
  bool onPull = true;
  dsp::AudioResamplerType resampler = dsp::AudioResamplerType::Bez6;
  bool measureIoRate = false;
  std::wstring name = L"In";
};

// A positive number from the environment variable, or `fallback`.
inline double EnvNumber(const char* name, double fallback) {
  const char* text = std::getenv(name);
  const double value = text ? std::atof(text) : 0.0;
  return value > 0 ? value : fallback;
}

inline Network::StretchBufferContext Context(const ContextShape& wanted) {
  Network::StretchBufferContext c;
  c.Type = wanted.type;
  c.Format().Setup(media::AudioCodecType::PCM16Fixed, wanted.rate, wanted.channels, nullptr);
  c.TargetDelayMs() = wanted.targetMs;
  c.BufferSizeMs() = wanted.sizeMs;
  c.ResampleOnPull = wanted.onPull;
  c.resamplerType = wanted.resampler;
  c.MeasureIoRate = wanted.measureIoRate;
  c.Name = wanted.name;
  return c;
}

// A block of `frames` frames in `type`, every sample `value` (or 0 for
// integer types).
inline media::AudioBufferPtr Block(media::AudioCodecType type, unsigned channels,
                                   media::SampleCounter frames, float value = 0.0f) {
  media::AudioFormat format;
  format.Setup(type, 16000, channels, nullptr);
  auto block = media::AudioBuffer::Allocate(format, frames);
  if (block && media::IsPcmFloatAudioType(type) &&
      media::GetPcmFormatInfo(type).BitsPerSample == 32) {
    auto* samples = reinterpret_cast<float*>(block->GetMemoryPtr());
    for (media::SampleCounter i = 0; i < frames * channels; ++i) samples[i] = value;
  }
  return block;
}

// The family of that name whose constant labels are exactly `constLabels`.
inline const metrics::MetricFamily* FindFamily(const std::vector<metrics::MetricFamily>& families,
                                               const std::string& name,
                                               const metrics::Labels& constLabels,
                                               const metrics::Labels& someMetric) {
  for (const auto& family : families) {
    if (family.name != name) continue;
    metrics::Labels all = constLabels;
    all.insert(someMetric.begin(), someMetric.end());
    if (family.Find(all) != nullptr) return &family;
  }
  return nullptr;
}

}  // namespace stretch_test
