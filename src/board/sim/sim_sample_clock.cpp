#include "board/sim/sim_sample_clock.h"

#include <cmath>
#include <utility>

namespace board::sim {

SimSampleClock::SimSampleClock(std::function<std::int64_t()> now, double offsetPpm,
                               double ppmPerCode)
    : now_(std::move(now)), offsetPpm_(offsetPpm), ppmPerCode_(ppmPerCode), baseTime_(now_()) {}

double SimSampleClock::ErrorPpm() const {
  return offsetPpm_ + (static_cast<double>(trimCode_) - kTrimMidScale) * ppmPerCode_;
}

double SimSampleClock::Samples(std::int64_t at) const {
  double const rate = kNominalRate * (1.0 + ErrorPpm() * 1e-6);
  return baseSamples_ + static_cast<double>(at - baseTime_) * 1e-9 * rate;
}

// A whole count reached in exact arithmetic must not read one short for
// the rounding of the rate, so a millionth of a sample is added first.
std::uint32_t SimSampleClock::Count() {
  double const samples = std::floor(Samples(now_()) + 1e-6);
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(samples < 0 ? 0 : samples));
}

void SimSampleClock::Rebase() {
  std::int64_t const at = now_();
  baseSamples_ = Samples(at);
  baseTime_ = at;
}

void SimSampleClock::SetOffsetPpm(double ppm) {
  Rebase();
  offsetPpm_ = ppm;
}

void SimSampleClock::SetTrimCode(unsigned code) {
  Rebase();
  trimCode_ = code;
}

double SimSampleClock::PeriodNs(unsigned frames) const {
  return frames * 1e9 / (kNominalRate * (1.0 + ErrorPpm() * 1e-6));
}

}  // namespace board::sim
