#pragma once
// A count that only grows; lock-free, safe to change from any thread.
//
// Thread contract: realtime-safe: no lock, no allocation, no system call; Collect allocates.

#include <atomic>

#include "metrics/metric.h"

namespace metrics {

template <typename T>
class Counter final : public Metric {
 public:
  static constexpr Metric::Type kType = Metric::Type::Counter;

  Counter() : Metric(kType) {}

  void Increment() { value_.fetch_add(1); }
  // Counts only positive amounts.
  void Increment(T v) {
    if (v > 0) value_.fetch_add(v);
  }
  T Value() const { return value_.load(); }
  // Reads and restarts the count in one step, so that no increment made
  // between a read and a reset is lost.
  T Exchange(T v) { return value_.exchange(v); }
  void Clear() override { value_.store(0); }
  ClientMetric Collect() const override;

 private:
  std::atomic<T> value_{0};
};

extern template class Counter<int>;
extern template class Counter<long long>;
extern template class Counter<unsigned long long>;

}  // namespace metrics
