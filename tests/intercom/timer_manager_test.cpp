// The timer manager: event 7 with the clock's position and rate on every
// tick, start failures that leave it stopped, stop and destruction that end
// the ticks only after a tick being delivered has ended, and a clock thread
// that neither allocates nor waits for a lock that does not lend it its
// priority.

#include "intercom/timer/timer_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/events/event_interfaces.h"
#include "core/events/event_queue.h"
#include "intercom/rtp/rtp_factory.h"
#include "support/allocation_counter.h"
#include "support/lock_wait_counter.h"
#include "support/test_environment.h"

namespace {

using VelmoraCommon::TimerManager;
using namespace std::chrono_literals;

// Generous: the machine may be loaded, and a wait ends as soon as its
// condition holds.
constexpr auto kPatience = 60s;

// Keeps every tick it is given, from whichever thread.
class RecordingListener : public Sync::IEventListener {
 public:
  void OnEvent(std::shared_ptr<Sync::Event> const& event) override {
    // Throws std::bad_cast for anything but the tick.
    const auto& tick = dynamic_cast<const Sync::TimerEvent&>(*event);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ids_.push_back(event->GetEventId());
      ticks_.push_back(tick.GetData());
    }
    changed_.notify_all();
  }

  bool WaitFor(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return ticks_.size() >= count; });
  }
  std::vector<Sync::TimerData> Ticks() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ticks_;
  }
  std::vector<std::uint32_t> Ids() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ids_;
  }
  std::size_t Count() { return Ticks().size(); }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::uint32_t> ids_;
  std::vector<Sync::TimerData> ticks_;
};

// Milliseconds moved by the test.
class FakeTime : public Network::ISyncTime {
 public:
  std::int64_t GetTime() override { return ms.load(); }
  std::uint32_t GetFreq() override { return 1000; }
  std::atomic<std::int64_t> ms{1000};
};

// Makes the RTP factory hand out `clock` as the next media clocks, and
// brings the factory's own clock back at the end.
class ClockInstalled {
 public:
  explicit ClockInstalled(std::shared_ptr<Network::ISyncManager> clock)
      : previous_(Network::RtpFactory::SetSyncManagerCreator(
            [this, clock](const ComponentInfo& info, bool statistics) {
              askedName = info.name;
              askedStatistics = statistics;
              ++asked;
              return clock;
            })) {}
  ~ClockInstalled() { Network::RtpFactory::SetSyncManagerCreator(previous_); }
  ClockInstalled(const ClockInstalled&) = delete;
  ClockInstalled& operator=(const ClockInstalled&) = delete;

  int asked = 0;
  std::wstring askedName = L"?";
  bool askedStatistics = false;

 private:
  Network::RtpFactory::SyncManagerCreator previous_;
};

// After Stop or destruction no tick comes any more. Waiting can only let a
// fault pass unseen under load, never fail a sound build.
void ExpectNoMoreTicks(RecordingListener& listener, std::size_t count) {
  std::this_thread::sleep_for(350ms);
  EXPECT_EQ(listener.Count(), count);
}

TEST(TimerManager, TenTicksPerSecondEachAThousandUnitsOn) {
  ScopedTestEnvironment env;
  RecordingListener listener;
  auto time = std::make_shared<FakeTime>();
  std::shared_ptr<Network::ISyncManager> clock =
      Network::RtpFactory::CreateSyncManager({L"Clock"}, false);
  ASSERT_TRUE(clock->Init({10000, 1, 1, time}).IsOk());
  ASSERT_TRUE(clock->SetSyncType(Network::ISyncManager::kSyncManual).IsOk());
  ClockInstalled installed(clock);
  TimerManager timer(listener);
  ASSERT_TRUE(timer.Init(1000).IsOk());
  ASSERT_TRUE(timer.Start().IsOk());
  EXPECT_TRUE(timer.IsStarted());
  // The first tick comes at once, then one per 100 ms of clock time.
  for (int ms = 0; ms <= 2000; ++ms) {
    ASSERT_TRUE(clock->ManualSyncTact());
    ++time->ms;
  }
  const std::vector<Sync::TimerData> ticks = listener.Ticks();
  ASSERT_EQ(ticks.size(), 21u);
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    EXPECT_EQ(ticks[i].time, static_cast<std::int64_t>(i) * 1000);
    EXPECT_EQ(ticks[i].freq, 10000);
  }
  EXPECT_EQ(listener.Ids(), std::vector<std::uint32_t>(21, 7u));
  timer.Stop();
  EXPECT_FALSE(timer.IsStarted());
  EXPECT_FALSE(clock->ManualSyncTact());
}

