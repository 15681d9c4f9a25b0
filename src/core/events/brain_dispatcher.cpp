/*
 * Keeps the event handlers by event id and runs them on one thread at a time. An event given to
 * OnEvent goes through FireSyncEvent to Walk, which visits the handlers of its id, and to Call,
 * which runs one of them. Adding and removing handlers and firing synchronously from another
 * thread go through DoVoidFuncSync, which runs the work in place or posts it and waits, so the
 * handler lists have no lock. While no queue thread runs, the lifecycle owner stands in for it.
 */
#include "core/events/brain_dispatcher.h"

#include <thread>
#include <typeinfo>
#include <utility>

#include "base/core/environment.h"
#include "base/core/err_info.h"
#include "base/text/text.h"
#include "base/time/hrt.h"
#include "core/events/framework_events.h"
#include "core/internal/exception_text.h"
#include "core/internal/sync_call.h"

namespace Core {

BrainDispatcher::BrainDispatcher()
    : log_(Environment()->DebugLog()),
      queue_(std::make_unique<Sync::EventQueue>()),
      eventTime_(L"STATISTICS: BrainEvents (ms)") {}

BrainDispatcher::~BrainDispatcher() { DestroyEventQueue(); }

// Posts and thread checks go through queue_, so neither may follow this call. A repeat, as from
// the destructor, does nothing.
void BrainDispatcher::DestroyEventQueue() { queue_.reset(); }

void BrainDispatcher::OnEvent(std::shared_ptr<Sync::Event> const& event) {
  std::uint64_t const pauses = queue_->GetPauseCount();
  // Begin is needed only when the queue has paused since the last event; back-to-back events read
  // this clock once, at End.
  if (pauses != pausesAtLastEnd_) eventTime_.Begin(static_cast<std::int64_t>(hrt::GetClock()));
  // The time is stored before the id, so a thread in DescribeDispatch that sees the id finds its
  // start time already set.
  dispatchingSince_.store(std::chrono::steady_clock::now().time_since_epoch().count());
  dispatchingId_.store(event ? event->GetEventId() : kNotDispatching);
  FireSyncEvent(event);
  dispatchingId_.store(kNotDispatching);
  // Functions set aside by RemoveEventHandler are destroyed here, after the dispatch has returned.
  removed_.clear();
  eventTime_.End(static_cast<std::int64_t>(hrt::GetClock()));
  // Keeps the count read before the dispatch, so a pause counted during it still leads to a Begin
  // next time.
  pausesAtLastEnd_ = pauses;
}

// Meant for a thread other than the one dispatching, hence the two atomics. The text is empty when
// no event is being handled.
std::wstring BrainDispatcher::DescribeDispatch() const {
  std::uint64_t const id = dispatchingId_.load();
  if (id == kNotDispatching) return {};
  std::chrono::steady_clock::time_point const since{
      std::chrono::steady_clock::duration(dispatchingSince_.load())};
  auto const ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - since)
                      .count();
  return L"the queue thread has been handling event " + std::to_wstring(id) + L" for " +
         std::to_wstring(ms) + L" ms";
}

// A handle with serial 0 means that nothing was added, either because the handler was empty or
// because DoVoidFuncSync did not run the step.
Sync::EventHandlerId BrainDispatcher::AddEventHandler(
    unsigned int id, std::function<void(Sync::Event const&)>&& handler) {
  Sync::EventHandlerId result{id, 0};
  if (!handler) {
    Log(L"BaseBrain: AddEventHandler: empty handler for event " + std::to_wstring(id) + L" refused",
        0);
    return result;
  }
  DoVoidFuncSync([&] {
    // Incremented before use, so the first serial is 1 and 0 stays free to mark a removed holder.
    result.serial = ++serial_;
    handlers_[id].push_back(EventHolder{result.serial, std::move(handler)});
  });
  return result;
}

// Removing the same handle twice returns false the second time, since the holder's serial is
// already 0.
bool BrainDispatcher::RemoveEventHandler(Sync::EventHandlerId const& handle) {
  if (!handle.IsValid()) return false;
  bool removed = false;
  DoVoidFuncSync([&] {
    auto const list = handlers_.find(handle.eventId);
    if (list == handlers_.end()) return;
    for (EventHolder& holder : list->second) {
      if (holder.serial != handle.serial) continue;
      // The holder stays linked (a walk may stand on it) and its function
      // alive until the current dispatch ends: a handler may remove itself.
      holder.serial = 0;
      removed_.push_back(std::exchange(holder.handler, nullptr));
      removed = true;
      return;
    }
  });
  return removed;
}

// From another thread this blocks until the handlers have run or the call has failed; the inner
// call then finds itself on the queue thread and walks.
void BrainDispatcher::FireSyncEvent(std::shared_ptr<Sync::Event> const& event) {
  if (!event) return;
  if (!IsBrainQueueThread()) {
    DoVoidFuncSync([this, &event] { FireSyncEvent(event); });
    return;
  }
  Walk(*event);
}

void BrainDispatcher::FireAsyncEvent(std::shared_ptr<Sync::Event> const& event) {
  queue_->OnEvent(event);
}

void BrainDispatcher::FireSyncEvent(unsigned int id) {
  FireSyncEvent(std::make_shared<Sync::Event>(id));
}

void BrainDispatcher::FireAsyncEvent(unsigned int id) {
  FireAsyncEvent(std::make_shared<Sync::Event>(id));
}

