/*
 * Exercises auto-reset and manual-reset events through CreateEvent, SetEvent, ResetEvent and
 * WaitForSingleObject, where 0 means signalled and kWaitTimeout means the time ran out. The first
 * test polls on one thread, so its results depend only on the order of calls. The others share one
 * event between threads, and atomics carry the counts or the stop flag. Helper threads are joined
 * before the event they capture by reference goes out of scope.
 */
#include "base/thread/wait_event.h"
#include "support/patience.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

TEST(WaitEvent, InitialStateAndResetKinds) {
  struct Case {
    int manual;
    int initial;
    std::vector<int> pollsAfterCreate;  // WaitForSingleObject(h, 0) in turn
    std::vector<int> pollsAfterSet;
  };
  // With manual 0 and initial 1, the first poll returns 0 and uses up the signal, so the second
  // returns kWaitTimeout. With manual 1 the signal survives each poll until ResetEvent.
  Case const cases[] = {
      {1, 0, {kWaitTimeout, kWaitTimeout}, {0, 0, 0}},
      {1, 1, {0, 0}, {0, 0, 0}},
      {0, 0, {kWaitTimeout}, {0, kWaitTimeout, kWaitTimeout}},
      {0, 1, {0, kWaitTimeout}, {0, kWaitTimeout}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(testing::Message() << "manual " << c.manual << " initial " << c.initial);
    Sync::UniqueEvent event(CreateEvent(nullptr, c.manual, c.initial, nullptr));
    for (int expected : c.pollsAfterCreate)
      EXPECT_EQ(WaitForSingleObject(event.get(), 0), expected);
    EXPECT_EQ(SetEvent(event.get()), 0);
    for (int expected : c.pollsAfterSet) EXPECT_EQ(WaitForSingleObject(event.get(), 0), expected);
    // Signals again so that ResetEvent has something to clear: in the auto-reset rows the polls
    // above have already consumed the signal.
    EXPECT_EQ(SetEvent(event.get()), 0);
    EXPECT_EQ(ResetEvent(event.get()), 0);
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), kWaitTimeout);
  }
}

TEST(WaitEvent, FiniteTimeoutPassesAndSetReleasesAWaiter) {
  Sync::UniqueEvent event(CreateEvent(nullptr, 0, 0, nullptr));
  // Taken before the wait starts, so a wait that returns early shows up as less than 50 ms.
  auto const start = Clock::now();
  EXPECT_EQ(WaitForSingleObject(event.get(), 50), kWaitTimeout);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(50));

  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    SetEvent(event.get());
  });
  // The minute is only a ceiling; the wait should end when the setter signals, after about 20 ms.
  EXPECT_EQ(WaitForSingleObject(event.get(), 60000), 0);
  setter.join();
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), kWaitTimeout) << "auto reset after the wait";
}

// Many waiters: a manual-reset event releases all of them, an auto-reset
// event exactly one per SetEvent.
TEST(WaitEvent, ManyWaiters) {
  constexpr int kWaiters = 8;
  for (int manual : {1, 0}) {
    SCOPED_TRACE(manual ? "manual" : "auto");
    Sync::UniqueEvent event(CreateEvent(nullptr, manual, 0, nullptr));
    std::atomic<int> released{0};
    std::atomic<int> timedOut{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
      waiters.emplace_back([&] {
        // Auto reset: one waiter per SetEvent; the rest time out eventually.
        int const rc = WaitForSingleObject(event.get(), manual ? 60000 : 3000);
        (rc == 0 ? released : timedOut)++;
      });
    }
    // Gives the waiters time to block. A waiter that starts late still finds the signal, since it
    // stays until a wait takes it or a reset clears it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    SetEvent(event.get());
    if (!manual) {
      // Let each released waiter consume its signal before the next one.
      for (int wanted = 1; wanted <= 2; ++wanted) {
        // Setting an event that is still signalled would merge two signals into one release, hence
        // the wait for the count to rise first.
        auto const deadline = Clock::now() + test_support::kPatience;
        while (released.load() < wanted && Clock::now() < deadline)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        SetEvent(event.get());
      }
    }
    for (auto& t : waiters) t.join();
    if (manual) {
      EXPECT_EQ(released.load(), kWaiters);
      EXPECT_EQ(timedOut.load(), 0);
    } else {
      // One SetEvent before the loop and two inside it release three waiters; the other five run
      // into their 3000 ms limit.
      EXPECT_EQ(released.load(), 3);
      EXPECT_EQ(timedOut.load(), kWaiters - 3);
    }
  }
}

TEST(WaitEvent, ZeroTimeoutOnABusyEventReportsTimeout) {
  // A zero time-out tests without blocking; many pollers against a setter
  // and resetter must only ever see 0 or the time-out code.
  Sync::UniqueEvent event(CreateEvent(nullptr, 1, 0, nullptr));
  std::atomic<bool> stop{false};
  std::thread toggler([&] {
    while (!stop.load()) {
      SetEvent(event.get());
      ResetEvent(event.get());
    }
  });
  for (int i = 0; i < 20000; ++i) {
    int const rc = WaitForSingleObject(event.get(), 0);
    ASSERT_TRUE(rc == 0 || rc == kWaitTimeout) << rc;
  }
  stop.store(true);
  toggler.join();
}

}  // namespace
