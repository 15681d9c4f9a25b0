#pragma once
// The DMA settings of the audio engine under "DmaDebugData", kept across
// restarts: the check of the zero-channel bit, the receive and transmit
// delays and the chain size.
// Thread contract: value type; one thread per object.

#include <cstdint>

namespace JSON {
class Value;
}

namespace VelClient {

inline constexpr wchar_t DmaDebugDataTypeId[] = L"DmaDebugData";

struct DmaDebugData {
  bool DisableZeroChanBit = false;
  std::int32_t DmaRxDelayMs = 1;
  std::int32_t DmaTxDelayMs = 5;
  std::int32_t DmaChainSize = 20;

  void GetToJson(JSON::Value& out) const;
  // A missing or unreadable switch reads false; the three numbers keep their
  // values. Always true.
  bool SetFromJson(const JSON::Value& in);
};

}  // namespace VelClient
