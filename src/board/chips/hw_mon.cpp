/*
 * Reads small text attributes through the platform layer and keeps the parsed results in one
 * static record that the getters hand out. hw_mon_init puts the placeholders back and then runs a
 * full refresh, and each later update overwrites a value only after every read it depends on has
 * succeeded. The version text sits in a static buffer the record points to, so a pointer obtained
 * earlier shows later refreshes too.
 */
#include "board/chips/hw_mon.h"

#include <fcntl.h>

#include <cstdio>
#include <cstring>

#include "board/platform/platform.h"

namespace {

constexpr char kFirmwareVersionPath[] = "/proc/device-tree/qn_24/firmware_version";
constexpr char kIioFolder[] = "/sys/bus/iio/devices/iio:device0/";
constexpr unsigned kValueFileBytes = 49;
constexpr unsigned kVersionCharacters = 9;

char const* const kSupplyNames[kHwMonVoltages] = {"0_vccint",  "1_vccaux",  "2_vccbram",
                                                  "3_vccpint", "4_vccpaux", "5_vccoddr",
                                                  "6_vrefp",   "7_vrefn"};

char fwVersionText[kVersionCharacters + 1] = "n/a";
HwMonInfo info{fwVersionText, -1.0, {-1.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0}};

// The text of a small attribute file: false when it gives no bytes.
bool ReadValueFile(char const* path, char (&text)[kValueFileBytes + 1]) {
  board::Platform& platform = board::CurrentPlatform();
  int const fd = platform.Open(path, O_RDONLY);
  if (fd < 0) return false;
  // The buffer is one byte longer than the read limit, so the terminator still fits when all 49
  // bytes arrive.
  ssize_t const got = platform.Read(fd, text, kValueFileBytes);
  platform.Close(fd);
  if (got <= 0) return false;
  text[got] = '\0';
  return true;
}

bool ReadIioInteger(char const* attribute, int& value) {
  char path[128];
  std::snprintf(path, sizeof(path), "%s%s", kIioFolder, attribute);
  char text[kValueFileBytes + 1];
  return ReadValueFile(path, text) && std::sscanf(text, "%d", &value) == 1;
}

bool ReadIioReal(char const* attribute, double& value) {
  char path[128];
  std::snprintf(path, sizeof(path), "%s%s", kIioFolder, attribute);
  char text[kValueFileBytes + 1];
  return ReadValueFile(path, text) && std::sscanf(text, "%lf", &value) == 1;
}

void UpdateVoltage(int index) {
  char attribute[64];
  int raw = 0;
  double scale = 0.0;
  std::snprintf(attribute, sizeof(attribute), "in_voltage%s_raw", kSupplyNames[index]);
  if (!ReadIioInteger(attribute, raw)) return;
  std::snprintf(attribute, sizeof(attribute), "in_voltage%s_scale", kSupplyNames[index]);
  if (!ReadIioReal(attribute, scale)) return;
  // IIO scales give millivolts, hence the division: raw 1365 at scale 0.732421875 is about 999.76
  // mV, stored as 0.99976 V.
  info.voltages[index] = raw * scale / 1000.0;
}

}  // namespace

int hw_mon_init() {
  std::strcpy(fwVersionText, "n/a");
  info.cpuTemp = -1.0;
  for (double& voltage : info.voltages) voltage = -1.0;
  hw_mon_update_hw_info();
  return 0;
}

int hw_mon_deinit() { return 0; }

void hw_mon_update_hw_info() {
  hw_mon_update_fw_version();
  hw_mon_update_cpu_temp();
  for (int index = 0; index < kHwMonVoltages; ++index) UpdateVoltage(index);
}

void hw_mon_update_cpu_temp() {
  int raw = 0;
  int offset = 0;
  double scale = 0.0;
  if (!ReadIioInteger("in_temp0_raw", raw) || !ReadIioInteger("in_temp0_offset", offset) ||
      !ReadIioReal("in_temp0_scale", scale))
    return;
  // The offset is added before scaling, and the product is in thousandths of a degree: raw 2500,
  // offset -2200 and scale 123.0 give 300 * 123.0 / 1000 = 36.9.
  info.cpuTemp = (raw + offset) * scale / 1000.0;
}

void hw_mon_update_fw_version() {
  char text[kValueFileBytes + 1];
  if (!ReadValueFile(kFirmwareVersionPath, text)) return;
  // A text of 12 characters keeps its first 9, and a shorter one ends at its own terminator.
  std::size_t const length = strnlen(text, kVersionCharacters);
  std::memcpy(fwVersionText, text, length);
  fwVersionText[length] = '\0';
}

char const* hw_mon_get_fw_version() { return info.fwVersion; }
double hw_mon_get_cpu_temp() { return info.cpuTemp; }
HwMonInfo const* hw_mon_get_hw_info() { return &info; }
