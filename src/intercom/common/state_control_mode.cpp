/*
 * Converts the state control mode to and from text through one table; the two writers do the same
 * work, and so do the two readers, so a change to one of a pair belongs in the other too.
 */
#include "intercom/common/state_control_mode.h"

namespace VelmoraCommon {

const cmn::EnumConvert<IntercomStateControlMode> Cvt({
    {IntercomStateControlMode::Classic, L"Classic"},
    {IntercomStateControlMode::Cycle, L"Cycle"},
});

std::wstring IntercomStateControlModeToStr(IntercomStateControlMode mode) { return Cvt.Name(mode); }

std::wstring ToStr(IntercomStateControlMode mode) { return Cvt.Name(mode); }

IntercomStateControlMode StrToIntercomStateControlMode(const std::wstring& text) {
  return Cvt.Value(text);
}

IntercomStateControlMode ToIntercomStateControlMode(const std::wstring& text) {
  return Cvt.Value(text);
}

}  // namespace VelmoraCommon
