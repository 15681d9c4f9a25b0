#include "audio/manager/audio_data.h"

#include <algorithm>
#include <cstring>

#include "base/text/string_format.h"

namespace VelClient {

AudioData::AudioData(unsigned channels)
    : channels_(channels),
      rawStorage_(std::size_t(channels) * kMaxFrames, 0.0f),
      resampledStorage_(std::size_t(channels) * kMaxFrames, 0.0f),
      raw_(channels),
      resampled_(channels),
      destination_(rawStorage_.data()) {
  analyzers_.reserve(channels);
  for (unsigned c = 0; c < channels; ++c) {
    dsp::PeakAndSilenceAnalyzerInfo info;
    info.id = wstring_format(L"%u", c);
    info.activationLevelDb = -45.0f;
    info.deactivationLevelDb = -52.0f;
    info.deactivationCount = 3000;
    analyzers_.emplace_back(std::move(info));
    raw_[c] = rawStorage_.data() + std::size_t(c) * kMaxFrames;
    resampled_[c] = raw_[c];
  }
}

void AudioData::Layout(unsigned rawFrames, unsigned resampledFrames) {
  rawFrames = std::min(rawFrames, kMaxFrames);
  resampledFrames = std::min(resampledFrames, kMaxFrames);
  if (rawFrames == rawFrames_ && resampledFrames == resampledFrames_) return;
  rawFrames_ = rawFrames;
  resampledFrames_ = resampledFrames;
  destination_ = rawFrames == resampledFrames ? rawStorage_.data() : resampledStorage_.data();
  for (unsigned c = 0; c < channels_; ++c) {
    raw_[c] = rawStorage_.data() + std::size_t(c) * rawFrames;
    resampled_[c] = destination_ + std::size_t(c) * resampledFrames;
  }
}

void AudioData::Analyze(float* const* channels, unsigned frames) {
  for (unsigned c = 0; c < channels_; ++c) analyzers_[c].Analyze(channels[c], frames, 1.0f);
}

void AudioData::AnalyzeRaw() { Analyze(raw_.data(), rawFrames_); }

void AudioData::AnalyzeResampled() { Analyze(resampled_.data(), resampledFrames_); }

void AudioData::Clear() {
  std::fill(rawStorage_.begin(), rawStorage_.end(), 0.0f);
  std::fill(resampledStorage_.begin(), resampledStorage_.end(), 0.0f);
}

void AudioData::SetThresholds(float levelDb, std::uint32_t deactivationCount) {
  pendingLevelDb_.store(levelDb, std::memory_order_relaxed);
  pendingCount_.store(deactivationCount, std::memory_order_relaxed);
  pendingGeneration_.fetch_add(1, std::memory_order_release);
}

void AudioData::TakeThresholds() {
  std::uint32_t const generation = pendingGeneration_.load(std::memory_order_acquire);
  if (generation == takenGeneration_) return;
  takenGeneration_ = generation;
  float const level = pendingLevelDb_.load(std::memory_order_relaxed);
  std::uint32_t const count = pendingCount_.load(std::memory_order_relaxed);
  for (auto& analyzer : analyzers_) {
    analyzer.SetSignalActivationLevel(level);
    analyzer.SetSignalDeactivationLevel(level);
    analyzer.SetSignalDeactivationCount(count);
  }
}

}  // namespace VelClient
