#pragma once
// Process-wide object guards: the handle counter behind shared singletons,
// once-only initialisation with a matching once-only termination, and the
// spin lock they use. All of them are valid as constant-initialised statics,
// so they may be used from other statics' constructors. The namespace is
// Sync: a lower-case sync would clash with POSIX sync() from <unistd.h>.
//
// Thread contract: any thread.

#include <atomic>
#include <functional>
#include <mutex>

// Counts the handles of a process-wide object and owns the mutex that guards
// that object. The count and the object are guarded by the one plain mutex,
// so a new user can never pick up an object that the last user is tearing
// down: the last user detaches the object inside ReleaseMutex's callback.
class SingletonMutexAllocator {
 public:
  constexpr SingletonMutexAllocator() noexcept = default;
  SingletonMutexAllocator(SingletonMutexAllocator const&) = delete;
  SingletonMutexAllocator& operator=(SingletonMutexAllocator const&) = delete;

  // Counts the caller in. The first user of an idle allocator takes one more
  // reference when extraReference is true, so the object survives until an
  // explicit final ReleaseMutex.
  void EnsureAllocatedMutex(bool extraReference);
  // Counts the caller out; the last user runs onLastUser under the mutex,
  // where it detaches the object (and destroys it after the call returns).
  // True when it was the last user. There is no form without the callback:
  // a last user that tore the object down after the mutex was released
  // could destroy it under a new user that had picked it up meanwhile.
  template <class OnLastUser>
  bool ReleaseMutex(OnLastUser&& onLastUser) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (users_ <= 0) return false;  // unbalanced release: nothing to count out
    if (--users_ != 0) return false;
    onLastUser();
    return true;
  }

  std::mutex& Mutex() noexcept { return mutex_; }
  int Users() const;

 private:
  mutable std::mutex mutex_;
  int users_ = 0;
};

namespace Sync {

// Spin lock over a signed atomic long (0 free, 1 held); waiters poll once a
// millisecond, so it suits locks held rarely and briefly.
struct spinner {
  static void Lock(std::atomic<long>& value);
  static bool TryLock(std::atomic<long>& value);
  static void Release(std::atomic<long>& value);
  static bool IsLocked(std::atomic<long> const& value);
};

// Runs an initialisation once for the first of any number of concurrent
// users (the others wait until it has finished) and the termination once
// when the last user leaves. Both run under the spin lock, together with the
// user count, so an initialisation and a termination never overlap and a
// user never returns while the other one runs.
class SingleInitAndSingleTerm {
 public:
  constexpr SingleInitAndSingleTerm() noexcept = default;
  SingleInitAndSingleTerm(SingleInitAndSingleTerm const&) = delete;
  SingleInitAndSingleTerm& operator=(SingleInitAndSingleTerm const&) = delete;

  // Counts the caller in; runs init when nothing is initialised. An
  // exception from init counts the caller out again and passes on; the next
  // user tries the initialisation anew.
  void CallOnceFirstTime(std::function<void()> const& init);
  // Counts the caller out; the last user runs term when the initialisation
  // had run. True when term ran.
  bool CallOnceLastTime(std::function<void()> const& term);

  bool IsInitialised() const { return initialised_.load(std::memory_order_acquire); }
  bool IsTerminated() const { return terminated_.load(std::memory_order_acquire); }
  int Users() const { return users_.load(std::memory_order_acquire); }

 private:
  std::atomic<int> users_{0};
  std::atomic<long> lock_{0};
  std::atomic<bool> initialised_{false};
  std::atomic<bool> terminated_{false};
};

}  // namespace Sync
