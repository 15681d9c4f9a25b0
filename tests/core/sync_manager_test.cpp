/*
 * Checks the sync clock, which hands its targets ticks whose media time grows by the step and
 * which come step / rate seconds apart, divided by the speed. Most rate checks drive the clock by
 * hand: ManualClock moves a fake time and calls ManualSyncTact, and a RecordingTarget notes what
 * arrives, so the expected ticks can be given exactly. The tests that call Start without the
 * manual type run the clock's own thread on real time, so they wait for enough ticks and allow for
 * load. There the clock is stopped before the recorded ticks are compared, so the list no longer
 * grows.
 */
#include "core/timers/sync_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "base/time/hrt.h"
#include "core_test_util.h"
#include "support/patience.h"
#include "support/test_environment.h"

namespace {

using namespace core_test;

std::shared_ptr<Network::ISyncManager> MakeClock(ComponentInfo const& info, bool statistics) {
  return std::make_shared<Network::SyncManager>(info, statistics);
}

// Milliseconds the test moves by hand.
class FakeTime : public Network::ISyncTime {
 public:
  std::int64_t GetTime() override { return ms.load(); }
  std::uint32_t GetFreq() override { return 1000; }
  // Starts away from zero, so a test that wants elapsed time has to subtract the value it started
  // from.
  std::atomic<std::int64_t> ms{5000};
};

struct Tick {
  long long time;
  int freq;
  std::int64_t atMs;   // the fake time when it came
  std::uint64_t atNs;  // the monotonic clock when it came
};

class RecordingTarget : public Network::ISyncTarget {
 public:
  // Without a fake time, as in the threaded tests, atMs stays 0 and only atNs tells when a tick
  // came.
  explicit RecordingTarget(FakeTime* clock = nullptr) : clock_(clock) {}
  void OnSync(Network::ISyncSource*, long long time, int freq) override {
    // A threaded clock calls this from its own thread while the test polls Ticks(), so both sides
    // take the lock.
    std::lock_guard<std::mutex> lock(mutex_);
    ticks_.push_back({time, freq, clock_ ? clock_->ms.load() : 0, hrt::GetClock()});
  }
  std::vector<Tick> Ticks() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy, so the caller can walk the ticks after the lock is gone and while new ones
    // arrive.
    return ticks_;
  }
  std::vector<long long> Times() {
    std::vector<long long> times;
    // Goes through Ticks() and must not lock here as well: the mutex is not recursive.
    for (Tick const& tick : Ticks()) times.push_back(tick.time);
    return times;
  }
  // Drops the record but leaves the clock alone: after ticks up to 30 at a step of 10, the next
  // one recorded is 40, not 0.
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    ticks_.clear();
  }

 private:
  FakeTime* clock_;
  std::mutex mutex_;
  std::vector<Tick> ticks_;
};

// A clock stepped by the test on the fake time.
struct ManualClock {
  ManualClock(unsigned int rate, unsigned int step, double speed = 1.0)
      : clock(MakeClock({L"Clock"}, false)), target(time.get()) {
    EXPECT_TRUE(clock->Init({rate, step, 1, time}).IsOk());
    // The manual type has to be set before Start, since a started clock refuses to change it.
    EXPECT_TRUE(clock->SetSyncType(Network::ISyncManager::kSyncManual).IsOk());
    EXPECT_TRUE(clock->SetSpeed(speed).IsOk());
    clock->AddTarget(&target);
    EXPECT_TRUE(clock->Start().IsOk());
    EXPECT_TRUE(clock->ManualSyncTact());  // the first tick, at once
  }
  // Moves the time by ms, one millisecond and one step of the clock at a time.
  void Run(int ms) {
    for (int i = 0; i < ms; ++i) {
      ++time->ms;
      EXPECT_TRUE(clock->ManualSyncTact());
    }
  }
  // Moves the whole distance before a single step of the clock, so the clock finds itself ms late.
  // Run never lets it fall more than a millisecond behind.
  void Jump(int ms) {
    time->ms += ms;
    EXPECT_TRUE(clock->ManualSyncTact());
  }

  // Declared before target, whose initializer takes time.get(): members are initialized in the
  // order of declaration.
  std::shared_ptr<FakeTime> time = std::make_shared<FakeTime>();
  std::shared_ptr<Network::ISyncManager> clock;
  RecordingTarget target;
};

