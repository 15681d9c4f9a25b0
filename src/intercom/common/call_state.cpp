/*
 * Names the call states and the source of the last dialog change through two constant tables, and
 * turns a call state into the one the other party has. A miss while reading gives an ordinary
 * value, so callers cannot tell it from a real "Initial" or "Device".
 */
#include "intercom/common/call_state.h"

namespace VelmoraCommon {

const cmn::EnumConvert<IntercomCallState> IntercomCallStateConvertor({
    {IntercomCallState::Initial, L"Initial"},
    {IntercomCallState::OutgoingCall, L"OutgoingCall"},
    {IntercomCallState::IncomingCall, L"IncomingCall"},
    {IntercomCallState::NoAnswer, L"NoAnswer"},
    {IntercomCallState::MissedCall, L"MissedCall"},
    {IntercomCallState::Dialog, L"Dialog"},
});

const cmn::EnumConvert<LastSrcDialogChanging> LastSrcDialogChangingConvertor({
    {LastSrcDialogChanging::Device, L"Device"},
    {LastSrcDialogChanging::NotDevice, L"NotDevice"},
});

const std::wstring& IntercomCallStateToStr(IntercomCallState state) {
  return IntercomCallStateConvertor.Name(state);
}

IntercomCallState StrToIntercomCallState(const std::wstring& text) {
  return IntercomCallStateConvertor.Value(text);
}

// Applied twice, this returns each of the six named states to itself: OutgoingCall becomes
// IncomingCall and then OutgoingCall again.
IntercomCallState GetInverseIntercomCallState(IntercomCallState state) {
  switch (state) {
    case IntercomCallState::OutgoingCall:
      return IntercomCallState::IncomingCall;
    case IntercomCallState::IncomingCall:
      return IntercomCallState::OutgoingCall;
    case IntercomCallState::NoAnswer:
      return IntercomCallState::MissedCall;
    case IntercomCallState::MissedCall:
      return IntercomCallState::NoAnswer;
    case IntercomCallState::Dialog:
      return IntercomCallState::Dialog;
    // Initial has no case of its own and arrives here along with unnamed numbers. A state added to
    // the enum would do so too without notice, so give it a case.
    default:
      return IntercomCallState::Initial;
  }
}

const std::wstring& LastSrcDialogChangingToStr(LastSrcDialogChanging source) {
  return LastSrcDialogChangingConvertor.Name(source);
}

LastSrcDialogChanging StrToLastSrcDialogChanging(const std::wstring& text) {
  return LastSrcDialogChangingConvertor.Value(text);
}

}  // namespace VelmoraCommon
