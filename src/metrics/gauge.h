#pragma once
// A value that is set or changed; lock-free, safe to change from any thread.
//
// Thread contract: realtime-safe: no lock, no allocation, no system call; Collect allocates.

#include <atomic>

#include "metrics/metric.h"

namespace metrics {

template <typename T>
class Gauge final : public Metric {
 public:
  static constexpr Metric::Type kType = Metric::Type::Gauge;

  Gauge() : Metric(kType) {}

  void Set(T v) { value_.store(v); }
  void Increment(T v) { value_.fetch_add(v); }
  T Value() const { return value_.load(); }
  void Clear() override { value_.store(0); }
  ClientMetric Collect() const override;

 private:
  std::atomic<T> value_{0};
};

extern template class Gauge<int>;
extern template class Gauge<long long>;
extern template class Gauge<unsigned long long>;

}  // namespace metrics
