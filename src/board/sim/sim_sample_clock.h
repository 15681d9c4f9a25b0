#pragma once
// The simulated board's 48 kHz sample clock: a count that runs at 48 kHz
// off by the oscillator's own error plus the pull of the trim DAC, so a
// servo that reads the counter and writes the DAC can close its loop.
// Changing the rate keeps the count continuous.
//
// Thread contract: none of its own; the simulated board calls it under its
// lock.

#include <cstdint>
#include <functional>

namespace board::sim {

class SimSampleClock {
 public:
  static constexpr double kNominalRate = 48000.0;
  static constexpr unsigned kTrimMidScale = 2048;

  // `now` gives the monotonic clock in ns.
  SimSampleClock(std::function<std::int64_t()> now, double offsetPpm, double ppmPerCode);

  // Samples counted since the board came up, modulo 2^32.
  std::uint32_t Count();
  void SetOffsetPpm(double ppm);
  void SetTrimCode(unsigned code);
  // The oscillator's error now, in parts per million.
  double ErrorPpm() const;
  // How long `frames` sample periods last now, in ns.
  double PeriodNs(unsigned frames) const;

 private:
  void Rebase();
  double Samples(std::int64_t at) const;

  std::function<std::int64_t()> now_;
  double offsetPpm_;
  double ppmPerCode_;
  unsigned trimCode_ = kTrimMidScale;
  std::int64_t baseTime_;
  double baseSamples_ = 0.0;
};

}  // namespace board::sim
