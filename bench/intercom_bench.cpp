// The timer manager's tick against its deadline, side by side with a plain
// thread that sleeps to absolute deadlines, in one process:
//  - lateness of the post (the moment the tick reaches the listener on the
//    clock's thread, against the clock position it carries) and of the
//    delivery (the event's handler on the event-queue thread);
//  - the same for the baseline, which tries the same realtime scheduling,
//    sleeps with clock_nanosleep to each 100 ms deadline and posts the same
//    event to the same kind of queue.
// Each run lasts NODE_TIMER_BENCH_SECONDS seconds (60 unless set), so five
// repetitions of both take ten minutes.

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/thread/my_thread.h"
#include "bench_support.h"
#include "core/events/event_queue.h"
#include "intercom/timer/timer_manager.h"

namespace {

constexpr std::int64_t kPeriodNs = 100'000'000;

std::int64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

int RunSeconds() {
  const char* text = std::getenv("NODE_TIMER_BENCH_SECONDS");
  const int seconds = text != nullptr ? std::atoi(text) : 0;
  return seconds > 0 ? seconds : 60;
}

// Ticks with their deadline, post and delivery times.
class Recorder {
 public:
  void Reserve(std::size_t n) {
    deadline_.reserve(n);
    posted_.reserve(n);
    delivered_.reserve(n);
  }
  // On the posting thread: the tick's deadline (its clock position from the
  // origin of the first tick) and the moment it is posted.
  void Posted(std::int64_t deadlineFromOrigin) {
    const std::int64_t now = NowNs();
    std::lock_guard<std::mutex> lock(mutex_);
    if (origin_ < 0 || deadlineFromOrigin == 0) {
      // The first tick, or the clock starting over after a long stall.
      origin_ = now;
      restarts_ += deadline_.empty() ? 0 : 1;
    }
    deadline_.push_back(origin_ + deadlineFromOrigin);
    posted_.push_back(now);
    if (!policyRead_) {
      policyRead_ = true;
      fifo_ = sched_getscheduler(0) == SCHED_FIFO;
    }
  }
  // On the queue thread, in posting order.
  void Delivered() {
    const std::int64_t now = NowNs();
    std::lock_guard<std::mutex> lock(mutex_);
    delivered_.push_back(now);
  }

  void Report(benchmark::State& state, double seconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto percentiles = [&](const std::vector<std::int64_t>& at, const char* name) {
      std::vector<double> lateUs;
      for (std::size_t i = 0; i < at.size() && i < deadline_.size(); ++i)
        lateUs.push_back(static_cast<double>(at[i] - deadline_[i]) / 1000.0);
      if (lateUs.empty()) return;
      std::sort(lateUs.begin(), lateUs.end());
      auto at_ = [&](double q) {
        return lateUs[std::min(lateUs.size() - 1, static_cast<std::size_t>(q * lateUs.size()))];
      };
      state.counters[std::string(name) + "_p50_us"] = at_(0.50);
      state.counters[std::string(name) + "_p99_us"] = at_(0.99);
      state.counters[std::string(name) + "_max_us"] = lateUs.back();
    };
    percentiles(posted_, "post");
    percentiles(delivered_, "deliver");
    state.counters["ticks_per_s"] = static_cast<double>(posted_.size()) / seconds;
    state.counters["restarts"] = restarts_;
    state.counters["fifo"] = fifo_ ? 1 : 0;
  }

 private:
  std::mutex mutex_;
  std::int64_t origin_ = -1;
  std::vector<std::int64_t> deadline_;
  std::vector<std::int64_t> posted_;
  std::vector<std::int64_t> delivered_;
  int restarts_ = 0;
  bool policyRead_ = false;
  bool fifo_ = false;
};

// The queue's listener: the handler of the tick.
class DeliveryListener : public Sync::IEventListener {
 public:
  explicit DeliveryListener(Recorder& recorder) : recorder_(recorder) {}
  void OnEvent(std::shared_ptr<Sync::Event> const&) override { recorder_.Delivered(); }

 private:
  Recorder& recorder_;
};

// Between the timer manager and the queue: notes the post.
class PostListener : public Sync::IEventListener {
 public:
  PostListener(Recorder& recorder, Sync::IEventQueue& queue) : recorder_(recorder), queue_(queue) {}
  void OnEvent(std::shared_ptr<Sync::Event> const& event) override {
    const auto& tick = dynamic_cast<const Sync::TimerEvent&>(*event).GetData();
    recorder_.Posted(tick.time * 1'000'000'000 / tick.freq);
    queue_.OnEvent(event);
  }

 private:
  Recorder& recorder_;
  Sync::IEventQueue& queue_;
};

struct Setup {
  Recorder recorder;
  DeliveryListener delivery{recorder};
  std::unique_ptr<Sync::IEventQueue> queue = Sync::EventQueueFactory::CreateEventQueue();

  Setup() {
    recorder.Reserve(static_cast<std::size_t>(RunSeconds()) * 20 + 100);
    queue->AddListener(&delivery).Silent();
    queue->Start().Silent();
  }
  ~Setup() { queue->Stop(true).Silent(); }
};

void BM_TimerManager_TickLateness(benchmark::State& state) {
  bench::QuietLog();
  const int seconds = RunSeconds();
  for (auto _ : state) {
    Setup setup;
    PostListener post(setup.recorder, *setup.queue);
    {
      VelmoraCommon::TimerManager timer(post);
      if (!timer.Init(1000).IsOk() || !timer.Start().IsOk()) {
        state.SkipWithError("the timer manager did not start");
        return;
      }
      std::this_thread::sleep_for(std::chrono::seconds(seconds));
      timer.Stop();
    }
    setup.queue->Stop(false).Silent();
    state.SetIterationTime(seconds);
    setup.recorder.Report(state, seconds);
  }
}

void BM_SleepUntil_TickLateness(benchmark::State& state) {
  bench::QuietLog();
  const int seconds = RunSeconds();
  for (auto _ : state) {
    Setup setup;
    std::atomic<bool> run{true};
    std::thread sleeper([&] {
      // The same request the media clock makes for its thread.
      os::MyThread::MakeCurrentThreadRealtime(os::DispatchClass::Fifo, 0);
      const std::int64_t start = NowNs();
      for (std::int64_t k = 0; run.load(); ++k) {
        const std::int64_t deadline = start + k * kPeriodNs;
        timespec at{static_cast<time_t>(deadline / 1'000'000'000),
                    static_cast<long>(deadline % 1'000'000'000)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) != 0) {
        }
        setup.recorder.Posted(k * kPeriodNs);
        setup.queue->OnEvent(std::make_shared<Sync::TimerEvent>(
            Sync::TimerData{k * 1000, VelmoraCommon::TimerManager::kClockRate}));
      }
    });
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    run.store(false);
    sleeper.join();
    setup.queue->Stop(false).Silent();
    state.SetIterationTime(seconds);
    setup.recorder.Report(state, seconds);
  }
}

BENCHMARK(BM_TimerManager_TickLateness)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_SleepUntil_TickLateness)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
