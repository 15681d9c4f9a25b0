#pragma once
// The peak of heap bytes in use while a piece of code runs, measured through
// the sanitizer's allocation hooks; in a build without a sanitizer nothing
// is measured.

#include <cstddef>

namespace intercom_test {

class AllocationMeter {
 public:
  // True when this build can measure.
  static bool Available();
  // Starts a measurement from the bytes in use now.
  void Start();
  // The largest growth over the starting point since Start.
  std::size_t PeakGrowth() const;
  void Stop();
};

}  // namespace intercom_test
