#pragma once
// The records of the intercom model that the key-value store keeps as typed
// values (all written to disk), and the registration of their builders, by
// which the store rebuilds them from their stored form
// {"key", "type", "value"}.
//
// The builders are registered by an explicit call rather than by static
// objects: a static registration in a library archive runs only when the
// linker happens to pull in its unit. The program registers them at
// start-up, before the store reads its files, and withdraws them at exit.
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

// Registers the builders of the four types ("VelConnectionInfo",
// "DeviceVersion", "ClientRedundancyState", "AudioDevice"); a second call
// changes nothing.
void RegisterStorageValueTypes();
// Withdraws the four builders; values already built stay valid.
void UnregisterStorageValueTypes();

}  // namespace VelmoraCommon
