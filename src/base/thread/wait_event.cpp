/*
 * Builds events from a flag, a mutex and a condition variable, behind free functions that take the
 * event as a plain pointer. Set raises the flag; a wait that finds it raised clears it under the
 * same lock if the event is auto-reset, so one Set releases at most one waiter.
 */
#include "base/thread/wait_event.h"

#include <chrono>
#include <condition_variable>

#include "base/thread/annotated_mutex.h"

namespace Sync {

class WaitEvent {
 public:
  WaitEvent(bool manualReset, bool signalled) : manualReset_(manualReset), signalled_(signalled) {}

  void Set() {
    {
      os::MutexLock lock(mutex_);
      signalled_ = true;
    }
    // One wake-up is enough for an auto-reset event, because the first waiter takes the signal.
    // With nobody waiting the flag stays raised for the next wait.
    if (manualReset_)
      changed_.notify_all();
    else
      changed_.notify_one();
  }

  void Reset() {
    os::MutexLock lock(mutex_);
    signalled_ = false;
  }

  int Wait(std::uint32_t timeoutMs) {
    if (timeoutMs == 0) return Poll();
    os::MutexLock lock(mutex_);
    // The deadline is fixed once, so a spurious wake-up does not lengthen the wait.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    if (!lock.WaitUntil(changed_, deadline, [this]() REQUIRES(mutex_) { return signalled_; }))
      return kWaitTimeout;
    Consume();
    return 0;
  }

 private:
  int Poll() EXCLUDES(mutex_) {
    if (!mutex_.TryLock()) return kWaitTimeout;
    bool const taken = signalled_;
    if (taken) Consume();
    mutex_.Unlock();
    return taken ? 0 : kWaitTimeout;
  }

  void Consume() REQUIRES(mutex_) {
    if (!manualReset_) signalled_ = false;
  }

  os::Mutex mutex_;
  std::condition_variable changed_;
  bool const manualReset_;
  bool signalled_ GUARDED_BY(mutex_);
};

}  // namespace Sync

EventHandle CreateEvent(void const* /*attributes*/, int manualReset, int initialState,
                        wchar_t const* /*name*/) {
  // The caller owns the event from here on; CloseHandle takes the ownership back and deletes it.
  return std::make_unique<Sync::WaitEvent>(manualReset != 0, initialState != 0).release();
}

int SetEvent(EventHandle event) {
  event->Set();
  return 0;
}

int ResetEvent(EventHandle event) {
  event->Reset();
  return 0;
}

int WaitForSingleObject(EventHandle event, std::uint32_t timeoutMs) {
  return event->Wait(timeoutMs);
}

int CloseHandle(EventHandle event) {
  std::unique_ptr<Sync::WaitEvent> owned(event);
  return 0;
}
