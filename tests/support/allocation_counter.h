#pragma once
// Counts the heap allocations (every form of operator new) that the calling
// thread makes, so a test can show that a realtime routine allocates
// nothing:
//
//   test_support::AllocationCounter counter;
//   RoutineUnderTest();
//   EXPECT_EQ(counter.Count(), 0);
//
// The counting operator new lives in the node_allocation_counter object
// library: a test program (or benchmark) that uses this header links it, and
// its global allocation functions are then the counting ones.
//
// Thread contract: owner thread (each thread counts its own allocations).

#include <cstdint>

namespace test_support {

// Allocations made by the calling thread since it started.
std::uint64_t ThreadAllocations();

class AllocationCounter {
 public:
  AllocationCounter() : start_(ThreadAllocations()) {}
  // Allocations made by the calling thread since the counter was made.
  std::uint64_t Count() const { return ThreadAllocations() - start_; }

 private:
  std::uint64_t start_;
};

}  // namespace test_support
