#pragma once
// A first-in first-out queue behind its own lock, without a length limit,
// that can be closed: a closed queue drops what is pushed until it is
// reopened. Elements leave the lock before they are destroyed, so an
// element's destructor may take other locks.
// Thread contract: any thread.

#include <deque>
#include <optional>
#include <utility>

#include "base/core/thread_annotations.h"
#include "base/thread/annotated_mutex.h"

template <class T>
class ConcurrentQueue {
 public:
  ConcurrentQueue() = default;
  virtual ~ConcurrentQueue() = default;
  ConcurrentQueue(ConcurrentQueue const&) = delete;
  ConcurrentQueue& operator=(ConcurrentQueue const&) = delete;

  // False when the queue is closed; the value is then dropped.
  bool Push(T value) EXCLUDES(mutex_) {
    os::MutexLock lock(mutex_);
    if (closed_) return false;
    items_.push_front(std::move(value));
    return true;
  }

  // The oldest element, or nothing when the queue is empty.
  std::optional<T> Pop() EXCLUDES(mutex_) {
    os::MutexLock lock(mutex_);
    if (items_.empty()) return std::nullopt;
    std::optional<T> value(std::move(items_.back()));
    items_.pop_back();
    return value;
  }

  // Moves every element into `taken` (which must be empty), oldest at the
  // back; the two swap their memory, so a consumer that keeps its `taken`
  // lets both sides reuse it.
  void TakeAll(std::deque<T>& taken) EXCLUDES(mutex_) {
    os::MutexLock lock(mutex_);
    items_.swap(taken);
  }

  bool IsEmpty() const EXCLUDES(mutex_) {
    os::MutexLock lock(mutex_);
    return items_.empty();
  }

  void Clear() EXCLUDES(mutex_) {
    std::deque<T> dropped;
    {
      os::MutexLock lock(mutex_);
      dropped.swap(items_);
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
  std::deque<T> items_ GUARDED_BY(mutex_);
  bool closed_ GUARDED_BY(mutex_) = false;
};
