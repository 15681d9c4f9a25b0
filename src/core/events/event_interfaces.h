#pragma once
// What a receiver of events, a sender of events and a place to subscribe
// handlers offer. The event queue calls its listeners; the event core
// (Core::BaseBrain) implements all three.

#include <cstdint>
#include <functional>
#include <memory>

#include "core/events/event.h"

namespace Sync {

// Thread contract: OnEvent is called by the thread that delivers the event
// (for a queue's listener, the queue's worker thread).
class IEventListener {
 public:
  virtual void OnEvent(std::shared_ptr<Event> const& event) = 0;
  virtual ~IEventListener() = default;
};

// The handle of one registered handler. A serial of 0 names no handler: a
// registration that was refused or did not run returns one.
struct EventHandlerId {
  std::uint32_t eventId = 0;
  std::uint64_t serial = 0;

  bool IsValid() const { return serial != 0; }
  bool operator==(EventHandlerId const&) const = default;
};

// Thread contract: any thread.
class IEventSender {
 public:
  virtual ~IEventSender() = default;
  // Runs the event's handlers now, on the queue thread, and returns after.
  virtual void FireSyncEvent(std::shared_ptr<Event> const& event) = 0;
  // Queues the event.
  virtual void FireAsyncEvent(std::shared_ptr<Event> const& event) = 0;
};

// Thread contract: any thread.
class IEventSubscribe {
 public:
  virtual ~IEventSubscribe() = default;
  virtual EventHandlerId AddEventHandler(unsigned int id,
                                         std::function<void(Event const&)>&& handler) = 0;
  virtual bool RemoveEventHandler(EventHandlerId const& handle) = 0;
};

}  // namespace Sync
