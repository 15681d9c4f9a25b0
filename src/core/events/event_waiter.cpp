/*
 * A flag under a mutex keeps a signal that comes before the wait, and the waiter clears it under
 * the same lock.
 */
#include "core/events/event_waiter.h"

void EventWaiter::NotifyOne() {
  {
    os::MutexLock lock(mutex_);
    signalled_ = true;
  }
  signal_.notify_one();
}

void EventWaiter::Wait() {
  os::MutexLock lock(mutex_);
  lock.Wait(signal_, [this]() REQUIRES(mutex_) { return signalled_; });
  signalled_ = false;
}

bool EventWaiter::WaitFor(std::chrono::milliseconds const& timeout) {
  // The deadline is fixed once, so a spurious wake-up does not restart the time-out.
  return WaitUntil(std::chrono::steady_clock::now() + timeout);
}

bool EventWaiter::WaitFor(std::chrono::seconds const& timeout) {
  return WaitUntil(std::chrono::steady_clock::now() + timeout);
}

bool EventWaiter::WaitUntil(std::chrono::steady_clock::time_point deadline) {
  os::MutexLock lock(mutex_);
  if (!lock.WaitUntil(signal_, deadline, [this]() REQUIRES(mutex_) { return signalled_; }))
    return false;
  signalled_ = false;
  return true;
}

// A notified waiter that has not yet retaken the mutex finds the flag cleared and waits on.
void EventWaiter::Reset() {
  os::MutexLock lock(mutex_);
  signalled_ = false;
}
