#pragma once
// What the network benchmarks share: a counter of received units (bytes or
// datagrams) that wakes the benchmark thread once it reaches a target.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace bench {

class ArrivalCounter {
 public:
  void Add(std::size_t n) {
    std::size_t const now = count_.fetch_add(n) + n;
    if (now >= target_.load()) {
      std::lock_guard<std::mutex> lock(mutex_);
      done_.notify_all();
    }
  }
  void WaitFor(std::size_t target) {
    target_.store(target);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return count_.load() >= target; });
  }
  std::size_t Count() const { return count_.load(); }

 private:
  std::atomic<std::size_t> count_{0};
  std::atomic<std::size_t> target_{~std::size_t{0}};
  std::mutex mutex_;
  std::condition_variable done_;
};

}  // namespace bench
