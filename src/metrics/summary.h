#pragma once
// Count, sum, average, extremes and quantile estimates of observed values;
// the quantiles cover a sliding time window.
//
// Thread contract: any thread.

#include <cstdint>
#include <vector>

#include "base/thread/annotated_mutex.h"
#include "metrics/metric.h"
#include "metrics/time_window_quantiles.h"

namespace metrics {

class Summary final : public Metric {
 public:
  static constexpr Metric::Type kType = Metric::Type::Summary;
  using Quantiles = std::vector<detail::CKMSQuantiles::Quantile>;

  // The median within 0.05, over the last minute in 5 buckets.
  Summary();
  Summary(const Quantiles& quantiles, std::int64_t maxAgeMs, std::uint32_t ageBuckets);

  void Observe(double value);
  ClientMetric Collect() const override;
  // Count and sum grow for the summary's whole life.
  void Clear() override {}

 private:
  const Quantiles quantiles_;
  mutable os::Mutex mutex_;
  std::uint64_t count_ GUARDED_BY(mutex_) = 0;
  double sum_ GUARDED_BY(mutex_) = 0;
  double max_ GUARDED_BY(mutex_) = 0;
  double min_ GUARDED_BY(mutex_) = 0;
  std::int64_t maxTimeNs_ GUARDED_BY(mutex_) = 0;
  detail::TimeWindowQuantiles quantileValues_ GUARDED_BY(mutex_);
};

}  // namespace metrics
