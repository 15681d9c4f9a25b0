/*
 * Drives a real event queue and its worker thread through start, stop, restart, idle time-outs,
 * listener changes and listener failures. Tests post numbered events from their own thread; the
 * worker hands them to a listener that records the ids under a lock, and the test polls that
 * record or stops the queue before comparing. Stop(true) drains and leaves the queue closed until
 * the next Start, while Stop(false) leaves it open, so later posts wait for that Start. Several
 * tests depend on this difference.
 */
#include "core/events/event_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core_test_util.h"
#include "support/test_environment.h"

namespace {

using namespace core_test;

// Records the ids it receives and the thread that delivered them.
class RecordingListener : public Sync::IEventListener {
 public:
  // The hook runs first and outside the lock, so a hook that blocks does not block Count() on the
  // test thread. An event is counted once its hook has returned; a hook that throws leaves its
  // event unrecorded.
  void OnEvent(std::shared_ptr<Sync::Event> const& event) override {
    if (onEvent) onEvent(*event);
    std::lock_guard<std::mutex> lock(mutex_);
    ids_.push_back(event->GetEventId());
    thread_ = std::this_thread::get_id();
  }
  std::vector<std::uint32_t> Ids() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ids_;
  }
  std::size_t Count() const { return Ids().size(); }
  std::thread::id Thread() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return thread_;
  }

  // Read on the worker without the lock, so set it before Start or while no event is in flight.
  std::function<void(Sync::Event const&)> onEvent;

 private:
  mutable std::mutex mutex_;
  std::vector<std::uint32_t> ids_;
  std::thread::id thread_;
};

std::shared_ptr<Sync::Event> Ev(std::uint32_t id) { return std::make_shared<Sync::Event>(id); }

