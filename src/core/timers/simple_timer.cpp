/*
 * Runs one-shot timers on a thread that each manager starts at its first arming. Arm keeps a list
 * sorted by deadline and wakes the thread when the front changes; the thread moves due timers into
 * a batch under the mutex, then calls each one without it. The mutex guards the list, the batch
 * and the timers' states, while running_ marks a callback in progress so that destruction waits
 * for it.
 */
#include "core/timers/simple_timer.h"

#include <chrono>

#include "base/core/environment.h"
#include "base/thread/my_thread.h"
#include "base/time/hrt.h"
#include "core/internal/exception_text.h"

namespace cmn {

SimpleTimerManager TimerManager;

SimpleTimer::SimpleTimer(SimpleTimerManager& manager) : manager_(manager) {}

SimpleTimer::~SimpleTimer() { SyncDestroy(); }

bool SimpleTimer::StartTimer(unsigned int ms) {
  std::int64_t const deadline =
      manager_.Now() + static_cast<std::int64_t>(hrt::GetClockTicksByMillisecs(ms));
  return manager_.Arm(*this, deadline);
}

bool SimpleTimer::CancelTimer() { return manager_.CancelTimer(*this); }

// Retries about every millisecond while the callback runs. A repeated call is harmless, since
// TryDestroy accepts a destroyed timer; the chained destructors rely on that.
void SimpleTimer::SyncDestroy() {
  while (!manager_.TryDestroy(*this)) os::MyThread::Sleep(1);
}

std::uint8_t SimpleTimer::TimerState() const { return manager_.StateOf(*this); }

// Needed although the base destructor does the same: by then callback_ is gone and Expired() is
// pure virtual again.
SimpleTimerCb::~SimpleTimerCb() { SyncDestroy(); }

void SimpleTimerCb::Expired() {
  if (callback_) callback_();
}

SimpleTimerManager::SimpleTimerManager(Clock clock) : clock_(std::move(clock)) {
  batch_.reserve(10);
}

SimpleTimerManager::~SimpleTimerManager() {
  {
    os::MutexLock lock(mutex_);
    // Set under the mutex so that the thread cannot miss it between testing its condition and
    // starting to wait.
    stopRequested_ = true;
  }
  wakeup_.notify_all();
  if (thread_.joinable()) thread_.join();
}

std::int64_t SimpleTimerManager::Now() const {
  return clock_ ? clock_() : static_cast<std::int64_t>(hrt::GetClock());
}

bool SimpleTimerManager::StartTimer(SimpleTimer& timer) {
  std::int64_t deadline;
  {
    os::MutexLock lock(mutex_);
    deadline = timer.deadline_;
  }
  return Arm(timer, deadline);
}

bool SimpleTimerManager::Arm(SimpleTimer& timer, std::int64_t deadline) {
  bool first = false;
  {
    os::MutexLock lock(mutex_);
    if (timer.state_ == SimpleTimer::Destroyed) return false;
    if (timer.state_ == SimpleTimer::Armed) _RemoveTimer(timer);
    if (!threadStarted_) {
      // The new thread blocks on the mutex until this arming is complete. If it cannot be started,
      // the exception leaves threadStarted_ false and a later call tries again.
      thread_ = std::thread(&SimpleTimerManager::_TimerThreadBody, this);
      threadStarted_ = true;
    }
    timer.deadline_ = deadline;
    timer.state_ = SimpleTimer::Armed;
    // After every timer due earlier or at the same time: equal deadlines
    // keep their arming order.
    auto position = timers_.end();
    while (position != timers_.begin() && (*std::prev(position))->deadline_ > deadline) --position;
    // With deadlines 100, 200, 200 listed, a new 150 goes second and a new 200 last; only one
    // below 100 comes first. In an empty list the timer is first too.
    first = position == timers_.begin();
    timers_.insert(position, &timer);
    if (first) ++firstChanged_;
  }
  // A timer further back needs nobody: the thread waits for an earlier one.
  if (first) wakeup_.notify_all();
  return true;
}

bool SimpleTimerManager::CancelTimer(SimpleTimer& timer) {
  os::MutexLock lock(mutex_);
  return _RemoveTimer(timer);
}

void SimpleTimerManager::CheckDestroyTimer(SimpleTimer& timer) { TryDestroy(timer); }

bool SimpleTimerManager::TryDestroy(SimpleTimer& timer) {
  os::MutexLock lock(mutex_);
  // RunBatch sets running_ under this same mutex, so a timer is either seen running here or can
  // still be struck from the batch.
  if (timer.running_.load()) return false;
  _RemoveTimer(timer);
  for (SimpleTimer*& waiting : batch_)
    if (waiting == &timer) waiting = nullptr;
  timer.state_ = SimpleTimer::Destroyed;
  return true;
}

std::uint8_t SimpleTimerManager::StateOf(SimpleTimer const& timer) {
  os::MutexLock lock(mutex_);
  // Tested first because a timer re-armed from its own callback is already Armed while it still
  // runs.
  if (timer.running_.load()) return SimpleTimer::Running;
  return timer.state_;
}

bool SimpleTimerManager::_RemoveTimer(SimpleTimer& timer) {
  if (timer.state_ != SimpleTimer::Armed) return false;
  timers_.remove(&timer);
  timer.state_ = SimpleTimer::Idle;
  return true;
}

// Ticks are nanoseconds: 25,000,001 remaining give 26 ms, 1,500,000 give 2 and are raised to 10,
// and three seconds are cut to 1000.
std::uint32_t SimpleTimerManager::WaitMs(std::int64_t now) const {
  if (timers_.empty()) return maxWaitMs_;
  std::int64_t const remaining = timers_.front()->deadline_ - now;
  if (remaining <= 0) return 0;
  // Rounded up: a wait cut short by rounding would end just before the
  // deadline and cost another whole minimum wait.
  std::uint64_t const ms = (static_cast<std::uint64_t>(remaining) + 999999) / 1000000;
  if (ms < minWaitMs_) return minWaitMs_;
  if (ms > maxWaitMs_) return maxWaitMs_;
  return static_cast<std::uint32_t>(ms);
}

void SimpleTimerManager::_TimerThreadBody() {
  for (;;) {
    {
      os::MutexLock lock(mutex_);
      if (stopRequested_) return;
      std::uint32_t const waitMs = WaitMs(Now());
      if (waitMs != 0) {
        std::uint64_t const seen = firstChanged_;
        // condition_variable times its waits on the monotonic clock here.
        lock.WaitFor(wakeup_, std::chrono::milliseconds(waitMs),
                     [&]() REQUIRES(mutex_) { return stopRequested_ || firstChanged_ != seen; });
      }
      if (stopRequested_) return;
      std::int64_t const now = Now();
      while (!timers_.empty() && timers_.front()->deadline_ <= now) {
        SimpleTimer* const timer = timers_.front();
        timers_.pop_front();
        timer->state_ = SimpleTimer::Idle;  // so that Expired() may re-arm it
        batch_.push_back(timer);
      }
    }
    RunBatch();
  }
}

void SimpleTimerManager::RunBatch() {
  for (std::size_t i = 0;; ++i) {
    SimpleTimer* timer;
    {
      os::MutexLock lock(mutex_);
      if (i >= batch_.size()) {
        batch_.clear();
        return;
      }
      timer = batch_[i];
      if (timer == nullptr) continue;  // destroyed by an earlier callback
      timer->running_.store(true);
    }
    // An exception leaving the thread's function would end the process.
    try {
      timer->Expired();
    } catch (...) {
      if (auto log = ProcessDebugLog())
        log->LogRecord(L"SimpleTimerManager: exception in a timer callback: " +
                           Core::internal::CurrentExceptionText(),
                       0);
    }
    // The last touch of the timer: from here SyncDestroy may return in another thread and the
    // object may be freed.
    timer->running_.store(false);
  }
}

}  // namespace cmn
