// The wall-clock functions of the C library, with the test's step added.
// The real ones are found behind this program's own definitions.

#include "support/wall_clock_step.h"

#include <dlfcn.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace {

// Sum of the steps of all live WallClockStep objects, in nanoseconds.
std::atomic<std::int64_t> g_stepNs{0};

using ClockGettime = int (*)(clockid_t, timespec*);

int RealClockGettime(clockid_t id, timespec* at) {
  // RTLD_NEXT skips this program's own definition; finding that one would recurse without end.
  static ClockGettime const real =
      reinterpret_cast<ClockGettime>(dlsym(RTLD_NEXT, "clock_gettime"));
  if (real != nullptr) return real(id, at);
  return static_cast<int>(syscall(SYS_clock_gettime, id, at));
}

void Step(timespec& at) {
  std::int64_t const step = g_stepNs.load(std::memory_order_relaxed);
  if (step == 0) return;
  std::int64_t const total = static_cast<std::int64_t>(at.tv_sec) * 1000000000 + at.tv_nsec + step;
  at.tv_sec = static_cast<time_t>(total / 1000000000);
  at.tv_nsec = static_cast<long>(total % 1000000000);
  // Division truncates toward zero, so a total before the epoch leaves a negative remainder: -0.5
  // s gives 0 s and -500000000 ns, put right here as -1 s and 500000000 ns.
  if (at.tv_nsec < 0) {
    at.tv_nsec += 1000000000;
    --at.tv_sec;
  }
}

}  // namespace

extern "C" int clock_gettime(clockid_t id, timespec* at) noexcept {
  int const rc = RealClockGettime(id, at);
  // Other clocks, the monotonic one among them, pass through unchanged.
  if (rc == 0 && (id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE)) Step(*at);
  return rc;
}

extern "C" int gettimeofday(timeval* at, void*) noexcept {
  timespec now{};
  int const rc = clock_gettime(CLOCK_REALTIME, &now);
  // The step is already in `now`, as the call went to the definition above; adding it here would
  // count it twice.
  if (rc == 0) {
    at->tv_sec = now.tv_sec;
    at->tv_usec = static_cast<suseconds_t>(now.tv_nsec / 1000);
  }
  return rc;
}

extern "C" time_t time(time_t* out) noexcept {
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return static_cast<time_t>(-1);
  if (out != nullptr) *out = now.tv_sec;
  return now.tv_sec;
}

namespace test_support {

WallClockStep::WallClockStep(std::chrono::nanoseconds step) : total_(0) { By(step); }

// Takes back just this object's share, so objects that overlap may end in any order.
WallClockStep::~WallClockStep() { g_stepNs.fetch_sub(total_.count()); }

void WallClockStep::By(std::chrono::nanoseconds more) {
  total_ += more;
  g_stepNs.fetch_add(more.count());
}

}  // namespace test_support
