#pragma once
// The dispatch half of the event core: the handler table by event id,
// synchronous and queued firing, running functions on the queue thread,
// and the timing statistic of queued events. Core::BaseBrain derives from
// it and adds the lifecycle; the dispatcher owns the event queue.
//
// Who acts directly: the queue's worker while it runs; while no worker runs
// (before Start, after Stop), only the thread that built the core (its
// lifecycle owner). Any other thread has its request carried to the worker
// and waits for it, or is told that it did not run:
//
//   brain.AddEventHandler(7, [](Sync::Event const& e) { ... });   // any thread
//   bool const ran = brain.DoVoidFuncSync([&] { value = Read(); });
//   brain.FireAsyncEvent(std::make_shared<Sync::NewMinuteEvent>(5));
//
// An exception a handler or a queued function lets escape is caught where
// it is dispatched and logged, and dispatch goes on; one thrown by a
// function run for a waiting caller reaches that caller.
//
// Thread contract: AddEventHandler, RemoveEventHandler, FireSyncEvent,
// FireAsyncEvent, DoVoidFuncSync, DoVoidFuncAsync, IsBrainQueueThread,
// AssertBrainQueueThread: any thread. OnEvent: the queue's worker.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/stats/dur_statistic.h"
#include "base/thread/thread_checker.h"
#include "core/events/event_interfaces.h"
#include "core/events/event_queue.h"

class IDebugLog;

namespace Core {

class BrainDispatcher : public Sync::IEventListener,
                        public Sync::IEventSubscribe,
                        public Sync::IEventSender {
 public:
  // One registered handler; a serial of 0 marks a removed one.
  struct EventHolder {
    std::uint64_t serial = 0;
    std::function<void(Sync::Event const&)> handler;
  };

  // How long a caller waits for its function by default.
  static constexpr std::chrono::seconds kReplyTimeout{1000};

  // Made on the thread that will own the core's lifecycle.
  BrainDispatcher();
  ~BrainDispatcher() override;
  BrainDispatcher(BrainDispatcher const&) = delete;
  BrainDispatcher& operator=(BrainDispatcher const&) = delete;

  // Dispatches one dequeued event and times it.
  void OnEvent(std::shared_ptr<Sync::Event> const& event) override;

  // Registers the handler at the end of the id's list. An empty handler is
  // refused; it and a registration that did not run give an invalid handle.
  Sync::EventHandlerId AddEventHandler(unsigned int id,
                                       std::function<void(Sync::Event const&)>&& handler) override;
  // True when a live handler with this handle was found and removed. It is
  // not called again; its function lives until the dispatch under way ends.
  bool RemoveEventHandler(Sync::EventHandlerId const& handle) override;

  void FireSyncEvent(std::shared_ptr<Sync::Event> const& event) override;
  void FireAsyncEvent(std::shared_ptr<Sync::Event> const& event) override;
  // A plain Sync::Event with this id.
  void FireSyncEvent(unsigned int id);
  void FireAsyncEvent(unsigned int id);

  // Runs the function on the queue thread and waits for it; true when it
  // ran. Not run: an empty function, a foreign thread while no worker runs,
  // a queue that stopped before the function's turn, a reply time-out
  // ("Reply timeout" logged; the function is then skipped for good).
  bool DoVoidFuncSync(std::function<void()> const& function);
  // Queues a copy of the function; an empty one is refused.
  void DoVoidFuncAsync(std::function<void()> const& function);

  // True on the worker while it runs, on the lifecycle owner while none does.
  bool IsBrainQueueThread() const;
  // Logs an "ASSERT(" record, naming the caller's file and line, when the
  // caller is not on the queue thread.
  void AssertBrainQueueThread(char const* file = __builtin_FILE(),
                              int line = __builtin_LINE()) const;

  // What the worker is dispatching now, for a stop that does not end: "the
  // queue thread has been handling event N for M ms"; empty while it waits.
  std::wstring DescribeDispatch() const;

  // Replaces the reply time-out (tests shorten it).
  void SetReplyTimeout(std::chrono::milliseconds timeout) { replyTimeout_.store(timeout); }

 protected:
  Sync::IEventQueue& EventQueue() { return *queue_; }
  DurStatistic& EventTimeStatistic() { return eventTime_; }
  std::shared_ptr<IDebugLog> const& DebugLog() const { return log_; }

  // The handler of the run-function event: calls the event's function.
  void RunFunctionEvent(Sync::Event const& event);
  // Drops every handler list.
  void DropEventHandlers();
  // Stops and deletes the queue; a derived core calls it first in its
  // destructor, so that no dispatch reaches members already destroyed.
  void DestroyEventQueue();

 private:
  void Walk(Sync::Event const& event);
  void Call(EventHolder const& holder, Sync::Event const& event);
  bool RunOnQueueThread(std::function<void()> const& function);
  void Log(std::wstring&& text, int level) const;

  std::shared_ptr<IDebugLog> log_;
  std::unique_ptr<Sync::EventQueue> queue_;
  DurStatistic eventTime_;
  // The queue's pause count when the last timed event ended: unchanged, the
  // next event's time runs from that end, which saves a clock reading.
  std::uint64_t pausesAtLastEnd_ = ~std::uint64_t{0};
  // Touched only by whoever acts directly (see above): no lock.
  std::uint64_t serial_ = 0;
  std::map<unsigned int, std::list<EventHolder>> handlers_;
  std::vector<std::function<void(Sync::Event const&)>> removed_;
  int walkDepth_ = 0;
  os::ThreadChecker lifecycleOwner_;
  std::atomic<std::chrono::milliseconds> replyTimeout_{kReplyTimeout};
  // The queued event being dispatched (kNotDispatching: none) and since
  // when (steady clock), written by the worker, read by anyone.
  static constexpr std::uint64_t kNotDispatching = ~std::uint64_t{0};
  std::atomic<std::uint64_t> dispatchingId_{kNotDispatching};
  std::atomic<std::chrono::steady_clock::rep> dispatchingSince_{0};
};

}  // namespace Core
