#pragma once
// The records of the intercom model that the key-value store keeps as typed
// values (all written to disk). Their builders, by which the store rebuilds
// them from their stored form {"key", "type", "value"}, are registered at
// load, before the store reads its files, and withdrawn at exit; the
// library's link options keep the unit that registers them in every
// program that links it.
//
// Thread contract: any thread (the builder registry takes its own lock).

#include "core/storage/storage_value.h"
#include "intercom/device/connection_info.h"
#include "intercom/device/device_version.h"
#include "intercom/settings/redundancy_state.h"
#include "intercom/settings/storage_type_ids.h"
#include "media/format/audio_device.h"

namespace Velmora::Core {

using ConnectionInfoValue = Storage::Value<ConnectionInfo, &ConnectionInfoTypeId, true>;
using DeviceVersionValue = Storage::Value<DeviceVersion, &DeviceVersionTypeId, true>;

}  // namespace Velmora::Core

namespace VelmoraCommon {

using ClientRedundancyStateValue =
    Storage::Value<ClientRedundancyState, &ClientRedundancyStateTypeId, true>;
using AudioDeviceValue = Storage::Value<media::AudioDeviceRef, &AudioDeviceTypeId, true>;

}  // namespace VelmoraCommon
