#include "base/thread/wait_event.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Sync {

class WaitEvent {
 public:
  WaitEvent(bool manualReset, bool signalled) : manualReset_(manualReset), signalled_(signalled) {}

  void Set() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      signalled_ = true;
    }
    if (manualReset_)
      changed_.notify_all();
    else
      changed_.notify_one();
  }

  void Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = false;
  }

  int Wait(std::uint32_t timeoutMs) {
    if (timeoutMs == 0) return Poll();
    std::unique_lock<std::mutex> lock(mutex_);
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    if (!changed_.wait_until(lock, deadline, [this] { return signalled_; })) return kWaitTimeout;
    Consume();
    return 0;
  }

 private:
  int Poll() {
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock() || !signalled_) return kWaitTimeout;
    Consume();
    return 0;
  }

  void Consume() {
    if (!manualReset_) signalled_ = false;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool const manualReset_;
  bool signalled_;
};

}  // namespace Sync

EventHandle CreateEvent(void const* /*attributes*/, int manualReset, int initialState,
                        wchar_t const* /*name*/) {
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
