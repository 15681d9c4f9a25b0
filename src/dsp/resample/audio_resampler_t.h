#pragma once
// The variable-ratio resampler over one interpolation engine per channel
// (resampler_engines.h).
//
// The read position counts input frames relative to the engines' samples.
// Per output frame the position advances by the ratio; a ramp moves the
// ratio by a fixed step per output frame until it reaches its target. At a
// ratio of exactly 1 the phase is pulled to whole frames by 1e-5 per output
// frame, and once aligned the resampler locks: each input frame gives the
// output frame `delay` frames behind it. A locked call of at least 2H frames
// is a plain copy (block pass-through), with the last H input frames kept as
// history so that the next call continues seamlessly, whether it copies
// again or runs frame by frame (Bez3f, whose oversampler must see every
// sample, always runs frame by frame).
//
// Thread contract: owner thread; Process, SetIoRatio and Clear are
// realtime-safe: no lock, no allocation, no system call.

#include <vector>

#include "dsp/resample/audio_resampler_direct.h"
#include "dsp/resample/resampler_engines.h"

namespace dsp {

template <class Engine>
class AudioResamplerT final : public IAudioResamplerDirect {
 public:
  static constexpr unsigned kHistory = Engine::kHistory;
  static constexpr unsigned kKept = Engine::kKept;
  static constexpr unsigned kDelay = kHistory - kKept;

  // Allocates the channels' engines and history; reports `variableRate`.
  bool Start(double inRate, double outRate, unsigned channels, bool variableRate,
             unsigned quality) override;
  bool Process(const float* in, unsigned inFrames, unsigned& inUsed, float* out, unsigned outRoom,
               unsigned& outMade) override;
  // A ratio that is not a positive finite number is ignored.
  void SetIoRatio(double ratio, unsigned rampFrames) override;
  void Clear() override;

  bool IsLocked() const { return locked_; }
  double Position() const { return position_; }
  double IoRatio() const { return ratio_; }
  unsigned Channels() const { return channels_; }
  const Engine& ChannelEngine(unsigned channel) const { return engines_[channel]; }

 private:
  // One planned step of the per-frame path: take an input frame, make an
  // output frame at fraction t, or both (take first).
  static constexpr unsigned char kTake = 1, kOutput = 2;
  struct Step {
    double t;
    unsigned char kind;
  };
  static constexpr unsigned kMaxSteps = 64;

  bool BlockPassThrough(const float* in, unsigned n, float* out);
  void RebuildFromHistory();
  void Advance();
  // Plans up to kMaxSteps steps from the position, as far as the input, the
  // room and the lock allow; moves the frame counts on.
  unsigned Schedule(unsigned inFrames, unsigned outRoom, unsigned& ip, unsigned& op);

  std::vector<Engine> engines_;
  std::vector<float> history_;  // kHistory frames of channels_ samples
  unsigned channels_ = 0;
  double position_ = Engine::kStartPosition;
  double ratio_ = 1.0;
  double target_ = 1.0;
  double step_ = 0.0;
  bool locked_ = false;
  bool blockMode_ = false;
  bool blockDisabled_ = false;
  Step steps_[kMaxSteps];
};

using AudioResamplerLin = AudioResamplerT<AudioResamplerEngineLin>;
using AudioResamplerBez2 = AudioResamplerT<AudioResamplerEngineBez2>;
using AudioResamplerBez3 = AudioResamplerT<AudioResamplerEngineBez3>;
using AudioResamplerChb44 = AudioResamplerT<AudioResamplerEngineChb<4u, 4u>>;
using AudioResamplerBez3f = AudioResamplerT<AudioResamplerEngineBez3f>;
using AudioResamplerBez6 = AudioResamplerT<AudioResamplerEngineBez6>;
using AudioResamplerLg6 = AudioResamplerT<AudioResamplerEngineLg6>;

extern template class AudioResamplerT<AudioResamplerEngineLin>;
extern template class AudioResamplerT<AudioResamplerEngineBez2>;
extern template class AudioResamplerT<AudioResamplerEngineBez3>;
extern template class AudioResamplerT<AudioResamplerEngineChb<4u, 4u>>;
extern template class AudioResamplerT<AudioResamplerEngineBez3f>;
extern template class AudioResamplerT<AudioResamplerEngineBez6>;
extern template class AudioResamplerT<AudioResamplerEngineLg6>;

}  // namespace dsp