TEST(TimerManager, ClockThreadTicksUntilStopped) {
  ScopedTestEnvironment env;
  RecordingListener listener;
  TimerManager timer(listener);
  ASSERT_TRUE(timer.Init(1000).IsOk());
  ASSERT_TRUE(timer.Start().IsOk());
  ASSERT_TRUE(listener.WaitFor(3));
  timer.Stop();
  EXPECT_FALSE(timer.IsStarted());
  const std::vector<Sync::TimerData> ticks = listener.Ticks();
  EXPECT_EQ(ticks[0].time, 0);
  for (std::size_t i = 1; i < ticks.size(); ++i) {
    EXPECT_EQ(ticks[i].freq, 10000);
    // A stall of more than 20 ticks would start the clock over at 0.
    EXPECT_TRUE(ticks[i].time == ticks[i - 1].time + 1000 || ticks[i].time == 0) << i;
  }
  ExpectNoMoreTicks(listener, ticks.size());
  timer.Stop();  // stopping twice is harmless
  EXPECT_FALSE(timer.IsStarted());
  // It starts again.
  ASSERT_TRUE(timer.Start().IsOk());
  EXPECT_TRUE(listener.WaitFor(ticks.size() + 2));
}

TEST(TimerManager, StartWithoutARateIsRefusedAndLeavesItStopped) {
  ScopedTestEnvironment env;
  RecordingListener listener;
  TimerManager timer(listener);
  ErrInfo err = timer.Start();
  EXPECT_FALSE(err.IsOk());
  err.Silent();
  EXPECT_FALSE(timer.IsStarted());
  ErrInfo zero = timer.Init(0);
  EXPECT_FALSE(zero.IsOk());
  zero.Silent();
  ExpectNoMoreTicks(listener, 0);
}

// The clock is the test's and outlives the manager: destroying a running
// manager must stop it, not only leave it ticking on without a target.
TEST(TimerManager, DestroyingARunningTimerStopsItsClock) {
  ScopedTestEnvironment env;
  RecordingListener listener;
  auto time = std::make_shared<FakeTime>();
  std::shared_ptr<Network::ISyncManager> clock =
      Network::RtpFactory::CreateSyncManager({L"Clock"}, false);
  ASSERT_TRUE(clock->Init({10000, 1, 1, time}).IsOk());
  ASSERT_TRUE(clock->SetSyncType(Network::ISyncManager::kSyncManual).IsOk());
  ClockInstalled installed(clock);
  {
    TimerManager timer(listener);
    ASSERT_TRUE(timer.Init(1000).IsOk());
    ASSERT_TRUE(timer.Start().IsOk());
    for (int ms = 0; ms <= 200; ++ms) {
      ASSERT_TRUE(clock->ManualSyncTact());
      ++time->ms;
    }
    ASSERT_EQ(listener.Count(), 3u);
  }
  EXPECT_FALSE(clock->IsStarted());
  for (int ms = 0; ms <= 200; ++ms) {
    EXPECT_FALSE(clock->ManualSyncTact());
    ++time->ms;
  }
  EXPECT_EQ(listener.Count(), 3u);
}

// Holds the first tick until released, and notes whether that tick had
// ended when the owner's Stop returned.
class BlockingListener : public Sync::IEventListener {
 public:
  void OnEvent(std::shared_ptr<Sync::Event> const&) override {
    if (entered_.exchange(true)) return;
    enteredPromise_.set_value();
    releaseFuture_.wait_for(kPatience);
    ended_.store(true);
  }
  std::promise<void> enteredPromise_;
  std::promise<void> release_;
  std::shared_future<void> releaseFuture_ = release_.get_future().share();
  std::atomic<bool> entered_{false};
  std::atomic<bool> ended_{false};
};