TEST(SyncManager, TicksAtRateOverStepFromTheFirstTickOnAndScaledBySpeed) {
  struct Case {
    unsigned int rate, step;
    double speed;
    std::size_t ticksInFirstSecond;  // the immediate first tick included
    std::int64_t periodMs;
  };
  // At 10000/1000 a tick takes 1000 / 10000 s = 100 ms, so a second holds ten and the immediate
  // first one makes 11. Speed 2 halves the period to 50 ms and gives 20 + 1.
  for (Case const c : {Case{10000, 1000, 1.0, 11, 100}, Case{2000, 40, 1.0, 51, 20},
                       Case{10000, 1000, 2.0, 21, 50}}) {
    SCOPED_TRACE(testing::Message() << c.rate << "/" << c.step << " at speed " << c.speed);
    ScopedTestEnvironment env;
    ManualClock manual(c.rate, c.step, c.speed);
    std::int64_t const start = manual.time->ms;
    manual.Run(1000);
    auto const ticks = manual.target.Ticks();
    ASSERT_EQ(ticks.size(), c.ticksInFirstSecond);
    for (std::size_t i = 0; i < ticks.size(); ++i) {
      // Media time ignores the speed, which changes only how far apart the ticks come.
      EXPECT_EQ(ticks[i].time, static_cast<long long>(i * c.step));
      EXPECT_EQ(ticks[i].freq, static_cast<int>(c.rate));
      EXPECT_EQ(ticks[i].atMs - start, static_cast<std::int64_t>(i) * c.periodMs);
    }
  }
}

TEST(SyncManager, ShortStallCatchesUpSilentlyLongStallRestartsOnceWithARecord) {
  ScopedTestEnvironment env;
  ManualClock manual(1000, 10);  // one tick per 10 ms
  manual.Run(30);                // ticks 0, 10, 20, 30
  manual.target.Clear();
  manual.Jump(100);  // ten ticks late
  // The fake time now stands 130 ms after the first tick, so a single step delivers everything due
  // from 40 to 130.
  EXPECT_EQ(manual.target.Times(),
            (std::vector<long long>{40, 50, 60, 70, 80, 90, 100, 110, 120, 130}));
  EXPECT_EQ(CountContaining(env.Log().Texts(), L"Sync FAIL"), 0);

  manual.target.Clear();
  manual.Jump(300);  // thirty ticks late
  EXPECT_EQ(manual.target.Times(), (std::vector<long long>{0, 10})) << "restart: two at once";
  // Two ticks came with the restart, so these 30 ms add just 20, 30 and 40.
  manual.Run(30);
  EXPECT_EQ(manual.target.Times(), (std::vector<long long>{0, 10, 20, 30, 40}));
  auto const records = env.Log().Records();
  EXPECT_EQ(std::count(records.begin(), records.end(),
                       CapturingDebugLog::Record{L"Clock: Sync FAIL. Internal sync timeout.", 0}),
            1);
}

TEST(SyncManager, AZeroOrNegativeRateOrStepIsRefusedAndAClockWithoutOneDoesNotStart) {
  ScopedTestEnvironment env;
  auto clock = MakeClock({}, false);
  ErrInfo unset = clock->Start();
  unset.Silent();
  EXPECT_EQ(unset.GetErrorStr(), L"SyncManager: Sync freq is not set");
  EXPECT_FALSE(clock->IsStarted());
  // A valid setting goes in first, so that the check after the refusals can tell that they left it
  // untouched.
  ASSERT_TRUE(clock->SetSyncFreq(10000, 1000).IsOk());
  for (auto [rate, step] : {std::pair{0, 1000}, {10000, 0}, {-10000, 1000}, {10000, -1}, {0, 0}}) {
    ErrInfo refused = clock->SetSyncFreq(rate, step);
    refused.Silent();
    EXPECT_FALSE(refused.IsOk()) << rate << "/" << step;
  }
  // Init is given unsigned figures, so only zeros are tried here.
  for (auto [rate, step] : {std::pair{0u, 1000u}, {10000u, 0u}}) {
    ErrInfo refused = clock->Init({rate, step, 0, nullptr});
    refused.Silent();
    EXPECT_FALSE(refused.IsOk()) << rate << "/" << step;
  }
  EXPECT_EQ(clock->GetSyncFreq(), 10000);
  // NaN compares false with every number, so a test such as speed <= 0 alone would let it through.
  for (double speed : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    ErrInfo refused = clock->SetSpeed(speed);
    refused.Silent();
    EXPECT_FALSE(refused.IsOk());
  }
  EXPECT_EQ(clock->GetSpeed(), 1.0);
}

