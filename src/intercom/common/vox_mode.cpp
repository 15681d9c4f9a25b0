/*
 * Converts vox modes to and from text and holds a connection state to the two that a vox mode
 * allows. The number of a mode packs both states, so renumbering the enum changes what
 * ValidateConnectionState accepts.
 */
#include "intercom/common/vox_mode.h"

namespace VelmoraCommon {

const cmn::EnumConvert<IntercomVoxMode> IntercomVoxModeConvertor({
    {IntercomVoxMode::OffSpeak, L"OffSpeak"},
    {IntercomVoxMode::ListenSpeak, L"ListenSpeak"},
    {IntercomVoxMode::TapSpeak, L"TapSpeak"},
    {IntercomVoxMode::OffDialog, L"OffDialog"},
    {IntercomVoxMode::ListenDialog, L"ListenDialog"},
    {IntercomVoxMode::TapDialog, L"TapDialog"},
});

const std::wstring& IntercomVoxModeToStr(IntercomVoxMode mode) {
  return IntercomVoxModeConvertor.Name(mode);
}

const std::wstring& ToWstring(IntercomVoxMode mode) { return IntercomVoxModeConvertor.Name(mode); }

IntercomVoxMode StrToIntercomVoxMode(const std::wstring& text) {
  return IntercomVoxModeConvertor.Find(text).value_or(IntercomVoxMode::ListenDialog);
}

IntercomConnectionState ValidateConnectionState(IntercomVoxMode vox,
                                                IntercomConnectionState state) {
  // The low byte is the silent state and the next byte the voice state. A value of 0x0301 would
  // allow Listen (1) and Dialog (3), and turn Speak (2) into Listen.
  const auto bits = static_cast<std::uint32_t>(vox);
  const auto silent = static_cast<IntercomConnectionState>(bits & 0xFFu);
  const auto voice = static_cast<IntercomConnectionState>((bits >> 8) & 0xFFu);
  return state == silent || state == voice ? state : silent;
}

// The parameter is unnamed because the answer does not depend on it.
IntercomVoxMode GetOnlyInputConstrainedVoxMode(IntercomVoxMode) {
  return IntercomVoxMode::OffSpeak;
}

}  // namespace VelmoraCommon
