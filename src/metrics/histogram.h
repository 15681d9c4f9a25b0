#pragma once
// Counts of observations per value range (upper bounds inclusive, plus an
// overflow range), and the sum of the observed values.
//
// Thread contract: any thread; Observe is realtime-safe: no lock, no allocation, no system call.

#include <cstddef>
#include <vector>

#include "metrics/counter.h"
#include "metrics/gauge.h"

namespace metrics {

template <typename T>
class Histogram final : public Metric {
 public:
  static constexpr Metric::Type kType = Metric::Type::Histogram;

  // Without boundaries there is no bucket: observations are ignored.
  Histogram();
  // `boundaries` ascending; one bucket per boundary and one overflow bucket.
  explicit Histogram(const std::vector<T>& boundaries);

  void Observe(T v);
  // One increment per bucket; throws std::length_error for another count.
  void ObserveMultiple(const std::vector<T>& bucket_increments, T sum);
  // Resets the sum only; the bucket counts stay.
  void Clear() override;
  ClientMetric Collect() const override;

 private:
  const std::vector<T> bucketBoundaries_;
  std::vector<Counter<T>> bucketCounts_;
  Gauge<T> sum_;
};

extern template class Histogram<int>;
extern template class Histogram<long long>;
extern template class Histogram<unsigned long long>;

}  // namespace metrics
