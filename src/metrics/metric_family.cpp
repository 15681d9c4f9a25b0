/*
 * Indexes a snapshot's metrics by label-set hash and finds one by its labels. UpdateLookupTables
 * has to run again after the metrics or their labels change, because Find relies on the table and
 * on the sorted order it left behind.
 */
#include "metrics/metric_family.h"

#include <algorithm>
#include <tuple>

#include "metrics/family.h"

namespace metrics {

namespace {

// Comparing pairwise works because the map iterates by name and the vector is sorted the same way;
// the size check keeps std::equal inside the map.
bool SameLabels(const std::vector<ClientMetric::Label>& sorted, const Labels& labels) {
  return sorted.size() == labels.size() &&
         std::equal(sorted.begin(), sorted.end(), labels.begin(),
                    [](const ClientMetric::Label& a, const Labels::value_type& b) {
                      return a.name == b.first && a.value == b.second;
                    });
}

}  // namespace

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
  const ClientMetric* first = nullptr;
  auto [entry, end] = lookup_.equal_range(Family::HashLabels(labels));
  for (; entry != end; ++entry) {
    // A caller may have changed the list since the table was built.
    if (entry->second >= metrics.size()) continue;
    const ClientMetric& metric = metrics[entry->second];
    // equal_range promises no index order, so the lowest address, which is the lowest index, wins
    // among equal label sets.
    if (SameLabels(metric.labels, labels) && (!first || &metric < first)) first = &metric;
  }
  return first;
}

}  // namespace metrics
