#include "metrics/client_metric.h"

namespace metrics {

int ClientMetric::VarType() const {
    return value.valueless_by_exception() ? -1 : static_cast<int>(value.index());
}

}  // namespace metrics
