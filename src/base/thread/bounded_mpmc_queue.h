#pragma once
// A fixed ring of N values (N a power of two) that any number of threads put
// into and take from without a lock or an allocation: each slot carries a
// sequence number that tells a putting thread whether it is free and a
// taking thread whether it is filled. A full ring refuses the value; an
// empty one answers nothing. A thread that claimed a slot and was held up
// before filling it only delays the takers of that slot, never a putter.
//
//   os::BoundedMpmcQueue<Note, 64> ring;
//   if (!ring.TryPush(note)) ++dropped;      // any thread, never waits
//   Note out;
//   while (ring.TryPop(out)) Write(out);     // any thread
//
// Thread contract: any thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace os {

template <class T, std::size_t N>
class BoundedMpmcQueue {
  static_assert(N >= 2 && (N & (N - 1)) == 0, "the ring's size is a power of two");
  static_assert(std::is_trivially_copyable_v<T>, "values are copied in and out of the slots");

 public:
  BoundedMpmcQueue() {
    for (std::size_t i = 0; i < N; ++i) slots_[i].sequence.store(i, std::memory_order_relaxed);
  }
  BoundedMpmcQueue(BoundedMpmcQueue const&) = delete;
  BoundedMpmcQueue& operator=(BoundedMpmcQueue const&) = delete;

  bool TryPush(T const& value) {
    std::size_t position = tail_.load(std::memory_order_relaxed);
    for (;;) {
      Slot& slot = slots_[position & kMask];
      std::size_t const sequence = slot.sequence.load(std::memory_order_acquire);
      auto const lead = static_cast<std::ptrdiff_t>(sequence - position);
      if (lead == 0) {
        if (tail_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
          slot.value = value;
          slot.sequence.store(position + 1, std::memory_order_release);
          return true;
        }
      } else if (lead < 0) {
        return false;  // full: the slot still holds a value N puts old
      } else {
        position = tail_.load(std::memory_order_relaxed);
      }
    }
  }

  bool TryPop(T& value) {
    std::size_t position = head_.load(std::memory_order_relaxed);
    for (;;) {
      Slot& slot = slots_[position & kMask];
      std::size_t const sequence = slot.sequence.load(std::memory_order_acquire);
      auto const lead = static_cast<std::ptrdiff_t>(sequence - (position + 1));
      if (lead == 0) {
        if (head_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
          value = slot.value;
          slot.sequence.store(position + N, std::memory_order_release);
          return true;
        }
      } else if (lead < 0) {
        return false;  // empty, or the next slot's putter has not filled it yet
      } else {
        position = head_.load(std::memory_order_relaxed);
      }
    }
  }

  static constexpr std::size_t Capacity() { return N; }

 private:
  static constexpr std::size_t kMask = N - 1;
  struct Slot {
    std::atomic<std::size_t> sequence;
    T value;
  };

  Slot slots_[N];
  // Apart, so that putters and takers do not share a cache line.
  alignas(64) std::atomic<std::size_t> tail_{0};
  alignas(64) std::atomic<std::size_t> head_{0};
};

}  // namespace os
