#pragma once
// The settings of the device's local level meters under
// "LocalAudioMetersData", kept across restarts: whether they run and their
// level-meter parameters.
// Thread contract: value type; one thread per object.

#include "device/records/audio_params.h"

namespace JSON {
class Value;
}

namespace VelClient {

inline constexpr wchar_t LocalAudioMetersDataTypeId[] = L"LocalAudioMetersData";

struct LocalAudioMetersData {
  bool Enabled = false;
  DeviceAudioParams Config;

  void GetToJson(JSON::Value& out) const;
  // A missing or unreadable "Enabled" reads false; "Config" is read by its
  // own reader, each of its keys keeping its value when missing (all of them
  // when "Config" is missing or no object). Always true.
  bool SetFromJson(const JSON::Value& in);
};

}  // namespace VelClient
