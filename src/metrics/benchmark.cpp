#include "metrics/benchmark.h"

#include "metrics/client_metric.h"

namespace metrics {

void Benchmark::Start() {
  if (running_) return;
  running_ = true;
  start_ns_ = NowNanoseconds();
}

void Benchmark::Stop() {
  if (!running_) return;
  elapsed_ns_ = NowNanoseconds() - start_ns_;
  running_ = false;
}

std::int64_t Benchmark::Get() const { return elapsed_ns_ / 1000000000; }

void Benchmark::Clear() {
  running_ = false;
  start_ns_ = 0;
  elapsed_ns_ = 0;
}

ClientMetric Benchmark::Collect() const {
  return ClientMetric::Collected(ClientMetric::Counter(Get()));
}

}  // namespace metrics
