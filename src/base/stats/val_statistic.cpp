/*
 * Gathers values in ValStatistic and hands them out as ValStatData snapshots, which do the
 * formatting. AddVal only updates sum, bounds and step count; scaling and averaging wait until
 * GetStatData. The stream, string and log calls all take a snapshot with reset, so each of them
 * ends the current period. The template bodies live here, so a further value type needs an
 * instance at the end of this file and a matching extern line in the header.
 */
#include "base/stats/val_statistic.h"

#include <iomanip>
#include <limits>
#include <ostream>
#include <sstream>

#include "base/core/environment.h"
#include "base/time/put_time.h"

namespace {

// value * scale in the value type: integers truncate toward zero and, past
// their range, saturate instead of overflowing the conversion.
template <class T>
T ScaledValue(T value, double scale) {
  double const product = static_cast<double>(value) * scale;
  if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(product);
  } else {
    // True only for NaN, for example 0 times an infinite scale. NaN would pass both range checks
    // below, and converting it to an integer is undefined.
    if (!(product == product)) return T{};
    if (product <= static_cast<double>(std::numeric_limits<T>::lowest()))
      return std::numeric_limits<T>::lowest();
    // The test includes equality because the largest 64-bit integer rounds up as a double to 2^63,
    // which no longer fits. An int of 2000000000 with scale 2 ends here as 2147483647.
    if (product >= static_cast<double>(std::numeric_limits<T>::max()))
      return std::numeric_limits<T>::max();
    return static_cast<T>(product);
  }
}

template <class T>
void WriteValue(std::wostream& out, T value) {
  if constexpr (std::is_floating_point_v<T>)
    out << static_cast<double>(value);
  else
    out << value;
}

}  // namespace

template <class T>
void ValStatData<T>::Reset() {
  steps = 0;
  avg = 0.0;
  min = T{};
  max = T{};
}

template <class T>
std::wostream& ValStatData<T>::ToStream(std::wostream& out) const {
  if (name) out << *name;
  out << L": steps=" << steps;
  // An empty snapshot has no meaningful bounds or time, so the line stops after "steps=0" and the
  // stream's format is left alone.
  if (steps == 0) return out;
  out << std::fixed << std::setprecision(precision) << L" max=";
  WriteValue(out, max);
  out << DateTime::PutTime<wchar_t, false, false>(maxTime, L" at %T") << L" avg=" << avg
      << L" min=";
  WriteValue(out, min);
  return out;
}

template <class T>
std::wstring ValStatData<T>::ToString() const {
  std::wostringstream out;
  ToStream(out);
  return std::move(out).str();
}

template <class T>
void ValStatData<T>::ToLog() const {
  Environment environment;
  if (auto log = environment->DebugLog()) log->LogRecord(ToString());
}

template <class T>
ValStatistic<T>::ValStatistic(std::wstring_view name, double logScale, int precision)
    : logScale_(logScale),
      name_(std::make_shared<std::wstring const>(name)),
      precision_(precision) {}

template <class T>
void ValStatistic<T>::AddVal(T value) {
  // The first value overwrites every figure, which is why Clear needs to reset nothing but steps_.
  if (steps_ == 0) {
    sum_ = static_cast<Sum>(value);
    min_ = value;
    max_ = value;
    maxTime_ = std::chrono::system_clock::now();
    steps_ = 1;
    return;
  }
  if (min_ > value) min_ = value;
  // An equal value leaves maxTime_ at the moment the maximum was first reached.
  if (max_ < value) {
    max_ = value;
    maxTime_ = std::chrono::system_clock::now();
  }
  sum_ += static_cast<Sum>(value);
  ++steps_;
}

// Without steps the snapshot carries only the name, and the rest keeps its defaults. The name is
// shared, not copied.
template <class T>
ValStatData<T> ValStatistic<T>::GetStatData(bool reset) {
  ValStatData<T> data;
  data.name = name_;
  if (steps_ != 0) {
    data.steps = steps_;
    data.min = min_;
    data.max = max_;
    data.maxTime = maxTime_;
    data.precision = precision_;
    // Scaling goes through double, which can't hold every 64-bit integer, so a scale of 1 leaves
    // the bounds untouched and exact.
    if (logScale_ != 1.0) {
      data.min = ScaledValue(min_, logScale_);
      data.max = ScaledValue(max_, logScale_);
    }
    // Scaled in double and not truncated, unlike the bounds: ints 3 and 4 with scale 0.5 give min
    // 1, max 2 and avg 1.75.
    data.avg = static_cast<double>(sum_) * logScale_ / static_cast<double>(steps_);
  }
  if (reset) Clear();
  return data;
}

template <class T>
std::wostream& ValStatistic<T>::StatDataToStream(std::wostream& out) {
  return GetStatData(true).ToStream(out);
}

template <class T>
std::wstring ValStatistic<T>::StatDataToString() {
  return GetStatData(true).ToString();
}

// The figures are reset before ToLog looks for a log, so they are gone even when there is none.
template <class T>
void ValStatistic<T>::Log() {
  GetStatData(true).ToLog();
}

#define NODE_VAL_STATISTIC_INSTANCE(T) \
  template struct ValStatData<T>;      \
  template class ValStatistic<T>;
NODE_VAL_STATISTIC_INSTANCE(double)
NODE_VAL_STATISTIC_INSTANCE(float)
NODE_VAL_STATISTIC_INSTANCE(unsigned int)
NODE_VAL_STATISTIC_INSTANCE(int)
NODE_VAL_STATISTIC_INSTANCE(unsigned long long)
NODE_VAL_STATISTIC_INSTANCE(long long)
#undef NODE_VAL_STATISTIC_INSTANCE