void BrainDispatcher::Walk(Sync::Event const& event) {
  auto const found = handlers_.find(event.GetEventId());
  if (found == handlers_.end()) return;
  std::list<EventHolder>& list = found->second;
  // Counts nested walks of every id. If a handler of event 5 fires event 7 synchronously, the
  // inner walk runs at depth 2: it skips removed holders of 7 but leaves them linked until 7 is
  // walked at depth 1.
  ++walkDepth_;
  // The successor is taken after a handler returns, so holders appended
  // meanwhile are called in this walk and holders removed meanwhile are
  // skipped. Only the outermost walk unlinks removed holders: a nested walk
  // of the same id must not unlink the holder an outer walk stands on.
  for (auto holder = list.begin(); holder != list.end();) {
    if (holder->serial == 0) {
      holder = walkDepth_ == 1 ? list.erase(holder) : std::next(holder);
      continue;
    }
    Call(*holder, event);
    ++holder;
  }
  --walkDepth_;
}

// An exception stops here, so the remaining handlers still run and Walk reaches the line that
// lowers walkDepth_.
void BrainDispatcher::Call(EventHolder const& holder, Sync::Event const& event) {
  try {
    holder.handler(event);
  } catch (...) {
    Log(L"BaseBrain: exception in a handler of event " + std::to_wstring(event.GetEventId()) +
            L": " + internal::CurrentExceptionText(),
        0);
  }
}

// Returns true only when the function has run. It runs in place on the queue thread, or on the
// lifecycle owner while no queue thread exists; other threads have it posted, or get false if
// there is no queue thread.
bool BrainDispatcher::DoVoidFuncSync(std::function<void()> const& function) {
  if (!function) {
    Log(L"BaseBrain: DoVoidFuncSync: empty function refused", 0);
    return false;
  }
  std::thread::id const worker = queue_->GetQueueThreadId();
  std::thread::id const self = std::this_thread::get_id();
  // Posting from the queue thread and waiting would block the very thread that has to run the
  // function.
  if (worker == self || (worker == std::thread::id() && lifecycleOwner_.Owner() == self)) {
    function();
    return true;
  }
  if (worker == std::thread::id()) {
    Log(L"BaseBrain: DoVoidFuncSync: no queue thread runs; not run for a foreign thread", 1);
    return false;
  }
  return RunOnQueueThread(function);
}

bool BrainDispatcher::RunOnQueueThread(std::function<void()> const& function) {
  using internal::SyncCall;
  auto call = std::make_shared<SyncCall>();
  // Taken before the post, so time spent waiting in the queue counts towards the time-out.
  auto const deadline = std::chrono::steady_clock::now() + replyTimeout_.load();
  // Only the queue holds the event from here on: a queue that drops or
  // discards it releases it, which cancels the call at once.
  FireAsyncEvent(std::make_shared<internal::SyncCallEvent>(call, function));
  // A post that landed after the queue's last drain and after its clear
  // waits for a worker that may never come.
  if (queue_->GetQueueThreadId() == std::thread::id() && call->Abandon()) {
    Log(L"BaseBrain: DoVoidFuncSync: the queue stopped; not run", 1);
    return false;
  }
  switch (call->Wait(deadline)) {
    case SyncCall::Outcome::Done:
      // An exception from the function is rethrown in the caller, just as it would leave a call
      // made in place.
      if (std::exception_ptr thrown = call->TakeException()) std::rethrow_exception(thrown);
      return true;
    case SyncCall::Outcome::Abandoned: {
      ErrInfo err("DoVoidFuncSync", __FILE__, __LINE__);
      err.StrError("Reply timeout");
      return false;
    }
    default:
      Log(L"BaseBrain: DoVoidFuncSync: the queue stopped; not run", 1);
      return false;
  }
}

void BrainDispatcher::DoVoidFuncAsync(std::function<void()> const& function) {
  if (!function) {
    Log(L"BaseBrain: DoVoidFuncAsync: empty function refused", 0);
    return;
  }
  FireAsyncEvent(std::make_shared<Sync::DoVoidFuncEvent>(function));
}

// The cast to a reference throws std::bad_cast for an event of another type; Call logs that when
// this runs inside a handler.
void BrainDispatcher::RunFunctionEvent(Sync::Event const& event) {
  auto const& run = dynamic_cast<Sync::DoVoidFuncEvent const&>(event);
  if (!run.GetFunction()) {
    Log(L"BaseBrain: run-function event without a function ignored", 0);
    return;
  }
  run.GetFunction()();
}

// Clears the lists at once, without the deferral of RemoveEventHandler, so it must not be called
// from a handler: the walk would be left standing on a destroyed holder.
void BrainDispatcher::DropEventHandlers() { handlers_.clear(); }

// Before the queue thread starts and after it ends, the lifecycle owner counts as the queue
// thread.
bool BrainDispatcher::IsBrainQueueThread() const {
  std::thread::id const worker = queue_->GetQueueThreadId();
  std::thread::id const self = std::this_thread::get_id();
  return worker == std::thread::id() ? lifecycleOwner_.Owner() == self : worker == self;
}

// Only logs a call from the wrong thread; the caller carries on.
void BrainDispatcher::AssertBrainQueueThread(char const* file, int line) const {
  if (IsBrainQueueThread()) return;
  Log(L"ASSERT(brain_queue_thread_id == std::thread::id() || brain_queue_thread_id == "
      L"std::this_thread::get_id()) Method=AssertBrainQueueThread File='" +
          text::UTF8_UTF16(file ? file : "") + L"' Line=" + std::to_wstring(line),
      0);
}

void BrainDispatcher::Log(std::wstring&& text, int level) const {
  if (log_) log_->LogRecord(std::move(text), level);
}

}  // namespace Core