TEST(TimerManager, StopAndDestructionWaitForATickBeingDelivered) {
  ScopedTestEnvironment env;
  for (bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destruction" : "stop");
    BlockingListener listener;
    std::future<void> entered = listener.enteredPromise_.get_future();
    auto timer = std::make_unique<TimerManager>(listener);
    ASSERT_TRUE(timer->Init(1000).IsOk());
    ASSERT_TRUE(timer->Start().IsOk());
    ASSERT_EQ(entered.wait_for(kPatience), std::future_status::ready);
    std::atomic<bool> endedAtReturn{false};
    std::thread stopper([&] {
      if (destroy)
        timer.reset();
      else
        timer->Stop();
      endedAtReturn.store(listener.ended_.load());
    });
    // Long enough for a stop that does not wait to return before the
    // release.
    std::this_thread::sleep_for(100ms);
    listener.release_.set_value();
    stopper.join();
    EXPECT_TRUE(endedAtReturn.load());
  }
}

// Counts the events of one id the queue hands it, on the queue's thread.
class HandledCount : public Sync::IEventListener {
 public:
  explicit HandledCount(std::uint32_t id = Sync::kTimerEventId) : id_(id) {}
  void OnEvent(std::shared_ptr<Sync::Event> const& event) override {
    if (event->GetEventId() != id_) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++count_;
    }
    changed_.notify_all();
  }
  bool WaitFor(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return count_ >= count; });
  }

 private:
  std::uint32_t const id_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t count_ = 0;
};

// Stands between the timer manager and the event queue on the clock's
// thread: notes that thread's allocation and lock-wait counts at every tick
// it hands on, and at one tick asked for where its last waits on plain
// locks were.
class ClockThreadProbe : public Sync::IEventListener {
 public:
  struct Reading {
    std::uint64_t allocations = 0;
    test_support::ThreadLockWaits lockWaits;
  };

  explicit ClockThreadProbe(Sync::IEventListener& queue) : queue_(queue) {}
  void OnEvent(std::shared_ptr<Sync::Event> const& event) override {
    std::size_t const at = ticks_.load(std::memory_order_relaxed);
    if (at < readings_.size())
      readings_[at] = {test_support::ThreadAllocations(), test_support::ThreadLockWaitCounts()};
    if (at == describeAt_.load(std::memory_order_relaxed))
      waitsDescribed_ = test_support::LastThreadLockWaits(false);
    ticks_.store(at + 1, std::memory_order_release);
    queue_.OnEvent(event);
  }
  // The counts at the tick'th tick (from 0); a tick beyond the readings
  // reads as the last one.
  Reading const& At(std::size_t tick) const {
    return readings_[std::min(tick, readings_.size() - 1)];
  }
  std::size_t Ticks() const { return ticks_.load(std::memory_order_acquire); }
  // The tick'th tick notes where the thread last waited on plain locks (it
  // allocates for that); read once that tick has been handled.
  void DescribeWaitsAt(std::size_t tick) { describeAt_.store(tick, std::memory_order_relaxed); }
  std::string const& WaitsDescribed() const { return waitsDescribed_; }

 private:
  Sync::IEventListener& queue_;
  std::array<Reading, 1024> readings_{};
  std::atomic<std::size_t> ticks_{0};
  std::atomic<std::size_t> describeAt_{SIZE_MAX};
  std::string waitsDescribed_;
};

// A timer manager whose ticks pass through a probe into `queue` (started,
// `handled` among its listeners), on a clock whose time the test moves: a
// tick at a time, each once the queue has handled the one before.
class ProbedTicks {
 public:
  ProbedTicks(Sync::IEventListener& queue, HandledCount& handled)
      : probe(queue), handled_(handled) {}
  // Starts the timer and waits for its first tick, which comes at once;
  // false when that failed.
  bool Start() {
    return clock_ && timer_.Init(1000).IsOk() && timer_.Start().IsOk() && handled_.WaitFor(ticks);
  }
  // Moves the time on by `ms` and waits for the next tick to be handled.
  bool Tick(std::int64_t ms = 100) {
    time_->ms += ms;
    return handled_.WaitFor(++ticks);
  }
  void Stop() { timer_.Stop(); }
  Network::ISyncManager& Clock() { return *clock_; }

  ClockThreadProbe probe;
  std::size_t ticks = 1;  // handled so far, the first included

 private:
  static std::shared_ptr<Network::ISyncManager> InitializedClock(std::shared_ptr<FakeTime> time) {
    std::shared_ptr<Network::ISyncManager> clock =
        Network::RtpFactory::CreateSyncManager({L"Clock"}, true);
    return clock->Init({10000, 1, 1, std::move(time)}).IsOk() ? clock : nullptr;
  }

