#pragma once
// What a page registers with the device for its life: event handlers on
// the core and change subscriptions on the key store, both dropped when the
// page goes (the core may have dropped its handlers first; that is fine).
//
//   links_.OnEvent(Sync::kTimerEventId, [this](Sync::Event const&) { OnTick(); });
//   links_.OnChange(IDeviceBrain::GetDeviceStateStorageKey(),
//                   [this](auto const& changes) { OnDeviceStateChanged(changes); });
//
// Thread contract: the event-queue thread, or the main thread before the
// core's queue runs and after it has stopped.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/brain/base_brain.h"
#include "core/storage/key_storage_records.h"

namespace VelClient {

class PageLinks {
 public:
  using Changes = std::vector<Storage::NotifyStruct>;

  explicit PageLinks(Core::BaseBrain& core) : core_(core) {}
  ~PageLinks() {
    for (Sync::EventHandlerId const& handler : handlers_) core_.RemoveEventHandler(handler);
    if (auto const& store = core_.GetDirectStorage())
      for (unsigned int subscription : subscriptions_) store->UnsubscribeValueChanged(subscription);
  }
  PageLinks(PageLinks const&) = delete;
  PageLinks& operator=(PageLinks const&) = delete;

  void OnEvent(unsigned int id, std::function<void(Sync::Event const&)> handler) {
    handlers_.push_back(core_.AddEventHandler(id, std::move(handler)));
  }
  void OnChange(std::wstring const& key, std::function<void(Changes const&)> callback) {
    subscriptions_.push_back(
        core_.GetDirectStorage()->SubscribeValueChangedByKey(key, std::move(callback)));
  }

  // The first change's new value when it is of the record's type; null
  // otherwise (no change, a deleted key, another type).
  template <class V>
  static typename V::ConstPtr NewValue(Changes const& changes) {
    return changes.empty() ? nullptr : V::Cast(changes.front().newValue);
  }
  template <class V>
  static typename V::ConstPtr OldValue(Changes const& changes) {
    return changes.empty() ? nullptr : V::Cast(changes.front().oldValue);
  }

 private:
  Core::BaseBrain& core_;
  std::vector<Sync::EventHandlerId> handlers_;
  std::vector<unsigned int> subscriptions_;
};

}  // namespace VelClient
