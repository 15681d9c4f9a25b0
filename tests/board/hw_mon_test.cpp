// The hardware monitor: firmware version, CPU temperature and supply
// voltages from the device tree and the IIO files, and what unreadable
// files leave in place.

#include <cmath>
#include <string>

#include "board_fixture.h"
#include "support/temp_dir.h"

namespace board_test {
namespace {

// Simulated files go in first, then qn24_init() reads them into the HwMonInfo that
// qn24_get_hw_info() points to, so a test changes files before the init whose result it checks. A
// raw reading becomes a value as raw, plus an offset for the temperature, times scale, divided by
// 1000. The temperature getter reads its files again on later calls. A number that could not be
// read stays at -1.0, and the version at "n/a".
constexpr char kFirmware[] = "/proc/device-tree/qn_24/firmware_version";
constexpr char kIio[] = "/sys/bus/iio/devices/iio:device0/";

std::string Iio(char const* attribute) { return std::string(kIio) + attribute; }

using HwMonTest = BoardTest;

// The expected temperature is 415 * 123.04 / 1000, about 51.06, and voltage 0 is about 0.99976.
TEST_F(HwMonTest, ReadsTheBuiltInFiles) {
  InstallAndInit();
  HwMonInfo const& info = *qn24_get_hw_info();
  EXPECT_STREQ(info.fwVersion, "1.9");
  EXPECT_NEAR(info.cpuTemp, (2634 - 2219) * 123.040771484 / 1000, 1e-9);
  EXPECT_NEAR(info.voltages[0], 1365 * 0.732421875 / 1000, 1e-12);
  EXPECT_NEAR(info.voltages[7], 0.0, 1e-12);
}

// The offset is added before scaling: (3000 - 1000) * 25.5 / 1000 is 51.0. Raising raw to 3100
// after init gives 2100 * 25.5 / 1000, or 53.55, which a value cached at init would miss.
TEST_F(HwMonTest, VoltagesAndTemperatureFromTheirFiles) {
  board::sim::SimBoard& sim = Install();
  sim.SetFile(Iio("in_voltage4_vccpaux_raw"), "4096\n");
  sim.SetFile(Iio("in_voltage4_vccpaux_scale"), "0.244\n");
  sim.SetFile(Iio("in_temp0_raw"), "3000");
  sim.SetFile(Iio("in_temp0_offset"), "-1000");
  sim.SetFile(Iio("in_temp0_scale"), "25.5");
  qn24_init();
  EXPECT_DOUBLE_EQ(qn24_get_hw_info()->voltages[4], 0.999424);
  EXPECT_DOUBLE_EQ(qn24_get_cpu_temp(), 51.0);
  sim.SetFile(Iio("in_temp0_raw"), "3100");
  EXPECT_DOUBLE_EQ(qn24_get_cpu_temp(), 53.55);
}

TEST_F(HwMonTest, UnreadableFilesKeepWhatWasThere) {
  struct Case {
    char const* what;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*change)(board::sim::SimBoard&);
    char const* version;
    bool temperatureRead;
    bool voltage0Read;
  };
  Case const cases[] = {
      {"no firmware file", [](board::sim::SimBoard& sim) { sim.RemoveFile(kFirmware); }, "n/a",
       true, true},
      {"empty temperature offset",
       [](board::sim::SimBoard& sim) { sim.SetFile(Iio("in_temp0_offset"), ""); }, "1.9", false,
       true},
      {"no scale",
       [](board::sim::SimBoard& sim) { sim.RemoveFile(Iio("in_voltage0_vccint_scale")); }, "1.9",
       true, false},
      {"long version",
       [](board::sim::SimBoard& sim) { sim.SetFile(kFirmware, std::string("12.34.56.78.90")); },
       "12.34.56.", true, true},
  };
  // Every case gets a new board and its own init, so one case's missing file or kept value cannot
  // reach the next.
  for (Case const& test : cases) {
    SCOPED_TRACE(test.what);
    board::sim::SimBoard& sim = Install();
    test.change(sim);
    qn24_init();
    HwMonInfo const& info = *qn24_get_hw_info();
    EXPECT_STREQ(info.fwVersion, test.version);
    EXPECT_EQ(info.cpuTemp != -1.0, test.temperatureRead);
    EXPECT_EQ(info.voltages[0] != -1.0, test.voltage0Read);
    qn24_deinit();
  }
  // A later read that gives nothing keeps the earlier value.
  board::sim::SimBoard& sim = InstallAndInit();
  double const before = qn24_get_cpu_temp();
  sim.SetFile(Iio("in_temp0_raw"), "");
  EXPECT_EQ(qn24_get_cpu_temp(), before);
}

TEST_F(HwMonTest, FilesUnderARootFolder) {
  test_support::TempDir root;
  std::filesystem::create_directories(root.path() + "/proc/device-tree/qn_24");
  std::filesystem::create_directories(root.path() + kIio);
  // The explicit length 4 keeps the closing NUL, with which device-tree strings end; it must not
  // show in the version.
  root.Write(std::string("proc/device-tree/qn_24/firmware_version"), std::string("2.1\0", 4));
  // Adding 1 skips the leading slash, since Write takes paths relative to the root.
  root.Write(std::string(kIio + 1) + "in_temp0_raw", "100\n");
  root.Write(std::string(kIio + 1) + "in_temp0_offset", "0\n");
  root.Write(std::string(kIio + 1) + "in_temp0_scale", "1000\n");
  board::sim::Settings settings = QuietSettings();
  settings.fileRoot = root.path();
  InstallAndInit(settings);
  EXPECT_STREQ(qn24_get_fw_version(), "2.1");
  EXPECT_DOUBLE_EQ(qn24_get_cpu_temp(), 100.0);
  EXPECT_EQ(qn24_get_hw_info()->voltages[0], -1.0);  // not under the root
}

}  // namespace
}  // namespace board_test
