// The event core's waits keep to the monotonic clock: with the process's
// wall clock stepped back an hour, no wait ends early; stepped forward an
// hour, none is held back, and the watchdog does not take the step for a
// hung queue. A wait timed by the wall clock fails each of these.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "brain_test_util.h"
#include "core/brain/watchdog.h"
#include "core/events/event_queue.h"
#include "core/events/event_waiter.h"
#include "core/timers/simple_timer.h"
#include "core_test_util.h"
#include "support/child_process.h"
#include "support/patience.h"
#include "support/self_child.h"
#include "support/test_environment.h"
#include "support/wall_clock_step.h"

namespace {

using namespace core_test;
using namespace std::chrono_literals;
using test_support::WallClockStep;

constexpr auto kWait = 300ms;
// A late wait is given this long before the test calls it held back (one
// held back by the step waits an hour); a loaded machine's late one ends
// long before.
constexpr auto kLate = test_support::kPatience;

struct Direction {
  char const* name;
  std::chrono::hours step;
};
Direction const kDirections[] = {{"stepped back", -1h}, {"stepped forward", 1h}};

// Runs the wait on a thread of its own: its length, or a negative number
// when it did not end in time (then `release` ends it).
double TimeWait(std::function<void()> const& wait, std::function<void()> const& release) {
  auto const start = std::chrono::steady_clock::now();
  std::promise<void> done;
  std::thread waiter([&] {
    wait();
    done.set_value();
  });
  bool const ended = done.get_future().wait_for(kLate) == std::future_status::ready;
  double const took = MillisecondsSince(start);
  if (!ended) release();
  waiter.join();
  return ended ? took : -1;
}

TEST(WallClockStep, AnEventWaiterWaitsItsTimeWhateverTheWallClockDoes) {
  for (Direction const& d : kDirections) {
    SCOPED_TRACE(d.name);
    EventWaiter waiter;
    WallClockStep step(d.step);
    bool signalled = true;
    double const took =
        TimeWait([&] { signalled = waiter.WaitFor(kWait); }, [&] { waiter.NotifyOne(); });
    EXPECT_FALSE(signalled);
    EXPECT_GE(took, 290.0);
  }
}

TEST(WallClockStep, TheQueuesIdleEventKeepsItsTime) {
  for (Direction const& d : kDirections) {
    SCOPED_TRACE(d.name);
    auto queue = Sync::EventQueueFactory::CreateEventQueue();
    struct Listener : Sync::IEventListener {
      void OnEvent(std::shared_ptr<Sync::Event> const&) override { ++count; }
      std::atomic<int> count{0};
    } listener;
    queue->AddListener(&listener);
    WallClockStep step(d.step);
    queue->SetTimeout(static_cast<unsigned>(kWait.count()), std::make_shared<Sync::Event>(99));
    auto const start = std::chrono::steady_clock::now();
    ASSERT_TRUE(queue->Start().IsOk());
    bool const came = Eventually([&] { return listener.count >= 2; }, kLate);
    double const took = MillisecondsSince(start);
    queue->Stop(true);
    EXPECT_TRUE(came) << "held back";
    EXPECT_GE(took, 2 * 290.0) << "early";
  }
}

TEST(WallClockStep, AReplyTimeOutIsTimedByTheMonotonicClock) {
  for (Direction const& d : kDirections) {
    SCOPED_TRACE(d.name);
    ScopedTestEnvironment env;
    TestBrain brain;
    ASSERT_TRUE(brain.Init().IsOk());
    brain.SetReplyTimeout(std::chrono::duration_cast<std::chrono::milliseconds>(kWait));
    ASSERT_TRUE(brain.Start().IsOk());
    Gate held, release;
    brain.DoVoidFuncAsync([&] {
      held.Open();
      release.Pass();
    });
    held.Pass();
    WallClockStep step(d.step);
    bool ran = true;
    double const took =
        TimeWait([&] { ran = brain.DoVoidFuncSync([] {}); }, [&] { release.Open(); });
    if (took >= 0) release.Open();
    EXPECT_FALSE(ran);
    EXPECT_GE(took, 290.0);
    brain.Stop();
    brain.Deinit();
  }
}

TEST(WallClockStep, ATimerFiresAfterItsTimeAndNoLater) {
  for (Direction const& d : kDirections) {
    SCOPED_TRACE(d.name);
    std::promise<void> fired;
    auto const start = std::chrono::steady_clock::now();
    cmn::SimpleTimerCb timer([&] { fired.set_value(); });
    // Armed before the step: its deadline must not move with it.
    timer.StartTimer(static_cast<unsigned>(kWait.count()));
    WallClockStep step(d.step);
    bool const came = fired.get_future().wait_for(kLate) == std::future_status::ready;
    double const took = MillisecondsSince(start);
    timer.SyncDestroy();
    EXPECT_TRUE(came) << "held back";
    EXPECT_GE(took, 290.0) << "early";
  }
}

// In a child, a fresh test program (support/self_child.h): a watchdog that
// took the step for a timeout ends the process.
TEST(WallClockStepWatchdog, TakesNoStepForAHungQueue) {
  test_support::RunAsSelfChild("watched", [] {
    TestBrain brain;
    Core::WatchDog dog(brain, 10);
    dog.Start();
    // Fed just now, then two of its checks after the step, well within the
    // time-out.
    dog.OnMainThreadActivity();
    WallClockStep step(1h);
    std::this_thread::sleep_for(2500ms);
    dog.Stop();
    return 0;
  });
  test_support::SelfChild child("watched");
  ASSERT_GT(child.Pid(), 0);
  ChildResult const result = child.Wait();
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.signal, 0) << "the watchdog ended a healthy process";
  EXPECT_EQ(result.exitCode, 0);
}

}  // namespace
