/*
 * Converts tap modes to and from text, tests their bits and checks them against a device's audio
 * I/O mode. The bit tests read the enum's numbers, so a renumbered mode would change their
 * answers.
 */
#include "intercom/common/tap_mode.h"

namespace VelmoraCommon {

const cmn::EnumConvert<IntercomTapMode> IntercomTapModeEnumConvertor({
    {IntercomTapMode::TapIn, L"TapIn"},
    {IntercomTapMode::TapOut, L"TapOut"},
    {IntercomTapMode::TapAbonent, L"TapAbonent"},
    {IntercomTapMode::TapDeviceIn, L"TapDeviceIn"},
    {IntercomTapMode::TapDevice, L"TapDevice"},
});

namespace {

// `bit` is a mask and not a position: TapDeviceIn is 5, binary 101, so masks 1 and 4 match and
// mask 2 does not.
bool HasBit(IntercomTapMode mode, std::uint32_t bit) {
  return (static_cast<std::uint32_t>(mode) & bit) != 0;
}

}  // namespace

const std::wstring& IntercomTapModeToStr(IntercomTapMode mode) {
  return IntercomTapModeEnumConvertor.Name(mode);
}

IntercomTapMode StrToIntercomTapMode(const std::wstring& text) {
  // The fallback is named because 0 is not a tap mode.
  return IntercomTapModeEnumConvertor.Find(text).value_or(IntercomTapMode::TapAbonent);
}

bool IsTapIn(IntercomTapMode mode) { return HasBit(mode, 1); }

bool IsTapOut(IntercomTapMode mode) { return HasBit(mode, 2); }

bool IsTapForced(IntercomTapMode mode) { return HasBit(mode, 4); }

bool IsTapDevice(IntercomTapMode mode) { return mode == IntercomTapMode::TapDevice; }

// The forced bit does not matter here: 5 is judged like 1, and 7 like 3. Whole modes are listed
// because a bit test would let 6 pass as an output tap.
bool IsTapModeValid(EAudioIoMode ioMode, IntercomTapMode mode) {
  switch (mode) {
    case IntercomTapMode::TapIn:
    case IntercomTapMode::TapDeviceIn:
      return HasAudioIoModeInput(ioMode);
    case IntercomTapMode::TapOut:
      return HasAudioIoModeOutput(ioMode);
    case IntercomTapMode::TapAbonent:
    case IntercomTapMode::TapDevice:
      return IsAudioIoModeIO(ioMode);
    default:
      return false;
  }
}

}  // namespace VelmoraCommon
