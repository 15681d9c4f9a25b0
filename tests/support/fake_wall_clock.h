#pragma once
// A wall clock the test sets and advances, handed to components as their
// cmn::WallClock. Readable from any thread.

#include <atomic>
#include <chrono>
#include <cstdint>

#include "base/time/wall_clock.h"

class FakeWallClock {
 public:
  // 2024-03-09 16:00:00 UTC: a whole hour, so minute slots of any length
  // that divides 60 begin here.
  static constexpr std::int64_t kHourStart = 1710000000;

  explicit FakeWallClock(std::int64_t seconds = kHourStart) { SetSeconds(seconds); }

  cmn::WallClock Source() {
    return [this] { return cmn::WallTimePoint(std::chrono::nanoseconds(nanoseconds_.load())); };
  }
  void SetSeconds(std::int64_t seconds) { nanoseconds_ = seconds * 1000000000; }
  void Advance(std::chrono::nanoseconds step) { nanoseconds_ += step.count(); }
  std::int64_t Seconds() const { return nanoseconds_.load() / 1000000000; }

 private:
  std::atomic<std::int64_t> nanoseconds_{0};
};