  HandledCount& handled_;
  std::shared_ptr<FakeTime> time_ = std::make_shared<FakeTime>();
  std::shared_ptr<Network::ISyncManager> clock_ = InitializedClock(time_);
  ClockInstalled installed_{clock_};
  TimerManager timer_{probe};
};

// The clock's thread runs at realtime priority: a tick handed to the event
// queue (its event, the queue's store) allocates nothing on it once the
// queue takes the ticks as they come, and what the thread logs, a restart
// after a stall here, goes out through its notes and costs it no
// allocation either. The clock runs on its own thread, on a time the test
// moves: a tick at a time, each once the queue has handled the one before.
TEST(TimerManager, TheClockThreadAllocatesNothingPerTick) {
  ScopedTestEnvironment env;
  auto queue = Sync::EventQueueFactory::CreateEventQueue();
  HandledCount handled;
  ASSERT_TRUE(queue->AddListener(&handled).IsOk());
  ASSERT_TRUE(queue->Start().IsOk());
  ProbedTicks timer(*queue, handled);
  ASSERT_TRUE(timer.Start());
  std::size_t& ticks = timer.ticks;
  ClockThreadProbe const& probe = timer.probe;
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(timer.Tick()) << "tick " << ticks;
  std::size_t const from = ticks - 1;
  constexpr std::size_t kCounted = 500;
  for (std::size_t i = 0; i < kCounted; ++i) ASSERT_TRUE(timer.Tick()) << "tick " << ticks;
  EXPECT_EQ(probe.At(ticks - 1).allocations - probe.At(from).allocations, 0u)
      << "allocations on the clock's thread in " << kCounted << " ticks";
  // A stall of 30 ticks: the clock starts over, with a record of it.
  ASSERT_TRUE(timer.Tick(3000)) << "the tick after the stall";
  EXPECT_EQ(probe.At(ticks - 1).allocations - probe.At(ticks - 2).allocations, 0u)
      << "allocations on the clock's thread for the restart";
  timer.Stop();
  queue->Stop(true);
  std::vector<std::wstring> const texts = env.Log().Texts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), L"Clock: Sync FAIL. Internal sync timeout."), 1)
      << env.Log().Dump();
}

// Nor does the clock's thread wait for a lock that does not lend it its
// priority, from one tick to the next: while it ticks, an ordinary thread
// posts events of its own into the same event queue (a burst at a time,
// each burst once the queue has handled the one before) and another reads
// the clock's rate, both without pause. Before, the event queue's two locks
// and the clock's own were plain ones, and the clock's thread waited for
// whichever ordinary thread held them.
TEST(TimerManager, TheClockThreadWaitsOnNoPlainLock) {
  ScopedTestEnvironment env;
  auto queue = Sync::EventQueueFactory::CreateEventQueue();
  HandledCount handled;
  constexpr std::uint32_t kOtherEvent = 99;
  HandledCount othersHandled(kOtherEvent);
  ASSERT_TRUE(queue->AddListener(&handled).IsOk());
  ASSERT_TRUE(queue->AddListener(&othersHandled).IsOk());
  ASSERT_TRUE(queue->Start().IsOk());
  ProbedTicks timer(*queue, handled);
  ASSERT_TRUE(timer.Start());
  std::size_t& ticks = timer.ticks;
  ClockThreadProbe& probe = timer.probe;
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(timer.Tick()) << "tick " << ticks;

  std::atomic<bool> stop{false};
  std::atomic<std::size_t> posted{0};
  std::thread poster([&] {
    auto const event = std::make_shared<Sync::Event>(kOtherEvent);
    while (!stop.load()) {
      for (int i = 0; i < 16; ++i) queue->OnEvent(event);
      if (!othersHandled.WaitFor(posted.fetch_add(16) + 16)) return;
    }
  });
  std::atomic<std::uint64_t> reads{0};
  std::thread reader([&] {
    while (!stop.load()) {
      (void)timer.Clock().GetSyncFreq();
      reads.fetch_add(1, std::memory_order_relaxed);
    }
  });
  std::size_t const from = ticks - 1;
  constexpr std::size_t kCounted = 500;
  probe.DescribeWaitsAt(from + kCounted);
  bool ticked = true;
  for (std::size_t i = 0; i < kCounted && ticked; ++i) ticked = timer.Tick();
  stop.store(true);
  poster.join();
  reader.join();
  ASSERT_TRUE(ticked) << "tick " << ticks << " did not come";
  timer.Stop();
  queue->Stop(true);
  test_support::ThreadLockWaits const before = probe.At(from).lockWaits;
  test_support::ThreadLockWaits const after = probe.At(from + kCounted).lockWaits;
  std::printf(
      "the clock's thread in %zu ticks beside %zu posts and %llu reads of its rate: %llu "
      "waits on plain locks, %llu on priority-inheriting ones\n",
      kCounted, posted.load(), static_cast<unsigned long long>(reads.load()),
      static_cast<unsigned long long>(after.plain - before.plain),
      static_cast<unsigned long long>(after.inheriting - before.inheriting));
  EXPECT_EQ(after.plain - before.plain, 0u)
      << "waits on plain locks; the last asked for at " << probe.WaitsDescribed();
  EXPECT_GT(posted.load(), 0u);
}

