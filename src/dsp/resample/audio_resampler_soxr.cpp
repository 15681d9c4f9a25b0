#include "dsp/resample/audio_resampler_soxr.h"

#include <cmath>
#include <cstdio>

#include "base/core/environment.h"

namespace dsp {

AudioResamplerSoxr::~AudioResamplerSoxr() {
  if (soxr_ != nullptr) soxr_delete(soxr_);
}

bool AudioResamplerSoxr::Start(double inRate, double outRate, unsigned channels, bool variableRate,
                               unsigned quality) {
  if (soxr_ != nullptr) soxr_delete(soxr_);
  soxr_ = nullptr;
  // A rate that is not a finite positive number never reaches libsoxr.
  if (!IsUsableRatio(inRate) || !IsUsableRatio(outRate)) return false;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t q =
      soxr_quality_spec(quality < 7 ? quality : 7, variableRate ? SOXR_VR : 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  soxr_ = soxr_create(inRate, outRate, channels, &error, &io, &q, &runtime);
  if (error != nullptr && soxr_ != nullptr) {
    soxr_delete(soxr_);
    soxr_ = nullptr;
  }
  variable_ = variableRate;
  maxIoRatio_ = variableRate && outRate > 0.0 ? inRate / outRate : 0.0;
  clampLogged_ = false;
  refusalLogged_ = false;
  if (soxr_ == nullptr) return false;
  if (variableRate) soxr_set_io_ratio(soxr_, 1.0, 0);
  return true;
}

bool AudioResamplerSoxr::Process(const float* in, unsigned inFrames, unsigned& inUsed, float* out,
                                 unsigned outRoom, unsigned& outMade) {
  inUsed = outMade = 0;
  if (soxr_ == nullptr) return false;
  std::size_t used = 0, made = 0;
  const soxr_error_t error = soxr_process(soxr_, in, inFrames, &used, out, outRoom, &made);
  inUsed = unsigned(used);
  outMade = unsigned(made);
  return error == nullptr;
}

void AudioResamplerSoxr::SetIoRatio(double ratio, unsigned rampFrames) {
  if (soxr_ == nullptr) return;
  if (!IsUsableRatio(ratio)) {
    // libsoxr would run its filters on it and crash in the next process
    // call: the ratio in force stays.
    if (!refusalLogged_) {
      refusalLogged_ = true;
      if (auto log = ProcessDebugLog()) {
        char text[96];
        std::snprintf(text, sizeof text, "AudioResamplerSoxr: io ratio %f refused", ratio);
        log->LogRecord(std::string_view(text), 0);
      }
    }
    return;
  }
  if (variable_ && ratio > maxIoRatio_) {
    // libsoxr sizes its variable-rate stage for the ratio of its create
    // rates and is not made to follow a larger one.
    if (!clampLogged_) {
      clampLogged_ = true;
      if (auto log = ProcessDebugLog()) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "AudioResamplerSoxr: io ratio %.6f clamped to the largest ratio %.6f of the "
                      "start rates",
                      ratio, maxIoRatio_);
        log->LogRecord(std::string_view(text), 0);
      }
    }
    ratio = maxIoRatio_;
  }
  soxr_set_io_ratio(soxr_, ratio, rampFrames);
}

void AudioResamplerSoxr::Clear() {
  if (soxr_ != nullptr) soxr_clear(soxr_);
}

}  // namespace dsp
