#pragma once
// The panel's window identifiers: what a menu item leads to and what the
// GUI controller opens. The values 0, 2, 3 and 11 to 17 name no window; 0
// is what a menu without items gives.
//
// Thread contract: any thread (values).

#include <cstdint>

namespace VelClient {

enum class WindowID : std::uint32_t {
  Main = 1,
  Dect = 4,
  DectRegMode = 5,
  DectRegList = 6,
  DectUnitRegList = 7,
  Control = 8,
  DectDeviceVersion = 9,
  ScreenSaver = 10,
  Settings = 18,
  DeviceId = 19,
  DeviceVersion = 20,
  DevNetSettings = 21,
  ServerNetSettingsA = 22,
  ServerNetSettingsB = 23,
  SignalLevel = 24,
};

}  // namespace VelClient
