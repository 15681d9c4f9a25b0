#pragma once
// Count, sum, average, extremes and quantile estimates of observed values;
// the quantiles cover a sliding time window.

#include <cstdint>
#include <mutex>
#include <vector>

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
  mutable std::mutex mutex_;
  std::uint64_t count_ = 0;
  double sum_ = 0;
  double max_ = 0;
  double min_ = 0;
  std::int64_t maxTimeNs_ = 0;
  detail::TimeWindowQuantiles quantileValues_;
};

}  // namespace metrics
