#pragma once
// The simulated platform of a development machine: the simulated board of
// the board layer with the few settings a run of the program chooses (the
// board kind and firmware it reports, its sample clock's error) and where
// the front panel's serial line is (a pseudo-terminal of the panel
// simulator). Each setting is read from the settings file
// "simulated_platform.json" in the working folder and then from the
// environment, which wins:
//
//   file key              environment                  value
//   "PanelSerialDevice"   NODE_SIM_PANEL_DEVICE        path of the panel's serial line
//   "BoardType"           NODE_SIM_BOARD_TYPE          0 (QN24 board) or 1 (QN27 board)
//   "FirmwareVersion"     NODE_SIM_FIRMWARE_VERSION    the device tree's text ("" no file)
//   "ClockOffsetPpm"      NODE_SIM_CLOCK_OFFSET_PPM    sample clock error, -1000 to 1000
//   "Loopback"            NODE_SIM_LOOPBACK            1: the received slots hear the sent ones
//   "TxCapture"           NODE_SIM_TX_CAPTURE          a WAVE file of every sent slot
//   "RealSleeps"          NODE_SIM_REAL_SLEEPS         1: the board layer's waits take
//                                                      their wall time (default 0: they
//                                                      pass at once, still in order)
//
// Thread contract: ReadSimulatedPlatformSettings from any thread;
// InstallSimulatedPlatform while no other thread uses the board layer.

#include <functional>
#include <string>
#include <vector>

#include "board/sim/sim_board.h"

namespace VelClient {

inline constexpr char kSimulatedPlatformFile[] = "simulated_platform.json";

struct SimulatedPlatformSettings {
  // Empty: the line the board kind gives.
  std::string panelSerialDevice;
  board::sim::Settings board;
  // The board's outputs wired back to its inputs, so that what the server
  // sends comes back to it through the whole device.
  bool loopback = false;
  // Empty: no capture. Else the sent DMA frames (32 slots of 32 bits at
  // 48 kHz) are written there while the program runs.
  std::string txCapture;
};

// Looks up an environment variable; null when it is not set.
using EnvironmentLookup = std::function<char const*(char const* name)>;

// The built-in defaults, then the settings file in `folder` (when there is
// one), then the environment. A value that cannot be used keeps what it had
// and gives a line in `problems`.
SimulatedPlatformSettings ReadSimulatedPlatformSettings(std::string const& folder,
                                                        EnvironmentLookup const& lookup,
                                                        std::vector<std::string>& problems);

// Makes the simulated board from the settings the board layer's platform,
// puts the firmware text where the program reads it, and keeps the panel's
// line for PanelLinkForDeviceType. A capture that cannot be written gives a
// line in `problems` (when given).
board::sim::SimBoard& InstallSimulatedPlatform(SimulatedPlatformSettings const& settings,
                                               std::vector<std::string>* problems = nullptr);
// The panel's line the installed settings named; empty when none did.
std::string SimulatedPanelSerialDevice();

}  // namespace VelClient
