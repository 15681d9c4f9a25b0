#pragma once
// The ring of receive callbacks between a manager's service thread (the one
// producer) and its post-processing thread (the one consumer): 8193 slots,
// so at most 8192 jobs wait; equal indices mean empty. The producer signals
// the consumer only when its wake flag is clear, so a busy consumer is woken
// once per drain, not once per job.
//
// Thread contract: TryPush and Signal on the producer thread; Pop and Wait on the consumer
// thread; Reset only while neither runs.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/core/thread_annotations.h"
#include "base/thread/annotated_mutex.h"
#include "net/sockets/net_manager_interfaces.h"

namespace Network {

class CallbackRing {
 public:
  static constexpr std::uint32_t kSlots = 8193;

  CallbackRing() : slots_(kSlots) {}

  // False when the ring is full; the job is then left with the caller.
  bool TryPush(std::shared_ptr<ICallbackJob>& job);
  // The oldest job, or empty when none waits.
  std::shared_ptr<ICallbackJob> Pop();
  bool IsEmpty() const {
    return read_.load(std::memory_order_acquire) == write_.load(std::memory_order_acquire);
  }
  std::uint32_t ReadIndex() const { return read_.load(); }
  std::uint32_t WriteIndex() const { return write_.load(); }

  // Wakes the consumer unless a wake is already pending.
  void Signal() EXCLUDES(mutex_);
  // Waits until woken, a job waits or `stop` answers true; clears the wake.
  template <class Stop>
  void Wait(Stop stop) EXCLUDES(mutex_) {
    os::MutexLock lock(mutex_);
    lock.Wait(wake_, [&] {
      mutex_.AssertHeld();  // the wait calls it with the lock held
      return woken_ || !IsEmpty() || stop();
    });
    woken_ = false;
    wakePending_.store(false, std::memory_order_release);
  }
  // Wakes the consumer whatever the wake flag says (stopping).
  void Interrupt() EXCLUDES(mutex_);
  // Drops every job and sets both indices to 0.
  void Reset();

 private:
  std::vector<std::shared_ptr<ICallbackJob>> slots_;
  std::atomic<std::uint32_t> read_{0};
  std::atomic<std::uint32_t> write_{0};
  std::atomic<bool> wakePending_{false};
  os::Mutex mutex_;
  std::condition_variable wake_;
  bool woken_ GUARDED_BY(mutex_) = false;
};

}  // namespace Network
