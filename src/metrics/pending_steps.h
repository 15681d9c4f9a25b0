#pragma once
// What a statistic's feeder could not add because another thread held the
// statistic's lock: the feeder leaves it here, without waiting or
// allocating, and the next thread that holds the lock (a feeder or a
// reader) adds it first, in the order it came. A feeder thus never waits
// for the registry's collection or for another feeder, and every reading
// still sees whole observations. Should the few slots fill up before any
// thread takes the lock, the observation is lost and counted.
//
// A clear is left the same way, as a count of clears asked for: each step
// carries the count it was left under, so the holder makes the clear after
// the steps left before it and before those left after it. A clear takes
// no slot, so it is never lost.
//
// Thread contract: Leave and LeaveClear from any thread; Take under the
// statistic's lock.

#include <atomic>
#include <cstdint>
#include <optional>

#include "base/thread/bounded_mpmc_queue.h"

namespace metrics::detail {

template <typename Step>
class PendingSteps {
 public:
  static constexpr std::size_t kSlots = 64;

  // What Take handed over.
  enum class Taken { kNothing, kStep, kClear };

  void Leave(Step const& step) {
    if (!steps_.TryPush({step, clearsAsked_.load(std::memory_order_acquire)}))
      lost_.fetch_add(1, std::memory_order_relaxed);
  }
  void LeaveClear() { clearsAsked_.fetch_add(1, std::memory_order_acq_rel); }

  // The next thing to add, in the order it was left: a clear due before the
  // oldest pending step, that step, or a clear left after every step.
  Taken Take(Step& step) {
    if (!next_) {
      // Read before the slots: a step its thread left before asking for
      // this clear is in them by now, and comes first.
      std::uint32_t const asked = clearsAsked_.load(std::memory_order_acquire);
      Entry entry;
      if (!steps_.TryPop(entry)) return MakeClearOf(asked) ? Taken::kClear : Taken::kNothing;
      next_ = entry;
    }
    if (MakeClearOf(next_->clears)) return Taken::kClear;
    step = next_->step;
    next_.reset();
    return Taken::kStep;
  }
  std::uint64_t Lost() const { return lost_.load(std::memory_order_relaxed); }

 private:
  struct Entry {
    Step step{};
    std::uint32_t clears = 0;  // the clears asked for when the step was left
  };

  // Whether `asked` holds a clear not made yet; it is made by the caller.
  // A step left by a thread that read the count just before another thread
  // asked for a clear may come after one left under the newer count: it
  // then falls into the new period, which no clear undoes.
  bool MakeClearOf(std::uint32_t asked) {
    if (static_cast<std::int32_t>(asked - clearsMade_) <= 0) return false;
    clearsMade_ = asked;
    return true;
  }

  os::BoundedMpmcQueue<Entry, kSlots> steps_;
  std::atomic<std::uint32_t> clearsAsked_{0};
  std::atomic<std::uint64_t> lost_{0};
  // Under the statistic's lock.
  std::uint32_t clearsMade_ = 0;
  std::optional<Entry> next_;
};

}  // namespace metrics::detail
