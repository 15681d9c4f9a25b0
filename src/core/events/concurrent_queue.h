#pragma once
// A first-in first-out queue behind its own lock, without a length limit,
// that can be closed: a closed queue drops what is pushed until it is
// reopened. Elements leave the lock before they are destroyed, so an
// element's destructor may take other locks. Its ring only grows: pushing
// allocates nothing once the queue has held as many elements before. The
// lock lends its priority to its holder (os::InheritPriority): a realtime
// thread may push beside ordinary ones (the timer's clock posts its ticks
// into the event queue's store).
// Thread contract: any thread.

#include <cstddef>
#include <optional>
#include <utility>

#include "base/core/growing_ring.h"
#include "base/core/thread_annotations.h"
#include "base/thread/annotated_mutex.h"
#include "base/thread/priority_inheritance.h"

template <class T>
class ConcurrentQueue {
 public:
  using Items = os::GrowingRing<T>;

  // With room for `slots` elements, made now.
  explicit ConcurrentQueue(std::size_t slots = 0) : items_(slots) { os::InheritPriority(mutex_); }
  virtual ~ConcurrentQueue() = default;
  ConcurrentQueue(ConcurrentQueue const&) = delete;
  ConcurrentQueue& operator=(ConcurrentQueue const&) = delete;

  // False when the queue is closed; the value is then dropped.
  bool Push(T value) EXCLUDES(mutex_) {
    os::MutexLock lock(mutex_);
    if (closed_) return false;
    items_.PushBack(std::move(value));
    return true;
  }

  // The oldest element, or nothing when the queue is empty.
  std::optional<T> Pop() EXCLUDES(mutex_) {
    os::MutexLock lock(mutex_);
    if (items_.Empty()) return std::nullopt;
    std::optional<T> value(std::move(items_.Front()));
    items_.PopFront();
    return value;
  }

  // Moves every element into `taken` (which must be empty), oldest at the
  // front; the two swap their rings, so a consumer that keeps its `taken`
  // lets both sides reuse them.
  void TakeAll(Items& taken) EXCLUDES(mutex_) {
    os::MutexLock lock(mutex_);
    items_.Swap(taken);
  }

  bool IsEmpty() const EXCLUDES(mutex_) {
    os::MutexLock lock(mutex_);
    return items_.Empty();
  }

  void Clear() EXCLUDES(mutex_) {
    Items dropped;
    {
      os::MutexLock lock(mutex_);
      dropped.Swap(items_);
    }
  }

  void Close() EXCLUDES(mutex_) {
    os::MutexLock lock(mutex_);
    closed_ = true;
  }

  void Reopen() EXCLUDES(mutex_) {
    os::MutexLock lock(mutex_);
    closed_ = false;
  }

 private:
  mutable os::Mutex mutex_;
  Items items_ GUARDED_BY(mutex_);
  bool closed_ GUARDED_BY(mutex_) = false;
};
