/*
 * Bounds a stop with a watcher thread that sleeps until Disarm sets done_ or the deadline passes,
 * and makes the two callbacks only in the second case.
 */
#include "core/brain/stop_deadline.h"

#include <utility>

namespace Core {

StopDeadline::StopDeadline(std::chrono::milliseconds bound, std::function<std::wstring()> describe,
                           std::function<void(std::wstring const&)> expired)
    : describe_(std::move(describe)), expired_(std::move(expired)) {
  // The bound counts from here: the thread may start late on a busy machine.
  auto const deadline = std::chrono::steady_clock::now() + bound;
  // Started last, when the callbacks and the state that Watch uses are ready.
  watcher_ = std::thread([this, deadline] { Watch(deadline); });
}

StopDeadline::~StopDeadline() { Disarm(); }

void StopDeadline::Disarm() {
  {
    os::MutexLock lock(mutex_);
    done_ = true;
  }
  disarmed_.notify_all();
  // A second call, such as the destructor's after Disarm, finds nothing to join.
  if (watcher_.joinable()) watcher_.join();
}

void StopDeadline::Watch(std::chrono::steady_clock::time_point deadline) {
  {
    os::MutexLock lock(mutex_);
    if (lock.WaitUntil(disarmed_, deadline, [this]() REQUIRES(mutex_) { return done_; })) return;
  }
  // The lock is released by now, so Disarm can set done_ and wait in join meanwhile.
  std::wstring const what = describe_ ? describe_() : std::wstring();
  if (expired_) expired_(what);
}

}  // namespace Core
