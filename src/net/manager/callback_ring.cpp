/*
 * Passes jobs from one producer to one consumer without locking the slots: while both run, each
 * side stores only its own index, and the mutex covers just sleeping and waking.
 */
#include "net/manager/callback_ring.h"

namespace Network {

bool CallbackRing::TryPush(std::shared_ptr<ICallbackJob>& job) {
  std::uint32_t const write = write_.load(std::memory_order_relaxed);
  // One slot stays empty: with write at 8192 and read at 0, next wraps to 0 and the push is
  // refused, because equal indices would mean empty.
  std::uint32_t const next = (write + 1) % kSlots;
  if (next == read_.load(std::memory_order_acquire)) return false;
  slots_[write] = std::move(job);
  // Stored after the slot is filled, so a consumer that sees the new index also sees the job.
  write_.store(next, std::memory_order_release);
  return true;
}

std::shared_ptr<ICallbackJob> CallbackRing::Pop() {
  std::uint32_t const read = read_.load(std::memory_order_relaxed);
  if (read == write_.load(std::memory_order_acquire)) return nullptr;
  std::shared_ptr<ICallbackJob> job = std::move(slots_[read]);
  read_.store((read + 1) % kSlots, std::memory_order_release);
  return job;
}

void CallbackRing::Signal() {
  if (wakePending_.load(std::memory_order_acquire)) return;
  {
    os::MutexLock lock(mutex_);
    woken_ = true;
    wakePending_.store(true, std::memory_order_release);
  }
  wake_.notify_one();
}

void CallbackRing::Interrupt() {
  {
    os::MutexLock lock(mutex_);
    woken_ = true;
  }
  wake_.notify_all();
}

void CallbackRing::Reset() {
  for (auto& slot : slots_) slot.reset();
  read_.store(0);
  write_.store(0);
  os::MutexLock lock(mutex_);
  woken_ = false;
  wakePending_.store(false);
}

}  // namespace Network
