/*
 * Sorts each observation into one per-range counter and adds it to a running sum; Collect turns
 * the separate counts into cumulative ones. Sum and counter change in separate steps, sum first,
 * so a collection running beside Observe can see the new sum without its count.
 */
#include "metrics/histogram.h"

#include <cstdint>
#include <limits>
#include <stdexcept>

#include "metrics/client_metric.h"

namespace metrics {

template <typename T>
Histogram<T>::Histogram() : Metric(kType) {}

template <typename T>
Histogram<T>::Histogram(const std::vector<T>& boundaries)
    : Metric(kType), bucketBoundaries_(boundaries), bucketCounts_(boundaries.size() + 1) {}

template <typename T>
void Histogram<T>::Observe(T v) {
  // A default-constructed histogram has no counters, so even index 0 would be out of range.
  if (bucketCounts_.empty()) return;
  // With boundaries 10 and 20, the value 10 stops at bucket 0, 11 at bucket 1, and 25 runs on to
  // the overflow bucket 2.
  std::size_t bucket = 0;
  while (bucket < bucketBoundaries_.size() && !(v <= bucketBoundaries_[bucket])) ++bucket;
  sum_.Increment(v);
  bucketCounts_[bucket].Increment();
}

template <typename T>
void Histogram<T>::ObserveMultiple(const std::vector<T>& bucket_increments, T sum) {
  // Checked before anything is added, so a rejected call changes neither the sum nor a count.
  if (bucket_increments.size() != bucketCounts_.size())
    throw std::length_error(
        "The size of bucket_increments was not equal to the number of buckets in the histogram.");
  sum_.Increment(sum);
  for (std::size_t i = 0; i < bucketCounts_.size(); ++i)
    bucketCounts_[i].Increment(bucket_increments[i]);
}

template <typename T>
void Histogram<T>::Clear() {
  sum_.Clear();
}

template <typename T>
ClientMetric Histogram<T>::Collect() const {
  ClientMetric::Histogram form;
  form.buckets.reserve(bucketCounts_.size());
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < bucketCounts_.size(); ++i) {
    // Counts of 2, 3 and 1 give 2, 5 and 6; the last belongs to the infinite bound and becomes
    // sampleCount.
    total += static_cast<std::uint64_t>(bucketCounts_[i].Value());
    const double bound = i < bucketBoundaries_.size() ? static_cast<double>(bucketBoundaries_[i])
                                                      : std::numeric_limits<double>::infinity();
    form.buckets.emplace_back(total, bound);
  }
  form.sampleCount = total;
  form.sampleSum = static_cast<double>(sum_.Value());
  return ClientMetric::Collected(std::move(form));
}

template class Histogram<int>;
template class Histogram<long long>;
template class Histogram<unsigned long long>;

}  // namespace metrics
