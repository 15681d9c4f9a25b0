/*
 * Watches the age of the last feed from a thread of its own. A feed is one atomic store, so the
 * feeding thread does not wait for the mutex, which guards the running_ flag that Start and Stop
 * switch and the loop waits on.
 */
#include "core/brain/watchdog.h"

#include <chrono>
#include <cstdlib>

#include "base/core/environment.h"
#include "base/text/string_format.h"
#include "base/time/hrt.h"

namespace Core {

// A time-out of 30 gives 31 seconds' worth of ticks. The value is widened to 64 bits before the 1
// is added, so the largest time-out does not wrap to 0.
WatchDog::WatchDog(BaseBrain& brain, unsigned int timeoutSec)
    : brain_(brain),
      log_(Environment()->DebugLog()),
      timeoutSec_(timeoutSec),
      timeoutTicks_((static_cast<std::uint64_t>(timeoutSec) + 1) * hrt::GetClockFreq()) {}

WatchDog::~WatchDog() { Stop(); }

void WatchDog::Start() {
  {
    os::MutexLock lock(mutex_);
    if (running_) return;
    running_ = true;
  }
  // Must come before the thread starts, or the first check could measure from 0 or from a feed
  // before an earlier Stop.
  OnMainThreadActivity();
  thread_ = std::thread(&WatchDog::Run, this);
}

void WatchDog::Stop() {
  {
    os::MutexLock lock(mutex_);
    if (!running_) return;
    running_ = false;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void WatchDog::OnMainThreadActivity() {
  lastActivity_.store(static_cast<std::int64_t>(hrt::GetClock()));
}

void WatchDog::Run() {
  if (log_)
    log_->LogRecord(wstring_format(L"CoreWatchDog: Started. TimeoutSec = %d", timeoutSec_), 1);
  {
    os::MutexLock lock(mutex_);
    auto const stopped = [this]() REQUIRES(mutex_) { return !running_; };
    while (running_) {
      // Monotonic: a wall-clock step must neither kill a healthy process
      // nor spare a hung one.
      auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
      // True means Stop was called; false means a second has passed and the check is due.
      if (lock.WaitUntil(wake_, deadline, stopped)) break;
      std::int64_t const now = static_cast<std::int64_t>(hrt::GetClock());
      if (lastActivity_.load() + static_cast<std::int64_t>(timeoutTicks_) < now)
        _OnActivityTimeout();
    }
  }
  if (log_) log_->LogRecord(L"CoreWatchDog: Stopped", 1);
}

void WatchDog::_OnActivityTimeout() {
  if (log_) log_->LogRecordDirect("CoreWatchDog: Main thread activity timeout detected. abort()");
  std::abort();
}

}  // namespace Core
