#pragma once
// The device's local settings, kept across restarts under "DeviceData0": the
// versions it was last started with, the gains of its own speaker,
// microphone and headset, the panel's screen saver and the DECT control
// switch.
// Thread contract: value type; one thread per object.

#include <string>

#include "intercom/board/screensaver_config.h"
#include "intercom/device/device_version.h"

namespace JSON {
class Value;
}

namespace VelClient {

inline constexpr wchar_t DeviceDataTypeId[] = L"DeviceData";

struct DeviceData {
  Velmora::Core::DeviceVersion device_version;
  float speaker_gain = 0.0f;      // dB
  float mic_gain = 0.0f;          // dB
  float headset_gain = 0.0f;      // dB
  float headset_mic_gain = 0.0f;  // dB
  VelmoraCommon::DeviceScreensaverConfig ScreensaverConfig;
  bool dect_active_control = false;

  void GetToJson(JSON::Value& out) const;
  // Missing or unreadable gains read 0 and the DECT switch false; a
  // "device_version" or "ScreensaverConfig" that is missing or no object
  // keeps its record. Always true.
  bool SetFromJson(const JSON::Value& in);
};

}  // namespace VelClient
