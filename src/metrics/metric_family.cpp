#include "metrics/metric_family.h"

#include <algorithm>
#include <tuple>

#include "metrics/family.h"

namespace metrics {

void MetricFamily::UpdateLookupTables() {
  lookup_.clear();
  for (std::size_t i = 0; i < metrics.size(); ++i) {
    auto& labels = metrics[i].labels;
    std::sort(labels.begin(), labels.end(),
              [](const ClientMetric::Label& a, const ClientMetric::Label& b) {
                return std::tie(a.name, a.value) < std::tie(b.name, b.value);
              });
    lookup_.emplace(Family::HashLabels(labels), i);
  }
}

const ClientMetric* MetricFamily::Find(const Labels& labels) const {
  auto found = lookup_.find(Family::HashLabels(labels));
  // A caller may have changed the list since the table was built.
  if (found == lookup_.end() || found->second >= metrics.size()) return nullptr;
  return &metrics[found->second];
}

}  // namespace metrics
