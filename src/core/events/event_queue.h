#pragma once
// The event queue: one worker thread that takes posted events in arrival
// order and hands each one, completely, to every listener before the next.
// Posting never blocks for longer than two short locks, both of which lend
// their priority to their holder (the timer's realtime clock posts), and
// allocates nothing while fewer than 64 events wait. Stop lets the worker
// drain what is queued; a closed queue then drops posts until the next
// Start. The worker may be given an idle event, delivered whenever no event
// arrived for the idle time-out.
//
//   auto queue = Sync::EventQueueFactory::CreateEventQueue();
//   queue->AddListener(&brain);
//   queue->Start();
//   queue->OnEvent(std::make_shared<Sync::Event>(7));  // any thread
//   queue->Stop(true);
//
// Thread contract: OnEvent, GetQueueThreadId: any thread. Start, Stop,
// AddListener, DelListener, SetTimeout, SetThreadStartedCallback: the owner
// thread, never the worker. Listeners are called on the worker with the
// listener lock held: they must not add or remove listeners.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "base/core/err_info.h"
#include "base/core/thread_annotations.h"
#include "base/thread/annotated_mutex.h"
#include "core/events/concurrent_queue.h"
#include "core/events/event_interfaces.h"

namespace Sync {

class IEventQueue : public IEventListener {
 public:
  // Posts the event; a null event is ignored.
  void OnEvent(std::shared_ptr<Event> const& event) override = 0;
  ~IEventQueue() override = default;
  // The worker's id, or the empty id when no worker exists.
  virtual std::thread::id GetQueueThreadId() const = 0;
  // Reopens the queue and starts the worker; "EventQueue already started"
  // while it runs.
  virtual ErrInfo Start() = 0;
  // Lets the worker drain what is queued and joins it; with close, later
  // posts are dropped until the next Start. Events posted after the last
  // drain are released undispatched.
  virtual ErrInfo Stop(bool close) = 0;
  // An idle time-out of 0 switches the idle event off.
  virtual void SetTimeout(unsigned int milliseconds, std::shared_ptr<Event> const& event) = 0;
  virtual ErrInfo AddListener(IEventListener* listener) = 0;
  // Removes the first entry equal to the pointer.
  virtual ErrInfo DelListener(IEventListener* listener) = 0;
  // Runs on the worker before its first event, from the next Start on.
  virtual void SetThreadStartedCallback(std::function<void()> callback) = 0;
};

class EventQueueFactory {
 public:
  // A queue in the state "created": posts are kept until Start.
  static std::unique_ptr<IEventQueue> CreateEventQueue();
};

class EventQueue final : public IEventQueue {
 public:
  EventQueue();
  // Stop(false), then releases what is still queued; listeners are not
  // deleted.
  ~EventQueue() override;

  void OnEvent(std::shared_ptr<Event> const& event) override;
  std::thread::id GetQueueThreadId() const override;
  ErrInfo Start() override;
  ErrInfo Stop(bool close) override;
  void SetTimeout(unsigned int milliseconds, std::shared_ptr<Event> const& event) override;
  ErrInfo AddListener(IEventListener* listener) override;
  ErrInfo DelListener(IEventListener* listener) override;
  void SetThreadStartedCallback(std::function<void()> callback) override;

  // Counts the worker's starts and the waits it really waited: a listener
  // that sees the count unchanged since its previous event knows that this
  // event followed at once, with nothing but the queue's own steps between.
  std::uint64_t GetPauseCount() const { return pauses_.load(std::memory_order_relaxed); }

 private:
  void Run(std::function<void()> started);
  // Waits for a post, the idle time-out or Stop; true when the idle time
  // passed without a post.
  bool WaitForWork() EXCLUDES(queueMutex_);
  void Drain();
  void Deliver(std::shared_ptr<Event> const& event) EXCLUDES(listenerMutex_);
  static void Log(std::wstring&& text);

  std::atomic<bool> run_{false};
  std::atomic<std::thread::id> workerId_{};
  std::atomic<bool> workerWaiting_{false};
  std::atomic<std::uint64_t> pauses_{0};
  std::thread worker_;
  os::Mutex queueMutex_;  // taken before the store's own lock
  std::condition_variable wake_;
  // Both rings are made with the queue, as they swap at every drain: a post
  // allocates nothing (the timer's realtime clock posts ticks) while fewer
  // than kReadyEvents events wait. The batch is the worker's, and empty
  // between drains.
  static constexpr std::size_t kReadyEvents = 64;
  ConcurrentQueue<std::shared_ptr<Event>> store_{kReadyEvents};
  ConcurrentQueue<std::shared_ptr<Event>>::Items batch_{kReadyEvents};
  os::Mutex listenerMutex_;
  std::vector<IEventListener*> listeners_ GUARDED_BY(listenerMutex_);
  std::uint32_t idleTimeoutMs_ GUARDED_BY(queueMutex_) = 0;
  std::shared_ptr<Event> idleEvent_ GUARDED_BY(queueMutex_);
  std::function<void()> startedCallback_ GUARDED_BY(queueMutex_);
};

}  // namespace Sync
