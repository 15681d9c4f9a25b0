#pragma once
// The snapshot of one family: its metrics and a lookup by label set.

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
  // by the hash of their label sets; the first metric of a hash keeps it.
  void UpdateLookupTables();

  // The metric whose labels, constant labels included, hash like `labels`.
  const ClientMetric* Find(const Labels& labels) const;

  void GetToJson(JSON::Value& json) const override;
  bool SetFromJson(const JSON::Value& json) override;

 private:
  std::unordered_map<std::uint32_t, std::size_t> lookup_;
};

}  // namespace metrics
