#pragma once
// One direction's planar float buffers for all channels of the audio engine,
// with its 48/16 kHz biquad resampler and a level analyser per channel.
//
// The capture set holds 48 kHz blocks from the board ("raw") and their
// network-rate view ("resampled"); the playback set holds network-rate
// blocks from the transceiver ("raw") and their 48 kHz view. When both rates
// are the same the two views are one memory. Channel c's frames lie at
// storage + c x frames.
//
//   VelClient::AudioData capture(17);
//   capture.Layout(48, 16);                        // 16 kHz network side
//   capture.resampler.Process(capture.Source(), capture.Destination());
//
// Storage is sized once for 48 frames per channel; Layout only moves
// pointers. The analysers' thresholds are handed over through atomic words
// and taken into the analysers by the audio thread (TakeThresholds); what
// they measure is published the other way, as one atomic peak and silence
// flag per channel, so the panel reads levels without touching the
// analysers. Optional local meters (a second analyser per channel with
// their own thresholds) publish their silence as one word of bits.
//
// Thread contract: owner thread (the audio thread) for the buffers and the
// analysis; SetThresholds and the published readers (Peak, IsSilent,
// LocalSilence) from any thread; SetupLocalAudioMeters before the audio
// thread runs. Layout, the analysis, the clear and TakeThresholds are
// realtime-safe: no lock, no allocation, no system call.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/analysis/peak_silence_analyzer.h"
#include "dsp/filter/biquad_resampler.h"

namespace VelClient {

class AudioData {
 public:
  static constexpr unsigned kMaxFrames = 48;

  explicit AudioData(unsigned channels);
  AudioData(AudioData const&) = delete;
  AudioData& operator=(AudioData const&) = delete;

  // Frames per block in the raw and in the resampled view; nothing moves
  // when both are unchanged. Counts above 48 are held at 48.
  void Layout(unsigned rawFrames, unsigned resampledFrames);

  unsigned Channels() const { return channels_; }
  unsigned RawFrames() const { return rawFrames_; }
  unsigned ResampledFrames() const { return resampledFrames_; }
  float* Raw(unsigned channel) { return raw_[channel]; }
  float* Resampled(unsigned channel) { return resampled_[channel]; }
  float* const* RawChannels() { return raw_.data(); }
  float* const* ResampledChannels() { return resampled_.data(); }
  float* Source() { return rawStorage_.data(); }
  float* Destination() { return destination_; }
  float* RawStorage() { return rawStorage_.data(); }
  float* ResampledStorage() { return resampledStorage_.data(); }

  void AnalyzeRaw();
  void AnalyzeResampled();
  // Zeroes both views of every channel.
  void Clear();
  // Zeroes both views of one channel.
  void ClearChannel(unsigned channel);

  // The silence thresholds of every analyser; the same level opens and
  // closes, so there is no hysteresis.
  void SetThresholds(float levelDb, std::uint32_t deactivationCount);
  // Takes thresholds handed over since the last call into the analysers.
  void TakeThresholds();

  dsp::PeakAndSilenceAnalyzer& Analyzer(unsigned channel) { return analyzers_[channel]; }

  // The largest magnitude since the previous call (which restarts it at 0);
  // 0 for a channel beyond the analysers.
  float TakePeak(unsigned channel) const;
  // The analyser's silence as of the last analysed block; false for a
  // channel beyond the analysers.
  bool IsSilent(unsigned channel) const;

  // One local meter per channel (up to 32), with the same level opening and
  // closing; replaces meters made before.
  void SetupLocalAudioMeters(float levelDb, std::uint32_t deactivationCount);
  bool HasLocalMeters() const { return !localMeters_.empty(); }
  // Bit c set while local meter c finds channel c silent (all set without
  // meters).
  std::uint32_t LocalSilence() const { return localSilence_.load(std::memory_order_acquire); }

  dsp::BiquadResampler resampler;
  // The resampler while the network side runs at 16 kHz, else null.
  dsp::BiquadResampler* activeResampler = nullptr;

 private:
  void Analyze(float* const* channels, unsigned frames);

  unsigned const channels_;
  std::vector<float> rawStorage_;
  std::vector<float> resampledStorage_;
  std::vector<float*> raw_;
  std::vector<float*> resampled_;
  float* destination_;
  unsigned rawFrames_ = kMaxFrames;
  unsigned resampledFrames_ = kMaxFrames;
  std::vector<dsp::PeakAndSilenceAnalyzer> analyzers_;
  std::vector<dsp::PeakAndSilenceAnalyzer> localMeters_;
  std::unique_ptr<std::atomic<float>[]> peaks_;
  std::unique_ptr<std::atomic<bool>[]> silent_;
  std::atomic<std::uint32_t> localSilence_{~0u};

  // Handed over from the setting thread: the level's float bits and the
  // count, then a new generation.
  std::atomic<float> pendingLevelDb_{-45.0f};
  std::atomic<std::uint32_t> pendingCount_{3000};
  std::atomic<std::uint32_t> pendingGeneration_{0};
  std::uint32_t takenGeneration_ = 0;
};

}  // namespace VelClient
