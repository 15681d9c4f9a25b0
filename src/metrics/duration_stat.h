#pragma once
// Lengths of intervals between begin and end marks (in the caller's unit,
// 0 meaning "not set"), and the share of the measured span they cover.
//
// Thread contract: any thread; Begin, End and Observe allocate nothing and hold the lock only
// briefly.

#include "base/thread/annotated_mutex.h"
#include "metrics/metric.h"
#include "metrics/stat_data.h"

namespace metrics {

template <typename T>
class DurationStat final : public Metric {
 public:
  static constexpr Metric::Type kType = Metric::Type::DurationStat;

  DurationStat() : Metric(kType) {}

  // Every operation takes the statistic's lock: feeders and the registry's
  // collection run on different threads.
  void Begin(T t);
  // Closes the interval begun at the last mark and begins the next one.
  void End(T t);
  void Observe(T begin, T end);
  DurationStatData<T> Get(bool reset);
  // Keeps the last mark, so the next End still measures from it and the
  // next period's span starts there.
  void Clear() override;
  ClientMetric Collect() const override;

 private:
  void BeginLocked(T t) REQUIRES(mutex_);
  void EndLocked(T t) REQUIRES(mutex_);
  DurationStatData<T> FiguresLocked() const REQUIRES(mutex_);
  void ClearLocked() REQUIRES(mutex_);

  mutable os::Mutex mutex_;
  DurationStatData<T> data_ GUARDED_BY(mutex_);
  T sum_ GUARDED_BY(mutex_){};
  T lastMark_ GUARDED_BY(mutex_){};
  T firstBegin_ GUARDED_BY(mutex_){};
  T lastEnd_ GUARDED_BY(mutex_){};
};

extern template class DurationStat<long long>;
extern template class DurationStat<int>;
extern template class DurationStat<double>;
extern template class DurationStat<float>;

}  // namespace metrics
