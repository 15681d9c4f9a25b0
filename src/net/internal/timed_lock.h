#pragma once
// A scoped lock of an annotated mutex that reports a slow hold like the
// named lock guards do ("LOCK: " record when request to release took 5 ms
// or more and lock reports are on), so the manager's table mutex keeps both
// the compile-time lock checks and the lock report.
//
// Thread contract: any thread.

#include <cstdint>

#include "base/core/thread_annotations.h"
#include "base/thread/annotated_mutex.h"
#include "base/thread/lock_guard.h"
#include "base/time/hrt.h"

namespace Network::internal {

class SCOPED_CAPABILITY TimedMutexLock {
 public:
  TimedMutexLock(os::Mutex& mutex, wchar_t const* mutexName, wchar_t const* label) ACQUIRE(mutex)
      : mutex_(mutex), name_(mutexName), label_(label) {
    times_.requested = hrt::GetClock();
    mutex_.Lock();
    times_.acquired = hrt::GetClock();
  }
  ~TimedMutexLock() RELEASE() {
    times_.beforeRelease = hrt::GetClock();
    mutex_.Unlock();
    times_.afterRelease = hrt::GetClock();
    DbgLockGuardImpl::Report(name_, label_, times_, kReportMs, nullptr, nullptr, 0);
  }
  TimedMutexLock(TimedMutexLock const&) = delete;
  TimedMutexLock& operator=(TimedMutexLock const&) = delete;

 private:
  static constexpr std::uint32_t kReportMs = 5;
  os::Mutex& mutex_;
  wchar_t const* name_;
  wchar_t const* label_;
  DbgLockGuardImpl::Times times_;
};

}  // namespace Network::internal
