#include "core/events/event_queue.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "base/core/environment.h"
#include "base/thread/priority_inheritance.h"
#include "core/internal/exception_text.h"

namespace Sync {

std::unique_ptr<IEventQueue> EventQueueFactory::CreateEventQueue() {
  return std::make_unique<EventQueue>();
}

// The timer's realtime clock posts its ticks: the queue mutex it may pass
// lends its priority like the store's lock (ConcurrentQueue).
EventQueue::EventQueue() { os::InheritPriority(queueMutex_); }

EventQueue::~EventQueue() {
  Stop(false);
  store_.Clear();
}

void EventQueue::OnEvent(std::shared_ptr<Event> const& event) {
  if (!event) return;
  store_.Push(event);  // dropped without report while closed
  // A busy worker needs no signal: it drains until the store is empty. One
  // about to wait has set the flag before it looked at the store (both under
  // the store's lock), so this post either is seen by that look or sees the
  // flag; passing the queue mutex then waits until the worker really waits.
  if (!workerWaiting_.load()) return;
  { os::MutexLock lock(queueMutex_); }
  wake_.notify_one();
}

std::thread::id EventQueue::GetQueueThreadId() const { return workerId_.load(); }

ErrInfo EventQueue::Start() {
  ErrInfo err(__func__, __FILE__, __LINE__);
  store_.Reopen();
  // Held while the thread is made and its id published: the worker passes
  // this mutex before its first event, so the id is known to every thread
  // by the time a handler runs.
  os::MutexLock lock(queueMutex_);
  if (run_.load()) return err.StrError("EventQueue already started");
  run_.store(true);
  try {
    worker_ = std::thread(&EventQueue::Run, this, startedCallback_);
  } catch (std::system_error const& e) {
    run_.store(false);
    return err.ApiError(static_cast<std::uint32_t>(e.code().value()),
                        "EventQueue: cannot start the worker thread");
  }
  workerId_.store(worker_.get_id());
  return err;
}

ErrInfo EventQueue::Stop(bool close) {
  ErrInfo err(__func__, __FILE__, __LINE__);
  {
    os::MutexLock lock(queueMutex_);
    if (!run_.load()) return err;
    // Joining itself would fail and leave the thread unjoined for good.
    if (workerId_.load() == std::this_thread::get_id())
      return err.StrError("EventQueue: Stop called on the queue thread");
    run_.store(false);
  }
  wake_.notify_all();
  worker_.join();
  // Cleared before the store is, so that a sync caller whose post lands
  // after the clear sees that no worker is left to run it.
  workerId_.store(std::thread::id());
  if (close) store_.Close();
  store_.Clear();
  return err;
}

void EventQueue::SetTimeout(unsigned int milliseconds, std::shared_ptr<Event> const& event) {
  {
    os::MutexLock lock(queueMutex_);
    idleTimeoutMs_ = milliseconds;
    idleEvent_ = event;
  }
  wake_.notify_all();
}

ErrInfo EventQueue::AddListener(IEventListener* listener) {
  ErrInfo err(__func__, __FILE__, __LINE__);
  os::MutexLock lock(listenerMutex_);
  listeners_.push_back(listener);
  return err;
}

ErrInfo EventQueue::DelListener(IEventListener* listener) {
  ErrInfo err(__func__, __FILE__, __LINE__);
  os::MutexLock lock(listenerMutex_);
  auto const found = std::find(listeners_.begin(), listeners_.end(), listener);
  if (found == listeners_.end()) return err.StrError("Can`t find listener for delete");
  listeners_.erase(found);
  return err;
}

void EventQueue::SetThreadStartedCallback(std::function<void()> callback) {
  os::MutexLock lock(queueMutex_);
  startedCallback_ = std::move(callback);
}

void EventQueue::Run(std::function<void()> started) {
  pauses_.fetch_add(1, std::memory_order_relaxed);
  { os::MutexLock gate(queueMutex_); }  // Start has published this thread's id
  if (started) {
    try {
      started();
    } catch (...) {
      Log(L"EventQueue: exception in the thread-started callback: " +
          Core::internal::CurrentExceptionText());
    }
  }
  // The run flag is looked at only after a drain, and a drain goes on until
  // the store is empty: whatever was posted before Stop is dispatched, even
  // when Stop came before this thread's first look.
  for (;;) {
    if (WaitForWork()) {
      std::shared_ptr<Event> idleEvent;
      {
        os::MutexLock lock(queueMutex_);
        idleEvent = idleEvent_;
      }
      if (idleEvent) Deliver(idleEvent);
    }
    Drain();
    if (!run_.load()) break;
  }
}

bool EventQueue::WaitForWork() {
  os::MutexLock lock(queueMutex_);
  workerWaiting_.store(true);
  auto const ready = [this] { return !run_.load() || !store_.IsEmpty(); };
  bool idle = false;
  if (ready()) {
  } else if (idleTimeoutMs_ == 0) {
    pauses_.fetch_add(1, std::memory_order_relaxed);
    lock.Wait(wake_, ready);
  } else {
    pauses_.fetch_add(1, std::memory_order_relaxed);
    // Monotonic: a wall-clock step neither fires the idle event early nor
    // holds it back.
    auto const deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(idleTimeoutMs_);
    idle = !lock.WaitUntil(wake_, deadline, ready);
  }
  workerWaiting_.store(false);
  return idle;
}

void EventQueue::Drain() {
  // Whole batches under one lock of the store: producers and the worker
  // meet once per batch instead of once per event.
  for (store_.TakeAll(batch_); !batch_.Empty(); store_.TakeAll(batch_)) {
    while (!batch_.Empty()) {
      std::shared_ptr<Event> const event = std::move(batch_.Front());
      batch_.PopFront();
      Deliver(event);
    }
  }
}

void EventQueue::Deliver(std::shared_ptr<Event> const& event) {
  os::MutexLock lock(listenerMutex_);
  for (IEventListener* listener : listeners_) {
    try {
      listener->OnEvent(event);
    } catch (...) {
      Log(L"EventQueue: exception in a listener of event " + std::to_wstring(event->GetEventId()) +
          L": " + Core::internal::CurrentExceptionText());
    }
  }
}

void EventQueue::Log(std::wstring&& text) {
  if (auto log = ProcessDebugLog()) log->LogRecord(std::move(text), 0);
}

}  // namespace Sync
