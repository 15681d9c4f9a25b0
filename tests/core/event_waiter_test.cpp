/*
 * Checks that notifications collapse into one pending flag that the next successful wait clears,
 * and that the flag also passes from a producer thread to the waiting one.
 */
#include "core/events/event_waiter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core_test_util.h"
#include "support/patience.h"

namespace {

using namespace core_test;

TEST(EventWaiter, TheSignalIsOneBitThatAWaitConsumes) {
  EventWaiter waiter;
  waiter.NotifyOne();
  waiter.NotifyOne();  // counts once
  test_support::Stopwatch const watch;
  EXPECT_TRUE(waiter.WaitFor(100ms));
  EXPECT_LT(watch.Elapsed(), 50ms + watch.Waited());

  test_support::Stopwatch const timedOut;
  EXPECT_FALSE(waiter.WaitFor(100ms));
  EXPECT_GE(timedOut.Elapsed(), 99ms);
  EXPECT_LT(timedOut.Elapsed(), 5000ms + timedOut.Waited());

  waiter.NotifyOne();
  // Reset drops the pending signal, so the wait below must run out.
  waiter.Reset();
  EXPECT_FALSE(waiter.WaitFor(std::chrono::milliseconds(20)));
  waiter.NotifyOne();
  EXPECT_TRUE(waiter.WaitFor(std::chrono::seconds(1)));
}

TEST(EventWaiter, ReleasesAWaiterOnAnotherThread) {
  EventWaiter waiter;
  std::thread producer([&] {
    std::this_thread::sleep_for(30ms);
    waiter.NotifyOne();
  });
  // Wait has no time limit, so a lost notification hangs here instead of failing.
  waiter.Wait();
  producer.join();
  std::thread late([&] {
    std::this_thread::sleep_for(30ms);
    waiter.NotifyOne();
  });
  EXPECT_TRUE(waiter.WaitFor(std::chrono::seconds(20)));
  late.join();
  // A zero timeout only polls.
  EXPECT_FALSE(waiter.WaitFor(0ms)) << "consumed";
}

}  // namespace
