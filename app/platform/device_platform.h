#pragma once
// The platform the program runs on, chosen when the tree is configured
// (NODE_BOARD_BACKEND): the device's own board, device tree and serial line
// in a cross build, or on a development machine the simulated board, whose
// settings come from the environment or from a settings file in the
// working folder (simulated_platform.h).
//
//   std::vector<std::string> problems = VelClient::SetUpPlatform(workingFolder);
//   for (auto const& line : problems) std::cerr << line << '\n';
//
// Thread contract: SetUpPlatform on the main thread before any other thread
// starts and before anything uses the board layer; the rest from any thread
// afterwards.

#include <cstdint>
#include <string>
#include <vector>

#include "intercom/device/device_type.h"

namespace VelClient {

// The board's firmware version as the device tree gives it: a text ended
// by a 0 character.
inline constexpr char kHardwareFirmwarePath[] =
    "/sys/firmware/devicetree/base/qn_24/firmware_version";

// Where the front panel's serial line is, and its speed.
struct PanelLinkSettings {
  std::string device;
  std::uint32_t baudRate = 0;

  bool operator==(PanelLinkSettings const&) const = default;
};

// Puts the platform in place: nothing to do on the device; on a development
// machine the simulated board from its settings. Gives the settings that
// could not be used, one line each (they are left at their defaults).
std::vector<std::string> SetUpPlatform(std::string const& workingFolder);

// The panel's line on a board of this kind: "/dev/ttyPS1" at 230400 baud on
// a QN24, "/dev/ttyUL2" at 115200 on a QN27. The simulated platform may
// name another device (a pseudo-terminal) at the same speed.
PanelLinkSettings PanelLinkForDeviceType(Velmora::Core::DeviceType type);

}  // namespace VelClient
