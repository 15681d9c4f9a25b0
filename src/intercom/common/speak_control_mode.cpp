/*
 * Converts speak control modes to and from text, labels them in Russian and decides by device type
 * whether the mode can be chosen. The device list in CanSpeakControlModeBeChanged is the single
 * source for that decision: GetDefaultSpeakControlMode asks it, so the two cannot disagree.
 */
#include "intercom/common/speak_control_mode.h"

namespace VelmoraCommon {

using Velmora::Core::DeviceType;

const cmn::EnumConvert<IntercomSpeakControlMode> ISCMConverter({
    {IntercomSpeakControlMode::Auto, L"Auto"},
    {IntercomSpeakControlMode::Click, L"Click"},
    {IntercomSpeakControlMode::Hold, L"Hold"},
    {IntercomSpeakControlMode::Unavailable, L"Unavailable"},
});

const std::wstring& IntercomSpeakControlModeToStr(IntercomSpeakControlMode mode) {
  return ISCMConverter.Name(mode);
}

// The device type plays no part here: an unknown text gives Auto even for a device whose default
// is Unavailable.
IntercomSpeakControlMode StrToIntercomSpeakControlMode(const std::wstring& text) {
  return ISCMConverter.Value(text);
}

// A device type without a case here gets false, and with it the default mode Unavailable.
bool CanSpeakControlModeBeChanged(DeviceType type) {
  switch (type) {
    case DeviceType::QN23:
    case DeviceType::QN23P:
    case DeviceType::QN26:
    case DeviceType::QN26M:
    case DeviceType::QN26M2:
    case DeviceType::QN28:
    case DeviceType::QN30:
    case DeviceType::QN32:
    case DeviceType::QN36:
    case DeviceType::QN36S:
    case DeviceType::QN40:
    case DeviceType::QN44:
    case DeviceType::QN60:
    case DeviceType::QN60T:
    case DeviceType::QN52:
      return true;
    default:
      return false;
  }
}

IntercomSpeakControlMode GetDefaultSpeakControlMode(DeviceType type) {
  return CanSpeakControlModeBeChanged(type) ? IntercomSpeakControlMode::Auto
                                            : IntercomSpeakControlMode::Unavailable;
}

// The labels cannot be read back: the table has no rows for them, so StrToIntercomSpeakControlMode
// turns one into Auto.
std::wstring IntercomSpeakControlModeToRussianStr(IntercomSpeakControlMode mode) {
  switch (mode) {
    case IntercomSpeakControlMode::Auto:
      return L"Авто";
    case IntercomSpeakControlMode::Click:
      return L"Нажатие";
    case IntercomSpeakControlMode::Hold:
      return L"Удержание";
    default:
      return ISCMConverter.Name(mode);
  }
}

}  // namespace VelmoraCommon
