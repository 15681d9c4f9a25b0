/*
 * Settles under one mutex whether a function runs or is dropped. Run, Cancel, Abandon and Wait
 * move the outcome out of Pending only if it is still Pending, so the first to take the lock wins.
 * Run calls the function with the mutex free, then signals changed_, on which Wait sleeps.
 */
#include "core/internal/sync_call.h"

#include <utility>

namespace Core::internal {

void SyncCall::Run(std::function<void()> const& function) {
  {
    os::MutexLock lock(mutex_);
    if (outcome_ != Outcome::Pending) return;
    outcome_ = Outcome::Running;
  }
  std::exception_ptr thrown;
  try {
    function();
  } catch (...) {
    thrown = std::current_exception();
  }
  {
    os::MutexLock lock(mutex_);
    outcome_ = Outcome::Done;
    // Handed over whole: the caller alone releases the exception, so it is
    // never freed on this thread while the caller still reads it.
    exception_ = std::move(thrown);
  }
  changed_.notify_all();
}

void SyncCall::Cancel() {
  {
    os::MutexLock lock(mutex_);
    // The event's destructor also lands here after a finished Run, and then changes nothing.
    if (outcome_ != Outcome::Pending) return;
    outcome_ = Outcome::Cancelled;
  }
  changed_.notify_all();
}

bool SyncCall::Abandon() {
  os::MutexLock lock(mutex_);
  if (outcome_ != Outcome::Pending) return false;
  outcome_ = Outcome::Abandoned;
  return true;
}

bool SyncCall::Settled() const {
  return outcome_ == Outcome::Done || outcome_ == Outcome::Cancelled ||
         outcome_ == Outcome::Abandoned;
}

SyncCall::Outcome SyncCall::Wait(std::chrono::steady_clock::time_point deadline) {
  os::MutexLock lock(mutex_);
  auto const settled = [this]() REQUIRES(mutex_) { return Settled(); };
  if (lock.WaitUntil(changed_, deadline, settled)) return outcome_;
  if (outcome_ == Outcome::Pending) {
    outcome_ = Outcome::Abandoned;
    return outcome_;
  }
  // Only Running is left here, so the wait has no deadline and ends when Run sets Done.
  lock.Wait(changed_, settled);
  return outcome_;
}

std::exception_ptr SyncCall::TakeException() {
  os::MutexLock lock(mutex_);
  return std::exchange(exception_, nullptr);
}

}  // namespace Core::internal
