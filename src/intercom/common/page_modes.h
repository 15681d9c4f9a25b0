#pragma once
// How a panel of the nxx family moves between its pages of abonent keys,
// whether it is hardware or an emulator, and how it shows an incoming
// connection.
// Thread contract: any thread (the tables are read-only after start-up).

#include <cstdint>
#include <optional>
#include <string>

#include "base/text/enum_convert.h"

namespace VelmoraCommon {

enum class EPageSwitchingMode : std::uint32_t { Cycle = 0, Shift = 1, Combined = 2 };

enum class QnxxIsolatedPageMode : std::uint32_t {
  None = 0,
  SwitchSelfConnectionStateToDefault = 1,
  SwitchPartnerIgnoringStateInConnections = 2,
};

enum class QnxxDeviceClass : std::uint32_t { Hardware = 0, Emulator = 1 };

enum class EIncomingConnectionIndication : std::uint32_t {
  FlashingScreen = 0,
  FlashingIcon = 1,
  Off = 2,
};

extern const cmn::EnumConvert<EPageSwitchingMode> PAGE_SWITCHING_MODE_CONV;
// Both Bimaps answer value 0 and the empty text for a miss; their users
// reach them directly.
extern const cmn::Bimap<QnxxIsolatedPageMode, std::wstring> QnxxIsolatedPageModeConv;
extern const cmn::Bimap<QnxxDeviceClass, std::wstring> QnxxDeviceClassConv;
extern const cmn::EnumConvert<EIncomingConnectionIndication> INDICATION_CONV;

// The empty text for a value outside the table.
const std::wstring& PageSwitchingMode2Str(EPageSwitchingMode mode);
// Cycle for a text outside the table.
EPageSwitchingMode Str2PageSwitchingMode(const std::wstring& text);
std::optional<EPageSwitchingMode> StrToPageSwitchingModeOpt(const std::wstring& text);
std::optional<EPageSwitchingMode> StrOptToPageSwitchingModeOpt(
    const std::optional<std::wstring>& text);

const std::wstring& IncomingConnectionIndicationToStr(EIncomingConnectionIndication indication);
// FlashingScreen for a text outside the table.
EIncomingConnectionIndication StrToIncomingConnectionIndication(const std::wstring& text);

}  // namespace VelmoraCommon
