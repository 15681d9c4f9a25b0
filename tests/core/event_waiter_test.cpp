#include "core/events/event_waiter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core_test_util.h"

namespace {

using namespace core_test;

TEST(EventWaiter, TheSignalIsOneBitThatAWaitConsumes) {
  EventWaiter waiter;
  waiter.NotifyOne();
  waiter.NotifyOne();  // counts once
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(waiter.WaitFor(100ms));
  EXPECT_LT(MillisecondsSince(start), 50);

  start = std::chrono::steady_clock::now();
  EXPECT_FALSE(waiter.WaitFor(100ms));
  double const waited = MillisecondsSince(start);
  EXPECT_GE(waited, 99);
  EXPECT_LT(waited, 5000);

  waiter.NotifyOne();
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
  waiter.Wait();
  producer.join();
  std::thread late([&] {
    std::this_thread::sleep_for(30ms);
    waiter.NotifyOne();
  });
  EXPECT_TRUE(waiter.WaitFor(std::chrono::seconds(20)));
  late.join();
  EXPECT_FALSE(waiter.WaitFor(0ms)) << "consumed";
}

}  // namespace
