#pragma once
// A noise gate: opens when the envelope of the high-passed signal exceeds
// the threshold and closes once the envelope has been at or below it for the
// mute delay (counted from the opening: louder samples on the way do not
// restart the count). The compressed-PCM encoder keeps one per channel and
// zeroes the samples of closed channels.
//
// Thread contract: realtime-safe: no lock, no allocation, no system call
// (one thread per gate).

#include <cstdint>

#include "dsp/analysis/peak_detector.h"

namespace dsp {

struct NoiseGateControlPars {
  std::uint32_t sampleRate = 48000;  // Hz
  double thresholdDb = -50.0;        // within [-130, -6]
  double muteDelayMs = 1000.0;
  double attackMs = 0.016927;
  double releaseMs = 28.953;
};

class NoiseGateControl {
 public:
  NoiseGateControl();

  // Closes the gate and clears the detector.
  void Reset();
  // False, keeping the previous settings, for a rate of 0, an attack or
  // release time not above 0, a negative mute delay or a threshold outside
  // [-130, -6] dB.
  bool Setup(const NoiseGateControlPars& pars);

  std::uint32_t GetSampleFreq() const { return sampleRate_; }
  double GetGateThresholdDB() const;
  // The mute delay in ms.
  double GetGateMuteDelay() const;
  std::uint32_t MuteDelaySamples() const { return muteSamples_; }

  // The gate state after the sample (true: open). Inline: the compressed-PCM
  // encoder runs it for every sample of every channel.
  bool ProcessSample(double x) { return Step(detector_.ProcessSampleAbs(x), 1); }
  // The same for a planar block (its channels' mean per sample index).
  bool ProcessSampleBlock(const float* samples, unsigned count, unsigned channels);
  bool ProcessSampleBlock(const double* samples, unsigned count, unsigned channels);

  bool IsOpen() const { return open_; }

 private:
  // Applies an envelope that covered `samples` samples.
  bool Step(double envelope, std::uint32_t samples) {
    if (envelope > threshold_) {
      if (!open_) {
        open_ = true;
        hold_ = muteSamples_;
      }
    } else if (open_) {
      if (hold_ <= samples) {
        hold_ = 0;
        open_ = false;
      } else {
        hold_ -= samples;
      }
    }
    return open_;
  }

  std::uint32_t sampleRate_ = 48000;
  PeakDetector detector_;
  double threshold_ = 0.0;
  std::uint32_t muteSamples_ = 48000;
  std::uint32_t hold_ = 0;
  bool open_ = false;
};

}  // namespace dsp
