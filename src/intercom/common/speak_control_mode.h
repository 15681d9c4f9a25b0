#pragma once
// How the speak action of a connection is operated, which device types let
// the user choose it, and its labels on Russian screens.
// Thread contract: any thread (the table is read-only after start-up).

#include <cstdint>
#include <string>

#include "base/text/enum_convert.h"
#include "intercom/device/device_type.h"

namespace VelmoraCommon {

enum class IntercomSpeakControlMode : std::uint32_t {
  Auto = 0,
  Click = 1,
  Hold = 2,
  Unavailable = 3,
};

extern const cmn::EnumConvert<IntercomSpeakControlMode> ISCMConverter;

// The empty text for a value outside the table.
const std::wstring& IntercomSpeakControlModeToStr(IntercomSpeakControlMode mode);
// Auto for a text outside the table.
IntercomSpeakControlMode StrToIntercomSpeakControlMode(const std::wstring& text);

// Auto on the panel models that offer the choice (QN23, QN23P, the QN26
// controllers and QN28 to QN52), Unavailable on every other device.
IntercomSpeakControlMode GetDefaultSpeakControlMode(Velmora::Core::DeviceType type);
bool CanSpeakControlModeBeChanged(Velmora::Core::DeviceType type);

// The Russian label of Auto, Click and Hold; the plain text otherwise.
std::wstring IntercomSpeakControlModeToRussianStr(IntercomSpeakControlMode mode);

}  // namespace VelmoraCommon
