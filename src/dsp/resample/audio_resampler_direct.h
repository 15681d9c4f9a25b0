#pragma once
// Variable-ratio resampling of interleaved float frames, for clock-drift
// correction: the io ratio (input frames consumed per output frame) can be
// changed between any two calls, at once or as a ramp over a number of
// output frames. Seven interpolation engines run on one template
// (audio_resampler_t.h); the eighth kind runs libsoxr.
//
// Thread contract: owner thread. One stream's owner serialises Process,
// SetIoRatio and Clear; after Start none of them allocates, locks or makes a
// system call (libsoxr's own use of memory aside), so the owner may call
// them on the audio thread.

#include <cmath>
#include <memory>

#include "dsp/resample/resampler_type.h"

namespace dsp {

class IAudioResamplerDirect {
 public:
  virtual ~IAudioResamplerDirect() = default;

  // Sizes the resampler for `channels` and restarts it. The interpolation
  // engines only run at a variable ratio: they ignore the rates and the
  // quality and report `variableRate`; libsoxr is created with the rates,
  // whose ratio is then the largest io ratio it takes.
  virtual bool Start(double inRate, double outRate, unsigned channels, bool variableRate,
                     unsigned quality) = 0;
  // Consumes up to `inFrames` frames of `in` and writes up to `outRoom`
  // frames to `out`; reports both counts. False only on a libsoxr error.
  virtual bool Process(const float* in, unsigned inFrames, unsigned& inUsed, float* out,
                       unsigned outRoom, unsigned& outMade) = 0;
  // Moves the io ratio to `ratio` over `rampFrames` output frames (at once
  // for 0). A ratio that is not a finite positive number is refused: the
  // ratio in force stays.
  virtual void SetIoRatio(double ratio, unsigned rampFrames) = 0;
  // Restarts the signal; the ratio stays.
  virtual void Clear() = 0;
};

// By kind: the engine of that kind, none for None or an unknown value.
std::unique_ptr<IAudioResamplerDirect> CreateAudioResamplerDirect(AudioResamplerType type);
// By the senders' numbering: 1 Bez3, 2 Bez6, 3 Bez3f, 10 libsoxr, anything
// else Bez6.
std::unique_ptr<IAudioResamplerDirect> CreateAudioResamplerDirect(unsigned kind);

// Whether a ratio (or a rate) can enter a resampler: finite and above 0.
inline bool IsUsableRatio(double ratio) { return std::isfinite(ratio) && ratio > 0.0; }

}  // namespace dsp
