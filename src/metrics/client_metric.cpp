/*
 * Stamps a value with the current time as a label-free snapshot, and tells which value form a
 * snapshot holds.
 */
#include "metrics/client_metric.h"

#include "metrics/metric.h"

namespace metrics {

ClientMetric ClientMetric::Collected(Value value) {
  ClientMetric snapshot;
  snapshot.value = std::move(value);
  snapshot.timestamp = NowMicroseconds();
  return snapshot;
}

int ClientMetric::VarType() const {
  return value.valueless_by_exception() ? -1 : static_cast<int>(value.index());
}

}  // namespace metrics
