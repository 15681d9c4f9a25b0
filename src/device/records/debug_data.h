#pragma once
// The device's debug and test switches under "DebugData", kept across
// restarts and never sent by the servers: test playback and recording of the
// 17 channels, audio emulation, signal generator and detector, emulated
// inputs and extension boards, channel tapping, the device type to emulate,
// and recording of one DMA channel.
// Thread contract: value type; one thread per object.

#include <cstdint>
#include <vector>

#include "intercom/board/board_types.h"
#include "intercom/device/device_type.h"

namespace JSON {
class Value;
}

namespace VelClient {

inline constexpr wchar_t DebugDataTypeId[] = L"DebugData";

struct DebugData {
  bool EnableAudio17ChannelsTestPlay = false;
  bool EnableAudio17ChannelsTestRecord = false;
  double AudioEmulationSpeed = 1.0;
  bool EnableSignalGenerator = false;
  bool EnableSignalDetector = false;
  std::uint32_t SamplingRate = 16000;  // Hz
  std::uint64_t GPI = 0;               // bit n: emulated input n
  bool EnableChannelTapping = false;
  std::uint64_t TappedChannel = 0;
  std::vector<VelmoraCommon::Qn24BoardType> BoardTypes;  // index = slot
  Velmora::Core::DeviceType DevType = Velmora::Core::DeviceType::QN24;
  bool EnableAudioWriter = false;
  bool EnableDmaChannelRecord = false;
  std::uint32_t DmaRecordingChanNum = 0;

  // The board and device types by name.
  void GetToJson(JSON::Value& out) const;
  // A missing or unreadable key reads as the value of a new record.
  // "GPI" and "TappedChannel" are read as the unsigned 64-bit numbers they
  // are written as; "SamplingRate" and "DmaRecordingChanNum" as signed 32-bit
  // numbers keeping their bits. "BoardTypes" ends at its first element that
  // is no text; an unknown board name reads None and an unknown device type
  // None. Always true.
  bool SetFromJson(const JSON::Value& in);
};

}  // namespace VelClient
