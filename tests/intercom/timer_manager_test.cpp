// The timer manager: event 7 with the clock's position and rate on every
// tick, start failures that leave it stopped, and stop and destruction that
// end the ticks only after a tick being delivered has ended.

#include "intercom/timer/timer_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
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

// Counts the events the queue hands it, on the queue's thread.
class HandledCount : public Sync::IEventListener {
 public:
  void OnEvent(std::shared_ptr<Sync::Event> const&) override {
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
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t count_ = 0;
};

// Stands between the timer manager and the event queue on the clock's
// thread: notes that thread's allocation count at every tick it hands on.
class ClockThreadProbe : public Sync::IEventListener {
 public:
  explicit ClockThreadProbe(Sync::IEventListener& queue) : queue_(queue) {}
  void OnEvent(std::shared_ptr<Sync::Event> const& event) override {
    std::size_t const at = ticks_.load(std::memory_order_relaxed);
    if (at < readings_.size()) readings_[at] = test_support::ThreadAllocations();
    ticks_.store(at + 1, std::memory_order_release);
    queue_.OnEvent(event);
  }
  // The count at the tick'th tick (from 0); a tick beyond the readings
  // reads as the last one.
  std::uint64_t At(std::size_t tick) const {
    return readings_[std::min(tick, readings_.size() - 1)];
  }
  std::size_t Ticks() const { return ticks_.load(std::memory_order_acquire); }

 private:
  Sync::IEventListener& queue_;
  std::array<std::uint64_t, 1024> readings_{};
  std::atomic<std::size_t> ticks_{0};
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
  ClockThreadProbe probe(*queue);
  auto time = std::make_shared<FakeTime>();
  std::shared_ptr<Network::ISyncManager> clock =
      Network::RtpFactory::CreateSyncManager({L"Clock"}, true);
  ASSERT_TRUE(clock->Init({10000, 1, 1, time}).IsOk());
  ClockInstalled installed(clock);
  TimerManager timer(probe);
  ASSERT_TRUE(timer.Init(1000).IsOk());
  ASSERT_TRUE(timer.Start().IsOk());
  std::size_t ticks = 1;  // the first comes at once
  ASSERT_TRUE(handled.WaitFor(ticks));
  auto const tick = [&](std::int64_t ms) {
    time->ms += ms;
    return handled.WaitFor(++ticks);
  };
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(tick(100)) << "tick " << ticks;
  std::size_t const from = ticks - 1;
  constexpr std::size_t kCounted = 500;
  for (std::size_t i = 0; i < kCounted; ++i) ASSERT_TRUE(tick(100)) << "tick " << ticks;
  EXPECT_EQ(probe.At(ticks - 1) - probe.At(from), 0u)
      << "allocations on the clock's thread in " << kCounted << " ticks";
  // A stall of 30 ticks: the clock starts over, with a record of it.
  ASSERT_TRUE(tick(3000)) << "the tick after the stall";
  EXPECT_EQ(probe.At(ticks - 1) - probe.At(ticks - 2), 0u)
      << "allocations on the clock's thread for the restart";
  timer.Stop();
  queue->Stop(true);
  std::vector<std::wstring> const texts = env.Log().Texts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), L"Clock: Sync FAIL. Internal sync timeout."), 1)
      << env.Log().Dump();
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
