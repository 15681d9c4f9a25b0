/*
 * Lets callers read metrics through pointers that may be null, and build log texts only on demand.
 */
#pragma once
// The template part of stats_text.h.

#include <memory>

#include "base/core/environment.h"

namespace Media::detail {

template <class Stat>
auto TakeFigures(Stat* stat) {
  // decltype does not evaluate its operand, so a null pointer only lends its type here.
  return stat ? stat->Get(true) : decltype(stat->Get(true)){};
}

template <class Counter>
long long TakeCount(Counter* counter) {
  return counter ? counter->Exchange(0) : 0;
}

template <class Metric>
long long ReadValue(const Metric* metric) {
  return metric ? metric->Value() : 0;
}

template <class MakeText>
void LogAtLevel(int level, MakeText&& make) {
  auto log = ProcessDebugLog();
  // Must precede make(), which may be costly.
  if (!log || !IDebugLog::IsLevelTaken(log->GetLogLevel(), level)) return;
  log->LogRecord(std::wstring(make()), level);
}

}  // namespace Media::detail
