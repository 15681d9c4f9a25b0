/*
 * Measures the intervals between marks. Begin, End and Observe each pack a Step for Feed, which
 * applies it under the lock or leaves it in pending_. Whoever takes the lock next drains pending_
 * before its own work, readers included, which is why the const Collect can change the figures.
 * Average and ratio are derived only when read.
 */
#include "metrics/duration_stat.h"

#include <chrono>
#include <type_traits>

#include "metrics/client_metric.h"
#include "metrics/stat_math.h"

namespace metrics {

namespace {

// Snapshots hold long long whatever T is, so floating-point figures are converted and integers
// just widen.
template <typename T>
long long ToSnapshotValue(T v) {
  if constexpr (std::is_floating_point_v<T>)
    return detail::TruncateToInt64(v);
  else
    return v;
}

}  // namespace

template <typename T>
void DurationStat<T>::Begin(T t) {
  Feed({Step::Kind::Begin, t, T{}});
}

template <typename T>
void DurationStat<T>::End(T t) {
  Feed({Step::Kind::End, t, T{}});
}

template <typename T>
void DurationStat<T>::Observe(T begin, T end) {
  Feed({Step::Kind::Interval, begin, end});
}

template <typename T>
void DurationStat<T>::Feed(Step const& step) {
  if (!mutex_.TryLock()) {
    pending_.Leave(step);
    return;
  }
  // Older steps go first: an End applied ahead of its pending Begin would measure from the wrong
  // mark.
  TakePendingLocked();
  ApplyLocked(step);
  mutex_.Unlock();
}

template <typename T>
void DurationStat<T>::TakePendingLocked() const {
  using Taken = typename detail::PendingSteps<Step>::Taken;
  Step step;
  for (;;) {
    switch (pending_.Take(step)) {
      case Taken::kStep:
        ApplyLocked(step);
        break;
      case Taken::kClear:
        ClearLocked();
        break;
      case Taken::kNothing:
        return;
    }
  }
}

template <typename T>
void DurationStat<T>::ApplyLocked(Step const& step) const {
  switch (step.kind) {
    case Step::Kind::Begin:
      BeginLocked(step.first);
      break;
    case Step::Kind::End:
      EndLocked(step.first);
      break;
    case Step::Kind::Interval:
      // Both marks are made under one hold of the lock, so another thread's mark cannot fall
      // between them.
      BeginLocked(step.first);
      EndLocked(step.second);
      break;
  }
}

template <typename T>
void DurationStat<T>::BeginLocked(T t) const {
  lastMark_ = t;
  if (firstBegin_ == 0) firstBegin_ = t;
}

template <typename T>
void DurationStat<T>::EndLocked(T t) const {
  // Every End is also the next start: Begin(10), End(15), End(30) gives lengths 5 and 15.
  if (lastMark_ != 0) {
    // The interval began at the mark, which may predate a reset: the new
    // period starts there, not at an unset first begin.
    if (firstBegin_ == 0) firstBegin_ = lastMark_;
    const T d = detail::WrapSub(t, lastMark_);
    ++data_.Steps;
    sum_ = detail::WrapAdd(sum_, d);
    if (d > data_.Max) {
      data_.Max = d;
      data_.MaxTimePoint = std::chrono::system_clock::now();
    }
    // A negative Min counts as not set, so the next length replaces it even if larger.
    if (d < data_.Min || data_.Min < 0) data_.Min = d;
  } else if (firstBegin_ == 0) {
    // An End with no mark before it has nothing to measure; it only starts the span.
    firstBegin_ = t;
  }
  lastMark_ = t;
  lastEnd_ = t;
}

template <typename T>
DurationStatData<T> DurationStat<T>::FiguresLocked() const {
  DurationStatData<T> figures = data_;
  figures.Avg = detail::Average(sum_, data_.Steps);
  const T span = detail::WrapSub(lastEnd_, firstBegin_);
  // Begin(10), End(15), Begin(25), End(30) gives a sum of 10 over a span of 20, ratio 0.5. An
  // empty span would divide by zero.
  figures.Ratio = span == 0 ? 0.0 : static_cast<double>(sum_) / static_cast<double>(span);
  return figures;
}

template <typename T>
DurationStatData<T> DurationStat<T>::Get(bool reset) {
  os::MutexLock lock(mutex_);
  TakePendingLocked();
  // Without a finished interval there is nothing to reset, and an open mark is kept.
  if (data_.Steps == 0) return {};
  DurationStatData<T> figures = FiguresLocked();
  if (reset) ClearLocked();
  return figures;
}

template <typename T>
void DurationStat<T>::Clear() {
  // Left before the lock is tried, so that the clear keeps its place after steps already pending.
  pending_.LeaveClear();
  if (!mutex_.TryLock()) return;  // the holder clears before it reads
  TakePendingLocked();
  mutex_.Unlock();
}

template <typename T>
void DurationStat<T>::ClearLocked() const {
  data_.Reset();
  sum_ = firstBegin_ = lastEnd_ = T{};
}

template <typename T>
ClientMetric DurationStat<T>::Collect() const {
  os::MutexLock lock(mutex_);
  TakePendingLocked();
  if (data_.Steps == 0) return ClientMetric();  // the default snapshot: counter 0, no time
  const DurationStatData<T> figures = FiguresLocked();
  ClientMetric::DurationStat form;
  form.Steps = figures.Steps;
  form.Min = ToSnapshotValue(figures.Min);
  form.Max = ToSnapshotValue(figures.Max);
  form.Avg = ToSnapshotValue(figures.Avg);
  form.Ratio = figures.Ratio;
  form.MaxTimePoint = figures.MaxTimePoint;
  return ClientMetric::Collected(form);
}

// The member bodies are only in this source file, so a T outside these four would fail to link.
template class DurationStat<long long>;
template class DurationStat<int>;
template class DurationStat<double>;
template class DurationStat<float>;

}  // namespace metrics