// A clock that records what it is asked and refuses as told.
class ScriptedClock : public Network::ISyncManager {
 public:
  void AddTarget(Network::ISyncTarget*) override { calls.push_back("AddTarget"); }
  ErrInfo DelTarget(Network::ISyncTarget*) override {
    calls.push_back("DelTarget");
    return Ok();
  }
  ErrInfo Init(Network::SyncManagerInfo const&) override { return Ok(); }
  ErrInfo SetSyncFreq(int rate, int step) override {
    calls.push_back("SetSyncFreq " + std::to_string(rate) + "/" + std::to_string(step));
    return refuseFreq ? Refused(L"rate refused") : Ok();
  }
  ErrInfo SetSyncType(SyncType) override { return Ok(); }
  int GetSyncFreq() override { return 0; }
  ErrInfo SetSpeed(double) override { return Ok(); }
  double GetSpeed() override { return 1.0; }
  // A refused start that got halfway: the clock counts as started until
  // stopped.
  ErrInfo Start() override {
    calls.push_back("Start");
    started = true;
    return refuseStart ? Refused(L"start refused") : Ok();
  }
  ErrInfo Stop() override {
    calls.push_back("Stop");
    started = false;
    return Ok();
  }
  bool IsStarted() override { return started; }
  bool ManualSyncTact() override { return true; }
  void OnSync(Network::ISyncSource*, long long, int) override {}

  bool refuseFreq = false;
  bool refuseStart = false;
  bool started = false;
  std::vector<std::string> calls;

 private:
  static ErrInfo Ok() {
    ErrInfo ok;
    ok.Silent();
    return ok;
  }
  static ErrInfo Refused(const wchar_t* text) {
    ErrInfo err("ScriptedClock", __FILE__, __LINE__);
    err.StrError(text);
    err.Silent();
    return err;
  }
};

TEST(TimerManager, ClockRefusalsComeBackUnchanged) {
  ScopedTestEnvironment env;
  RecordingListener listener;
  auto clock = std::make_shared<ScriptedClock>();
  clock->refuseFreq = true;
  clock->refuseStart = true;
  {
    ClockInstalled installed(clock);
    TimerManager timer(listener);
    // A clock of its own, unnamed (it calls itself "SyncManager"), with
    // statistics.
    EXPECT_EQ(installed.asked, 1);
    EXPECT_EQ(installed.askedName, L"");
    EXPECT_TRUE(installed.askedStatistics);
    ErrInfo init = timer.Init(250);
    EXPECT_FALSE(init.IsOk());
    EXPECT_EQ(init.GetErrorStr(), L"rate refused");
    ErrInfo start = timer.Start();
    EXPECT_FALSE(start.IsOk());
    EXPECT_EQ(start.GetErrorStr(), L"start refused");
    EXPECT_FALSE(timer.IsStarted());
  }
  // The clock leaves no half-started state behind, and the manager leaves
  // the clock only once it is stopped.
  EXPECT_EQ(clock->calls, (std::vector<std::string>{"AddTarget", "SetSyncFreq 10000/250", "Start",
                                                    "Stop", "Stop", "DelTarget"}));
}

}  // namespace
