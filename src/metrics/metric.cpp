#include "metrics/metric.h"

#include <chrono>

namespace metrics {

std::int64_t NowNanoseconds() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
}

std::int64_t NowMicroseconds() { return NowNanoseconds() / 1000; }

}  // namespace metrics
