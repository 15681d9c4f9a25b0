/*
 * Checks how the brain dispatches events and functions, and on which thread. Work reaches the
 * handlers directly when the calling thread may act itself, or through the queue, where
 * synchronous callers wait for the result and asynchronous ones go on. The tests drive both ways
 * and compare traces written by the handlers, return values and counts of log texts. Handlers
 * usually run on the queue thread, so a test reads what they wrote after a Barrier, a synchronous
 * call or Stop.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/text/text.h"
#include "brain_test_util.h"
#include "core/brain/base_brain.h"
#include "core/events/event.h"
#include "core/events/framework_events.h"
#include "core_test_util.h"
#include "support/patience.h"
#include "support/test_environment.h"

namespace {

using namespace core_test;

// SetUp initialises the brain but does not start it, so each test decides what is registered or
// posted beforehand. TearDown also runs for tests that did not start the brain or have already
// stopped it, so Stop must bear both.
class BrainDispatch : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(brain.Init().IsOk()); }
  void TearDown() override {
    brain.Stop();
    brain.Deinit();
  }

  // Runs on a thread of its own and returns what it returned.
  template <class F>
  static auto OnOtherThread(F f) {
    // The async policy forces a new thread; a deferred call would run on the caller and make the
    // foreign-thread checks meaningless. get() waits for the end and rethrows what f threw.
    return std::async(std::launch::async, f).get();
  }

  // Declared before brain and so destroyed after it, which keeps the test environment and its log
  // in place while the brain is torn down.
  ScopedTestEnvironment env;
  TestBrain brain;
};

// The handler-table cases, each run once with the handlers called directly
// on the owner thread before Start, and once through the running queue.
struct HandlerCase {
  char const* name;
  // Registers the case's handlers; `trace` collects what they did.
  std::function<void(Core::BaseBrain&, std::vector<std::string>& trace)> setUp;
  // How often event 7 is fired after setUp. Two firings show whether a change made during the
  // first walk lasts.
  int firings;
  // The whole trace, including what setUp itself wrote before the first firing.
  std::vector<std::string> expected;
};

std::vector<HandlerCase> HandlerCases() {
  using Trace = std::vector<std::string>;
  // The returned handler keeps a reference to the trace and the bare text pointer, so the trace
  // must outlive the handler; the texts passed in are string literals.
  auto record = [](Trace& trace, char const* what) {
    return [&trace, what](Sync::Event const&) { trace.push_back(what); };
  };
  return {
      {"called in registration order",
       [=](Core::BaseBrain& brain, Trace& trace) {
         brain.AddEventHandler(7, record(trace, "A"));
         brain.AddEventHandler(7, record(trace, "B"));
         // Registered under 8, so it must stay out of the trace when 7 is fired.
         brain.AddEventHandler(8, record(trace, "other id"));
       },
       1,
       {"A", "B"}},
      {"removing the first and adding a third gives second, third",
       [=](Core::BaseBrain& brain, Trace& trace) {
         auto const first = brain.AddEventHandler(7, record(trace, "A"));
         brain.AddEventHandler(7, record(trace, "B"));
         trace.push_back(brain.RemoveEventHandler(first) ? "removed" : "kept");
         // The handle is used up by the first removal, so the second one must return false and
         // leave B alone.
         trace.push_back(brain.RemoveEventHandler(first) ? "removed again" : "gone");
         brain.AddEventHandler(7, record(trace, "C"));
       },
       1,
       {"removed", "gone", "B", "C"}},
      {"a handler that removes itself finishes and is not called again",
       [=](Core::BaseBrain& brain, Trace& trace) {
         // The handler needs its own handle, which exists only once AddEventHandler has returned.
         // The shared pointer is captured first and filled afterwards, and it keeps the handle
         // alive beyond setUp.
         auto self = std::make_shared<Sync::EventHandlerId>();
         *self = brain.AddEventHandler(7, [&brain, &trace, self](Sync::Event const&) {
           trace.push_back(brain.RemoveEventHandler(*self) ? "A removed itself" : "A failed");
           // Runs after the handler has left the table and still uses its captures, so removal
           // must not destroy a function that is being executed.
           trace.push_back("A finished");
         });
         brain.AddEventHandler(7, record(trace, "B"));
       },
       2,
       {"A removed itself", "A finished", "B", "B"}},
      {"a handler that removes a later one: that one is not called",
       [=](Core::BaseBrain& brain, Trace& trace) {
         // Still unset when A is registered. That does no harm, because event 7 is fired after
         // setUp has returned and the handle has been filled in.
         auto later = std::make_shared<Sync::EventHandlerId>();
         brain.AddEventHandler(7, [&brain, &trace, later](Sync::Event const&) {
           trace.push_back(brain.RemoveEventHandler(*later) ? "A removed B" : "A found no B");
         });
         *later = brain.AddEventHandler(7, record(trace, "B"));
         brain.AddEventHandler(7, record(trace, "C"));
       },
       1,
       {"A removed B", "C"}},
      {"a handler registered during the walk is called in the same walk",
       [=](Core::BaseBrain& brain, Trace& trace) {
         // Lets D be registered once. Without the flag the second firing would add another D, and
         // the trace would end in D, D.
         auto added = std::make_shared<bool>(false);
         brain.AddEventHandler(7, [&brain, &trace, added, record](Sync::Event const&) {
           trace.push_back("A");
           // The newcomer goes to the end of the handlers for 7, so the walk in progress reaches
           // it after B.
           if (!*added) brain.AddEventHandler(7, record(trace, "D"));
           *added = true;
         });
         brain.AddEventHandler(7, record(trace, "B"));
       },
       2,
       {"A", "B", "D", "A", "B", "D"}},
      {"a handler that removes itself and fires its own event again",
       [=](Core::BaseBrain& brain, Trace& trace) {
         auto self = std::make_shared<Sync::EventHandlerId>();
         *self = brain.AddEventHandler(7, [&brain, &trace, self](Sync::Event const&) {
           trace.push_back("A");
           // Has to precede the nested firing, or A would call itself without end. The first
           // firing gives A, then B from the nested walk, "A back", and B again as the outer walk
           // goes on; the second firing adds the last B.
           brain.RemoveEventHandler(*self);
           brain.FireSyncEvent(7u);  // the nested walk passes A's removed holder
           trace.push_back("A back");
         });
         brain.AddEventHandler(7, record(trace, "B"));
       },
       2,
       {"A", "B", "A back", "B", "B"}},
  };
}

TEST_F(BrainDispatch, HandlerTableCasesDirectAndThroughTheQueue) {
  for (bool queued : {false, true}) {
    for (HandlerCase const& c : HandlerCases()) {
      SCOPED_TRACE(std::string(c.name) + (queued ? " (queued)" : " (direct)"));
      // A new brain for each case, so handlers left over from one case cannot be called in the
      // next.
      TestBrain caseBrain;
      ASSERT_TRUE(caseBrain.Init().IsOk());
      std::vector<std::string> trace;
      if (queued) {
        ASSERT_TRUE(caseBrain.Start().IsOk());
      }
      // Set up on the queue thread when it runs, like any application code.
      ASSERT_TRUE(caseBrain.DoVoidFuncSync([&] { c.setUp(caseBrain, trace); }));
      for (int i = 0; i < c.firings; ++i) {
        if (queued)
          caseBrain.FireAsyncEvent(7u);
        else
          caseBrain.FireSyncEvent(7u);
      }
      // Must succeed in the direct mode as well, where no queue thread runs and the caller is the
      // owner.
      ASSERT_TRUE(Barrier(caseBrain));
      caseBrain.Stop();
      caseBrain.Deinit();
      EXPECT_EQ(trace, c.expected);
    }
  }
}

// The handler sleeps before it sets ran, so a FireSyncEvent that returned too early would find it
// still false. The plain handlerThread may be read afterwards because the call has waited for the
// handler.
TEST_F(BrainDispatch, ForeignFireSyncEventReturnsAfterTheHandlersRanOnTheQueueThread) {
  std::atomic<bool> ran{false};
  std::thread::id handlerThread;
  brain.AddEventHandler(7, [&](Sync::Event const&) {
    std::this_thread::sleep_for(50ms);
    handlerThread = std::this_thread::get_id();
    ran = true;
  });
  ASSERT_TRUE(brain.Start().IsOk());
  std::thread::id const caller = OnOtherThread([&] {
    brain.FireSyncEvent(7u);
    EXPECT_TRUE(ran.load());
    return std::this_thread::get_id();
  });
  EXPECT_NE(handlerThread, caller);
  EXPECT_NE(handlerThread, std::this_thread::get_id());
  EXPECT_EQ(handlerThread, brain.EventQueue().GetQueueThreadId());
}

// Covers both routes of DoVoidFuncSync. On the queue thread the function must run inline, since
// posting it and waiting would make the worker wait for itself. From another thread it is posted,
// and an exception it throws comes out of the caller's own call.
TEST_F(BrainDispatch, SyncRunsOnTheQueueThreadInlineAndCarriesExceptionsToTheCaller) {
  ASSERT_TRUE(brain.Start().IsOk());
  std::vector<std::string> trace;
  brain.AddEventHandler(7, [&](Sync::Event const&) {
    EXPECT_TRUE(brain.DoVoidFuncSync([&] { trace.push_back("inner"); }));
    trace.push_back("after inner");
  });
  brain.FireAsyncEvent(7u);
  ASSERT_TRUE(Barrier(brain));
  EXPECT_EQ(trace, (std::vector<std::string>{"inner", "after inner"}));

  // The exception is caught on the foreign thread, by its exact type, to show that it was carried
  // over unchanged and not merely logged.
  std::string const caught = OnOtherThread([&] {
    try {
      brain.DoVoidFuncSync([] { throw std::invalid_argument("bad key"); });
    } catch (std::invalid_argument const& e) {
      return std::string(e.what());
    }
    return std::string("nothing thrown");
  });
  EXPECT_EQ(caught, "bad key");
  EXPECT_TRUE(Barrier(brain)) << "the queue thread survived";
}

// Functions and events share one queue, so their order holds across the two kinds. Posting runs
// nothing by itself, even on the owner thread, which is why the trace is still empty before Start.
TEST_F(BrainDispatch, AsyncFunctionsAndEventsPostedBeforeStartRunInPostingOrder) {
  std::vector<std::string> trace;
  brain.AddEventHandler(7, [&](Sync::Event const&) { trace.push_back("event 7"); });
  brain.DoVoidFuncAsync([&] { trace.push_back("function"); });
  brain.FireAsyncEvent(7u);
  brain.DoVoidFuncAsync([&] { trace.push_back("second function"); });
  EXPECT_TRUE(trace.empty());
  ASSERT_TRUE(brain.Start().IsOk());
  ASSERT_TRUE(Barrier(brain));
  EXPECT_EQ(trace, (std::vector<std::string>{"function", "event 7", "second function"}));
  EXPECT_EQ(CountContaining(env.Log().Texts(), L"ASSERT("), 0);
}

// Who may act directly: the worker while it runs, the owner while none does.
TEST_F(BrainDispatch, OnlyTheOwnerActsDirectlyWhileNoQueueThreadRuns) {
  struct Observation {
    bool isQueueThread;
    bool ran;
    bool handleValid;
  };
  std::atomic<int> runs{0};
  // Tries three things from the calling thread: whether it counts as the queue thread, whether a
  // synchronous function runs, and whether a handler can be registered. Each call may leave
  // another handler for 9, which has no effect as 9 is not fired in this test.
  auto observe = [&] {
    // Taken first so that the return value can be checked against what happened: true must go with
    // exactly one more run.
    int const before = runs.load();
    bool const reported = brain.DoVoidFuncSync([&] { ++runs; });
    EXPECT_EQ(reported, runs.load() == before + 1) << "the report tells whether it ran";
    auto const handle = brain.AddEventHandler(9, [](Sync::Event const&) {});
    return Observation{brain.IsBrainQueueThread(), reported, handle.IsValid()};
  };
  // The handle is compared with ran as well, because registration succeeds in the same situations
  // in which a synchronous function runs.
  auto expectObservation = [](Observation o, bool direct, bool ran, char const* where) {
    SCOPED_TRACE(where);
    EXPECT_EQ(o.isQueueThread, direct);
    EXPECT_EQ(o.ran, ran);
    EXPECT_EQ(o.handleValid, ran);
  };

  expectObservation(observe(), true, true, "owner before Start");
  expectObservation(OnOtherThread(observe), false, false, "foreign before Start");
  ASSERT_TRUE(brain.Start().IsOk());
  expectObservation(observe(), false, true, "owner while running");
  expectObservation(OnOtherThread(observe), false, true, "foreign while running");
  Observation inHandler{};
  brain.AddEventHandler(7, [&](Sync::Event const&) { inHandler = observe(); });
  // Fired by the owner while the worker runs, so it is carried over and waited for; inHandler is
  // complete when the call returns.
  brain.FireSyncEvent(7u);
  expectObservation(inHandler, true, true, "inside a handler");
  brain.Stop();
  expectObservation(observe(), true, true, "owner after Stop");
  expectObservation(OnOtherThread(observe), false, false, "foreign after Stop");
  // Two situations are refused, a foreign thread before Start and one after Stop. In each, both
  // DoVoidFuncSync and AddEventHandler leave this text, as registration takes the same route: 2 x
  // 2 = 4.
  EXPECT_EQ(CountContaining(env.Log().Texts(),
                            L"BaseBrain: DoVoidFuncSync: no queue thread runs; not run for a "
                            L"foreign thread"),
            4);
}

// Three handlers of 7 throw in different ways and a fourth must still be called after them. With
// two firings of 7 each message is expected twice, and the thrown function's message once.
TEST_F(BrainDispatch, ExceptionsFromHandlersAndQueuedFunctionsAreLoggedAndDispatchGoesOn) {
  std::vector<std::string> trace;
  brain.AddEventHandler(7, [](Sync::Event const&) { throw std::runtime_error("handler broke"); });
  // A cast to a reference throws std::bad_cast when the class does not match, where a cast to a
  // pointer would give null. FireAsyncEvent(7u) sends an event that is not a NewMinuteEvent.
  brain.AddEventHandler(7, [&](Sync::Event const& event) {
    // An event of another class than the handler expects.
    (void)dynamic_cast<Sync::NewMinuteEvent const&>(event);
  });
  // Not derived from std::exception, so there is no what() to log and the text is "unknown
  // exception".
  brain.AddEventHandler(7, [](Sync::Event const&) { throw 42; });
  brain.AddEventHandler(7, [&](Sync::Event const&) { trace.push_back("last handler of 7"); });
  brain.AddEventHandler(8, [&](Sync::Event const&) { trace.push_back("event 8"); });
  ASSERT_TRUE(brain.Start().IsOk());
  brain.FireAsyncEvent(7u);
  // No caller is waiting to receive this exception, so it is logged under 110001, the id of the
  // event that carried the function.
  brain.DoVoidFuncAsync([] { throw std::logic_error("function broke"); });
  brain.FireAsyncEvent(8u);
  ASSERT_TRUE(Barrier(brain));
  brain.FireSyncEvent(7u);  // from the owner, carried to the queue thread
  EXPECT_EQ(trace, (std::vector<std::string>{"last handler of 7", "event 8", "last handler of 7"}));
  auto const texts = env.Log().Texts();
  EXPECT_EQ(CountContaining(texts, L"BaseBrain: exception in a handler of event 7: handler broke"),
            2);
  EXPECT_EQ(CountContaining(texts, L"BaseBrain: exception in a handler of event 7: std::bad_cast"),
            2);
  EXPECT_EQ(
      CountContaining(texts, L"BaseBrain: exception in a handler of event 7: unknown exception"),
      2);
  EXPECT_EQ(
      CountContaining(texts, L"BaseBrain: exception in a handler of event 110001: function broke"),
      1);
}

// An empty function can arrive by several routes, and each has its own point of refusal. The posts
// made before Start are judged when the queue runs, so their log texts are counted after the
// Barrier.
TEST_F(BrainDispatch, EmptyFunctionsAreRefusedAndNeverReachACall) {
  std::function<void()> const empty;
  EXPECT_FALSE(brain.DoVoidFuncSync(empty));
  EXPECT_FALSE(brain.AddEventHandler(7, std::function<void(Sync::Event const&)>()).IsValid());
  brain.DoVoidFuncAsync(empty);
  // Bypasses the check in DoVoidFuncAsync, so the empty function is noticed at dispatch and
  // ignored there.
  brain.FireAsyncEvent(std::make_shared<Sync::DoVoidFuncEvent>(empty));
  // Has the id of a run-function event but not its class, so the cast at dispatch fails and is
  // logged as std::bad_cast.
  brain.FireAsyncEvent(Sync::kDoVoidFuncEventId);  // a plain event with that id
  ASSERT_TRUE(brain.Start().IsOk());
  EXPECT_FALSE(OnOtherThread([&] { return brain.DoVoidFuncSync(empty); }));
  ASSERT_TRUE(Barrier(brain));
  brain.FireSyncEvent(7u);
  auto const texts = env.Log().Texts();
  // One refusal comes from the owner before Start and one from the foreign thread while the queue
  // runs.
  EXPECT_EQ(CountContaining(texts, L"BaseBrain: DoVoidFuncSync: empty function refused"), 2);
  EXPECT_EQ(CountContaining(texts, L"BaseBrain: DoVoidFuncAsync: empty function refused"), 1);
  EXPECT_EQ(
      CountContaining(texts, L"BaseBrain: AddEventHandler: empty handler for event 7 refused"), 1);
  EXPECT_EQ(CountContaining(texts, L"BaseBrain: run-function event without a function ignored"), 1);
  EXPECT_EQ(CountContaining(texts, L"event 110001: std::bad_cast"), 1);
}

// Handler 7 occupies the queue thread, so the function posted behind it cannot begin within the
// shortened reply timeout. The caller gives up with false, and when the worker gets to the
// function it must skip it, because the caller's locals are gone.
TEST_F(BrainDispatch, ACallerThatTimedOutReportsNotRunAndItsFunctionIsSkipped) {
  brain.SetReplyTimeout(100ms);
  Gate holding, release;
  brain.AddEventHandler(7, [&](Sync::Event const&) {
    holding.Open();
    release.Pass();
  });
  ASSERT_TRUE(brain.Start().IsOk());
  brain.FireAsyncEvent(7u);
  // Makes sure the worker is already held in the handler; otherwise the function could still run
  // in time.
  holding.Pass();
  // Shared with the function, so the flag would still be valid if the function did run late, and
  // the test could report it.
  auto late = std::make_shared<std::atomic<bool>>(false);
  test_support::Stopwatch const watch;
  auto const start = std::chrono::steady_clock::now();
  bool const ran = OnOtherThread([&] {
    int local = 0;  // gone when the late function would run
    return brain.DoVoidFuncSync([&local, late] {
      local = 1;
      *late = true;
    });
  });
  double const waitedMs = MillisecondsSince(start);
  // Opened after the caller has given up. The Barrier then lets the worker pass the abandoned
  // function before late is read.
  release.Open();
  ASSERT_TRUE(Barrier(brain));
  EXPECT_FALSE(ran);
  EXPECT_FALSE(late->load()) << "an abandoned function must not run";
  EXPECT_GE(waitedMs, 95);
  // The upper limit is wide and grows with the time the machine kept threads waiting, so a loaded
  // machine does not fail the test.
  EXPECT_LT(waitedMs, 10000 + static_cast<double>(watch.Waited().count()));
  auto const texts = env.Log().Texts();
  EXPECT_EQ(CountContaining(texts, L"Reply timeout"), 1);
  EXPECT_EQ(CountContaining(texts, L"DoVoidFuncSync"), 1);
}

// The call inside the handler comes from the queue thread and must log nothing, so the single
// record expected is that of the foreign call.
TEST_F(BrainDispatch, AssertBrainQueueThreadLogsForeignCallersOnly) {
  ASSERT_TRUE(brain.Start().IsOk());
  brain.AddEventHandler(7, [&](Sync::Event const&) { brain.AssertBrainQueueThread(); });
  brain.FireSyncEvent(7u);
  // The record names the line of the call, not a line inside the brain, so the call must stay
  // directly below this one.
  int const line = __LINE__ + 1;
  OnOtherThread([&] { brain.AssertBrainQueueThread(); });
  auto const records = env.Log().Records();
  std::wstring const expected =
      L"ASSERT(brain_queue_thread_id == std::thread::id() || brain_queue_thread_id == "
      L"std::this_thread::get_id()) Method=AssertBrainQueueThread File='" +
      text::UTF8_UTF16(__FILE__) + L"' Line=" + std::to_wstring(line);
  EXPECT_EQ(CountContaining(env.Log().Texts(), L"ASSERT("), 1);
  EXPECT_EQ(std::count(records.begin(), records.end(), CapturingDebugLog::Record{expected, 0}), 1);
}

// Each queued event counts as one step, timed from its dispatch and not from the end of the one
// before. Direct firings and nested synchronous ones add no step.
TEST_F(BrainDispatch, TheStatisticTimesQueuedEventsButNotTheQueuesIdleTime) {
  // Event 8 is dispatched within the handling of 7 and belongs to the same step.
  brain.AddEventHandler(7, [&](Sync::Event const&) { brain.FireSyncEvent(8u); });
  brain.AddEventHandler(9, [](Sync::Event const&) { std::this_thread::sleep_for(30ms); });
  brain.FireSyncEvent(7u);  // direct, not through the queue
  test_support::Stopwatch const watch;
  ASSERT_TRUE(brain.Start().IsOk());
  // Reset where the statistic lives: on the queue thread.
  ASSERT_TRUE(brain.DoVoidFuncSync([&] { brain.Statistic().GetStatData(true); }));
  for (int i = 0; i < 3; ++i) {
    brain.FireAsyncEvent(7u);
    // Longer than the 250 ms limit checked at the end, so idle time counted as work would show in
    // max.
    std::this_thread::sleep_for(300ms);  // the queue waits meanwhile
  }
  brain.FireAsyncEvent(9u);
  brain.FireAsyncEvent(7u);
  // Runs the two events still queued before it returns. With the worker gone, the owner may read
  // the statistic directly.
  brain.Stop();
  DurStatData const data = brain.Statistic().GetStatData(true);
  // Four events 7 and one event 9 make five. The started event came before the reset and is wiped
  // by it, while the function that did the reset is counted because it ended later.
  EXPECT_EQ(data.steps, 5 + 1) << "and the event that reset it, which ended after the reset";
  // The handler of 9 sleeps 30 ms, so the longest step must come close to that at least.
  EXPECT_GE(data.max, 29) << "milliseconds";
  // A loaded machine lengthens the work by what it kept the threads
  // waiting for a processor.
  EXPECT_LT(data.max, 250 + static_cast<double>(watch.Waited().count()))
      << "a wait of the queue counted as work";
}

}  // namespace
