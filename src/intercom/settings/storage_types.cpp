#include "intercom/settings/storage_types.h"

namespace VelmoraCommon {

void RegisterStorageValueTypes() {
  Storage::RegisterValueType<Velmora::Core::ConnectionInfoValue>();
  Storage::RegisterValueType<Velmora::Core::DeviceVersionValue>();
  Storage::RegisterValueType<ClientRedundancyStateValue>();
  Storage::RegisterValueType<AudioDeviceValue>();
}

void UnregisterStorageValueTypes() {
  Storage::UnregisterValueType<AudioDeviceValue>();
  Storage::UnregisterValueType<ClientRedundancyStateValue>();
  Storage::UnregisterValueType<Velmora::Core::DeviceVersionValue>();
  Storage::UnregisterValueType<Velmora::Core::ConnectionInfoValue>();
}

}  // namespace VelmoraCommon
