/*
 * Times the span from Start to Stop in nanoseconds and reports it as a counter of whole seconds.
 */
#include "metrics/benchmark.h"

#include "metrics/client_metric.h"

namespace metrics {

void Benchmark::Start() {
  // A repeated Start keeps the first start time.
  if (running_) return;
  running_ = true;
  startNs_ = NowNanoseconds();
}

void Benchmark::Stop() {
  if (!running_) return;
  elapsedNs_ = NowNanoseconds() - startNs_;
  running_ = false;
}

// Fractions are cut off: 1999999999 ns gives 1.
std::int64_t Benchmark::Get() const { return elapsedNs_ / 1000000000; }

void Benchmark::Clear() {
  running_ = false;
  startNs_ = 0;
  elapsedNs_ = 0;
}

ClientMetric Benchmark::Collect() const {
  return ClientMetric::Collected(ClientMetric::Counter(Get()));
}

}  // namespace metrics
