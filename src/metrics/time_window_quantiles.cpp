#include "metrics/time_window_quantiles.h"

#include <algorithm>

namespace metrics::detail {

namespace {

std::uint32_t AtLeastOne(std::uint32_t buckets) { return std::max<std::uint32_t>(buckets, 1); }

}  // namespace

TimeWindowQuantiles::TimeWindowQuantiles(const std::vector<CKMSQuantiles::Quantile>& quantiles,
                                         Duration maxAge, std::uint32_t ageBuckets)
    : quantiles_(quantiles),
      ckmsQuantiles_(AtLeastOne(ageBuckets), CKMSQuantiles(quantiles_)),
      lastRotation_(std::chrono::time_point_cast<Duration>(Clock::now())),
      // A zero interval would make the rotation loop forever.
      rotationInterval_(std::max(maxAge / AtLeastOne(ageBuckets), Duration(1))) {}

double TimeWindowQuantiles::get(double q) const { return rotate().get(q); }

void TimeWindowQuantiles::insert(double value) {
  rotate();
  for (auto& bucket : ckmsQuantiles_) bucket.insert(value);
}

CKMSQuantiles& TimeWindowQuantiles::rotate() const {
  const auto now = std::chrono::time_point_cast<Duration>(Clock::now());
  auto delta = now - lastRotation_;
  if (delta <= rotationInterval_) return ckmsQuantiles_[currentBucket_];

  // Rotations due: one for every whole interval while more than one
  // interval is left (delta > interval).
  const auto rotations = static_cast<std::uint64_t>((delta - Duration(1)) / rotationInterval_);
  const std::size_t n = ckmsQuantiles_.size();
  if (rotations >= n) {
    // Every estimator is reset anyway; skip the walk after a long pause.
    for (auto& bucket : ckmsQuantiles_) bucket.Reset();
    currentBucket_ = (currentBucket_ + rotations) % n;
  } else {
    for (std::uint64_t i = 0; i < rotations; ++i) {
      ckmsQuantiles_[currentBucket_].Reset();
      currentBucket_ = (currentBucket_ + 1) % n;
    }
  }
  lastRotation_ += rotationInterval_ * static_cast<Duration::rep>(rotations);
  return ckmsQuantiles_[currentBucket_];
}

}  // namespace metrics::detail
