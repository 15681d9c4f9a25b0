/*
 * Gathers steps, extremes and a sum under a lock that feeders only try. An observation or a clear
 * that finds the lock taken goes to pending_, and the next holder replays what is pending before
 * it uses data_. The average is not kept current; readers work it out from sum_.
 */
#include "metrics/value_stat.h"

#include <chrono>

#include "metrics/client_metric.h"
#include "metrics/stat_math.h"

namespace metrics {

template <typename T>
void ValueStat<T>::Observe(T v) {
  if (!mutex_.TryLock()) {
    pending_.Leave(v);
    return;
  }
  TakePendingLocked();
  ObserveLocked(v);
  mutex_.Unlock();
}

template <typename T>
void ValueStat<T>::TakePendingLocked() const {
  using Taken = typename detail::PendingSteps<T>::Taken;
  T v{};
  for (;;) {
    switch (pending_.Take(v)) {
      case Taken::kStep:
        ObserveLocked(v);
        break;
      case Taken::kClear:
        data_.Reset();
        break;
      case Taken::kNothing:
        return;
    }
  }
}

template <typename T>
void ValueStat<T>::ObserveLocked(T v) const {
  if (data_.Steps == 0) {
    // Reset leaves sum_ as it was, so the first step overwrites it. The extremes start from the
    // value too: a lone -5 gives Min and Max -5, not 0.
    sum_ = v;
    data_.Min = data_.Max = v;
    data_.MaxTimePoint = std::chrono::system_clock::now();
  } else {
    if (v < data_.Min) data_.Min = v;
    // A tie keeps the time of the earlier maximum.
    if (v > data_.Max) {
      data_.Max = v;
      data_.MaxTimePoint = std::chrono::system_clock::now();
    }
    sum_ = detail::WrapAdd(sum_, v);
  }
  ++data_.Steps;
}

template <typename T>
bool ValueStat<T>::IsEmpty() const {
  os::MutexLock lock(mutex_);
  TakePendingLocked();
  return data_.Steps == 0;
}

template <typename T>
ValueStatData<T> ValueStat<T>::Get(bool reset) {
  os::MutexLock lock(mutex_);
  TakePendingLocked();
  if (data_.Steps == 0) return {};
  ValueStatData<T> figures = data_;
  // Divides in T: an int sum of 7 over 2 steps gives 3.
  figures.Avg = detail::Average(sum_, data_.Steps);
  if (reset) data_.Reset();
  return figures;
}

template <typename T>
void ValueStat<T>::Clear() {
  // Left before the lock is tried, so a failed try still leaves the clear for another holder to
  // make.
  pending_.LeaveClear();
  if (!mutex_.TryLock()) return;  // the holder clears before it reads
  TakePendingLocked();
  mutex_.Unlock();
}

template <typename T>
ClientMetric ValueStat<T>::Collect() const {
  os::MutexLock lock(mutex_);
  TakePendingLocked();
  if (data_.Steps == 0) return ClientMetric();  // the default snapshot: counter 0, no time
  ClientMetric::ValueStat form;
  form.Steps = data_.Steps;
  form.Min = static_cast<double>(data_.Min);
  form.Max = static_cast<double>(data_.Max);
  form.Avg = static_cast<double>(detail::Average(sum_, data_.Steps));
  form.MaxTimePoint = data_.MaxTimePoint;
  return ClientMetric::Collected(form);
}

template class ValueStat<double>;
template class ValueStat<float>;
template class ValueStat<int>;
template class ValueStat<unsigned int>;
template class ValueStat<long long>;
template class ValueStat<unsigned long long>;

}  // namespace metrics
