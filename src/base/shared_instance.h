// A process-wide object shared by handles: the first use creates it, and the
// last handle to leave destroys it. One plain mutex guards both the count of
// users and the object, so a new user can never pick up an object that the
// last user is destroying.
//
// An instance is meant to be a constinit namespace-scope variable. It has no
// destructor of its own, so handles held by static objects of other units
// may still reach it while the program exits.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

namespace base_detail {

template <class T>
class SharedInstance {
 public:
  constexpr SharedInstance() = default;

  // With `keepAlive`, the first user adds one more use that only
  // ReleaseKeepAlive gives back, so the object outlives all handles.
  void AddUser(bool keepAlive) {
    std::lock_guard lock(mutex_);
    if (users_ == 0 && keepAlive) {
      keep_alive_ = true;
      ++users_;
    }
    ++users_;
  }

  void ReleaseUser() { Release(false); }
  void ReleaseKeepAlive() { Release(true); }

  template <class Make>
  T* Get(Make make) {
    T* object = ptr_.load(std::memory_order_acquire);
    if (object != nullptr) return object;
    std::lock_guard lock(mutex_);
    if (ptr_.load(std::memory_order_relaxed) == nullptr) {
      std::unique_ptr<T> made = make();
      ptr_.store(made.release(), std::memory_order_release);
    }
    return ptr_.load(std::memory_order_relaxed);
  }

  // Puts another object in place of the current one (tests only: no other
  // thread may use the object meanwhile).
  void Replace(std::unique_ptr<T> object) {
    std::unique_ptr<T> old;
    {
      std::lock_guard lock(mutex_);
      old.reset(ptr_.exchange(object.release(), std::memory_order_acq_rel));
    }
  }

 private:
  void Release(bool keepAlive) {
    std::unique_ptr<T> doomed;
    {
      std::lock_guard lock(mutex_);
      if (keepAlive) {
        if (!keep_alive_) return;
        keep_alive_ = false;
      }
      if (users_ == 0 || --users_ != 0) return;
      doomed.reset(ptr_.exchange(nullptr, std::memory_order_acq_rel));
    }
    // Destroyed outside the lock: its teardown may release other handles.
  }

  std::mutex mutex_;
  int users_ = 0;
  bool keep_alive_ = false;
  std::atomic<T*> ptr_{nullptr};
};

}  // namespace base_detail
