/*
 * Reads the system clock, which may be set back, and derives microseconds by integer division of
 * the nanoseconds.
 */
#include "metrics/metric.h"

#include <chrono>

namespace metrics {

std::int64_t NowNanoseconds() {
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count();
}

std::int64_t NowMicroseconds() { return NowNanoseconds() / 1000; }

}  // namespace metrics
