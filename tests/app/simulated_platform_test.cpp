// The simulated platform's settings: the file in the working folder, the
// environment over it, and values that cannot be used reported and left at
// their defaults.

#include "app/platform/simulated_platform.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/platform/device_platform.h"
#include "support/temp_dir.h"

namespace {

using VelClient::ReadSimulatedPlatformSettings;
using VelClient::SimulatedPlatformSettings;

// Feeds rows of inputs through one helper and compares the settings and problem lines that come
// back. The helper gives each row its own folder and answers environment lookups from the row's
// map, so neither the real environment nor another row's file decides a result. The parameterised
// suite covers the panel device and the board's values; two plain tests loop over local rows for
// the on/off switches and the capture path. Every row starts with an empty problem list, whose
// length is checked before its text.
struct Case {
  char const* name;
  char const* file;  // null: no file
  // A name missing from the map reads as unset, while one mapped to "" reads as set but empty; the
  // NoFirmwareFile case depends on that difference.
  std::map<std::string, std::string> environment;
  std::string panel;
  unsigned boardType;
  std::string firmware;
  double clockPpm;
  // One entry per expected problem, in the order reported. Each is searched for anywhere in its
  // line, so the source in front of it need not be spelled out.
  std::vector<std::string> problems;  // the start of each line, after the source
};

class SimulatedPlatformTest : public ::testing::TestWithParam<Case> {};

SimulatedPlatformSettings Read(char const* file,
                               std::map<std::string, std::string> const& environment,
                               std::vector<std::string>& problems) {
  test_support::TempDir folder;
  // A null `file` leaves the folder without a settings file, which is not the same as writing an
  // empty one.
  if (file) folder.Write(VelClient::kSimulatedPlatformFile, file);
  return ReadSimulatedPlatformSettings(
      folder.path(),
      [&](char const* name) -> char const* {
        auto const found = environment.find(name);
        // The pointer goes into the map's own string, which the caller keeps alive through the
        // read. Looking the value up into a local copy would return a dangling pointer.
        return found == environment.end() ? nullptr : found->second.c_str();
      },
      problems);
}

TEST_P(SimulatedPlatformTest, FileThenEnvironment) {
  Case const& c = GetParam();
  std::vector<std::string> problems;
  SimulatedPlatformSettings const settings = Read(c.file, c.environment, problems);
  EXPECT_EQ(settings.panelSerialDevice, c.panel);
  EXPECT_EQ(settings.board.boardType, c.boardType);
  EXPECT_EQ(settings.board.firmwareVersion, c.firmware);
  EXPECT_DOUBLE_EQ(settings.board.clockOffsetPpm, c.clockPpm);
  // Stops the test on a different count, since the loop indexes both lists by the same `i`.
  ASSERT_EQ(problems.size(), c.problems.size());
  for (std::size_t i = 0; i < problems.size(); ++i)
    EXPECT_NE(problems[i].find(c.problems[i]), std::string::npos) << problems[i];
}

// In UnusableValuesKeepTheirDefaults both sources fail for the board type ("2", then "1x") and for
// the clock ("fast", then "1001"), so these stay 0 and 0.0 with four problems, the file's first.
// The panel's `true` is no problem: it is taken as the text "true". NotJson shows that a file that
// does not parse still lets the environment set the board type to 1. The case names become test
// names, so they must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimulatedPlatformTest,
    ::testing::Values(
        Case{"Defaults", nullptr, {}, "", 0, "1.9", 0.0, {}},
        Case{"File",
             R"({"PanelSerialDevice": "/dev/pts/4", "BoardType": 1, "FirmwareVersion": "1.12",
                 "ClockOffsetPpm": -12.5})",
             {},
             "/dev/pts/4",
             1,
             "1.12",
             -12.5,
             {}},
        Case{"NumbersAsTexts",
             R"({"BoardType": "1", "ClockOffsetPpm": "3"})",
             {},
             "",
             1,
             "1.9",
             3.0,
             {}},
        Case{"EnvironmentWins",
             R"({"BoardType": 1, "FirmwareVersion": "1.12"})",
             {{"NODE_SIM_BOARD_TYPE", "0"},
              {"NODE_SIM_PANEL_DEVICE", "/dev/pts/9"},
              {"NODE_SIM_CLOCK_OFFSET_PPM", "40"}},
             "/dev/pts/9",
             0,
             "1.12",
             40.0,
             {}},
        Case{"NoFirmwareFile", nullptr, {{"NODE_SIM_FIRMWARE_VERSION", ""}}, "", 0, "", 0.0, {}},
        Case{"UnusableValuesKeepTheirDefaults",
             R"({"BoardType": 2, "ClockOffsetPpm": "fast", "PanelSerialDevice": true})",
             {{"NODE_SIM_CLOCK_OFFSET_PPM", "1001"}, {"NODE_SIM_BOARD_TYPE", "1x"}},
             "true",
             0,
             "1.9",
             0.0,
             {"\"BoardType\": \"2\" is not 0 or 1", "\"ClockOffsetPpm\": \"fast\" is not a number",
              "NODE_SIM_BOARD_TYPE: \"1x\" is not 0 or 1",
              "NODE_SIM_CLOCK_OFFSET_PPM: \"1001\" is not a number"}},
        Case{"NotJson",
             "BoardType=1",
             {{"NODE_SIM_BOARD_TYPE", "1"}},
             "",
             1,
             "1.9",
             0.0,
             {"not a JSON text"}},
        Case{"NotAnObject", "[1]", {}, "", 0, "1.9", 0.0, {"not a JSON object"}}),
    [](auto const& info) { return std::string(info.param.name); });

