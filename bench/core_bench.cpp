// The event core side by side with its baselines, in one process:
//  - events per second from 1 and 4 producers through the core's queue and
//    handler table, through a bare mutex + condition-variable queue of the
//    same shared events, and through Boost.Asio's post/run;
//  - post-to-handler latency of an idle consumer (percentiles over 2000
//    posts) for the same three;
//  - the round trip of a synchronous call onto the queue thread against a
//    two-thread condition-variable ping-pong.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "base/core/environment.h"
#include "base/time/hrt.h"
#include "bench_support.h"
#include "brain_bench_support.h"
#include "core/brain/base_brain.h"
#include "core/events/event.h"

namespace {

constexpr long kEventsPerRun = 400000;
constexpr int kLatencySamples = 2000;
using BenchEvent = Sync::EventData<21, std::uint64_t>;
using bench::Completion;
using bench::QuietLog;

// The baseline: one deque, one mutex, one condition variable, one consumer.
class BareQueue {
 public:
  explicit BareQueue(std::function<void(Sync::Event const&)> handler)
      : handler_(std::move(handler)), consumer_([this] { Run(); }) {}
  ~BareQueue() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    available_.notify_one();
    consumer_.join();
  }
  void Post(std::shared_ptr<Sync::Event> event) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back(std::move(event));
    }
    available_.notify_one();
  }

 private:
  void Run() {
    for (;;) {
      std::unique_lock<std::mutex> lock(mutex_);
      available_.wait(lock, [this] { return stop_ || !events_.empty(); });
      if (events_.empty()) return;
      std::shared_ptr<Sync::Event> event = std::move(events_.front());
      events_.pop_front();
      lock.unlock();
      handler_(*event);
    }
  }

  std::function<void(Sync::Event const&)> handler_;
  std::mutex mutex_;
  std::condition_variable available_;
  std::deque<std::shared_ptr<Sync::Event>> events_;
  bool stop_ = false;
  std::thread consumer_;
};

// Boost.Asio: one thread runs the context; posts carry the same events.
class AsioQueue {
 public:
  explicit AsioQueue(std::function<void(Sync::Event const&)> handler)
      : handler_(std::move(handler)),
        guard_(boost::asio::make_work_guard(context_)),
        runner_([this] { context_.run(); }) {}
  ~AsioQueue() {
    guard_.reset();
    runner_.join();
  }
  void Post(std::shared_ptr<Sync::Event> event) {
    boost::asio::post(context_, [this, event = std::move(event)] { handler_(*event); });
  }

 private:
  std::function<void(Sync::Event const&)> handler_;
  boost::asio::io_context context_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
  std::thread runner_;
};

// The event core with one handler for the benchmark's event.
class BrainQueue {
 public:
  explicit BrainQueue(std::function<void(Sync::Event const&)> handler) {
    brain_.Init();
    brain_.AddEventHandler(BenchEvent::kEventId, std::move(handler));
    brain_.Start();
  }
  ~BrainQueue() {
    brain_.Stop();
    brain_.Deinit();
  }
  void Post(std::shared_ptr<Sync::Event> event) { brain_.FireAsyncEvent(event); }

 private:
  bench::BenchBrain brain_;
};

template <class Queue>
void Throughput(benchmark::State& state) {
  QuietLog();
  int const producers = static_cast<int>(state.range(0));
  long const perProducer = kEventsPerRun / producers;
  Completion completion;
  std::atomic<std::uint64_t> sum{0};
  Queue queue([&](Sync::Event const& event) {
    sum.fetch_add(static_cast<BenchEvent const&>(event).GetData(), std::memory_order_relaxed);
    completion.JobDone();
  });
  for (auto _ : state) {
    completion.Reset(perProducer * producers);
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
      threads.emplace_back([&] {
        for (long i = 0; i < perProducer; ++i)
          queue.Post(std::make_shared<BenchEvent>(static_cast<std::uint64_t>(i)));
      });
    for (auto& thread : threads) thread.join();
    completion.Wait();
  }
  state.SetItemsProcessed(state.iterations() * perProducer * producers);
}

void BM_Brain_Throughput(benchmark::State& state) { Throughput<BrainQueue>(state); }
void BM_BareQueue_Throughput(benchmark::State& state) { Throughput<BareQueue>(state); }
void BM_Asio_Throughput(benchmark::State& state) { Throughput<AsioQueue>(state); }
BENCHMARK(BM_Brain_Throughput)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareQueue_Throughput)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Asio_Throughput)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// Posts one event at a time to an idle consumer; the time from the post to
// the handler's start, in microseconds.
template <class Queue>
void Latency(benchmark::State& state) {
  QuietLog();
  std::atomic<std::uint64_t> started{0};
  Queue queue([&](Sync::Event const&) { started.store(hrt::GetClock()); });
  std::vector<double> latencies;
  latencies.reserve(kLatencySamples);
  for (auto _ : state) {
    for (int i = 0; i < kLatencySamples; ++i) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));  // let it fall asleep
      started.store(0);
      auto event = std::make_shared<BenchEvent>(0);
      std::uint64_t const posted = hrt::GetClock();
      queue.Post(std::move(event));
      std::uint64_t begin;
      while ((begin = started.load()) == 0) std::this_thread::yield();
      latencies.push_back(static_cast<double>(begin - posted) / 1000.0);
    }
  }
  std::sort(latencies.begin(), latencies.end());
  auto percentile = [&](double p) {
    return latencies[static_cast<std::size_t>(p * static_cast<double>(latencies.size() - 1))];
  };
  state.counters["p50_us"] = percentile(0.50);
  state.counters["p99_us"] = percentile(0.99);
  state.counters["max_us"] = latencies.back();
}

void BM_Brain_Latency(benchmark::State& state) { Latency<BrainQueue>(state); }
void BM_BareQueue_Latency(benchmark::State& state) { Latency<BareQueue>(state); }
void BM_Asio_Latency(benchmark::State& state) { Latency<AsioQueue>(state); }
BENCHMARK(BM_Brain_Latency)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareQueue_Latency)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Asio_Latency)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Brain_DoVoidFuncSync(benchmark::State& state) {
  QuietLog();
  bench::BenchBrain brain;
  brain.Init();
  brain.Start();
  long calls = 0;
  std::function<void()> const function = [&calls] { ++calls; };
  for (auto _ : state) brain.DoVoidFuncSync(function);
  brain.Stop();
  brain.Deinit();
  benchmark::DoNotOptimize(calls);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Brain_DoVoidFuncSync)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The baseline: the caller hands a request to a peer thread and waits for
// its reply, through one mutex and two condition variables, each side
// signalling after it has released the mutex.
void BM_CondVar_PingPong(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable request, reply;
  bool asked = false, answered = false, stop = false;
  long calls = 0;
  std::thread peer([&] {
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex);
        request.wait(lock, [&] { return asked || stop; });
        if (stop) return;
        asked = false;
        ++calls;
        answered = true;
      }
      reply.notify_one();
    }
  });
  for (auto _ : state) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      asked = true;
    }
    request.notify_one();
    std::unique_lock<std::mutex> lock(mutex);
    reply.wait(lock, [&] { return answered; });
    answered = false;
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    stop = true;
  }
  request.notify_one();
  peer.join();
  benchmark::DoNotOptimize(calls);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CondVar_PingPong)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
