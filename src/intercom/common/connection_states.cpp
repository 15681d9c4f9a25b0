/*
 * Keeps the names of connection states, dialog modes and operation modes in three constant tables
 * and wraps them in conversion functions. The writers and readers of one enum share its table, so
 * a new value needs just one row to work both ways. Operation modes differ from the other two:
 * some have a second name, and the fallback for an unknown text is set in the reader itself.
 */
#include "intercom/common/connection_states.h"

namespace VelmoraCommon {

const cmn::EnumConvert<IntercomConnectionState> IntercomConnectionStateConvertor({
    {IntercomConnectionState::Off, L"Off"},
    {IntercomConnectionState::Listen, L"Listen"},
    {IntercomConnectionState::Speak, L"Speak"},
    {IntercomConnectionState::Dialog, L"Dialog"},
    {IntercomConnectionState::Tap, L"Tap"},
    {IntercomConnectionState::Disabled, L"Disabled"},
});

const cmn::EnumConvert<IntercomDialogMode> IDMConverter({
    {IntercomDialogMode::ListeningDialog, L"ListeningDialog"},
    {IntercomDialogMode::TappingDialog, L"TappingDialog"},
});

// Each row takes a list of names, and five rows have two, such as "ForcedOff" and "Mute". Keep
// each text in one row only, or reading it becomes ambiguous. Note that "Dialog" belongs to
// OffListenDialog here, not to OffDialog, and is unrelated to the connection state of that name.
const cmn::EnumConvertEx<IntercomOperationMode> IntercomOperationModeConvertor({
    {IntercomOperationMode::Any, {L"Any"}},
    {IntercomOperationMode::Vox, {L"Vox"}},
    {IntercomOperationMode::ListenTap, {L"ListenTap"}},
    {IntercomOperationMode::ListenDialog, {L"ListenDialog", L"AlwaysListen"}},
    {IntercomOperationMode::ListenTapDialog, {L"ListenTapDialog"}},
    {IntercomOperationMode::OffListenDialog, {L"OffListenDialog", L"Dialog"}},
    {IntercomOperationMode::OffTapDialog, {L"OffTapDialog"}},
    {IntercomOperationMode::OffListen, {L"OffListen", L"OnlyListen"}},
    {IntercomOperationMode::OffSpeak, {L"OffSpeak", L"OnlySpeak"}},
    {IntercomOperationMode::OffDialog, {L"OffDialog"}},
    {IntercomOperationMode::OffTap, {L"OffTap"}},
    {IntercomOperationMode::ForcedOff, {L"ForcedOff", L"Mute"}},
    {IntercomOperationMode::ForcedListen, {L"ForcedListen"}},
    {IntercomOperationMode::ForcedTap, {L"ForcedTap"}},
    {IntercomOperationMode::ForcedSpeak, {L"ForcedSpeak"}},
    {IntercomOperationMode::ForcedDialog, {L"ForcedDialog"}},
    {IntercomOperationMode::IndependentDialog, {L"IndependentDialog"}},
    {IntercomOperationMode::IndependentTapDialog, {L"IndependentTapDialog"}},
});

const std::wstring& IntercomConnectionStateToStr(IntercomConnectionState state) {
  return IntercomConnectionStateConvertor.Name(state);
}

// The same lookup as IntercomConnectionStateToStr under a shorter name; both use one table, so
// their texts cannot drift apart.
const std::wstring& ToWstr(IntercomConnectionState state) {
  return IntercomConnectionStateConvertor.Name(state);
}

IntercomConnectionState StrToIntercomConnectionState(const std::wstring_view& text) {
  return IntercomConnectionStateConvertor.Value(text);
}

// Unlike StrToIntercomConnectionState, this reports an unknown text as an empty optional, so the
// caller can reject it or choose a fallback.
std::optional<IntercomConnectionState> StrToIntercomConnectionStateOpt(const std::wstring& text) {
  return IntercomConnectionStateConvertor.Find(text);
}

const std::wstring& IntercomDialogModeToStr(IntercomDialogMode mode) {
  return IDMConverter.Name(mode);
}

IntercomDialogMode StrToIntercomDialogMode(const std::wstring& text) {
  return IDMConverter.Value(text);
}

const std::wstring& IntercomOperationModeToStr(const IntercomOperationMode& mode) {
  return IntercomOperationModeConvertor.Name(mode);
}

const std::wstring& ToWstring(const IntercomOperationMode& mode) {
  return IntercomOperationModeConvertor.Name(mode);
}

IntercomOperationMode StrToIntercomOperationMode(const std::wstring& text) {
  // Find is used instead of Value so that the fallback is chosen here: a text without a row, such
  // as "Talk", gives ForcedOff. A real "ForcedOff" gives the same result, so callers that must
  // notice a bad text should query the table themselves.
  return IntercomOperationModeConvertor.Find(text).value_or(IntercomOperationMode::ForcedOff);
}

}  // namespace VelmoraCommon
