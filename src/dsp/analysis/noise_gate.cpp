/*
 * Sets the gate up and feeds it blocks; Step in the header makes the open or closed decision.
 * Setup turns decibels and milliseconds into the linear threshold and the sample count that Step
 * works with. A block is one decision: the envelope after its last sample stands for all its
 * samples.
 */
#include "dsp/analysis/noise_gate.h"

#include "dsp/analysis/level.h"

namespace dsp {

NoiseGateControl::NoiseGateControl()
    : detector_(0.016927, 28.953, 48000), threshold_(DbToValue(-50.0)) {}

void NoiseGateControl::Reset() {
  detector_.Reset();
  hold_ = 0;
  open_ = false;
}

bool NoiseGateControl::Setup(const NoiseGateControlPars& pars) {
  // The negated comparisons also refuse NaN. Every check comes before the first assignment, so a
  // refused call changes nothing.
  if (pars.sampleRate == 0 || !(pars.attackMs > 0.0) || !(pars.releaseMs > 0.0) ||
      !(pars.muteDelayMs >= 0.0) || !(pars.thresholdDb >= -130.0 && pars.thresholdDb <= -6.0))
    return false;
  sampleRate_ = pars.sampleRate;
  detector_.SetDynamic(pars.attackMs, pars.releaseMs, pars.sampleRate);
  threshold_ = DbToValue(pars.thresholdDb);
  // 48000 Hz and 250 ms give 12000 samples. A gate already open keeps its running count.
  const double samples = double(pars.sampleRate) * pars.muteDelayMs / 1000.0;
  // A delay under one sample holds one: a count of 0 would first wrap round
  // and keep the gate open for 2^32 samples.
  if (samples >= 4294967295.0)
    muteSamples_ = 4294967295u;
  else if (samples < 1.0)
    muteSamples_ = 1;
  else
    muteSamples_ = std::uint32_t(samples);
  return true;
}

double NoiseGateControl::GetGateThresholdDB() const { return ValueToDb(threshold_); }

double NoiseGateControl::GetGateMuteDelay() const {
  return double(muteSamples_) * 1000.0 / double(sampleRate_);
}

bool NoiseGateControl::ProcessSampleBlock(const float* samples, unsigned count, unsigned channels) {
  return Step(detector_.ProcessSampleBlockAbs(samples, count, channels), count);
}

bool NoiseGateControl::ProcessSampleBlock(const double* samples, unsigned count,
                                          unsigned channels) {
  return Step(detector_.ProcessSampleBlockAbs(samples, count, channels), count);
}

}  // namespace dsp
