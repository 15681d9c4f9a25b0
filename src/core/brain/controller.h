#pragma once
// Controllers: the application's units of logic. Each is registered with
// the event core under its id and owned by it; Core::Controller sets itself
// up when the core's start event is dispatched and cleans up on its stop
// event. The core deletes its controllers in ascending id order once every
// handler has been dropped.
//
//   class AudioController : public Core::Controller<Core::BaseBrain, unsigned int> {
//    public:
//     explicit AudioController(Core::BaseBrain& brain)
//         : Controller(brain, 1, Sync::kCoreStartedEventId, Sync::kCoreStoppingEventId) {}
//     void _Setup() override { ... }
//   };
//
// Thread contract: owner thread (the core's queue thread; the stop event
// runs on the thread that stops the core).

#include <vector>

#include "core/events/event.h"

namespace Core {

class BaseController {
 public:
  explicit BaseController(unsigned int id) : id_(id) {}
  virtual ~BaseController() = default;
  BaseController(BaseController const&) = delete;
  BaseController& operator=(BaseController const&) = delete;

  unsigned int GetId() const { return id_; }

 private:
  unsigned int const id_;
};

// Brain offers AddEventHandler and, for the default _Cleanup, the store its
// queue thread uses directly through GetDirectStorage() (anything with
// UnsubscribeValueChanged(unsigned int) behind operator->).
template <class Brain, class Id>
class Controller : public BaseController {
 public:
  // Registers _Setup for the start event and _Cleanup for the stop event.
  // The handlers live until the core drops all handlers.
  Controller(Brain& brain, Id id, unsigned int startEventId, unsigned int stopEventId)
      : BaseController(id), brain_(brain) {
    brain_.AddEventHandler(startEventId, [this](Sync::Event const&) { _Setup(); });
    brain_.AddEventHandler(stopEventId, [this](Sync::Event const&) { _Cleanup(); });
  }

  virtual void _Setup() {}
  // Ends the storage subscriptions in the order they were made.
  virtual void _Cleanup() {
    for (unsigned int subscription : storageSubscriptions_)
      brain_.GetDirectStorage()->UnsubscribeValueChanged(subscription);
    storageSubscriptions_.clear();
  }

 protected:
  Brain& brain_;
  // Ids a derived controller got from the subscribe operations of the
  // core's direct store.
  std::vector<unsigned int> storageSubscriptions_;
};

}  // namespace Core
