#pragma once
// Lengths of intervals between begin and end marks (in the caller's unit,
// 0 meaning "not set"), and the share of the measured span they cover.
//
// Thread contract: any thread; Begin, End, Observe and Clear allocate
// nothing and never wait: a mark, interval or clear that finds the lock held
// is left pending and made, in its order, by the next holder
// (detail::PendingSteps). Readers take the lock.

#include "base/thread/annotated_mutex.h"
#include "metrics/metric.h"
#include "metrics/pending_steps.h"
#include "metrics/stat_data.h"

namespace metrics {

template <typename T>
class DurationStat final : public Metric {
 public:
  static constexpr Metric::Type kType = Metric::Type::DurationStat;

  DurationStat() : Metric(kType) {}

  // Readers take the statistic's lock; a feeder only tries it.
  void Begin(T t);
  // Closes the interval begun at the last mark and begins the next one.
  void End(T t);
  void Observe(T begin, T end);
  DurationStatData<T> Get(bool reset);
  // Keeps the last mark, so the next End still measures from it and the
  // next period's span starts there. Every reading after it sees the
  // statistic cleared.
  void Clear() override;
  ClientMetric Collect() const override;
  // Marks and intervals lost because the pending slots were full.
  std::uint64_t Lost() const { return pending_.Lost(); }

 private:
  // A feeder's call, kept while another thread holds the lock.
  struct Step {
    enum class Kind : unsigned char { Begin, End, Interval };
    Kind kind = Kind::Begin;
    T first{};
    T second{};
  };

  // Applies the step under the lock, or leaves it pending.
  void Feed(Step const& step);
  void ApplyLocked(Step const& step) const REQUIRES(mutex_);
  // Makes the pending steps and clears (also from the const reader).
  void TakePendingLocked() const REQUIRES(mutex_);
  void BeginLocked(T t) const REQUIRES(mutex_);
  void EndLocked(T t) const REQUIRES(mutex_);
  DurationStatData<T> FiguresLocked() const REQUIRES(mutex_);
  void ClearLocked() const REQUIRES(mutex_);

  mutable os::Mutex mutex_;
  mutable detail::PendingSteps<Step> pending_;
  mutable DurationStatData<T> data_ GUARDED_BY(mutex_);
  mutable T sum_ GUARDED_BY(mutex_){};
  mutable T lastMark_ GUARDED_BY(mutex_){};
  mutable T firstBegin_ GUARDED_BY(mutex_){};
  mutable T lastEnd_ GUARDED_BY(mutex_){};
};

extern template class DurationStat<long long>;
extern template class DurationStat<int>;
extern template class DurationStat<double>;
extern template class DurationStat<float>;

}  // namespace metrics
