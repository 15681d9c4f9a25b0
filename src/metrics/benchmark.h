#pragma once
// A stopwatch metric: the last measured interval in whole seconds.
//
// Thread contract: any thread; Start and Stop of one benchmark on one thread at a time.

#include <atomic>
#include <cstdint>

#include "metrics/metric.h"

namespace metrics {

class Benchmark final : public Metric {
 public:
  // Its snapshot is a counter, so its family is one of counters.
  static constexpr Metric::Type kType = Metric::Type::Counter;

  Benchmark() : Metric(kType) {}

  // Start and Stop of one benchmark belong on one thread at a time; Get and
  // Collect may run on any thread.
  void Start();
  void Stop();
  std::int64_t Get() const;
  void Clear() override;
  ClientMetric Collect() const override;

 private:
  std::atomic<bool> running_{false};
  std::atomic<std::int64_t> startNs_{0};
  std::atomic<std::int64_t> elapsedNs_{0};
};

}  // namespace metrics