TEST(SyncManager, ConfigurationAndLifecycleRules) {
  ScopedTestEnvironment env;
  env.Log().SetLogLevel(4);
  {
    auto clock = MakeClock({L"Timer"}, true);
    RecordingTarget target, stranger;
    clock->AddTarget(&target);
    clock->AddTarget(&target);
    ErrInfo missing = clock->DelTarget(&stranger);
    missing.Silent();
    EXPECT_EQ(missing.GetErrorStr(), L"Sync target not found");
    EXPECT_TRUE(clock->SetSyncFreq(10000, 1000).IsOk());
    EXPECT_TRUE(clock->SetSyncFreq(10000, 1000).IsOk());  // unchanged: no record
    EXPECT_TRUE(clock->Start().IsOk());
    // A second Start, like the second Stop below, succeeds without effect: the log counts at the
    // end allow one thread start and one thread end.
    EXPECT_TRUE(clock->Start().IsOk());
    EXPECT_TRUE(clock->IsStarted());
    ErrInfo typeChange = clock->SetSyncType(Network::ISyncManager::kSyncManual);
    typeChange.Silent();
    EXPECT_EQ(typeChange.GetErrorStr(), L"Stop before changing sync type");
    ASSERT_TRUE(Eventually([&] { return !target.Ticks().empty(); }));
    EXPECT_TRUE(clock->ManualSyncTact()) << "a threaded clock ignores manual steps";
    EXPECT_TRUE(clock->Stop().IsOk());
    EXPECT_TRUE(clock->Stop().IsOk());
    EXPECT_FALSE(clock->IsStarted());
    // One target entry: every tick reaches it once, where a second entry
    // would repeat each tick's time. How many ticks came before the stop
    // depends on the machine's load.
    const std::vector<long long> times = target.Times();
    ASSERT_FALSE(times.empty());
    for (std::size_t i = 1; i < times.size(); ++i) EXPECT_NE(times[i], times[i - 1]) << i;
    // The target is declared after the clock and so destroyed before it; it is taken off while
    // both still exist.
    EXPECT_TRUE(clock->DelTarget(&target).IsOk());
  }
  // Read after the block has closed, because the record of the clock's destruction is written only
  // then.
  auto const texts = env.Log().Texts();
  EXPECT_EQ(CountContaining(texts, L"Timer: Object created"), 1);
  EXPECT_EQ(CountContaining(texts, L"Timer: Set; Sync freq = 1000/10000"), 1);
  EXPECT_EQ(CountContaining(texts, L"Timer: Sync thread started; Sync freq = 1000/10000"), 1);
  EXPECT_EQ(CountContaining(texts, L"Timer: Sync thread ended"), 1);
  EXPECT_EQ(CountContaining(texts, L"Timer: Object destroyed"), 1);
}

TEST(SyncManager, FollowsTheRateOfAnExternalSourceAndLetsGoWhenItIsLost) {
  ScopedTestEnvironment env;
  ManualClock manual(1000, 10);
  auto feedFor = [&](int ms) {  // the external clock runs twice as fast
    for (int i = 0; i < ms; ++i) {
      // Every 10 ms of fake time the source reports 20 more units at 1000 units a second, which
      // makes it twice as fast.
      if (i % 10 == 0) manual.clock->OnSync(nullptr, 2 * manual.time->ms.load(), 1000);
      manual.Run(1);
    }
  };
  feedFor(150);
  EXPECT_EQ(CountContaining(env.Log().Texts(), L"Clock: Sync LOCK"), 1);
  manual.target.Clear();
  feedFor(500);
  // At double rate the 10 ms period shrinks to 5 ms, so 500 ms bring about 100 ticks; the clock's
  // own rate would bring 50.
  EXPECT_NEAR(static_cast<double>(manual.target.Ticks().size()), 100, 2) << "twice the rate";
  manual.clock->OnSync(nullptr, 0, 0);  // the source is gone
  manual.Run(1);
  EXPECT_EQ(CountContaining(env.Log().Texts(), L"Clock: Sync FAIL"), 1);
  manual.target.Clear();
  manual.Run(500);
  EXPECT_NEAR(static_cast<double>(manual.target.Ticks().size()), 50, 1) << "back to its own rate";
}

