#pragma once
// What the pages do with the device records: follow a key for as long as
// the page lives, and change a record by writing a whole copy with an
// operation tag, so that every subscriber sees who changed it.
//
//   subscriptions_.Add(IDeviceBrain::GetDeviceStateStorageKey(),
//                      [this](auto const& changes) { OnDeviceStateChanged(changes); });
//   ChangeStored<DeviceStateValue>(brain_, IDeviceBrain::GetDeviceStateStorageKey(),
//                                  L"UpdateKvsGainValue", [](DeviceState& s) { s.pfl_channel_in =
//                                  5; });
//
// Thread contract: the event-queue thread (the store's owner).

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/brain/base_brain.h"
#include "core/storage/i_key_storage.h"
#include "core/storage/operation_info.h"
#include "device/brain/device_brain.h"

namespace VelClient {

// The subscriptions of one page; they end with it, so a write after the
// page is gone (the store outlives the controllers) reaches no dead page.
class KeySubscriptions {
 public:
  explicit KeySubscriptions(IDeviceBrain& brain) : brain_(brain) {}
  ~KeySubscriptions() {
    auto const& store = brain_.GetCore().GetDirectStorage();
    if (store)
      for (unsigned int id : ids_) store->UnsubscribeValueChanged(id);
  }
  KeySubscriptions(KeySubscriptions const&) = delete;
  KeySubscriptions& operator=(KeySubscriptions const&) = delete;

  void Add(std::wstring const& key, Storage::ValueChangedCallback callback) {
    ids_.push_back(
        brain_.GetCore().GetDirectStorage()->SubscribeValueChangedByKey(key, std::move(callback)));
  }

 private:
  IDeviceBrain& brain_;
  std::vector<unsigned int> ids_;
};

// The stored record under `key` when it is of the type V, else null.
template <class V>
typename V::ConstPtr ReadStored(IDeviceBrain& brain, std::wstring const& key) {
  return V::Cast(brain.GetCore().GetDirectStorage()->GetAnyTypeValue(key));
}

enum class WhenMissing { Skip, StartFromDefault };

// Writes a copy of the stored record changed by `change`, tagged `tag`;
// false (nothing written) when the record is missing and `missing` says
// Skip, or when the type has no registered builder.
template <class V, class Change>
bool ChangeStored(IDeviceBrain& brain, std::wstring const& key, std::wstring const& tag,
                  Change&& change, WhenMissing missing = WhenMissing::Skip) {
  typename V::ConstPtr const stored = ReadStored<V>(brain, key);
  typename V::Ptr copy;
  if (stored) {
    copy = stored->Clone();
  } else if (missing == WhenMissing::StartFromDefault) {
    copy = V().Clone();
  }
  if (!copy) return false;
  change(*copy);  // the record's own type: Value derives from it
  brain.GetCore().GetDirectStorage()->SetAnyTypeValue(key, copy,
                                                      Storage::OperationInfo::CreateSystem(tag));
  return true;
}

// The first change's new value when it is of the type V, else null.
template <class V>
typename V::ConstPtr NewValueOf(std::vector<Storage::NotifyStruct> const& changes) {
  if (changes.empty()) return nullptr;
  return V::Cast(changes.front().newValue);
}

// The first change's old value when it is of the type V, else null.
template <class V>
typename V::ConstPtr OldValueOf(std::vector<Storage::NotifyStruct> const& changes) {
  if (changes.empty()) return nullptr;
  return V::Cast(changes.front().oldValue);
}

}  // namespace VelClient
