#pragma once
// The completion record of one function carried to the queue thread while
// its caller waits. Caller and queued event share it, and exactly one of
// them decides the outcome: the queue thread starts the function, the
// event is released unrun (the queue stopped or dropped it), or the caller
// gives up first, after which the late function is skipped. So a caller
// told "not run" can rely on it, and a function never touches a caller
// that has returned.
// Thread contract: any thread.

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>

#include "base/core/thread_annotations.h"
#include "base/thread/annotated_mutex.h"
#include "core/events/framework_events.h"

namespace Core::internal {

class SyncCall {
 public:
  enum class Outcome { Pending, Running, Done, Cancelled, Abandoned };

  // Queue side: runs the function unless the caller has given up; keeps
  // what it throws for the caller.
  void Run(std::function<void()> const& function) EXCLUDES(mutex_);
  // The event is going away without having run the function.
  void Cancel() EXCLUDES(mutex_);
  // Caller side: gives up unless the function has started; true when it did.
  bool Abandon() EXCLUDES(mutex_);
  // Caller side: waits for the outcome. At the deadline a function that has
  // not started is abandoned; one that is running is waited for, since it
  // may use the caller's arguments.
  Outcome Wait(std::chrono::steady_clock::time_point deadline) EXCLUDES(mutex_);
  // What the function threw, or null.
  std::exception_ptr TakeException() EXCLUDES(mutex_);

 private:
  bool Settled() const REQUIRES(mutex_);

  os::Mutex mutex_;
  std::condition_variable changed_;
  Outcome outcome_ GUARDED_BY(mutex_) = Outcome::Pending;
  std::exception_ptr exception_ GUARDED_BY(mutex_);
};

// The run-function event of a waiting caller: it refers to the caller's
// function instead of copying it (the outcome protocol keeps that safe) and
// cancels the call when it is released unrun.
class SyncCallEvent final : public Sync::DoVoidFuncEvent {
 public:
  SyncCallEvent(std::shared_ptr<SyncCall> call, std::function<void()> const& function)
      : Sync::DoVoidFuncEvent([this] { call_->Run(function_); }),
        call_(std::move(call)),
        function_(function) {}
  ~SyncCallEvent() override { call_->Cancel(); }

 private:
  std::shared_ptr<SyncCall> const call_;
  std::function<void()> const& function_;
};

}  // namespace Core::internal
