/*
 * Feeds each observed value into running totals and a windowed quantile estimator under one lock,
 * and copies both into a snapshot on Collect. Count, sum and extremes cover the whole life of the
 * object, the quantiles only the window.
 */
#include "metrics/summary.h"

#include "metrics/client_metric.h"

namespace metrics {

Summary::Summary() : Summary({{0.5, 0.05}}, 60000, 5) {}

Summary::Summary(const Quantiles& quantiles, std::int64_t maxAgeMs, std::uint32_t ageBuckets)
    : Metric(kType),
      quantiles_(quantiles),
      quantileValues_(quantiles_, std::chrono::milliseconds(maxAgeMs), ageBuckets) {}

void Summary::Observe(double value) {
  os::MutexLock lock(mutex_);
  // The extremes start from the first value, so an all-positive stream
  // reports its true minimum.
  if (count_ == 0) {
    max_ = min_ = value;
    maxTimeNs_ = NowNanoseconds();
  } else if (value > max_) {
    max_ = value;
    maxTimeNs_ = NowNanoseconds();
  } else if (value < min_) {
    min_ = value;
  }
  ++count_;
  sum_ += value;
  quantileValues_.insert(value);
}

ClientMetric Summary::Collect() const {
  os::MutexLock lock(mutex_);
  ClientMetric::Summary form;
  form.quantiles.reserve(quantiles_.size());
  // Reading a quantile may rotate the window's buckets, so even this const method changes state
  // under the lock.
  for (const auto& target : quantiles_)
    form.quantiles.emplace_back(target.quantile, quantileValues_.get(target.quantile));
  // Nanoseconds to microseconds: 60000 ms in 5 buckets rotate every 12 s, which gives 12000000.
  form.period = static_cast<std::uint64_t>(quantileValues_.RotationInterval().count() / 1000);
  form.sampleCount = count_;
  form.sampleSum = sum_;
  form.average = count_ == 0 ? 0.0 : sum_ / static_cast<double>(count_);
  form.maximum = max_;
  form.minimum = min_;
  form.maxTime = maxTimeNs_ / 1000;
  return ClientMetric::Collected(std::move(form));
}

}  // namespace metrics
