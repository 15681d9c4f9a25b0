// The event core under load: many producers, and synchronous callers
// racing the core's Stop.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

#include "brain_test_util.h"
#include "core/events/event.h"
#include "core_test_util.h"
#include "support/patience.h"
#include "support/test_environment.h"

namespace {

using namespace core_test;

struct Stamp {
  int producer;
  long sequence;
};
using StampEvent = Sync::EventData<21, Stamp>;

long EventsPerProducer() {
  // A million events in all; NODE_CORE_EVENTS changes the load.
  char const* configured = std::getenv("NODE_CORE_EVENTS");
  return configured ? std::atol(configured) : 250000;
}

TEST(BrainLoad, EventsOfFourProducersAreDispatchedOnceEachInPerProducerOrder) {
  ScopedTestEnvironment env;
  constexpr int kProducers = 4;
  long const perProducer = EventsPerProducer();
  TestBrain brain;
  ASSERT_TRUE(brain.Init().IsOk());
  // Touched only by the handler, on the queue thread.
  std::vector<long> next(kProducers, 0);
  long outOfOrder = 0, total = 0;
  brain.AddEventHandler(StampEvent::kEventId, [&](Sync::Event const& event) {
    Stamp const& stamp = dynamic_cast<StampEvent const&>(event).GetData();
    if (stamp.sequence != next[stamp.producer]) ++outOfOrder;
    next[stamp.producer] = stamp.sequence + 1;
    ++total;
  });
  ASSERT_TRUE(brain.Start().IsOk());
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p)
    producers.emplace_back([&, p] {
      for (long i = 0; i < perProducer; ++i)
        brain.FireAsyncEvent(std::make_shared<StampEvent>(Stamp{p, i}));
    });
  for (auto& producer : producers) producer.join();
  brain.Stop();  // drains the rest
  EXPECT_EQ(total, kProducers * perProducer);
  EXPECT_EQ(outOfOrder, 0);
  for (int p = 0; p < kProducers; ++p) EXPECT_EQ(next[p], perProducer) << "producer " << p;
  brain.Deinit();
}

// A caller that posts after the queue's last drain must hear "not run" at
// once rather than wait out its time-out; every report must be true.
TEST(BrainLoad, SyncCallsRacingStopReturnPromptlyAndTellTheTruth) {
  ScopedTestEnvironment env;
  for (int round = 0; round < 100; ++round) {
    TestBrain brain;
    ASSERT_TRUE(brain.Init().IsOk());
    brain.SetReplyTimeout(15s);
    ASSERT_TRUE(brain.Start().IsOk());
    std::atomic<long> ran{0}, reportedRan{0};
    std::atomic<bool> started{false};
    auto caller = std::async(std::launch::async, [&] {
      for (;;) {
        bool const reported = brain.DoVoidFuncSync([&] { ++ran; });
        started = true;
        if (!reported) return;
        ++reportedRan;
      }
    });
    ASSERT_TRUE(Eventually([&] { return started.load(); }));
    std::this_thread::sleep_for(std::chrono::microseconds(round * 37 % 500));
    brain.Stop();
    ASSERT_EQ(caller.wait_for(test_support::kPatience), std::future_status::ready)
        << "round " << round;
    caller.get();
    EXPECT_EQ(ran.load(), reportedRan.load()) << "round " << round;
    brain.Deinit();
  }
  EXPECT_EQ(CountContaining(env.Log().Texts(), L"Reply timeout"), 0);
}

}  // namespace
