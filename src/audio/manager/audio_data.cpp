/*
 * Keeps the sample memory of one audio direction and measures the level of each channel. Layout
 * points the channel views into storage that is sized once, the analysis walks one of the views,
 * and its results go out through atomics. Thresholds come in the other way, as a pair guarded by a
 * generation counter.
 */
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
      destination_(rawStorage_.data()),
      peaks_(std::make_unique<std::atomic<float>[]>(channels)),
      silent_(std::make_unique<std::atomic<bool>[]>(channels)) {
  analyzers_.reserve(channels);
  for (unsigned c = 0; c < channels; ++c) {
    dsp::PeakAndSilenceAnalyzerInfo info;
    info.id = wstring_format(L"%u", c);
    // Until the first TakeThresholds the two levels differ by 7 dB; after it both get the same
    // value.
    info.activationLevelDb = -45.0f;
    info.deactivationLevelDb = -52.0f;
    info.deactivationCount = 3000;
    analyzers_.emplace_back(std::move(info));
    raw_[c] = rawStorage_.data() + std::size_t(c) * kMaxFrames;
    resampled_[c] = raw_[c];
    peaks_[c].store(0.0f);
    silent_[c].store(true);
  }
}

void AudioData::Layout(unsigned rawFrames, unsigned resampledFrames) {
  rawFrames = std::min(rawFrames, kMaxFrames);
  resampledFrames = std::min(resampledFrames, kMaxFrames);
  if (rawFrames == rawFrames_ && resampledFrames == resampledFrames_) return;
  rawFrames_ = rawFrames;
  resampledFrames_ = resampledFrames;
  // Equal frame counts share one memory. With 48 and 16 frames, raw channel 2 starts at sample 96
  // of the raw storage and resampled channel 2 at sample 32 of the other.
  destination_ = rawFrames == resampledFrames ? rawStorage_.data() : resampledStorage_.data();
  for (unsigned c = 0; c < channels_; ++c) {
    raw_[c] = rawStorage_.data() + std::size_t(c) * rawFrames;
    resampled_[c] = destination_ + std::size_t(c) * resampledFrames;
  }
}

void AudioData::Analyze(float* const* channels, unsigned frames) {
  // Starts with every bit set and clears the bits of sounding channels: with only channels 0 and 3
  // sounding, the word becomes 0xFFFFFFF6.
  std::uint32_t localSilence = ~0u;
  for (unsigned c = 0; c < channels_; ++c) {
    float const peak = dsp::PeakAndSilenceAnalyzer::GetLocalAbsMax(channels[c], frames, 1.0f);
    analyzers_[c].Analyze(peak);
    silent_[c].store(analyzers_[c].IsAudioStreamSilent(), std::memory_order_relaxed);
    float seen = peaks_[c].load(std::memory_order_relaxed);
    // TakePeak may reset the peak in between; a failed exchange reloads `seen`, so the larger
    // value is kept without a lock.
    while (peak > seen && !peaks_[c].compare_exchange_weak(seen, peak, std::memory_order_relaxed)) {
    }
    if (c < localMeters_.size()) {
      localMeters_[c].Analyze(peak);
      if (!localMeters_[c].IsAudioStreamSilent()) localSilence &= ~(1u << c);
    }
  }
  if (!localMeters_.empty()) localSilence_.store(localSilence, std::memory_order_release);
}

float AudioData::TakePeak(unsigned channel) const {
  return channel < channels_ ? peaks_[channel].exchange(0.0f, std::memory_order_relaxed) : 0.0f;
}

bool AudioData::IsSilent(unsigned channel) const {
  return channel < channels_ && silent_[channel].load(std::memory_order_relaxed);
}

void AudioData::SetupLocalAudioMeters(float levelDb, std::uint32_t deactivationCount) {
  localMeters_.clear();
  // LocalSilence has 32 bits, one per meter.
  unsigned const count = std::min(channels_, 32u);
  localMeters_.reserve(count);
  for (unsigned c = 0; c < count; ++c) {
    dsp::PeakAndSilenceAnalyzerInfo info;
    info.id = wstring_format(L"%u", c);
    info.activationLevelDb = levelDb;
    info.deactivationLevelDb = levelDb;
    info.deactivationCount = deactivationCount;
    localMeters_.emplace_back(std::move(info));
  }
}

void AudioData::AnalyzeRaw() { Analyze(raw_.data(), rawFrames_); }

void AudioData::AnalyzeResampled() { Analyze(resampled_.data(), resampledFrames_); }

void AudioData::Clear() {
  std::fill(rawStorage_.begin(), rawStorage_.end(), 0.0f);
  std::fill(resampledStorage_.begin(), resampledStorage_.end(), 0.0f);
}

void AudioData::ClearChannel(unsigned channel) {
  if (channel >= channels_) return;
  std::fill(raw_[channel], raw_[channel] + rawFrames_, 0.0f);
  std::fill(resampled_[channel], resampled_[channel] + resampledFrames_, 0.0f);
}

void AudioData::SetThresholds(float levelDb, std::uint32_t deactivationCount) {
  pendingLevelDb_.store(levelDb, std::memory_order_relaxed);
  pendingCount_.store(deactivationCount, std::memory_order_relaxed);
  // Raised last and with release order, so a thread that sees the new generation also sees the
  // level and count stored before it.
  pendingGeneration_.fetch_add(1, std::memory_order_release);
}

void AudioData::TakeThresholds() {
  std::uint32_t const generation = pendingGeneration_.load(std::memory_order_acquire);
  // Several settings between two calls collapse into one take of the latest values.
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
