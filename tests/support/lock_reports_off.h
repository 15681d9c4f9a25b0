#pragma once
// Turns the lock-duration reports off for a scope. A lock guard reports a
// hold that a busy machine stretched past its threshold, and the report is a
// log record made on the thread that held the lock: a diagnostic of the
// stall, not of the code under test. Allocation checks of a realtime path
// that takes such a lock (a synchronous UDP send) run without it.
//
// Thread contract: the switch is process-wide; make one while no other test
// changes it.

#include "base/thread/lock_guard.h"

namespace test_support {

class LockReportsOff {
 public:
  LockReportsOff() : was_(DbgLockGuardImpl::LoggingIsOn.exchange(false)) {}
  ~LockReportsOff() { DbgLockGuardImpl::LoggingIsOn = was_; }
  LockReportsOff(LockReportsOff const&) = delete;
  LockReportsOff& operator=(LockReportsOff const&) = delete;

 private:
  bool was_;
};

}  // namespace test_support
