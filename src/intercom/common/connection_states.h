#pragma once
// The talk-and-listen vocabulary of a connection: connection states, dialog
// modes, operation modes and the two key events, with their texts. The rules
// that combine and validate them live with the intercom state.
// Thread contract: any thread (the tables are read-only after start-up).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/text/enum_convert.h"

namespace VelmoraCommon {

// Bit 0 listening, bit 1 speaking; Tap and the three inactive values (208,
// 224, 240) are plain codes. AnyState and VoxState have no text.
enum class IntercomConnectionState : std::uint8_t {
  Off = 0,
  Listen = 1,
  Speak = 2,
  Dialog = 3,
  Tap = 4,
  VoxState = 208,
  AnyState = 224,
  Disabled = 240,
};

// Whether a Dialog was entered from listening or from tapping.
enum class IntercomDialogMode : std::uint32_t { ListeningDialog = 0, TappingDialog = 1 };

enum class IntercomOperationMode : std::uint32_t {
  Any = 0,
  Vox = 1,
  ListenTap = 2,
  ListenDialog = 3,
  ListenTapDialog = 4,
  OffListenDialog = 5,
  OffTapDialog = 6,
  OffListen = 7,
  OffSpeak = 8,
  OffDialog = 9,
  OffTap = 10,
  ForcedOff = 11,
  ForcedListen = 12,
  ForcedTap = 13,
  ForcedSpeak = 14,
  ForcedDialog = 15,
  IndependentDialog = 16,
  IndependentTapDialog = 17,
};

// A key pressed on a connection; no text form.
enum class IntercomStatePrimitiveEvent : std::uint32_t { ListenEvent = 0, SpeakEvent = 1 };

extern const cmn::EnumConvert<IntercomConnectionState> IntercomConnectionStateConvertor;
extern const cmn::EnumConvert<IntercomDialogMode> IDMConverter;
// Several texts per mode: the first is written, all are read.
extern const cmn::EnumConvertEx<IntercomOperationMode> IntercomOperationModeConvertor;

// The empty text for a value without one.
const std::wstring& IntercomConnectionStateToStr(IntercomConnectionState state);
const std::wstring& ToWstr(IntercomConnectionState state);
// Off for a text outside the table.
IntercomConnectionState StrToIntercomConnectionState(const std::wstring_view& text);
std::optional<IntercomConnectionState> StrToIntercomConnectionStateOpt(const std::wstring& text);

const std::wstring& IntercomDialogModeToStr(IntercomDialogMode mode);
// ListeningDialog for a text outside the table.
IntercomDialogMode StrToIntercomDialogMode(const std::wstring& text);

const std::wstring& IntercomOperationModeToStr(const IntercomOperationMode& mode);
const std::wstring& ToWstring(const IntercomOperationMode& mode);
// ForcedOff (11), not 0, for a text outside the table.
IntercomOperationMode StrToIntercomOperationMode(const std::wstring& text);

}  // namespace VelmoraCommon
