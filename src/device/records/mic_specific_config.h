#pragma once
// The microphone-board settings of one audio channel of the device: the
// board's gain, how a new gain is applied, and its general-purpose outputs.
// The server's setup carries the same settings in the intercom model's form,
// which can be assigned to this one.
// Thread contract: value type; one thread per object.

#include <cstdint>
#include <vector>

#include "intercom/board/mic_board_config.h"
#include "intercom/board/mic_gain_mode.h"

namespace JSON {
class Value;
}

namespace VelClient {

struct BoardMicSpecificConfig {
  std::int32_t gain = 5;
  VelmoraCommon::Qn24MicBoardGainAdjustingMode gain_adjusting_mode =
      VelmoraCommon::Qn24MicBoardGainAdjustingMode::ImmediateGainUpdate;
  // A new channel's board has four outputs, all off.
  std::vector<std::uint32_t> gpio = std::vector<std::uint32_t>(4, 0);

  BoardMicSpecificConfig() = default;
  BoardMicSpecificConfig& operator=(const VelmoraCommon::Qn24MicBoardSpecificConfig& setup);

  // Writes "gain", "gain-adjusting-mode" (by name) and "gpio" (an array).
  void GetToJson(JSON::Value& out) const;
  // A missing or unreadable "gain" reads 5, a missing or unknown mode
  // ImmediateGainUpdate; "gpio" takes the array's elements up to the first
  // that is no unsigned 32-bit number, and is empty without an array.
  // Always true.
  bool SetFromJson(const JSON::Value& in);
};

}  // namespace VelClient
