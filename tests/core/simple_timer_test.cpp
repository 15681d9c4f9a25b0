#include "core/timers/simple_timer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/time/hrt.h"
#include "core_test_util.h"
#include "support/patience.h"
#include "support/test_environment.h"

namespace {

using namespace core_test;

// A manager on a clock the test moves by hand, and a trace of expiries.
class TimerFixture : public ::testing::Test {
 protected:
  std::unique_ptr<cmn::SimpleTimerCb> MakeTimer(std::string name, std::function<void()> also = {}) {
    return std::make_unique<cmn::SimpleTimerCb>(
        [this, name, also] {
          if (also) also();
          std::lock_guard<std::mutex> lock(mutex);
          trace.push_back(name);
        },
        manager);
  }
  std::vector<std::string> Trace() {
    std::lock_guard<std::mutex> lock(mutex);
    return trace;
  }
  void Advance(std::int64_t ms) { now += ms * kMs; }
  // Arms a sentinel and waits for it: everything due before has expired.
  void Pass() {
    std::promise<void> fired;
    cmn::SimpleTimerCb sentinel([&] { fired.set_value(); }, manager);
    sentinel.StartTimer(0);
    ASSERT_EQ(fired.get_future().wait_for(test_support::kPatience), std::future_status::ready);
  }

