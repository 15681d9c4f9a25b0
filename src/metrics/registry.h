#pragma once
// The registry of metric families that the process collects into its
// metrics snapshot.
//
// Thread contract: any thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/thread/annotated_mutex.h"
#include "metrics/custom_family.h"

namespace metrics {

class Registry : public Collectable {
 public:
  // What Add does with a family name that already exists.
  enum class InsertMode : std::uint32_t {
    Merge = 0,   // same constant labels: the existing family
    Refuse = 1,  // std::invalid_argument
    Append = 2,  // a new family of the same name; every other value too
  };

  explicit Registry(InsertMode mode = InsertMode::Merge);
  ~Registry() override;

  // The family of that name, type and constant labels, new or existing.
  template <typename FamilyT>
  FamilyT& Add(const std::string& name, const std::string& help, const Labels& constLabels = {}) {
    return dynamic_cast<FamilyT&>(
        AddFamily(FamilyT::MetricType::kType, name, help, constLabels, &MakeFamily<FamilyT>));
  }

  std::vector<MetricFamily> Collect() const override;
  std::vector<MetricFamily> Collect(const Labels& labels) const override;

 private:
  using FamilyFactory = std::unique_ptr<Family> (*)(const std::string&, const std::string&,
                                                    const Labels&);

  template <typename FamilyT>
  static std::unique_ptr<Family> MakeFamily(const std::string& name, const std::string& help,
                                            const Labels& constLabels) {
    return std::make_unique<FamilyT>(name, help, constLabels);
  }

  Family& AddFamily(Metric::Type type, const std::string& name, const std::string& help,
                    const Labels& constLabels, FamilyFactory make);

  const InsertMode mode_;
  mutable os::Mutex mutex_;
  std::vector<std::unique_ptr<Family>> families_ GUARDED_BY(mutex_);
};

}  // namespace metrics
