/*
 * Follows the loudness of a stream block by block and reports when it falls silent or becomes
 * active. A block is reduced to one magnitude, which the state compares with its thresholds;
 * Analyze then decides from the result whether the callback runs. Levels come in as dB and are
 * held as linear amplitudes, so the comparison for each block needs no logarithm.
 */
#include "dsp/analysis/peak_silence_analyzer.h"

#include <algorithm>
#include <cmath>

#include "base/json/json_value.h"
#include "dsp/analysis/level.h"

namespace dsp {

void PeakAndSilenceAnalyzerThresholds::GetToJson(JSON::Value& out) const {
  out[L"SignalActivationLevel"] = double(activationLevel);
  out[L"SignalDeactivationLevel"] = double(deactivationLevel);
  out[L"SignalDeactivationCount"] = deactivationCount;
}

bool PeakAndSilenceAnalyzerThresholds::SetFromJson(const JSON::Value& in) {
  // The fallbacks come from a fresh object, not from this one: a missing value goes back to 3000
  // blocks, -45 dB or -52 dB instead of keeping what was set before.
  const PeakAndSilenceAnalyzerThresholds defaults;
  activationLevel = in.TryGet<float>(L"SignalActivationLevel", defaults.activationLevel);
  deactivationLevel = in.TryGet<float>(L"SignalDeactivationLevel", defaults.deactivationLevel);
  deactivationCount =
      in.TryGet<unsigned int>(L"SignalDeactivationCount", defaults.deactivationCount);
  return true;
}

PeakAndSilenceAnalyzerState::PeakAndSilenceAnalyzerState() {
  SetThresholds(PeakAndSilenceAnalyzerThresholds());
}

void PeakAndSilenceAnalyzerState::SetThresholds(const PeakAndSilenceAnalyzerThresholds& t) {
  // The silent flag, the quiet counter and the peak stay as they are.
  deactivationCount = t.deactivationCount;
  activationLevel = DbToValue(t.activationLevel);
  deactivationLevel = DbToValue(t.deactivationLevel);
}

bool PeakAndSilenceAnalyzerState::ProcessNewLocalAbsMax(float x) {
  if (x > peak) peak = x;
  if (silent) {
    if (x > activationLevel) {
      silent = false;
      quietCounter = 0;
      return true;
    }
    return false;
  }
  if (x > deactivationLevel) {
    quietCounter = 0;
    return false;
  }
  // With a count of 3 the third quiet block in a row switches; 0 and 1 both switch on the first.
  if (++quietCounter >= deactivationCount) {
    silent = true;
    return true;
  }
  return false;
}

PeakAndSilenceAnalyzer::PeakAndSilenceAnalyzer() = default;

PeakAndSilenceAnalyzer::PeakAndSilenceAnalyzer(PeakAndSilenceAnalyzerInfo info)
    : callback_(std::move(info.callback)) {
  SetId(std::move(info.id));
  state_.deactivationCount = info.deactivationCount;
  state_.activationLevel = DbToValue(info.activationLevelDb);
  state_.deactivationLevel = DbToValue(info.deactivationLevelDb);
}

void PeakAndSilenceAnalyzer::SetId(std::wstring id) {
  id_ = std::move(id);
  // Room for the report's copy now, off the audio thread; not while a
  // report is under way, whose callback holds the copy.
  if (!reporting_) reportedId_.reserve(id_.size());
}

void PeakAndSilenceAnalyzer::SetSignalActivationLevel(double db) {
  state_.activationLevel = float(DbToValue(db));
}

void PeakAndSilenceAnalyzer::SetSignalDeactivationLevel(double db) {
  state_.deactivationLevel = float(DbToValue(db));
}

void PeakAndSilenceAnalyzer::Analyze(float localAbsMax) {
  const bool changed = state_.ProcessNewLocalAbsMax(localAbsMax);
  if (!changed && reported_) return;
  reported_ = true;
  // If the callback calls Analyze itself, the state still advances but that inner report is
  // dropped, not nested.
  if (!callback_ || reporting_) return;
  reporting_ = true;
  reportedId_ = id_;
  callback_(reportedId_, state_.silent);
  reporting_ = false;
}

void PeakAndSilenceAnalyzer::Analyze(const float* samples, unsigned count, float gain) {
  Analyze(GetLocalAbsMax(samples, count, gain));
}

float PeakAndSilenceAnalyzer::GetLocalAbsMax(const float* samples, unsigned count, float gain) {
  float largest = 0.0f;
  for (unsigned i = 0; i < count; ++i) largest = std::max(largest, std::fabs(samples[i]));
  return gain * largest;
}

float PeakAndSilenceAnalyzer::GetAudioLevel() {
  const float level = state_.peak;
  state_.peak = 0.0f;
  return level;
}

void PeakAndSilenceAnalyzer::ClearState() {
  state_.silent = true;
  state_.quietCounter = 0;
  state_.peak = 0.0f;
  reported_ = false;
}

void PeakAndSilenceAnalyzer::ClearBuffer(float* samples, unsigned count) {
  std::fill_n(samples, count, 0.0f);
}

}  // namespace dsp
