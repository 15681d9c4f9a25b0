#pragma once
// Quantile estimates over a sliding time window: one estimator per age
// bucket, the oldest reset at each rotation.
//
// Thread contract: owner thread (a summary calls it under its lock).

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

  TimeWindowQuantiles(const std::vector<CKMSQuantiles::Quantile>& quantiles, Duration maxAge,
                      std::uint32_t ageBuckets);
  // The estimators refer to this object's own copy of the targets.
  TimeWindowQuantiles(const TimeWindowQuantiles&) = delete;
  TimeWindowQuantiles& operator=(const TimeWindowQuantiles&) = delete;

  double get(double q) const;
  void insert(double value);

  Duration RotationInterval() const { return rotationInterval_; }

 private:
  CKMSQuantiles& rotate() const;

  const std::vector<CKMSQuantiles::Quantile> quantiles_;
  mutable std::vector<CKMSQuantiles> ckmsQuantiles_;
  mutable std::size_t currentBucket_ = 0;
  mutable TimePoint lastRotation_;
  const Duration rotationInterval_;
};

}  // namespace metrics::detail
