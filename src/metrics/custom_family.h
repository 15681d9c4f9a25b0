#pragma once
// A family whose metrics are all of one class.
//
// Thread contract: any thread.

#include <memory>

#include "metrics/family.h"

namespace metrics {

template <typename T>
class CustomFamily : public Family {
 public:
  using MetricType = T;

  CustomFamily(std::string name, std::string help, Labels constLabels)
      : Family(T::kType, std::move(name), std::move(help), std::move(constLabels)) {}

  // The metric of the label set, default-constructed on first use. Throws
  // std::invalid_argument for a bad label name and std::bad_cast when the
  // label set's metric is of another class.
  T& Add(const Labels& labels) { return dynamic_cast<T&>(AddMetric(labels, &Make)); }

 private:
  static std::unique_ptr<Metric> Make() { return std::make_unique<T>(); }
};

}  // namespace metrics
