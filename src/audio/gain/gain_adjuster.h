#pragma once
// A channel gain that moves to a new value in a linear ramp of a fixed step
// per sample instead of jumping, so a gain change does not click. At the
// default step a full change of 1.0 takes 6000 samples (125 ms at 48 kHz).
//
//   VelClient::GainAdjuster gain;          // unity
//   gain.SetGain(-6.0);                    // from the event-queue thread
//   gain.Process(samples, 48);             // on the audio thread, per block
//
// The first sample of a ramp is already scaled by the stepped gain; a ramp
// never passes its target and snaps to it; a block at unity with no ramp
// under way is left untouched.
//
// Thread contract: SetGain from any thread (one atomic word, picked up at the
// next sample); everything else on the one audio thread. Process is
// realtime-safe: no lock, no allocation, no system call.

#include <atomic>

namespace VelClient {

class GainAdjuster {
 public:
  static constexpr float kDefaultStep = 1.0f / 6000.0f;

  GainAdjuster() = default;
  virtual ~GainAdjuster() = default;
  GainAdjuster(GainAdjuster const&) = delete;
  GainAdjuster& operator=(GainAdjuster const&) = delete;

  // The target becomes 10^(dB / 20), computed in float.
  void SetGain(float dB);
  void SetGainStep(float step) { step_ = step; }

  // Scales n samples in place.
  void Process(float* samples, unsigned n);
  // Writes n scaled samples of source into destination (also at unity).
  void Process(float const* source, float* destination, unsigned n);

  float Target() const { return target_.load(std::memory_order_relaxed); }
  float Current() const { return current_; }

 private:
  template <class Apply>
  void Run(unsigned n, Apply apply, bool skipUnity);

  std::atomic<float> target_{1.0f};
  float current_ = 1.0f;
  float step_ = kDefaultStep;
};

}  // namespace VelClient