TEST(EventQueue, RunsPostsInOrderAndDrainsOnStopThenDropsWhileClosed) {
  ScopedTestEnvironment env;
  auto queue = Sync::EventQueueFactory::CreateEventQueue();
  RecordingListener listener;
  ASSERT_TRUE(queue->AddListener(&listener).IsOk());
  for (std::uint32_t id : {1, 2, 3}) queue->OnEvent(Ev(id));
  // A default-constructed id stands for "no worker", both before Start and after Stop.
  EXPECT_EQ(queue->GetQueueThreadId(), std::thread::id());
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(listener.Count(), 0u) << "nothing runs before Start";

  ASSERT_TRUE(queue->Start().IsOk());
  ASSERT_TRUE(Eventually([&] { return listener.Count() == 3; }));
  EXPECT_EQ(listener.Ids(), (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_EQ(queue->GetQueueThreadId(), listener.Thread());
  EXPECT_NE(listener.Thread(), std::this_thread::get_id());

  ErrInfo again = queue->Start();
  EXPECT_EQ(again.GetErrorStr(), L"EventQueue already started");
  again.Silent();
  queue->OnEvent(Ev(4));
  ASSERT_TRUE(Eventually([&] { return listener.Count() == 4; })) << "the worker runs on";

  // Event 5 holds the worker while Stop begins; 6 is posted during that
  // drain and must still be dispatched before Stop returns.
  Gate holding, release;
  listener.onEvent = [&](Sync::Event const& event) {
    if (event.GetEventId() != 5) return;
    holding.Open();
    release.Pass();
  };
  queue->OnEvent(Ev(5));
  holding.Pass();
  std::thread stopper([&] { EXPECT_TRUE(queue->Stop(true).IsOk()); });
  // Gives Stop time to begin while event 5 holds the worker. Should the stopper be slower, 6 is
  // simply queued before the Stop and the test still passes.
  std::this_thread::sleep_for(20ms);
  queue->OnEvent(Ev(6));
  release.Open();
  stopper.join();
  EXPECT_EQ(listener.Ids(), (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(queue->GetQueueThreadId(), std::thread::id());

  queue->OnEvent(Ev(7));  // closed: dropped
  ASSERT_TRUE(queue->Start().IsOk());
  queue->OnEvent(Ev(8));
  // Ids 1 to 6 and 8 make seven. Had 7 been kept, it would have come ahead of 8, and the checks on
  // count and last id would not both hold.
  ASSERT_TRUE(Eventually([&] { return listener.Count() == 7; }));
  EXPECT_EQ(listener.Ids().back(), 8u);
  EXPECT_TRUE(queue->Stop(true).IsOk());
  EXPECT_TRUE(queue->Stop(true).IsOk()) << "a second Stop does nothing";
}

TEST(EventQueue, StopRightAfterStartStillDispatchesEverythingPostedBefore) {
  ScopedTestEnvironment env;
  // Stop often comes before the new worker has looked at its run flag.
  for (int round = 0; round < 50; ++round) {
    auto queue = Sync::EventQueueFactory::CreateEventQueue();
    RecordingListener listener;
    queue->AddListener(&listener);
    for (std::uint32_t id : {1, 2, 3}) queue->OnEvent(Ev(id));
    ASSERT_TRUE(queue->Start().IsOk());
    ASSERT_TRUE(queue->Stop(true).IsOk());
    // No polling needed: Stop(true) returns after the drain, so the record is already complete.
    ASSERT_EQ(listener.Ids(), (std::vector<std::uint32_t>{1, 2, 3})) << "round " << round;
  }
}

TEST(EventQueue, AnOpenStoppedQueueKeepsPostsForTheNextStartAndTheDestructorReleasesThem) {
  ScopedTestEnvironment env;
  RecordingListener listener;
  std::weak_ptr<Sync::Event> pending;
  {
    auto queue = Sync::EventQueueFactory::CreateEventQueue();
    queue->AddListener(&listener);
    queue->OnEvent(Ev(1));
    EXPECT_TRUE(queue->Stop(false).IsOk()) << "Stop on a queue never started";
    ASSERT_TRUE(queue->Start().IsOk());
    ASSERT_TRUE(Eventually([&] { return listener.Count() == 1; })) << "kept across that Stop";
    EXPECT_TRUE(queue->Stop(false).IsOk());
    queue->OnEvent(Ev(2));
    ASSERT_TRUE(queue->Start().IsOk());
    ASSERT_TRUE(Eventually([&] { return listener.Count() == 2; }));
    EXPECT_TRUE(queue->Stop(false).IsOk());
    // This local reference is destroyed before the queue, which is declared earlier in the block.
    // The queue's own copy is then the last one, and the check after the block shows that its
    // destructor let go of it.
    auto event = Ev(3);
    pending = event;
    queue->OnEvent(event);
  }
  EXPECT_TRUE(pending.expired()) << "the destructor releases what is pending";
  EXPECT_EQ(listener.Ids(), (std::vector<std::uint32_t>{1, 2}));
}

TEST(EventQueue, ListenersAddedTwiceHearTwiceAndNoListenerStillReleasesEvents) {
  ScopedTestEnvironment env;
  auto queue = Sync::EventQueueFactory::CreateEventQueue();
  std::weak_ptr<Sync::Event> unheard;
  {
    // The block ends the test's own reference, leaving the queue to keep the event alive until the
    // worker has taken it.
    auto event = Ev(1);
    unheard = event;
    queue->OnEvent(event);
  }
  ASSERT_TRUE(queue->Start().IsOk());
  ASSERT_TRUE(Eventually([&] { return unheard.expired(); }));

  RecordingListener listener, other;
  queue->AddListener(&listener);
  queue->AddListener(&listener);
  queue->OnEvent(Ev(2));
  ASSERT_TRUE(Eventually([&] { return listener.Count() == 2; }));
  // Removes one of the two registrations: event 2 was heard twice, event 3 is heard once, and
  // event 4, after the second removal, not at all.
  EXPECT_TRUE(queue->DelListener(&listener).IsOk());
  queue->OnEvent(Ev(3));
  ASSERT_TRUE(Eventually([&] { return listener.Count() == 3; }));
  EXPECT_TRUE(queue->DelListener(&listener).IsOk());
  ErrInfo missing = queue->DelListener(&other);
  EXPECT_EQ(missing.GetErrorStr(), L"Can`t find listener for delete");
  missing.Silent();
  queue->OnEvent(Ev(4));
  queue->Stop(true);
  EXPECT_EQ(listener.Ids(), (std::vector<std::uint32_t>{2, 2, 3}));
}

TEST(EventQueue, IdleEventComesEveryTimeoutWithoutPostsAndNotWhilePostsArrive) {
  ScopedTestEnvironment env;
  auto queue = Sync::EventQueueFactory::CreateEventQueue();
  auto const idle = Ev(99);
  std::mutex mutex;
  std::vector<std::chrono::steady_clock::time_point> idleTimes;
  RecordingListener listener;
  listener.onEvent = [&](Sync::Event const& event) {
    // Compares addresses rather than ids, so a copy of the idle event would not count.
    if (&event != idle.get()) return;  // the same object every time
    std::lock_guard<std::mutex> lock(mutex);
    idleTimes.push_back(std::chrono::steady_clock::now());
  };
  queue->AddListener(&listener);
  queue->SetTimeout(500, idle);
  auto const idleCount = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    return idleTimes.size();
  };

  ASSERT_TRUE(queue->Start().IsOk());
  // Posts every 200 ms for a second: no wait reaches its idle time-out.
  std::chrono::steady_clock::time_point lastPost;
  for (int i = 0; i < 5; ++i) {
    // Taken before the post, so the interval measured from it can't come out shorter than the real
    // one. Posts go out at about 0, 200, 400, 600 and 800 ms; the loop ends near 1000, and the
    // first idle event is due near 1300.
    lastPost = std::chrono::steady_clock::now();
    queue->OnEvent(Ev(1));
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_EQ(idleCount(), 0u) << "posts within the time-out hold the idle event off";
  ASSERT_TRUE(Eventually([&] { return idleCount() >= 1; }));
  double const firstIdleMs = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    return std::chrono::duration<double, std::milli>(idleTimes.front() - lastPost).count();
  }();
  EXPECT_GE(firstIdleMs, 495) << "counted from the last post";
  // Every gap of a window of four is within 500 +- 50 ms, on the times the
  // queue thread itself saw; a loaded machine may spoil a window, a fault
  // spoils them all. None is ever short.
  std::string windows;
  bool clean = false;
  for (int window = 0; window < 6 && !clean; ++window) {
    // Five new entries give four gaps. With from = 1, entries 1 to 5 are awaited and the gaps are
    // 2-1, 3-2, 4-3 and 5-4; the gap leading up to entry 1 is left out.
    std::size_t const from = idleCount();
    ASSERT_TRUE(Eventually([&] { return idleCount() >= from + 5; }));
    std::vector<double> gaps;
    {
      // The worker goes on appending, and growth can move the vector's storage, so the entries are
      // read under the lock.
      std::lock_guard<std::mutex> lock(mutex);
      for (std::size_t i = from + 1; i < from + 5; ++i)
        gaps.push_back(
            std::chrono::duration<double, std::milli>(idleTimes[i] - idleTimes[i - 1]).count());
    }
    for (double gap : gaps) EXPECT_GE(gap, 495) << "never before the time-out";
    double const longest = *std::max_element(gaps.begin(), gaps.end());
    // The first window within the upper bound ends the loop, whereas the lower bound is checked on
    // every window measured.
    clean = longest <= 550;
    windows += std::to_string(longest) + " ms; ";
  }
  // The listener is declared after the queue and so destroyed before it; idle events keep coming,
  // so the worker has to stop while the listener still exists.
  queue->Stop(true);
  EXPECT_TRUE(clean) << "the longest gap of each window: " << windows;
}

TEST(EventQueue, AnExceptionFromAListenerIsLoggedAndDeliveryGoesOn) {
  ScopedTestEnvironment env;
  auto queue = Sync::EventQueueFactory::CreateEventQueue();
  RecordingListener throwing, next;
  throwing.onEvent = [](Sync::Event const& event) {
    if (event.GetEventId() == 1) throw std::runtime_error("listener broke");
  };
  queue->AddListener(&throwing);
  queue->AddListener(&next);
  queue->OnEvent(Ev(1));
  queue->OnEvent(Ev(2));
  ASSERT_TRUE(queue->Start().IsOk());
  // The second listener reaches two only if event 1 still got to it after the first one threw, and
  // the worker then went on to event 2.
  ASSERT_TRUE(Eventually([&] { return next.Count() == 2; }));
  queue->Stop(true);
  EXPECT_EQ(CountContaining(env.Log().Texts(),
                            L"EventQueue: exception in a listener of event 1: listener broke"),
            1);
}

TEST(EventQueue, StopFromTheQueueThreadIsRefusedAndTheOwnerStopsItLater) {
  ScopedTestEnvironment env;
  auto queue = Sync::EventQueueFactory::CreateEventQueue();
  RecordingListener listener;
  std::promise<std::wstring> refusal;
  listener.onEvent = [&](Sync::Event const&) {
    // Runs on the worker itself, where a Stop that waited for the worker to finish would wait for
    // itself.
    ErrInfo err = queue->Stop(true);
    err.Silent();
    // A promise takes one value, so this test posts a single event.
    refusal.set_value(err.GetErrorStr());
  };
  queue->AddListener(&listener);
  queue->OnEvent(Ev(1));
  ASSERT_TRUE(queue->Start().IsOk());
  EXPECT_EQ(refusal.get_future().get(), L"EventQueue: Stop called on the queue thread");
  EXPECT_TRUE(queue->Stop(true).IsOk());
  EXPECT_EQ(queue->GetQueueThreadId(), std::thread::id());
}

TEST(EventQueue, ThreadStartedCallbackRunsOnTheWorkerBeforeItsFirstEventAtEachStart) {
  ScopedTestEnvironment env;
  auto queue = Sync::EventQueueFactory::CreateEventQueue();
  std::mutex mutex;
  std::vector<std::string> trace;
  queue->SetThreadStartedCallback([&] {
    std::lock_guard<std::mutex> lock(mutex);
    // Matches only if the queue has published its worker's id before it calls back.
    trace.push_back(std::this_thread::get_id() == queue->GetQueueThreadId() ? "started on worker"
                                                                            : "started elsewhere");
  });
  RecordingListener listener;
  listener.onEvent = [&](Sync::Event const&) {
    std::lock_guard<std::mutex> lock(mutex);
    trace.push_back("event");
  };
  queue->AddListener(&listener);
  for (int round = 0; round < 2; ++round) {
    queue->OnEvent(Ev(1));
    ASSERT_TRUE(queue->Start().IsOk());
    // The count rises after the hook has returned, so "event" is already in the trace when this
    // wait ends.
    ASSERT_TRUE(
        Eventually([&] { return listener.Count() == static_cast<std::size_t>(round + 1); }));
    // Leaves the queue open, because the next round posts before Start; after Stop(true) that post
    // would be dropped and the wait would run out.
    queue->Stop(false);
  }
  EXPECT_EQ(trace,
            (std::vector<std::string>{"started on worker", "event", "started on worker", "event"}));
}

}  // namespace
