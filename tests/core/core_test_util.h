#pragma once
// Small helpers shared by the event-core tests: a gate a thread blocks on
// until the test opens it, polling for a condition with a generous limit,
// and searching the captured log.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "support/patience.h"

namespace core_test {

// One millisecond in monotonic clock ticks.
inline constexpr std::int64_t kMs = 1000000;

using namespace std::chrono_literals;

class Gate {
 public:
  void Open() { opened_.set_value(); }
  void Pass() const { future_.wait(); }

 private:
  std::promise<void> opened_;
  std::shared_future<void> future_ = opened_.get_future().share();
};

// Polls until the condition holds; false when the limit (the suite's
// patience bound unless given) passed first.
inline bool Eventually(std::function<bool()> const& condition,
                       std::chrono::milliseconds limit = test_support::kPatience) {
  auto const deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

inline long CountContaining(std::vector<std::wstring> const& texts, std::wstring const& part) {
  return std::count_if(texts.begin(), texts.end(), [&](std::wstring const& text) {
    return text.find(part) != std::wstring::npos;
  });
}

inline double MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace core_test
