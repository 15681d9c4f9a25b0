#pragma once
// Quantile estimates over a sliding time window: one estimator per age
// bucket, the oldest reset at each rotation.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "metrics/ckms_quantiles.h"

namespace metrics::detail {

class TimeWindowQuantiles {
 public:
  using Clock = std::chrono::system_clock;
  using Duration = std::chrono::nanoseconds;
  using TimePoint = std::chrono::time_point<Clock, Duration>;

  TimeWindowQuantiles(const std::vector<CKMSQuantiles::Quantile>& quantiles, Duration max_age,
                      std::uint32_t age_buckets);
  // The estimators refer to this object's own copy of the targets.
  TimeWindowQuantiles(const TimeWindowQuantiles&) = delete;
  TimeWindowQuantiles& operator=(const TimeWindowQuantiles&) = delete;

  double get(double q) const;
  void insert(double value);

  Duration rotation_interval() const { return rotation_interval_; }

 private:
  CKMSQuantiles& rotate() const;

  const std::vector<CKMSQuantiles::Quantile> quantiles_;
  mutable std::vector<CKMSQuantiles> ckms_quantiles_;
  mutable std::size_t current_bucket_ = 0;
  mutable TimePoint last_rotation_;
  const Duration rotation_interval_;
};

}  // namespace metrics::detail
