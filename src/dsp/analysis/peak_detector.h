#pragma once
// A DC-blocking one-pole high-pass (about 5 Hz) followed by an attack and
// release envelope follower. All arithmetic is double.
//
// Denormals: on a silent input the high-pass output and the envelope decay
// exponentially for ever and would end in the subnormal range (the envelope
// never leaves it). Magnitudes below 1e-30 are therefore cleared to exact 0,
// which is some 500 dB below any level this follower is asked about.
//
// Thread contract: realtime-safe: no lock, no allocation, no system call
// (one thread per detector).

#include <cmath>

namespace dsp {

class PeakDetector {
 public:
  static constexpr double kFloor = 1e-30;

  PeakDetector() = default;
  PeakDetector(double attackMs, double releaseMs, unsigned sampleRate) {
    SetDynamic(attackMs, releaseMs, sampleRate);
  }

  // Clears the high-pass and the envelope; the dynamics stay.
  void Reset();
  void SetDynamic(double attackMs, double releaseMs, unsigned sampleRate);

  // The envelope of |x| without the high-pass.
  double ProcessSamplePure(double x);
  // The envelope of |high-pass(x)|, never below 0. Inline: the noise gates
  // of the compressed-PCM encoder run it for every sample of every channel.
  double ProcessSampleAbs(double x) {
    Follow(std::fabs(HighPass(x)) - envelope_);
    if (envelope_ < kFloor) envelope_ = 0.0;
    return envelope_;
  }
  // The signed high-pass output followed, without the clamp at 0.
  double ProcessSampleSign(double x);
  // A planar block: channel k's sample i at k x count + i. Each sample
  // index goes through ProcessSampleAbs as the mean of its channels.
  double ProcessSampleBlockAbs(const float* samples, unsigned count, unsigned channels);
  double ProcessSampleBlockAbs(const double* samples, unsigned count, unsigned channels);

  double Envelope() const { return envelope_; }
  double AttackFactor() const { return attack_; }
  double ReleaseFactor() const { return release_; }
  double HighPassCoefficient() const { return highPass_; }

 private:
  static double Flushed(double v) { return std::fabs(v) < kFloor ? 0.0 : v; }
  double HighPass(double x) {
    const double y = Flushed(x - previousIn_ + highPass_ * previousOut_);
    previousIn_ = x;
    previousOut_ = y;
    return y;
  }
  void Follow(double d) { envelope_ += d * (d >= 0.0 ? attack_ : release_); }
  template <class T>
  double Block(const T* samples, unsigned count, unsigned channels);

  double attack_ = 1.0;
  double release_ = 1.0;
  double highPass_ = 0.0;
  double previousIn_ = 0.0;
  double previousOut_ = 0.0;
  double envelope_ = 0.0;
};

}  // namespace dsp
