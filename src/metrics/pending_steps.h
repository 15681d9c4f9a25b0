#pragma once
// What a statistic's feeder could not add because another thread held the
// statistic's lock: the feeder leaves it here, without waiting or
// allocating, and the next thread that holds the lock (a feeder or a
// reader) adds it first, in the order it came. A feeder thus never waits
// for the registry's collection or for another feeder, and every reading
// still sees whole observations. Should the few slots fill up before any
// thread takes the lock, the observation is lost and counted.
//
// Thread contract: Leave from any thread; Take under the statistic's lock.

#include <atomic>
#include <cstdint>

#include "base/thread/bounded_mpmc_queue.h"

namespace metrics::detail {

template <typename Step>
class PendingSteps {
 public:
  static constexpr std::size_t kSlots = 64;

  void Leave(Step const& step) {
    if (!steps_.TryPush(step)) lost_.fetch_add(1, std::memory_order_relaxed);
  }
  // The oldest pending step; false when none is left.
  bool Take(Step& step) { return steps_.TryPop(step); }
  std::uint64_t Lost() const { return lost_.load(std::memory_order_relaxed); }

 private:
  os::BoundedMpmcQueue<Step, kSlots> steps_;
  std::atomic<std::uint64_t> lost_{0};
};

}  // namespace metrics::detail
