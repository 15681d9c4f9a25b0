// The core's lifecycle as far as the event spine goes, and its controllers.

#include "core/brain/base_brain.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "brain_test_util.h"
#include "core/brain/controller.h"
#include "core/events/framework_events.h"
#include "core_test_util.h"
#include "support/test_environment.h"

namespace {

using namespace core_test;

// A store that only records the subscriptions ended.
struct FakeStore {
  std::vector<unsigned int> unsubscribed;
  // Reports success for every id, so the sequence in unsubscribed depends just on what the
  // controllers ask for.
  bool UnsubscribeValueChanged(unsigned int id) {
    unsubscribed.push_back(id);
    return true;
  }
};

// The controllers reach the store through GetDirectStorage(), so the ids they end on cleanup land
// in store, where the test can compare them.
class StoreBrain : public TestBrain {
 public:
  FakeStore* GetDirectStorage() { return &store; }
  FakeStore store;
};

// Records where and when it was set up, cleaned up and destroyed.
class RecordingController : public Core::Controller<StoreBrain, unsigned int> {
 public:
  // The two event ids tie _Setup to the started event and _Cleanup to the stopping event. The
  // trace is held by reference, so it must still exist when the controller is destroyed, because
  // the destructor writes to it too.
  RecordingController(StoreBrain& brain, unsigned int id, std::vector<std::string>& trace)
      : Controller(brain, id, Sync::kCoreStartedEventId, Sync::kCoreStoppingEventId),
        trace_(trace) {}
  ~RecordingController() override { trace_.push_back("deleted " + std::to_string(GetId())); }

  // Puts two made-up subscription ids in the list so that the base class cleanup has something to
  // end.
  void _Setup() override {
    setUpOnQueueThread = brain_.EventQueue().GetQueueThreadId() == std::this_thread::get_id();
    storageSubscriptions_ = {4, 9};
    trace_.push_back("set up " + std::to_string(GetId()));
  }
  // Notes the thread and the call before handing over to the base class, which ends the
  // subscriptions and empties the list.
  void _Cleanup() override {
    cleanedUpOn = std::this_thread::get_id();
    trace_.push_back("cleanup " + std::to_string(GetId()));
    Controller::_Cleanup();
  }
  std::vector<unsigned int> const& Subscriptions() const { return storageSubscriptions_; }

  bool setUpOnQueueThread = false;
  std::thread::id cleanedUpOn;

