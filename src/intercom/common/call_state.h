#pragma once
// The call state of a conversation, its counterpart as the other side sees
// it, and whether the last dialog change came from the device itself.
// Thread contract: any thread (the tables are read-only after start-up).

#include <cstdint>
#include <string>

#include "base/text/enum_convert.h"

namespace VelmoraCommon {

enum class IntercomCallState : std::uint8_t {
  Initial = 0,
  OutgoingCall = 1,
  IncomingCall = 2,
  NoAnswer = 3,
  MissedCall = 4,
  Dialog = 5,
};

enum class LastSrcDialogChanging : std::uint8_t { Device = 0, NotDevice = 1 };

extern const cmn::EnumConvert<IntercomCallState> IntercomCallStateConvertor;
extern const cmn::EnumConvert<LastSrcDialogChanging> LastSrcDialogChangingConvertor;

// The empty text for a value outside the table.
const std::wstring& IntercomCallStateToStr(IntercomCallState state);
// Initial for a text outside the table.
IntercomCallState StrToIntercomCallState(const std::wstring& text);
// Outgoing and incoming swap, so do no-answer and missed; Dialog stays and
// everything else becomes Initial.
IntercomCallState GetInverseIntercomCallState(IntercomCallState state);

const std::wstring& LastSrcDialogChangingToStr(LastSrcDialogChanging source);
// Device for a text outside the table.
LastSrcDialogChanging StrToLastSrcDialogChanging(const std::wstring& text);

}  // namespace VelmoraCommon
