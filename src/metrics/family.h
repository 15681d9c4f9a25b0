#pragma once
// A named family of metrics of one type, one metric per label set.
//
// Thread contract: any thread.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/thread/annotated_mutex.h"
#include "metrics/client_metric.h"
#include "metrics/metric.h"

namespace metrics {

class Family : public Collectable {
 public:
  // Throws std::invalid_argument for a bad family name or constant label name.
  Family(Metric::Type type, std::string name, std::string help, Labels constLabels);
  ~Family() override;

  // The 32-bit hash of a label set: the bucket of its metric inside a
  // family. Label sets with equal hashes are told apart by their labels.
  static std::uint32_t HashLabels(const Labels& labels);
  static std::uint32_t HashLabels(const std::vector<ClientMetric::Label>& labels);

  static bool nameStartsValid(std::string_view name);
  static bool CheckMetricName(std::string_view name);
  static bool CheckLabelName(std::string_view name);

  Metric* Find(const Labels& labels);
  bool Has(const Labels& labels) const;
  bool HasConstLabels(const Labels& labels) const;
  // Destroys the metric if it belongs to this family.
  void Remove(const Metric* metric);

  std::vector<MetricFamily> Collect() const override;
  std::vector<MetricFamily> Collect(const Labels& labels) const override;

  Metric::Type GetType() const { return type_; }
  const std::string& GetName() const { return name_; }
  const std::string& GetHelp() const { return help_; }
  const Labels& GetConstantLabels() const { return constLabels_; }

 protected:
  using MetricFactory = std::unique_ptr<Metric> (*)();
  // The metric of the label set, made by `make` when the family has none.
  Metric& AddMetric(const Labels& labels, MetricFactory make);

 private:
  const Metric::Type type_;
  const std::string name_;
  const std::string help_;
  const Labels constLabels_;
  struct Entry {
    Labels labels;  // as given when the metric was added
    std::unique_ptr<Metric> metric;
  };
  // Keyed by the label-set hash; a bucket may hold several label sets.
  mutable os::Mutex mutex_;
  std::unordered_multimap<std::uint32_t, Entry> metrics_ GUARDED_BY(mutex_);
  std::unordered_map<const Metric*, std::uint32_t> labelsReverseLookup_ GUARDED_BY(mutex_);
};

// MurmurHash2 (32-bit) of the bytes with the seed the label hash uses.
std::uint32_t MurmurHash2(std::string_view bytes, std::uint32_t seed = 0xC70F6907u);

}  // namespace metrics
