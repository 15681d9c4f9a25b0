#pragma once
// A per-stream level meter and silence detector with hysteresis. It is fed
// the largest magnitude of each block: a silent stream turns active on a
// block above the activation level, an active one turns silent after the
// deactivation count of blocks in a row at or below the deactivation level.
// Each change, and the first block after construction or ClearState, is
// reported through the callback with the stream id.
//
// Thread contract: owner thread. Analyze runs on the audio thread and is
// realtime-safe: no lock, no allocation, no system call, also when it
// reports (the id handed to the callback is a copy made into memory reserved
// by SetId). The level and silence readers may be called by another thread
// only where the owner serialises them with Analyze.

#include <cstdint>
#include <functional>
#include <string>

namespace JSON {
class Value;
}

namespace dsp {

struct PeakAndSilenceAnalyzerThresholds {
  std::uint32_t deactivationCount = 3000;  // "SignalDeactivationCount", blocks
  float activationLevel = -45.0f;          // "SignalActivationLevel", dB
  float deactivationLevel = -52.0f;        // "SignalDeactivationLevel", dB

  void GetToJson(JSON::Value& out) const;
  // Each value missing or not a number keeps its default; always true.
  bool SetFromJson(const JSON::Value& in);
  bool operator==(const PeakAndSilenceAnalyzerThresholds&) const = default;
};

// The detector's state alone, without id or callback.
struct PeakAndSilenceAnalyzerState {
  std::uint32_t deactivationCount = 3000;
  float activationLevel = 0.0f;    // linear
  float deactivationLevel = 0.0f;  // linear
  float peak = 0.0f;
  std::uint32_t quietCounter = 0;
  bool silent = true;

  PeakAndSilenceAnalyzerState();
  void SetThresholds(const PeakAndSilenceAnalyzerThresholds& thresholds);
  // Applies one block's largest magnitude; true when the silent flag changed.
  bool ProcessNewLocalAbsMax(float localAbsMax);
};

// Reports a stream's state: its id and whether it is silent now. The id is
// valid for the call.
using PeakAndSilenceCallback = std::function<void(const std::wstring& id, bool silent)>;

struct PeakAndSilenceAnalyzerInfo {
  std::wstring id;
  PeakAndSilenceCallback callback;
  std::uint32_t deactivationCount = 3000;
  float activationLevelDb = -45.0f;
  float deactivationLevelDb = -52.0f;
};

class PeakAndSilenceAnalyzer {
 public:
  PeakAndSilenceAnalyzer();
  explicit PeakAndSilenceAnalyzer(PeakAndSilenceAnalyzerInfo info);

  void SetId(std::wstring id);
  void SetSignalDeactivationCount(std::uint32_t count) { state_.deactivationCount = count; }
  void SetSignalActivationLevel(double db);
  void SetSignalDeactivationLevel(double db);

  // One block given by its largest magnitude.
  void Analyze(float localAbsMax);
  // One block: gain x the largest magnitude of its samples.
  void Analyze(const float* samples, unsigned count, float gain);
  static float GetLocalAbsMax(const float* samples, unsigned count, float gain);

  bool IsAudioStreamSilent() const { return state_.silent; }
  // The largest block maximum since the previous call; restarts it at 0.
  float GetAudioLevel();
  // Silent, nothing counted, no peak, and the next block reports.
  void ClearState();
  static void ClearBuffer(float* samples, unsigned count);

  const PeakAndSilenceAnalyzerState& State() const { return state_; }
  const std::wstring& Id() const { return id_; }

 private:
  PeakAndSilenceAnalyzerState state_;
  std::wstring id_;
  std::wstring reportedId_;  // the copy handed to the callback
  PeakAndSilenceCallback callback_;
  bool reported_ = false;
  bool reporting_ = false;
};

}  // namespace dsp
