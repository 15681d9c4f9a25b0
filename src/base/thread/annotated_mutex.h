#pragma once
// A mutex and its scoped lock, annotated for clang's thread-safety analysis,
// so that fields marked GUARDED_BY(mutex_) are checked at compile time.
// Thread contract: any thread.

#include <condition_variable>
#include <mutex>

#include "base/core/thread_annotations.h"

namespace os {

class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock() ACQUIRE() { mutex_.lock(); }
  void Unlock() RELEASE() { mutex_.unlock(); }
  bool TryLock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }
  // Tells the analysis that the caller holds the lock (checked nowhere).
  void AssertHeld() const ASSERT_CAPABILITY(this) {}

  // For std::condition_variable and other standard helpers.
  std::mutex& Native() RETURN_CAPABILITY(this) { return mutex_; }

 private:
  std::mutex mutex_;
};

class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : lock_(mutex.Native()) {}
  ~MutexLock() RELEASE() = default;
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  // Lets go of the lock for a stretch of work that must run without it, and
  // takes it back; the destructor releases only a lock that is held.
  void Unlock() RELEASE() { lock_.unlock(); }
  void Lock() ACQUIRE() { lock_.lock(); }

  // Waits on cv with the lock released meanwhile; the lock is held again
  // when it returns.
  void Wait(std::condition_variable& cv) { cv.wait(lock_); }
  template <class Predicate>
  void Wait(std::condition_variable& cv, Predicate done) {
    cv.wait(lock_, done);
  }
  template <class Duration, class Predicate>
  bool WaitFor(std::condition_variable& cv, Duration timeout, Predicate done) {
    return cv.wait_for(lock_, timeout, done);
  }
  template <class TimePoint, class Predicate>
  bool WaitUntil(std::condition_variable& cv, TimePoint deadline, Predicate done) {
    return cv.wait_until(lock_, deadline, done);
  }

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace os
