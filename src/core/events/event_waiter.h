#pragma once
// A one-bit signal that lets one thread wait for another. Any number of
// NotifyOne calls before a wait count once; a wait that returns because of
// the signal consumes it. Time-outs run on the monotonic clock.
// Thread contract: any thread (one producer notifies, one consumer waits;
// with several waiters a NotifyOne releases at most one).

#include <chrono>
#include <condition_variable>

#include "base/core/thread_annotations.h"
#include "base/thread/annotated_mutex.h"

class EventWaiter {
 public:
  EventWaiter() = default;
  virtual ~EventWaiter() = default;
  EventWaiter(EventWaiter const&) = delete;
  EventWaiter& operator=(EventWaiter const&) = delete;

  // Sets the signal and wakes one waiter.
  void NotifyOne() EXCLUDES(mutex_);
  // Blocks until the signal is set, then consumes it.
  void Wait() EXCLUDES(mutex_);
  // True when the signal came (and was consumed) within the time, false on
  // time-out.
  bool WaitFor(std::chrono::milliseconds const& timeout) EXCLUDES(mutex_);
  bool WaitFor(std::chrono::seconds const& timeout) EXCLUDES(mutex_);
  // Clears the signal.
  void Reset() EXCLUDES(mutex_);

 private:
  bool WaitUntil(std::chrono::steady_clock::time_point deadline) EXCLUDES(mutex_);

  bool signalled_ GUARDED_BY(mutex_) = false;
  os::Mutex mutex_;
  std::condition_variable signal_;
};
