#pragma once
// What the pages do with the device records: read one of its type, and
// change one by writing a whole copy with an operation tag, so that every
// subscriber sees who changed it.
//
//   auto const state = ReadStored<DeviceStateValue>(brain_,
//   IDeviceBrain::GetDeviceStateStorageKey()); ChangeStored<DeviceStateValue>(brain_,
//   IDeviceBrain::GetDeviceStateStorageKey(),
//                                  L"UpdateKvsGainValue", [](DeviceState& s) { s.pfl_channel_in =
//                                  5; });
//
// Thread contract: the event-queue thread (the store's owner).

#include <memory>
#include <string>
#include <utility>

#include "core/brain/base_brain.h"
#include "core/storage/i_key_storage.h"
#include "core/storage/operation_info.h"
#include "device/brain/device_brain.h"

namespace VelClient {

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

}  // namespace VelClient
