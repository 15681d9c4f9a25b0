#pragma once
// The device records as typed values of the key-value store, and the
// registration of their builders, by which the store rebuilds a record from
// its stored form {"key", "type", "value"}. Every record answers that it is
// permanent; the program declares "DeviceState", "ConnectionState" and
// "DeviceVersion" memory-only to the storage filer, so those three start
// empty at every start.
//
// The builders are registered by an explicit call rather than by static
// objects: a static registration in a library archive runs only when the
// linker happens to pull in its unit. The program registers them at
// start-up, before the store reads its files, and withdraws them at exit.
//
//   VelClient::RegisterDeviceValueTypes();
//   auto state = store->GetValue<VelClient::DeviceStateValue>(VelClient::DeviceStateStorageKey);
//   auto copy = state->Clone();            // change the copy, never the stored value
//   copy->unit_name = L"Gate 2";
//   store->SetAnyTypeValue(VelClient::DeviceStateStorageKey, copy,
//                          Storage::OperationInfo::CreateSystem(L"SetupDeviceParams"));
//
// Thread contract: any thread (the builder registry takes its own lock).

#include "core/storage/storage_value.h"
#include "device/records/audio_filters_data.h"
#include "device/records/connection_info.h"
#include "device/records/connection_state.h"
#include "device/records/debug_data.h"
#include "device/records/device_data.h"
#include "device/records/device_info.h"
#include "device/records/device_state.h"
#include "device/records/dma_debug_data.h"
#include "device/records/local_audio_meters_data.h"
#include "device/records/quartz_servo_params.h"
#include "device/records/storage_keys.h"

namespace VelClient {

using DeviceInfoValue = Storage::Value<DeviceInfo, &DeviceInfoTypeId, true>;
using DeviceDataValue = Storage::Value<DeviceData, &DeviceDataTypeId, true>;
using DeviceStateValue = Storage::Value<DeviceState, &DeviceStateTypeId, true>;
using ConnectionInfoValue = Storage::Value<ConnectionInfo, &ConnectionInfoTypeId, true>;
using ConnectionStateValue = Storage::Value<ConnectionState, &ConnectionStateTypeId, true>;
using DebugDataValue = Storage::Value<DebugData, &DebugDataTypeId, true>;
using DmaDebugDataValue = Storage::Value<DmaDebugData, &DmaDebugDataTypeId, true>;
using AudioFiltersDataValue = Storage::Value<AudioFiltersData, &AudioFiltersDataTypeId, true>;
using LocalAudioMetersDataValue =
    Storage::Value<LocalAudioMetersData, &LocalAudioMetersDataTypeId, true>;
using QuartzServoParamsValue = Storage::Value<QuartzServoParams, &QuartzServoParamsTypeId, true>;

// Registers the builders of the ten device record types; a second call
// changes nothing.
void RegisterDeviceValueTypes();
// Withdraws them; values already built stay valid.
void UnregisterDeviceValueTypes();

}  // namespace VelClient
