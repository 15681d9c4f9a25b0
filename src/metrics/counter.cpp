#include "metrics/counter.h"

#include <cstdint>

#include "metrics/client_metric.h"

namespace metrics {

template <typename T>
ClientMetric Counter<T>::Collect() const {
  // An unsigned 64-bit count keeps its bits: 2^63 and above read negative.
  return ClientMetric::Collected(ClientMetric::Counter(static_cast<std::int64_t>(Value())));
}

template class Counter<int>;
template class Counter<long long>;
template class Counter<unsigned long long>;

}  // namespace metrics
