#pragma once
// Helpers the benchmark programs share: a completion counter that wakes the
// waiting benchmark thread at the last job, and silencing the debug log so
// that start and end records stay off the console.

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "base/core/environment.h"

namespace bench {

class Completion {
 public:
  void Reset(long expected) {
    expected_ = expected;
    done_ = 0;
  }
  void JobDone() {
    if (done_.fetch_add(1) + 1 != expected_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    finished_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [this] { return done_.load() == expected_; });
  }

 private:
  long expected_ = 0;
  std::atomic<long> done_{0};
  std::mutex mutex_;
  std::condition_variable finished_;
};

inline void QuietLog() {
  Environment environment;
  if (auto log = environment->DebugLog()) log->SetLogLevel(0);
}

}  // namespace bench
