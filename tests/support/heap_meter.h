#pragma once
// The peak of heap bytes in use while a piece of code runs, measured through
// the sanitizer's allocation hooks; in a build without a sanitizer nothing
// is measured. Used by the mutation tests of readers to bound what one
// reading may allocate.

#include <cstddef>

namespace test_support {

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

}  // namespace test_support
