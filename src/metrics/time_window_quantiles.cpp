#include "metrics/time_window_quantiles.h"

#include <algorithm>

namespace metrics::detail {

namespace {

std::uint32_t AtLeastOne(std::uint32_t buckets) { return std::max<std::uint32_t>(buckets, 1); }

}  // namespace

TimeWindowQuantiles::TimeWindowQuantiles(const std::vector<CKMSQuantiles::Quantile>& quantiles,
                                         Duration max_age, std::uint32_t age_buckets)
    : quantiles_(quantiles),
      ckms_quantiles_(AtLeastOne(age_buckets), CKMSQuantiles(quantiles_)),
      last_rotation_(std::chrono::time_point_cast<Duration>(Clock::now())),
      // A zero interval would make the rotation loop forever.
      rotation_interval_(std::max(max_age / AtLeastOne(age_buckets), Duration(1))) {}

double TimeWindowQuantiles::get(double q) const { return rotate().get(q); }

void TimeWindowQuantiles::insert(double value) {
  rotate();
  for (auto& bucket : ckms_quantiles_) bucket.insert(value);
}

CKMSQuantiles& TimeWindowQuantiles::rotate() const {
  const auto now = std::chrono::time_point_cast<Duration>(Clock::now());
  auto delta = now - last_rotation_;
  if (delta <= rotation_interval_) return ckms_quantiles_[current_bucket_];

  // Rotations due: one for every whole interval while more than one
  // interval is left (delta > interval).
  const auto rotations = static_cast<std::uint64_t>((delta - Duration(1)) / rotation_interval_);
  const std::size_t n = ckms_quantiles_.size();
  if (rotations >= n) {
    // Every estimator is reset anyway; skip the walk after a long pause.
    for (auto& bucket : ckms_quantiles_) bucket.reset();
    current_bucket_ = (current_bucket_ + rotations) % n;
  } else {
    for (std::uint64_t i = 0; i < rotations; ++i) {
      ckms_quantiles_[current_bucket_].reset();
      current_bucket_ = (current_bucket_ + 1) % n;
    }
  }
  last_rotation_ += rotation_interval_ * static_cast<Duration::rep>(rotations);
  return ckms_quantiles_[current_bucket_];
}

}  // namespace metrics::detail
