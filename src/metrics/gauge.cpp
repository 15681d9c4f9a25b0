/*
 * Snapshots a gauge as a double, so integers beyond 2^53 may be rounded, and instantiates the
 * three declared types.
 */
#include "metrics/gauge.h"

#include "metrics/client_metric.h"

namespace metrics {

template <typename T>
ClientMetric Gauge<T>::Collect() const {
  ClientMetric::Gauge form;
  form.value = static_cast<double>(Value());
  return ClientMetric::Collected(form);
}

template class Gauge<int>;
template class Gauge<long long>;
template class Gauge<unsigned long long>;

}  // namespace metrics
