#pragma once
// Count, minimum, maximum (with its time) and average of observed values.
//
// Thread contract: any thread; Observe and Clear allocate nothing and never
// wait: an observation or a clear that finds the lock held is left pending
// and made by the next holder, in its order (detail::PendingSteps). Readers
// take the lock.

#include "base/thread/annotated_mutex.h"
#include "metrics/metric.h"
#include "metrics/pending_steps.h"
#include "metrics/stat_data.h"

namespace metrics {

template <typename T>
class ValueStat final : public Metric {
 public:
  static constexpr Metric::Type kType = Metric::Type::ValueStat;

  ValueStat() : Metric(kType) {}

  // Readers take the statistic's lock; a feeder only tries it.
  void Observe(T v);
  bool IsEmpty() const;
  // The current figures; with `reset` the statistic is cleared in the same step.
  ValueStatData<T> Get(bool reset);
  // A feeder's call too (a period that ends on the realtime thread): every
  // reading after it sees the statistic cleared.
  void Clear() override;
  ClientMetric Collect() const override;
  // Observations lost because the pending slots were full.
  std::uint64_t Lost() const { return pending_.Lost(); }

 private:
  void ObserveLocked(T v) const REQUIRES(mutex_);
  // Makes the pending observations and clears (also from the const readers).
  void TakePendingLocked() const REQUIRES(mutex_);

  mutable os::Mutex mutex_;
  mutable detail::PendingSteps<T> pending_;
  mutable T sum_ GUARDED_BY(mutex_){};
  mutable ValueStatData<T> data_ GUARDED_BY(mutex_);
};

extern template class ValueStat<double>;
extern template class ValueStat<float>;
extern template class ValueStat<int>;
extern template class ValueStat<unsigned int>;
extern template class ValueStat<long long>;
extern template class ValueStat<unsigned long long>;

}  // namespace metrics
