#pragma once
// The value files a device's first start stores (each with its copy), in
// the order of their names: the records every start creates or repairs.

#include <string>
#include <vector>

namespace apptest {

inline const std::vector<std::string>& FirstStartRecordFiles() {
  static const std::vector<std::string> files = {
      "AudioFiltersData-AudioFiltersData.json",
      "BaseBrainConfig-BaseBrainConfig.json",
      "ConnectionInfo-ConnectionInfo0.json",
      "DebugData-DebugData.json",
      "DeviceData-DeviceData0.json",
      "DeviceInfo-DeviceInfo.json",
      "DmaDebugData-DmaDebugData.json",
      "LocalAudioMetersData-LocalAudioMetersData.json",
      "QuartzServoParams-QuartzServoParams.json"};
  return files;
}

}  // namespace apptest
