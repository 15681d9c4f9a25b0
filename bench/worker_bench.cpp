// The background worker against a plain mutex + condition-variable queue
// run by the same number of threads: jobs per second with 8 producers of
// 100000 jobs each (the worker keeps each producer's jobs in order, the
// plain queue does not; in both the job is a std::function small enough to
// need no heap block, and no counter is shared among the threads), and the
// wake-up latency of an idle pool (from
// adding a job to the job starting, percentiles over 2000 wake-ups), with
// the pool's threads at normal scheduling (argument 0) and realtime FIFO
// as the device runs them (argument 1; falls back to normal without the
// privilege).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "base/core/environment.h"
#include "base/thread/background_worker.h"
#include "base/time/hrt.h"
#include "bench_support.h"

namespace {

using bench::Completion;
using bench::QuietLog;

constexpr int kThreads = 8;
constexpr int kProducers = 8;
constexpr long kJobsPerProducer = 100000;
constexpr int kWakeUps = 2000;

// The baseline: one queue, one mutex, one condition variable. It tells when
// it has drained under that same mutex.
class PlainQueue {
 public:
  explicit PlainQueue(int threads, bool realtime = false) {
    for (int i = 0; i < threads; ++i)
      threads_.emplace_back([this, realtime] {
        if (realtime) os::MyThread::MakeCurrentThreadRealtime(os::DispatchClass::Fifo, -10);
        Run();
      });
  }
  ~PlainQueue() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    available_.notify_all();
    for (auto& thread : threads_) thread.join();
  }
  void Push(std::function<void()> job) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    available_.notify_one();
  }
  // Returns once every job pushed so far has run.
  void WaitIdle() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return jobs_.empty() && running_ == 0; });
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      available_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      ++running_;
      lock.unlock();
      job();
      job = nullptr;
      lock.lock();
      if (--running_ == 0 && jobs_.empty()) idle_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable available_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> jobs_;
  int running_ = 0;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

struct alignas(64) FlowCounter {
  long next = 0;
  long outOfOrder = 0;
};

void BM_Worker_Throughput(benchmark::State& state) {
  QuietLog();
  os::BackgroundWorker worker(L"Bench");
  worker.StartThreads(kThreads);
  std::vector<FlowCounter> flows(kProducers);
  for (auto _ : state) {
    std::vector<std::thread> producers;
    for (int flow = 0; flow < kProducers; ++flow)
      producers.emplace_back([&, flow] {
        FlowCounter& counter = flows[flow];
        for (long i = 0; i < kJobsPerProducer; ++i)
          worker.AddJob(flow, [&counter, i] {
            if (counter.next != i) ++counter.outOfOrder;
            counter.next = i + 1;
          });
        worker.Wait(flow, true);
      });
    for (auto& producer : producers) producer.join();
    for (auto& counter : flows) counter.next = 0;
  }
  long outOfOrder = 0;
  for (auto const& counter : flows) outOfOrder += counter.outOfOrder;
  state.counters["out_of_order"] = static_cast<double>(outOfOrder);
  state.SetItemsProcessed(state.iterations() * kProducers * kJobsPerProducer);
}
BENCHMARK(BM_Worker_Throughput)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainQueue_Throughput(benchmark::State& state) {
  PlainQueue queue(kThreads);
  std::vector<FlowCounter> flows(kProducers);
  for (auto _ : state) {
    std::vector<std::thread> producers;
    for (int flow = 0; flow < kProducers; ++flow)
      producers.emplace_back([&, flow] {
        FlowCounter* const counter = &flows[flow];
        // A producer's jobs may run at once on several threads: they only
        // read its counter.
        for (long i = 0; i < kJobsPerProducer; ++i)
          queue.Push([counter, i] { benchmark::DoNotOptimize(counter->next + i); });
      });
    for (auto& producer : producers) producer.join();
    queue.WaitIdle();
  }
  state.SetItemsProcessed(state.iterations() * kProducers * kJobsPerProducer);
}
BENCHMARK(BM_PlainQueue_Throughput)->Unit(benchmark::kMillisecond)->UseRealTime();

// Posts one job at a time to an idle pool and records how long it took to
// start; reports the percentiles in microseconds.
template <class Post>
void MeasureWakeUps(benchmark::State& state, Post post) {
  std::vector<double> latencies;
  latencies.reserve(kWakeUps);
  for (auto _ : state) {
    for (int i = 0; i < kWakeUps; ++i) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));  // let the pool fall asleep
      std::atomic<std::uint64_t> started{0};
      std::uint64_t const posted = hrt::GetClock();
      post([&started] { started.store(hrt::GetClock()); });
      std::uint64_t begin;
      while ((begin = started.load()) == 0) std::this_thread::yield();
      latencies.push_back(static_cast<double>(begin - posted) / 1000.0);
    }
  }
  std::sort(latencies.begin(), latencies.end());
  auto percentile = [&](double p) {
    return latencies[static_cast<std::size_t>(p * (latencies.size() - 1))];
  };
  state.counters["p50_us"] = percentile(0.50);
  state.counters["p99_us"] = percentile(0.99);
  state.counters["max_us"] = latencies.back();
}

void BM_Worker_WakeUp(benchmark::State& state) {
  QuietLog();
  os::BackgroundWorker worker(L"Bench");
  if (state.range(0))
    worker.StartRealtimeThreads(kThreads, os::DispatchClass::Fifo, -10);
  else
    worker.StartThreads(kThreads);
  std::uint32_t flow = 0;
  MeasureWakeUps(
      state, [&](std::function<void()> job) { worker.AddJob(flow++ % kThreads, std::move(job)); });
}
BENCHMARK(BM_Worker_WakeUp)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_PlainQueue_WakeUp(benchmark::State& state) {
  PlainQueue queue(kThreads, state.range(0) != 0);
  MeasureWakeUps(state, [&](std::function<void()> job) { queue.Push(std::move(job)); });
}
BENCHMARK(BM_PlainQueue_WakeUp)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
