#pragma once
// The variable-ratio resampler of kind Soxr: libsoxr on interleaved float
// frames. At a variable ratio libsoxr takes the ratio of the rates given to
// Start (input / output) as the largest io ratio it can follow; a larger
// ratio is clamped to it, and the first clamp after each Start is logged.
// A rate or ratio that is not a finite positive number is refused (Start
// fails; the ratio in force stays), the first refused ratio after each Start
// logged.
//
// Thread contract: owner thread (see IAudioResamplerDirect).

#include <soxr.h>

#include "dsp/resample/audio_resampler_direct.h"

namespace dsp {

class AudioResamplerSoxr final : public IAudioResamplerDirect {
 public:
  AudioResamplerSoxr() = default;
  AudioResamplerSoxr(const AudioResamplerSoxr&) = delete;
  AudioResamplerSoxr& operator=(const AudioResamplerSoxr&) = delete;
  ~AudioResamplerSoxr() override;

  // Quality: libsoxr's recipe, at most 7.
  bool Start(double inRate, double outRate, unsigned channels, bool variableRate,
             unsigned quality) override;
  bool Process(const float* in, unsigned inFrames, unsigned& inUsed, float* out, unsigned outRoom,
               unsigned& outMade) override;
  void SetIoRatio(double ratio, unsigned rampFrames) override;
  void Clear() override;

  // The largest io ratio a variable-rate Start allows (0 before one).
  double MaxIoRatio() const { return maxIoRatio_; }

 private:
  soxr_t soxr_ = nullptr;
  bool variable_ = false;
  double maxIoRatio_ = 0.0;
  bool clampLogged_ = false;
  bool refusalLogged_ = false;
};

}  // namespace dsp
