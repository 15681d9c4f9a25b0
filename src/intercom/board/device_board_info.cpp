/*
 * Carries one board record to JSON and back, with both enums travelling as names rather than
 * numbers, and derives a channel count from the board type. Reading assigns all six members, so a
 * reused record keeps nothing from an earlier read.
 */
#include "intercom/board/device_board_info.h"

#include "base/json/json_value.h"
#include "intercom/internal/json_fields.h"

namespace VelmoraCommon {

using intercom::detail::EmptyText;
using intercom::detail::TextOr;

void DeviceBoardInfo::GetToJson(JSON::Value& out) const {
  out[L"Serial"] = Serial;
  out[L"Type"] = ToWstring(Type);
  out[L"Presence"] = Presence;
  out[L"FirmwareVersion"] = FirmwareVersion;
  out[L"RFPI"] = RFPI;
  out[L"DectRegMode"] = ToWstring(DectRegMode);
}

bool DeviceBoardInfo::SetFromJson(const JSON::Value& in) {
  static const std::wstring none = L"None";
  static const std::wstring unknown = L"Unknown";
  Serial = TextOr(in, L"Serial", EmptyText());
  Type = StrToQn24BoardType(TextOr(in, L"Type", none));
  Presence = in.TryGet(L"Presence", false);
  FirmwareVersion = TextOr(in, L"FirmwareVersion", EmptyText());
  RFPI = TextOr(in, L"RFPI", EmptyText());
  // A missing key reads as Unknown, whereas a present but unrecognised name reads as Roaming, so
  // the two cases end in different modes.
  DectRegMode = StrToDectRegistrationModeType(TextOr(in, L"DectRegMode", unknown));
  return true;
}

unsigned int DeviceBoardInfo::GetBoardChannelsByType() const {
  switch (Type) {
    // None shares the four-channel result, so a count above 0 does not prove that a board is
    // fitted.
    case Qn24BoardType::None:
    case Qn24BoardType::AES:
    case Qn24BoardType::Analog:
    case Qn24BoardType::DECT:
      return 4;
    case Qn24BoardType::Dante:
    case Qn24BoardType::Dante_Ex:
      return 8;
    default:
      return 0;
  }
}

}  // namespace VelmoraCommon
