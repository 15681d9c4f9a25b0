// A process-wide object shared by handles over a SingletonMutexAllocator:
// the first use creates it, the last handle to leave destroys it. Reads of
// an existing object take no lock.
//
// An instance is meant to be a constinit namespace-scope variable. It has no
// destructor of its own, so handles held by static objects of other units
// may still reach it while the program exits.
//
// Thread contract: any thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "base/core/sync.h"

namespace base_detail {

template <class T>
class SharedInstance {
 public:
  constexpr SharedInstance() = default;

  // With `keepAlive`, the first user of an idle instance counts twice, so
  // the object outlives all handles until one more Release.
  void AddUser(bool keepAlive) { guard_.EnsureAllocatedMutex(keepAlive); }

  void Release() {
    std::unique_ptr<T> doomed;
    guard_.ReleaseMutex([&] { doomed.reset(ptr_.exchange(nullptr, std::memory_order_acq_rel)); });
    // Destroyed outside the lock: its teardown may release other handles.
  }

  template <class Make>
  T* Get(Make make) {
    T* object = ptr_.load(std::memory_order_acquire);
    if (object != nullptr) return object;
    std::lock_guard lock(guard_.Mutex());
    object = ptr_.load(std::memory_order_relaxed);
    if (object == nullptr) {
      object = make().release();
      ptr_.store(object, std::memory_order_release);
    }
    return object;
  }

  // Puts another object in place of the current one (tests only: no other
  // thread may use the object meanwhile).
  void Replace(std::unique_ptr<T> object) {
    std::unique_ptr<T> old;
    std::lock_guard lock(guard_.Mutex());
    old.reset(ptr_.exchange(object.release(), std::memory_order_acq_rel));
  }

 private:
  SingletonMutexAllocator guard_;
  std::atomic<T*> ptr_{nullptr};
};

}  // namespace base_detail
