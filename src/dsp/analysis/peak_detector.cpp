/*
 * Derives the detector's coefficients and runs it over whole blocks. The previous input, the
 * previous output and the envelope carry over from sample to sample, so blocks must arrive in
 * stream order.
 */
#include "dsp/analysis/peak_detector.h"

#include <cmath>
#include <numbers>

#include "dsp/analysis/level.h"

namespace dsp {

void PeakDetector::Reset() { previousIn_ = previousOut_ = envelope_ = 0.0; }

void PeakDetector::SetDynamic(double attackMs, double releaseMs, unsigned sampleRate) {
  attack_ = SampleStepFactorByTimeConst(attackMs, sampleRate);
  release_ = SampleStepFactorByTimeConst(releaseMs, sampleRate);
  // 10 pi / rate is 2 pi x 5 Hz / rate: at 48000 Hz the step is about 0.00065 and the coefficient
  // 0.99935. A rate of 0 gives coefficient 0, without feedback.
  const double step = sampleRate == 0 ? 1.0 : 10.0 * std::numbers::pi / sampleRate;
  highPass_ = step < 2.220446049250313e-15 ? 0.9999999999999978 : 1.0 - step;
}

double PeakDetector::ProcessSamplePure(double x) {
  Follow(std::fabs(x) - envelope_);
  if (envelope_ < kFloor) envelope_ = 0.0;
  return envelope_;
}

double PeakDetector::ProcessSampleSign(double x) {
  // This envelope may go negative, so the flush tests its magnitude.
  Follow(HighPass(x) - envelope_);
  envelope_ = Flushed(envelope_);
  return envelope_;
}

template <class T>
double PeakDetector::Block(const T* samples, unsigned count, unsigned channels) {
  // With 0 channels the envelope is returned unchanged.
  if (channels == 1) {
    for (unsigned i = 0; i < count; ++i) ProcessSampleAbs(double(samples[i]));
  } else if (channels > 1) {
    const double share = 1.0 / channels;
    for (unsigned i = 0; i < count; ++i) {
      double sum = 0.0;
      for (unsigned k = 0; k < channels; ++k) sum += double(samples[std::size_t(k) * count + i]);
      ProcessSampleAbs(sum * share);
    }
  }
  return envelope_;
}

double PeakDetector::ProcessSampleBlockAbs(const float* samples, unsigned count,
                                           unsigned channels) {
  return Block(samples, count, channels);
}

double PeakDetector::ProcessSampleBlockAbs(const double* samples, unsigned count,
                                           unsigned channels) {
  return Block(samples, count, channels);
}

}  // namespace dsp
