#pragma once
// The settings of the microphone extension board: gain, how a new gain is
// applied, and the outputs it drives.
// Thread contract: value type; one thread per object.

#include <cstdint>
#include <vector>

#include "intercom/board/mic_gain_mode.h"

namespace JSON {
class Value;
}

namespace VelmoraCommon {

struct Qn24MicBoardSpecificConfig {
  static constexpr wchar_t Name[] = L"Qn24MicBoardSpecific";

  std::int32_t Gain = 5;
  Qn24MicBoardGainAdjustingMode GainAdjustingMode =
      Qn24MicBoardGainAdjustingMode::ImmediateGainUpdate;
  std::vector<std::uint32_t> GpoList;

  // Clears `out`, writes "Name" and the three keys ("GpoList" always, an
  // array).
  void GetToJson(JSON::Value& out) const;
  // Overwrites every member ("Name" is not read); the list takes the
  // elements of "GpoList" up to the first that is no unsigned 32-bit
  // integer. Always true.
  bool SetFromJson(const JSON::Value& in);

  bool operator==(const Qn24MicBoardSpecificConfig&) const = default;
};

}  // namespace VelmoraCommon
