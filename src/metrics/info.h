#pragma once
// A metric that carries one descriptive value (a UTF-8 text).
//
// Thread contract: any thread.

#include <string>
#include <utility>

#include "base/thread/annotated_mutex.h"
#include "metrics/client_metric.h"
#include "metrics/metric.h"

namespace metrics {

template <typename T>
class Info final : public Metric {
 public:
  static constexpr Metric::Type kType = Metric::Type::Info;

  Info() : Metric(kType) {}

  // Guarded, because the owner sets the value while the registry may be
  // collecting on another thread.
  void Set(T value) {
    os::MutexLock lock(mutex_);
    value_ = std::move(value);
  }
  T Value() const {
    os::MutexLock lock(mutex_);
    return value_;
  }
  void Clear() override { Set(T{}); }

  ClientMetric Collect() const override {
    ClientMetric::Info form;
    form.value = Value();
    return ClientMetric::Collected(std::move(form));
  }

 private:
  mutable os::Mutex mutex_;
  T value_ GUARDED_BY(mutex_){};
};

}  // namespace metrics