TEST(SyncManager, ItsOwnThreadKeepsTheRate) {
  // The timer manager's figures: 10,000 units a second, 1,000 a tick.
  for (double speed : {1.0, 2.0}) {
    SCOPED_TRACE(speed);
    ScopedTestEnvironment env;
    auto clock = MakeClock({}, true);
    RecordingTarget target;
    clock->AddTarget(&target);
    ASSERT_TRUE(clock->SetSyncFreq(10000, 1000).IsOk());
    ASSERT_TRUE(clock->SetSpeed(speed).IsOk());
    test_support::Stopwatch const watch;
    ASSERT_TRUE(clock->Start().IsOk());
    // The first tick plus a second's worth: 11 at speed 1, 21 at speed 2. The last of them has
    // index oneSecond - 1, and lies 1000 ms after tick 0.
    std::size_t const oneSecond = 1 + static_cast<std::size_t>(10 * speed);
    ASSERT_TRUE(Eventually([&] { return target.Ticks().size() >= oneSecond; }));
    clock->Stop();
    auto const ticks = target.Ticks();
    for (std::size_t i = 0; i < ticks.size(); ++i) {
      EXPECT_EQ(ticks[i].time, static_cast<long long>(i) * 1000);
      EXPECT_EQ(ticks[i].freq, 10000);
    }
    // From the first tick to the one a second later.
    double const secondMs = static_cast<double>(ticks[oneSecond - 1].atNs - ticks[0].atNs) / 1e6;
    // Slightly under 1000 ms is accepted, since a late tick 0 shortens the measured span.
    EXPECT_GE(secondMs, 995);
    // Late ticks on a loaded machine: by at most what the threads waited
    // for a processor.
    EXPECT_LE(secondMs, 1300 + static_cast<double>(watch.Waited().count()));
  }
}

// A target that holds the clock's thread once, at the tick of media time 60.
TEST(SyncManager, ATargetThatStallsTheThreadGetsTheMissedTicksOrARestart) {
  struct Case {
    char const* name;
    std::chrono::milliseconds stall;  // ticks of 20 ms
    long restarts;
  };
  for (Case const c : {Case{"ten ticks", 200ms, 0}, Case{"thirty ticks", 600ms, 1}}) {
    SCOPED_TRACE(c.name);
    ScopedTestEnvironment env;
    auto clock = MakeClock({L"Stalled"}, false);
    struct Stalling : RecordingTarget {
      std::chrono::milliseconds stall{};
      bool stalled = false;
      void OnSync(Network::ISyncSource* source, long long time, int freq) override {
        // Recorded before the sleep, so the tick of time 60 carries its time from before the
        // stall. The lock is free again by then, and the test can poll meanwhile.
        RecordingTarget::OnSync(source, time, freq);
        // After a restart the media time passes 60 a second time; the flag keeps that from
        // stalling the thread again.
        if (time != 60 || stalled) return;
        stalled = true;
        std::this_thread::sleep_for(stall);
      }
    } target;
    target.stall = c.stall;
    clock->AddTarget(&target);
    ASSERT_TRUE(clock->SetSyncFreq(1000, 20).IsOk());
    test_support::Stopwatch const watch;
    ASSERT_TRUE(clock->Start().IsOk());
    ASSERT_TRUE(Eventually([&] { return target.Ticks().size() >= 25; }));
    clock->Stop();
    auto const times = target.Times();
    long long expected = 0;
    for (std::size_t i = 0; i < times.size(); ++i) {
      // Times 0, 20, 40 and 60 have the indexes 0 to 3, so index 4 is the first tick after the
      // stall: 80 when the clock catches up, 0 when it restarts.
      if (c.restarts && i == 4) expected = 0;  // the tick after the stall starts over
      EXPECT_EQ(times[i], expected) << "tick " << i;
      expected += 20;
    }
    EXPECT_EQ(CountContaining(env.Log().Texts(), L"Stalled: Sync FAIL. Internal sync timeout."),
              c.restarts);
    if (c.restarts) continue;
    // The missed ticks come back to back right after the stall: eight of
    // them at their own pace would take 160 ms. Late on a loaded machine by
    // at most what the threads waited for a processor.
    auto const ticks = target.Ticks();
    // A 200 ms stall makes the ticks with indexes 4 to 13 due, so 4 and 12 both belong to the
    // batch that was missed.
    EXPECT_LT(static_cast<double>(ticks[12].atNs - ticks[4].atNs) / 1e6,
              80.0 + static_cast<double>(watch.Waited().count()));
  }
}

}  // namespace
