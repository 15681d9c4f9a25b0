#pragma once
// One extension board of the device: serial, type, presence, firmware and,
// for a DECT base board, its radio identity and registration mode.
// Thread contract: value type; one thread per object.

#include <string>

#include "intercom/board/board_types.h"
#include "intercom/board/dect_registration_mode.h"

namespace JSON {
class Value;
}

namespace VelmoraCommon {

struct DeviceBoardInfo {
  std::wstring Serial;
  Qn24BoardType Type = Qn24BoardType::None;
  bool Presence = false;
  std::wstring FirmwareVersion;
  std::wstring RFPI;
  DectRegistrationModeType DectRegMode = DectRegistrationModeType::Unknown;

  // Writes the six keys into the object `out`, the types by name.
  void GetToJson(JSON::Value& out) const;
  // A missing key gives the default above; a type name outside its table
  // gives value 0 (None, Roaming). Always true.
  bool SetFromJson(const JSON::Value& in);

  // Audio channels of the board type: 4 for None, AES, Analog and DECT, 8
  // for the two Dante boards, 0 otherwise.
  unsigned int GetBoardChannelsByType() const;

  bool operator==(const DeviceBoardInfo&) const = default;
};

}  // namespace VelmoraCommon
