#pragma once
// Steps the wall clock of the whole test process, the way an operator or a
// time server steps a device's clock, while the monotonic clock runs on:
// CLOCK_REALTIME as clock_gettime, gettimeofday and time report it (and so
// std::chrono::system_clock) moves by the step for as long as the object
// lives. Code that waits or ages by the wall clock goes wrong under it;
// code that keeps to the monotonic clock does not notice. A deadline the
// kernel already holds is not moved: the step acts on what is read after.
//
//   test_support::WallClockStep back(-std::chrono::hours(1));
//
// Only in programs linked with node_wall_clock_step, which takes the place
// of the C library's wall-clock functions.
// Thread contract: any thread (the step itself is one atomic).

#include <chrono>

namespace test_support {

class WallClockStep {
 public:
  explicit WallClockStep(std::chrono::nanoseconds step);
  ~WallClockStep();
  WallClockStep(WallClockStep const&) = delete;
  WallClockStep& operator=(WallClockStep const&) = delete;

  // Steps on by `more`.
  void By(std::chrono::nanoseconds more);

 private:
  std::chrono::nanoseconds total_;
};

}  // namespace test_support
