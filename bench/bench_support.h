#pragma once
// Helpers the benchmark programs share: a completion counter that wakes the
// waiting benchmark thread at the last job, and silencing the debug log so
// that start and end records stay off the console.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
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

// Nanoseconds per call of the two sides of a paired benchmark.
struct PairedTimes {
  double subjectNs = 0;
  double peerNs = 0;
};

// Runs `subject` and `peer` in alternating blocks of `block` calls, the
// order swapped every block so that a busy machine weighs on both alike.
template <class Subject, class Peer>
PairedTimes RunPaired(benchmark::State& state, Subject&& subject, Peer&& peer, int block = 16) {
  using Clock = std::chrono::steady_clock;
  Clock::duration subjectTime{};
  Clock::duration peerTime{};
  auto run = [block](auto& f, Clock::duration& total) {
    const auto start = Clock::now();
    for (int i = 0; i < block; ++i) {
      f();
      benchmark::ClobberMemory();
    }
    total += Clock::now() - start;
  };
  bool subjectFirst = true;
  for (auto _ : state) {
    if (subjectFirst) {
      run(subject, subjectTime);
      run(peer, peerTime);
    } else {
      run(peer, peerTime);
      run(subject, subjectTime);
    }
    subjectFirst = !subjectFirst;
  }
  const double calls = double(state.iterations()) * block;
  return {std::chrono::duration<double, std::nano>(subjectTime).count() / calls,
          std::chrono::duration<double, std::nano>(peerTime).count() / calls};
}

inline void QuietLog() {
  Environment environment;
  if (auto log = environment->DebugLog()) log->SetLogLevel(0);
}

// The main of a program whose subjects log as they start and end: the log
// quieted, then the run benchmark_main makes. The program's exit status.
inline int RunQuietly(int argc, char** argv) {
  QuietLog();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench
