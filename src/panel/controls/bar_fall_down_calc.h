#pragma once
// The value a level bar shows: it follows a rise at once and falls at a
// limited rate (by default 20 units per 1.7 s), so a peak stays readable.
// Below the floor (-307) the value jumps to each input.
//
// Thread contract: owner thread (the event-queue thread).

#include <cstdint>

#include "base/time/hrt.h"

namespace VelClient {

class BarFallDownCalc {
 public:
  // Monotonic ticks at hrt::GetClockFreq() per second.
  using Clock = std::uint64_t (*)();

  explicit BarFallDownCalc(Clock clock = &hrt::GetClock) : clock_(clock) {}
  virtual ~BarFallDownCalc() = default;

  // Takes the input, then updates.
  void SetValue(double value);
  void Update();
  double GetValue() const { return value_; }
  void SetRecoveryTime(double seconds) { recoveryTime_ = seconds; }
  // Value and input one below the floor; the next input is taken at once.
  void Reset();

 private:
  Clock clock_;
  double floor_ = -307.0;
  double recoveryTime_ = 1.7;
  double fallRange_ = 20.0;
  double value_ = -308.0;
  double input_ = -308.0;
  std::uint64_t lastUpdate_ = 0;
};

}  // namespace VelClient
