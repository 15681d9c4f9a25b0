/*
 * Counts users of shared objects and runs paired first-use and last-use callbacks.
 * SingletonMutexAllocator counts under its own mutex, while SingleInitAndSingleTerm holds a
 * SpinGuard through each whole call. Its callbacks therefore run with the spin lock held, and one
 * that calls back into the same object would wait forever.
 */
#include "base/core/sync.h"

#include <cerrno>
#include <ctime>

void SingletonMutexAllocator::EnsureAllocatedMutex(bool extraReference) {
  std::lock_guard<std::mutex> lock(mutex_);
  // From idle, two calls with true count 2, then 3; two releases leave 1.
  if (users_ == 0 && extraReference) ++users_;
  ++users_;
}

int SingletonMutexAllocator::Users() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return users_;
}

namespace Sync {
namespace {

void SleepOneMillisecond() {
  timespec left{0, 1000000};
  // An interrupted sleep stores the remaining time in left, so the loop sleeps only the rest.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// Releases the spin lock however the guarded call ends.
class SpinGuard {
 public:
  explicit SpinGuard(std::atomic<long>& value) : value_(value) { spinner::Lock(value_); }
  ~SpinGuard() { spinner::Release(value_); }
  SpinGuard(SpinGuard const&) = delete;
  SpinGuard& operator=(SpinGuard const&) = delete;

 private:
  std::atomic<long>& value_;
};

}  // namespace

bool spinner::TryLock(std::atomic<long>& value) {
  long expected = 0;
  return value.compare_exchange_strong(expected, 1, std::memory_order_acquire,
                                       std::memory_order_relaxed);
}

void spinner::Lock(std::atomic<long>& value) {
  while (!TryLock(value)) SleepOneMillisecond();
}

void spinner::Release(std::atomic<long>& value) { value.exchange(0, std::memory_order_release); }

bool spinner::IsLocked(std::atomic<long> const& value) {
  return value.load(std::memory_order_acquire) != 0;
}

void SingleInitAndSingleTerm::CallOnceFirstTime(std::function<void()> const& init) {
  SpinGuard guard(lock_);
  users_.fetch_add(1, std::memory_order_acq_rel);
  if (initialised_.load(std::memory_order_acquire)) return;
  try {
    // Thrown inside the try, so an empty init is counted out like a failing one.
    if (!init) throw std::bad_function_call();
    init();
  } catch (...) {
    users_.fetch_sub(1, std::memory_order_acq_rel);
    throw;
  }
  initialised_.store(true, std::memory_order_release);
}

bool SingleInitAndSingleTerm::CallOnceLastTime(std::function<void()> const& term) {
  SpinGuard guard(lock_);
  if (users_.load(std::memory_order_acquire) <= 0) return false;  // unbalanced call
  // fetch_sub returns the count before the subtraction: 2 means one user remains, 1 means this was
  // the last.
  if (users_.fetch_sub(1, std::memory_order_acq_rel) > 1) return false;
  if (!initialised_.load(std::memory_order_acquire)) return false;
  if (term) term();
  // Lets the next first user initialise again; terminated_ stays set.
  initialised_.store(false, std::memory_order_release);
  terminated_.store(true, std::memory_order_release);
  return true;
}

}  // namespace Sync
