#include "app/platform/simulated_platform.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

#include "app/platform/device_platform.h"
#include "base/json/json_value.h"
#include "base/text/text.h"

namespace VelClient {

namespace {

// Where the simulated board keeps the device tree's firmware text: the
// board layer reads it there, the program at the path of the device's
// firmware (kHardwareFirmwarePath).
constexpr char kBoardFirmwarePath[] = "/proc/device-tree/qn_24/firmware_version";
constexpr double kLargestClockOffsetPpm = 1000.0;

std::mutex g_panelMutex;
std::string g_panelDevice;

// One setting: its key in the file, its variable in the environment, and
// how its text is taken (false: not usable).
struct Setting {
  char const* fileKey;
  char const* variable;
  bool (*apply)(std::string const& text, SimulatedPlatformSettings& settings);
  char const* expected;
};

bool ApplyPanelDevice(std::string const& text, SimulatedPlatformSettings& settings) {
  if (text.empty()) return false;
  settings.panelSerialDevice = text;
  return true;
}

bool ApplyBoardType(std::string const& text, SimulatedPlatformSettings& settings) {
  if (text != "0" && text != "1") return false;
  settings.board.boardType = text == "1" ? 1 : 0;
  return true;
}

bool ApplyFirmware(std::string const& text, SimulatedPlatformSettings& settings) {
  // A 0 character would end the device tree's text early.
  if (text.find('\0') != std::string::npos) return false;
  settings.board.firmwareVersion = text;
  return true;
}

bool ApplyClockOffset(std::string const& text, SimulatedPlatformSettings& settings) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  double const ppm = std::strtod(text.c_str(), &end);
  if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(ppm) ||
      std::fabs(ppm) > kLargestClockOffsetPpm)
    return false;
  settings.board.clockOffsetPpm = ppm;
  return true;
}

// A switch: 0 or 1, or false or true as the file may give it.
bool ApplySwitch(std::string const& text, bool& value) {
  if (text != "0" && text != "1" && text != "true" && text != "false") return false;
  value = text == "1" || text == "true";
  return true;
}

bool ApplyLoopback(std::string const& text, SimulatedPlatformSettings& settings) {
  return ApplySwitch(text, settings.loopback);
}

bool ApplyTxCapture(std::string const& text, SimulatedPlatformSettings& settings) {
  settings.txCapture = text;
  return true;
}

bool ApplyRealSleeps(std::string const& text, SimulatedPlatformSettings& settings) {
  return ApplySwitch(text, settings.board.realSleeps);
}

constexpr Setting kSettings[] = {
    {"PanelSerialDevice", "NODE_SIM_PANEL_DEVICE", ApplyPanelDevice, "a device path"},
    {"BoardType", "NODE_SIM_BOARD_TYPE", ApplyBoardType, "0 or 1"},
    {"FirmwareVersion", "NODE_SIM_FIRMWARE_VERSION", ApplyFirmware, "a text"},
    {"ClockOffsetPpm", "NODE_SIM_CLOCK_OFFSET_PPM", ApplyClockOffset,
     "a number from -1000 to 1000"},
    {"Loopback", "NODE_SIM_LOOPBACK", ApplyLoopback, "0 or 1"},
    {"TxCapture", "NODE_SIM_TX_CAPTURE", ApplyTxCapture, "a file path"},
    {"RealSleeps", "NODE_SIM_REAL_SLEEPS", ApplyRealSleeps, "0 or 1"},
};

void Apply(Setting const& setting, std::string const& source, std::string const& text,
           SimulatedPlatformSettings& settings, std::vector<std::string>& problems) {
  if (setting.apply(text, settings)) return;
  problems.push_back(source + ": \"" + text + "\" is not " + setting.expected +
                     "; the setting keeps its default");
}

// The file's values as texts: a JSON string as it is, anything else as its
// JSON form (so that 1 and "1" mean the same).
void ReadFile(std::string const& folder, SimulatedPlatformSettings& settings,
              std::vector<std::string>& problems) {
  std::string const path = folder + "/" + kSimulatedPlatformFile;
  // Read without the file layer: its failures go to the debug log, which
  // does not exist yet when the program sets its platform up.
  std::ifstream file(path, std::ios::binary);
  if (!file) return;
  std::string const content{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  JSON::Value root;
  if (!JSON::Value::Parse(content, root)) {
    problems.push_back(path + ": not a JSON text; ignored");
    return;
  }
  if (root.Type() != JSON::ObjectType_Object) {
    problems.push_back(path + ": not a JSON object; ignored");
    return;
  }
  for (Setting const& setting : kSettings) {
    JSON::Value const* member = root.Find(text::UTF8_UTF16(setting.fileKey));
    if (member == nullptr) continue;
    std::wstring wide;
    if (!JSON::Value::TryConvert(*member, wide)) wide = member->GetString();
    Apply(setting, path + ": \"" + setting.fileKey + "\"", text::UTF16_UTF8(wide), settings,
          problems);
  }
}

}  // namespace

SimulatedPlatformSettings ReadSimulatedPlatformSettings(std::string const& folder,
                                                        EnvironmentLookup const& lookup,
                                                        std::vector<std::string>& problems) {
  SimulatedPlatformSettings settings;
  // The board layer's waits are the settle times of the real board's parts
  // (the amplifier's 200 ms before its second line, the panel's 100 ms in
  // reset). The simulated parts change state at once, so those waits pass
  // on the simulated board without wall time: they stay in the board's log
  // and in their place in the start order, and the program logs in at once.
  settings.board.realSleeps = false;
  ReadFile(folder, settings, problems);
  for (Setting const& setting : kSettings) {
    char const* const value = lookup ? lookup(setting.variable) : nullptr;
    if (value != nullptr) Apply(setting, setting.variable, value, settings, problems);
  }
  return settings;
}

board::sim::SimBoard& InstallSimulatedPlatform(SimulatedPlatformSettings const& settings,
                                               std::vector<std::string>* problems) {
  board::sim::SimBoard& board = board::sim::Install(settings.board);
  board.SetLoopback(settings.loopback);
  if (!settings.txCapture.empty() && !board.StartTxCapture(settings.txCapture) && problems)
    problems->push_back(settings.txCapture + ": the sent slots cannot be written there");
  std::string const& firmware = settings.board.firmwareVersion;
  if (firmware.empty()) {
    // A board whose device tree has no firmware property.
    board.RemoveFile(kBoardFirmwarePath);
  } else {
    board.SetFile(kHardwareFirmwarePath, firmware + std::string(1, '\0'));
  }
  std::lock_guard lock(g_panelMutex);
  g_panelDevice = settings.panelSerialDevice;
  return board;
}

std::string SimulatedPanelSerialDevice() {
  std::lock_guard lock(g_panelMutex);
  return g_panelDevice;
}

}  // namespace VelClient