 private:
  std::vector<std::string>& trace_;
};

// Event 7 is posted while no queue thread runs, so it waits and is dispatched ahead of the started
// event that Start appends. The refused second Start must leave the running queue usable, which
// the Barrier after it shows.
TEST(BaseBrain, StartQueuesTheStartedEventAndASecondStartIsRefused) {
  ScopedTestEnvironment env;
  TestBrain brain;
  ASSERT_TRUE(brain.Init().IsOk());
  std::vector<std::string> trace;
  brain.AddEventHandler(Sync::kCoreStartedEventId,
                        [&](Sync::Event const&) { trace.push_back("started"); });
  brain.AddEventHandler(7, [&](Sync::Event const&) { trace.push_back("7"); });
  brain.FireAsyncEvent(7u);
  ASSERT_TRUE(brain.Start().IsOk());
  ErrInfo again = brain.Start();
  again.Silent();
  EXPECT_EQ(again.GetErrorStr(), L"EventQueue already started");
  // The handlers append to trace on the queue thread, so the queue has to be caught up before the
  // test reads it.
  ASSERT_TRUE(Barrier(brain));
  EXPECT_EQ(trace, (std::vector<std::string>{"7", "started"})) << "posted before Start comes first";
  brain.Stop();
  brain.Deinit();
}

// The two gates keep handler 7 busy while event 8 is still queued, so Stop meets a queue with work
// left. Both events must finish before the stopping event is dispatched.
TEST(BaseBrain, StopRunsQueuedEventsThenTheStoppingEventOnTheCallerAndDropsLaterPosts) {
  ScopedTestEnvironment env;
  TestBrain brain;
  ASSERT_TRUE(brain.Init().IsOk());
  std::vector<std::string> trace;
  std::thread::id stoppingOn;
  Gate holding, release;
  brain.AddEventHandler(7, [&](Sync::Event const&) {
    holding.Open();
    release.Pass();
    trace.push_back("7");
  });
  brain.AddEventHandler(8, [&](Sync::Event const&) { trace.push_back("8"); });
  brain.AddEventHandler(Sync::kCoreStoppingEventId, [&](Sync::Event const&) {
    stoppingOn = std::this_thread::get_id();
    trace.push_back("stopping");
  });
  ASSERT_TRUE(brain.Start().IsOk());
  brain.FireAsyncEvent(7u);
  brain.FireAsyncEvent(8u);
  // Waits until handler 7 is really running; otherwise Stop could begin before the worker has
  // picked up anything.
  holding.Pass();
  // Stop does not return before the queue is drained, and handler 7 waits for release. The gate
  // must therefore be opened from another thread, as opening it after Stop would block forever.
  // The 50 ms let Stop begin first.
  std::thread opener([&] {
    std::this_thread::sleep_for(50ms);
    release.Open();
  });
  brain.Stop();
  opener.join();
  EXPECT_EQ(trace, (std::vector<std::string>{"7", "8", "stopping"}));
  EXPECT_EQ(stoppingOn, std::this_thread::get_id());
  brain.FireAsyncEvent(8u);
  brain.FireSyncEvent(Sync::kNewSecondEventId);  // nothing registered: nothing happens
  EXPECT_EQ(trace.size(), 3u) << "posts after Stop are dropped";
  brain.Deinit();
  // With no queue thread the owner dispatches directly, so a handler still registered for 8 would
  // run here and make the trace four entries long.
  brain.FireSyncEvent(8u);
  EXPECT_EQ(trace.size(), 3u) << "Deinit dropped every handler";
}

// The ids are added as 3, 1, 2 to tell two orders apart: set-up and cleanup follow construction,
// while deletion follows the keys of controllers_, giving 1, 2, 3.
TEST(BaseBrain, ControllersSetUpOnTheQueueCleanUpOnTheStopperAndAreDeletedInIdOrder) {
  ScopedTestEnvironment env;
  StoreBrain brain;
  ASSERT_TRUE(brain.Init().IsOk());
  std::vector<std::string> trace;
  std::vector<RecordingController*> controllers;
  for (unsigned int id : {3u, 1u, 2u}) {
    auto controller = std::make_unique<RecordingController>(brain, id, trace);
    // The raw pointer is taken before the move and stays valid until Deinit destroys the
    // controllers, so the checks through it must come before that.
    controllers.push_back(controller.get());
    brain.controllers_.emplace(id, std::move(controller));
  }
  ASSERT_TRUE(brain.Start().IsOk());
  ASSERT_TRUE(Barrier(brain));
  brain.Stop();
  for (RecordingController* controller : controllers) {
    EXPECT_TRUE(controller->setUpOnQueueThread) << controller->GetId();
    EXPECT_EQ(controller->cleanedUpOn, std::this_thread::get_id()) << controller->GetId();
    EXPECT_TRUE(controller->Subscriptions().empty());
  }
  // Three controllers each end 4 and then 9, which makes six entries.
  EXPECT_EQ(brain.store.unsubscribed, (std::vector<unsigned int>{4, 9, 4, 9, 4, 9}));
  // The list is already empty, so the store sees nothing new, but the call still adds the second
  // "cleanup 3" to the trace.
  controllers.front()->_Cleanup();
  EXPECT_EQ(brain.store.unsubscribed.size(), 6u) << "a second cleanup ends nothing";
  brain.Deinit();
  EXPECT_EQ(trace, (std::vector<std::string>{"set up 3", "set up 1", "set up 2", "cleanup 3",
                                             "cleanup 1", "cleanup 2", "cleanup 3", "deleted 1",
                                             "deleted 2", "deleted 3"}));
  EXPECT_TRUE(brain.controllers_.empty());
}

}  // namespace
