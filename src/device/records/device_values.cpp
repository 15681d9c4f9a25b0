/*
 * Turns one list of record value types into both the registration and the withdrawal of their
 * store builders, so the two exported calls cannot cover different sets.
 */
#include "device/records/device_values.h"

namespace VelClient {

namespace {

template <class... V>
struct ValueTypes {
  // The comma fold makes one call per listed type, from left to right.
  static void Register() { (Storage::RegisterValueType<V>(), ...); }
  static void Unregister() { (Storage::UnregisterValueType<V>(), ...); }
};

using DeviceValueTypes =
    ValueTypes<DeviceInfoValue, DeviceDataValue, DeviceStateValue, ConnectionInfoValue,
               ConnectionStateValue, DebugDataValue, DmaDebugDataValue, AudioFiltersDataValue,
               LocalAudioMetersDataValue, QuartzServoParamsValue>;

}  // namespace

void RegisterDeviceValueTypes() { DeviceValueTypes::Register(); }

void UnregisterDeviceValueTypes() { DeviceValueTypes::Unregister(); }

}  // namespace VelClient
