#pragma once
// Count, minimum, maximum (with its time) and average of observed values.
//
// Thread contract: any thread; Observe allocates nothing and holds the lock only briefly.

#include "base/thread/annotated_mutex.h"
#include "metrics/metric.h"
#include "metrics/stat_data.h"

namespace metrics {

template <typename T>
class ValueStat final : public Metric {
 public:
  static constexpr Metric::Type kType = Metric::Type::ValueStat;

  ValueStat() : Metric(kType) {}

  // Every operation takes the statistic's lock: feeders and the registry's
  // collection run on different threads.
  void Observe(T v);
  bool IsEmpty() const;
  // The current figures; with `reset` the statistic is cleared in the same step.
  ValueStatData<T> Get(bool reset);
  void Clear() override;
  ClientMetric Collect() const override;

 private:
  mutable os::Mutex mutex_;
  T sum_ GUARDED_BY(mutex_){};
  ValueStatData<T> data_ GUARDED_BY(mutex_);
};

extern template class ValueStat<double>;
extern template class ValueStat<float>;
extern template class ValueStat<int>;
extern template class ValueStat<unsigned int>;
extern template class ValueStat<long long>;
extern template class ValueStat<unsigned long long>;

}  // namespace metrics
