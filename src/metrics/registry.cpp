/*
 * Owns the metric families, adds or reuses one by name, and joins their snapshots in the order
 * they were added. One lock covers both the search and the insertion, so two threads merging the
 * same family get one object; a collection holds it throughout, so adding waits meanwhile.
 */
#include "metrics/registry.h"

#include <stdexcept>

#include "metrics/metric_family.h"

namespace metrics {

Registry::Registry(InsertMode mode) : mode_(mode) {}

Registry::~Registry() = default;

Family& Registry::AddFamily(Metric::Type type, const std::string& name, const std::string& help,
                            const Labels& constLabels, FamilyFactory make) {
  os::MutexLock lock(mutex_);
  for (const auto& family : families_) {
    if (family->GetName() != name) continue;
    // Tested before the mode, so a different type under the same name throws even with Append.
    if (family->GetType() != type)
      throw std::invalid_argument("Family name already exists with different type");
    if (mode_ == InsertMode::Refuse) throw std::invalid_argument("Family name already exists");
    // Other constant labels let the search go on, since a later family of this name may match.
    if (mode_ == InsertMode::Merge && family->GetConstantLabels() == constLabels) return *family;
  }
  auto family = make(name, help, constLabels);
  // The vector holds pointers, so references returned earlier stay valid when it grows.
  families_.push_back(std::move(family));
  return *families_.back();
}

std::vector<MetricFamily> Registry::Collect() const { return Collect(Labels{}); }

std::vector<MetricFamily> Registry::Collect(const Labels& labels) const {
  os::MutexLock lock(mutex_);
  std::vector<MetricFamily> result;
  for (const auto& family : families_) {
    auto records = family->Collect(labels);
    for (auto& record : records) result.push_back(std::move(record));
  }
  return result;
}

}  // namespace metrics
