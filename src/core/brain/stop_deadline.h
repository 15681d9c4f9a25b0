#pragma once
// A time bound on the program's stop. Armed when the stop begins, it lets
// the stop run its course; when the bound passes first it asks `describe`
// what has not stopped and hands that text to `expired`, which in the
// program logs it and ends the process at once. So a step that hangs (a
// handler that keeps the queue thread busy, a thread that never joins)
// cannot keep the process from ending on SIGTERM.
//
//   Core::StopDeadline deadline(Core::StopDeadline::kProgramBound,
//                               [&] { return brain.DescribeStop(); }, EndProcess);
//   brain.Stop();
//   brain.Deinit();
//   deadline.Disarm();    // the stop ended in time: `expired` is never called
//
// Thread contract: constructed, disarmed and destroyed by one thread (the
// one that stops). `describe` and `expired` run on the deadline's own
// thread, at most once; the destructor disarms and joins it.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <string>
#include <thread>

#include "base/core/thread_annotations.h"
#include "base/thread/annotated_mutex.h"

namespace Core {

class StopDeadline {
 public:
  // The program's bound: its stop takes well under a second, even on a
  // loaded machine under the sanitizers.
  static constexpr std::chrono::milliseconds kProgramBound{10000};

  StopDeadline(std::chrono::milliseconds bound, std::function<std::wstring()> describe,
               std::function<void(std::wstring const& what)> expired);
  ~StopDeadline();
  StopDeadline(StopDeadline const&) = delete;
  StopDeadline& operator=(StopDeadline const&) = delete;

  // The stop has ended; waits for an expiry already running to return.
  void Disarm() EXCLUDES(mutex_);

 private:
  void Watch(std::chrono::steady_clock::time_point deadline) EXCLUDES(mutex_);

  std::function<std::wstring()> const describe_;
  std::function<void(std::wstring const&)> const expired_;
  os::Mutex mutex_;
  std::condition_variable disarmed_;
  bool done_ GUARDED_BY(mutex_) = false;
  std::thread watcher_;
};

}  // namespace Core
