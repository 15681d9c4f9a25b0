#pragma once
// The hardware monitor: the firmware version of the programmable logic from
// the device tree, and the CPU temperature and supply voltages from the IIO
// attributes of the processor's analogue monitor. Values that cannot be
// read keep what they were ("n/a" and -1.0 until first read).
//
// Thread contract: the record is refreshed and read on the main thread and
// the event-queue thread, never at the same time.

inline constexpr int kHwMonVoltages = 8;

struct HwMonInfo {
  char const* fwVersion;  // at most 9 characters
  double cpuTemp;         // degrees Celsius
  // vccint, vccaux, vccbram, vccpint, vccpaux, vccoddr, vrefp, vrefn
  double voltages[kHwMonVoltages];
};

int hw_mon_init();
int hw_mon_deinit();
void hw_mon_update_hw_info();
void hw_mon_update_cpu_temp();
void hw_mon_update_fw_version();
char const* hw_mon_get_fw_version();
double hw_mon_get_cpu_temp();
HwMonInfo const* hw_mon_get_hw_info();