// The board's outputs wired to its inputs, and the file of what it sent:
// the file's values, the environment's over them, an unusable switch.
TEST(SimulatedPlatformSettingsTest, LoopbackAndCaptureFromFileAndEnvironment) {
  struct Row {
    char const* file;
    std::map<std::string, std::string> environment;
    bool loopback;
    std::string capture;
    // Empty when the row expects no problem; a row can expect one at most.
    std::string problem;
  };
  for (Row const& row : {
           // The second row overrides only the capture path, so the file's loopback stays on. In
           // the third, the file's 1 gives way to the environment's "0" without a problem. In the
           // last, "yes" is refused and loopback stays off.
           Row{nullptr, {}, false, "", ""},
           Row{R"({"Loopback": true, "TxCapture": "/tmp/file.wav"})",
               {{"NODE_SIM_TX_CAPTURE", "/tmp/sent.wav"}},
               true,
               "/tmp/sent.wav",
               ""},
           Row{R"({"Loopback": 1})", {{"NODE_SIM_LOOPBACK", "0"}}, false, "", ""},
           Row{nullptr, {{"NODE_SIM_LOOPBACK", "yes"}}, false, "", "\"yes\" is not 0 or 1"},
       }) {
    SCOPED_TRACE(row.file ? row.file : "no file");
    std::vector<std::string> problems;
    SimulatedPlatformSettings const settings = Read(row.file, row.environment, problems);
    EXPECT_EQ(settings.loopback, row.loopback);
    EXPECT_EQ(settings.txCapture, row.capture);
    // Also guards `problems[0]` below; a mismatch ends the whole test, leaving later rows unrun.
    ASSERT_EQ(problems.size(), row.problem.empty() ? 0u : 1u);
    if (!row.problem.empty()) {
      EXPECT_NE(problems[0].find(row.problem), std::string::npos);
    }
  }
}

// The board layer's waits pass at once for the program unless asked to
// take their wall time.
TEST(SimulatedPlatformSettingsTest, BoardWaitsPassAtOnceUnlessRealSleepsIsSet) {
  struct Row {
    char const* file;
    std::map<std::string, std::string> environment;
    bool realSleeps;
    std::string problem;
  };
  for (Row const& row : {
           // The number 1 in the file switches the waits on, "0" in the environment beats the
           // file's `true`, and the refused "on" leaves them off.
           Row{nullptr, {}, false, ""},
           Row{R"({"RealSleeps": 1})", {}, true, ""},
           Row{R"({"RealSleeps": true})", {{"NODE_SIM_REAL_SLEEPS", "0"}}, false, ""},
           Row{nullptr, {{"NODE_SIM_REAL_SLEEPS", "on"}}, false, "\"on\" is not 0 or 1"},
       }) {
    SCOPED_TRACE(row.file ? row.file : "no file");
    std::vector<std::string> problems;
    SimulatedPlatformSettings const settings = Read(row.file, row.environment, problems);
    EXPECT_EQ(settings.board.realSleeps, row.realSleeps);
    ASSERT_EQ(problems.size(), row.problem.empty() ? 0u : 1u);
    // With no problem expected the list is empty here, so there is no first line to look at.
    if (!row.problem.empty()) {
      EXPECT_NE(problems[0].find(row.problem), std::string::npos);
    }
  }
}

}  // namespace
