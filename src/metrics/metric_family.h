#pragma once
// The snapshot of one family: its metrics and a lookup by label set.
//
// Thread contract: a snapshot is a plain value, changed by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "metrics/client_metric.h"
#include "metrics/metric.h"

namespace metrics {

class MetricFamily : public IJsonSerializable {
 public:
  std::int32_t type = -1;  // a Metric::Type code; -1 after a read without "Type"
  std::string name;
  std::string help;
  std::vector<ClientMetric> metrics;

  // Sorts every metric's labels (name, then value) and indexes the metrics
  // by the hash of their label sets.
  void UpdateLookupTables();

  // The metric whose labels, constant labels included, are `labels`; the
  // first of them when several are.
  const ClientMetric* Find(const Labels& labels) const;

  void GetToJson(JSON::Value& json) const override;
  bool SetFromJson(const JSON::Value& json) override;

 private:
  // Label-set hash to the index of the metric; a hash may have several.
  std::unordered_multimap<std::uint32_t, std::size_t> lookup_;
};

}  // namespace metrics
