/*
 * Sets up the simulated board in builds that have one and picks the panel's serial line, which a
 * simulated setting can replace only after SetUpPlatform has stored it.
 */
#include "app/platform/device_platform.h"

#include <cstdlib>

#include "app/platform/simulated_platform.h"

namespace VelClient {

std::vector<std::string> SetUpPlatform(std::string const& workingFolder) {
  std::vector<std::string> problems;
#if NODE_APP_SIMULATED_PLATFORM
  SimulatedPlatformSettings const settings = ReadSimulatedPlatformSettings(
      workingFolder, [](char const* name) { return std::getenv(name); }, problems);
  // Appends to the same list, so unusable settings come before a capture failure.
  InstallSimulatedPlatform(settings, &problems);
#else
  static_cast<void>(workingFolder);
#endif
  return problems;
}

PanelLinkSettings PanelLinkForDeviceType(Velmora::Core::DeviceType type) {
  // Any type other than QN27 gets the ttyPS1 line.
  PanelLinkSettings link = type == Velmora::Core::DeviceType::QN27
                               ? PanelLinkSettings{"/dev/ttyUL2", 115200}
                               : PanelLinkSettings{"/dev/ttyPS1", 230400};
#if NODE_APP_SIMULATED_PLATFORM
  // Also empty before SetUpPlatform has run; the type's own device then stays.
  std::string simulated = SimulatedPanelSerialDevice();
  if (!simulated.empty()) link.device = std::move(simulated);
#endif
  return link;
}

}  // namespace VelClient