  std::atomic<std::int64_t> now{1000 * kMs};
  cmn::SimpleTimerManager manager{[this] { return now.load(); }};
  std::mutex mutex;
  std::vector<std::string> trace;
};

TEST_F(TimerFixture, DueTimersFireByDeadlineThenArmingOrderInOnePass) {
  std::vector<std::unique_ptr<cmn::SimpleTimerCb>> timers;
  std::vector<std::uint8_t> othersWhileDFires;
  timers.push_back(MakeTimer("A"));
  timers.push_back(MakeTimer("B"));
  timers.push_back(MakeTimer("D", [&] {
    for (std::size_t i : {0u, 1u, 3u, 4u}) othersWhileDFires.push_back(timers[i]->TimerState());
  }));
  timers.push_back(MakeTimer("C"));
  timers.push_back(MakeTimer("E"));
  EXPECT_TRUE(timers[4]->StartTimer(10));
  EXPECT_TRUE(timers[0]->StartTimer(50));
  EXPECT_TRUE(timers[1]->StartTimer(50));
  EXPECT_TRUE(timers[2]->StartTimer(20));
  EXPECT_TRUE(timers[3]->StartTimer(50));
  EXPECT_TRUE(timers[4]->StartTimer(50));  // re-armed: moves behind C, fires once
  EXPECT_EQ(timers[0]->TimerState(), cmn::SimpleTimer::Armed);
  Advance(19);
  Pass();
  EXPECT_TRUE(Trace().empty()) << "nothing before its deadline";
  Advance(41);
  Pass();
  EXPECT_EQ(Trace(), (std::vector<std::string>{"D", "A", "B", "C", "E"}));
  // Taken in the same pass: already idle while the first one runs.
  EXPECT_EQ(othersWhileDFires, (std::vector<std::uint8_t>(4, cmn::SimpleTimer::Idle)));
  Advance(1000);
  Pass();
  EXPECT_EQ(Trace().size(), 5u);
}

TEST_F(TimerFixture, CancelledAndDestroyedTimersNeverFire) {
  auto cancelled = MakeTimer("cancelled");
  auto destroyed = MakeTimer("destroyed");
  EXPECT_FALSE(cancelled->CancelTimer()) << "idle";
  EXPECT_TRUE(cancelled->StartTimer(10));
  EXPECT_TRUE(cancelled->CancelTimer());
  EXPECT_EQ(cancelled->TimerState(), cmn::SimpleTimer::Idle);
  EXPECT_TRUE(destroyed->StartTimer(10));
  destroyed->SyncDestroy();
  EXPECT_EQ(destroyed->TimerState(), cmn::SimpleTimer::Destroyed);
  EXPECT_FALSE(destroyed->StartTimer(10));
  EXPECT_FALSE(destroyed->CancelTimer());
  Advance(100);
  Pass();
  EXPECT_TRUE(Trace().empty());
}

TEST_F(TimerFixture, ACallbackMayDestroyATimerTakenInTheSamePass) {
  std::unique_ptr<cmn::SimpleTimerCb> second;
  auto first = MakeTimer("first", [&] { second->SyncDestroy(); });
  second = MakeTimer("second");
  first->StartTimer(10);
  second->StartTimer(10);
  Advance(10);
  Pass();
  EXPECT_EQ(Trace(), std::vector<std::string>{"first"});
  EXPECT_EQ(second->TimerState(), cmn::SimpleTimer::Destroyed);
}

TEST(SimpleTimer, SyncDestroyWaitsForARunningCallbackWhichMayRearmItself) {
  Gate inside, release;
  std::atomic<int> calls{0};
  std::atomic<std::uint8_t> stateInside{255};
  cmn::SimpleTimerCb timer;
  timer.SetCallback([&] {
    if (++calls == 1) {
      EXPECT_TRUE(timer.StartTimer(60000));  // re-arm from inside
      stateInside = timer.TimerState();
      inside.Open();
      release.Pass();
    }
  });
  EXPECT_TRUE(timer.StartTimer(0));
  inside.Pass();
  EXPECT_EQ(timer.TimerState(), cmn::SimpleTimer::Running);
  EXPECT_EQ(stateInside.load(), cmn::SimpleTimer::Running);
  auto destroyed = std::async(std::launch::async, [&] { timer.SyncDestroy(); });
  EXPECT_EQ(destroyed.wait_for(100ms), std::future_status::timeout)
      << "returned while the callback runs";
  release.Open();
  EXPECT_EQ(destroyed.wait_for(test_support::kPatience), std::future_status::ready);
  EXPECT_EQ(timer.TimerState(), cmn::SimpleTimer::Destroyed);
  EXPECT_EQ(calls.load(), 1);
}

TEST(SimpleTimer, TimerStateAfterACallbackThatRearmed) {
  std::promise<void> done;
  cmn::SimpleTimerCb timer;
  timer.SetCallback([&] {
    timer.StartTimer(60000);
    done.set_value();
  });
  timer.StartTimer(0);
  ASSERT_EQ(done.get_future().wait_for(test_support::kPatience), std::future_status::ready);
  EXPECT_TRUE(Eventually([&] { return timer.TimerState() != cmn::SimpleTimer::Running; }));
  EXPECT_EQ(timer.TimerState(), cmn::SimpleTimer::Armed);
  EXPECT_TRUE(timer.CancelTimer());
  EXPECT_EQ(timer.TimerState(), cmn::SimpleTimer::Idle);
}

// One run of timers armed at once on a thread that sits in its longest
// wait: how late each fired, in ms; negative when one fired early.
std::vector<double> LatenessOfOneRun() {
  std::promise<void> warm;
  cmn::SimpleTimerCb warmUp([&] { warm.set_value(); });
  warmUp.StartTimer(0);
  EXPECT_EQ(warm.get_future().wait_for(test_support::kPatience), std::future_status::ready);
  std::this_thread::sleep_for(20ms);

  constexpr unsigned kDelays[] = {0, 3, 8, 15, 25, 40, 70, 120, 5, 33, 60, 90};
  struct Shot {
    std::uint64_t due = 0;
    std::atomic<std::uint64_t> fired{0};
  };
  std::vector<Shot> shots(std::size(kDelays));
  std::vector<std::unique_ptr<cmn::SimpleTimerCb>> timers;
  for (std::size_t i = 0; i < shots.size(); ++i) {
    timers.push_back(
        std::make_unique<cmn::SimpleTimerCb>([&shot = shots[i]] { shot.fired = hrt::GetClock(); }));
    shots[i].due = hrt::GetClock() + kDelays[i] * kMs;
    timers.back()->StartTimer(kDelays[i]);
  }
  EXPECT_TRUE(Eventually([&] {
    return std::all_of(shots.begin(), shots.end(), [](Shot const& s) { return s.fired != 0; });
  }));
  std::vector<double> lateMs;
  for (Shot const& shot : shots)
    lateMs.push_back((static_cast<double>(shot.fired.load()) - static_cast<double>(shot.due)) /
                     kMs);
  return lateMs;
}

TEST(SimpleTimer, NeverEarlyAndNeverLaterThanTheShortestWait) {
  // The thread never waits less than 10 ms, so a timer may be up to that
  // late, and no later: a wake-up missed by a timer that became the first
  // would leave it to the thread's longest wait, near a second. A loaded
  // machine can spoil a run; it cannot spoil every one, a fault would.
  constexpr double kShortestWaitMs = 10;
  constexpr double kSchedulingMs = 10;
  std::string runs;
  bool clean = false;
  for (int run = 0; run < 6 && !clean; ++run) {
    std::vector<double> const late = LatenessOfOneRun();
    for (double ms : late) EXPECT_GE(ms, 0.0) << "fired early";
    double const worst = *std::max_element(late.begin(), late.end());
    clean = worst <= kShortestWaitMs + kSchedulingMs;
    runs += std::to_string(worst) + " ms; ";
  }
  EXPECT_TRUE(clean) << "the latest timer of each run: " << runs;
}

TEST(SimpleTimer, ATimerDueSoonerThanTheShortestWaitWaitsItAll) {
  // The clamp itself: a timer of 3 ms armed on a quiet thread fires when the
  // 10 ms wait it wakes the thread to is over, not sooner.
  std::promise<void> warm;
  cmn::SimpleTimerCb warmUp([&] { warm.set_value(); });
  warmUp.StartTimer(0);
  ASSERT_EQ(warm.get_future().wait_for(test_support::kPatience), std::future_status::ready);
  std::string runs;
  bool clean = false;
  for (int run = 0; run < 6 && !clean; ++run) {
    std::this_thread::sleep_for(20ms);
    std::atomic<std::uint64_t> fired{0};
    cmn::SimpleTimerCb shot([&] { fired = hrt::GetClock(); });
    std::uint64_t const armed = hrt::GetClock();
    shot.StartTimer(3);
    ASSERT_TRUE(Eventually([&] { return fired != 0; }));
    double const afterMs = (static_cast<double>(fired.load()) - static_cast<double>(armed)) / kMs;
    // Another test's timer may have woken the thread into a wait that began
    // before this one was armed; such a run proves nothing either way.
    clean = afterMs >= 9.5 && afterMs <= 20;
    runs += std::to_string(afterMs) + " ms; ";
  }
  EXPECT_TRUE(clean) << "fired after (at least 9.5 ms, at most 20 ms expected): " << runs;
}

TEST(SimpleTimer, AnExceptionFromACallbackIsLoggedAndTheThreadGoesOn) {
  ScopedTestEnvironment env;
  cmn::SimpleTimerCb thrower([] { throw std::runtime_error("timer broke"); });
  std::promise<void> later;
  cmn::SimpleTimerCb next([&] { later.set_value(); });
  thrower.StartTimer(0);
  next.StartTimer(20);
  ASSERT_EQ(later.get_future().wait_for(test_support::kPatience), std::future_status::ready);
  EXPECT_EQ(CountContaining(env.Log().Texts(),
                            L"SimpleTimerManager: exception in a timer callback: timer broke"),
            1);
}

}  // namespace
