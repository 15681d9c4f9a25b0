/*
 * Keeps one abonent's connection state consistent with its modes. SetConnectionState and
 * SetOperationMode both go through ApplyConnectionState, which checks the state against the
 * operation mode, or against the vox mode under Vox, and falls back to a default when it is
 * refused. Key presses enter at SwitchConnectionState and are resolved by the mode table or by a
 * cycle machine working on a copy. The dialog mode records whether a Dialog came from listening or
 * tapping, which WithoutSpeaking needs to pick the state left over. When several fields are
 * loaded, the modes go before the connection state and the dialog mode goes last.
 */
#include "intercom/state/intercom_state.h"

#include <cstdint>
#include <string>

#include "base/json/json_value.h"
#include "intercom/internal/json_fields.h"
#include "intercom/state/connection_state_rules.h"
#include "intercom/state/cycle_control_mode.h"
#include "intercom/state/operation_mode_rules.h"

namespace VelmoraCommon {

using intercom::detail::TextOr;

namespace {

using S = IntercomConnectionState;
using M = IntercomOperationMode;
using DM = IntercomDialogMode;

// A vox mode packs the state while silent in its low byte and the state
// while voice is present in the next one.
S VoxSilentState(IntercomVoxMode vox) {
  return static_cast<S>(static_cast<std::uint32_t>(vox) & 0xFFu);
}

// A packed value of 0x0301 gives 3 here, as the shift drops the silent byte, and 1 in
// VoxSilentState.
S VoxVoiceState(IntercomVoxMode vox) {
  return static_cast<S>((static_cast<std::uint32_t>(vox) >> 8) & 0xFFu);
}

bool IsTapDialogMode(M mode) {
  return mode == M::ListenTapDialog || mode == M::OffTapDialog || mode == M::IndependentTapDialog;
}

template <class E>
std::uint32_t Number(E value) {
  return static_cast<std::uint32_t>(value);
}

// -1, 0 or 1 by the numbers of two enumerators.
template <class E>
int Compare(E a, E b) {
  // Compares rather than subtracts because the numbers are unsigned: 1 - 2 would wrap to a large
  // positive value.
  return Number(a) < Number(b) ? -1 : (Number(b) < Number(a) ? 1 : 0);
}

// The texts a missing member reads as.
struct DefaultTexts {
  std::wstring connectState = IntercomConnectionStateToStr(S::Off);
  std::wstring operationMode = IntercomOperationModeToStr(M::ForcedOff);
  std::wstring tapMode = IntercomTapModeToStr(IntercomTapMode::TapAbonent);
  std::wstring voxMode = IntercomVoxModeToStr(IntercomVoxMode::ListenDialog);
  std::wstring role = IntercomRoleToStr(IntercomRole::Default);
  std::wstring speakControlMode =
      IntercomSpeakControlModeToStr(IntercomSpeakControlMode::Unavailable);
  std::wstring dialogMode = IntercomDialogModeToStr(DM::ListeningDialog);
  std::wstring stateControlMode = IntercomStateControlModeToStr(IntercomStateControlMode::Classic);
};

// Built on the first call and shared by later ones; the language guarantees a single
// initialisation even when threads race to it.
const DefaultTexts& Defaults() {
  static const DefaultTexts texts;
  return texts;
}

}  // namespace

IntercomState::IntercomState(const IntercomStateData& data) { SetFromIntercomStateData(data); }

bool IntercomState::SetFromIntercomStateData(const IntercomStateData& data) {
  // The step results are dropped: only the final state's result counts.
  SetTapMode(data.TapMode);
  // Precedes the operation mode because under Vox the state is checked against voxMode_.
  SetVoxMode(data.VoxMode);
  SetOperationMode(data.OperationMode);
  SetRole(data.Role);
  SetSpeakControlMode(data.SpeakControlMode);
  SetStateControlMode(data.StateControlMode);
  // Also false when the state was corrected: Speak under ListenDialog leaves Listen.
  const bool taken = SetConnectionState(data.ConnectState);
  // Comes last because the steps above may write their own dialog mode under Classic.
  SetDialogMode(data.DialogMode);
  return taken;
}

// Writes the fields directly, which is valid because Off is the default state of ForcedOff. The
// kept dialog mode means a cleared record can still differ from a new one under ==.
void IntercomState::Clear() {
  operationMode_ = M::ForcedOff;
  voxMode_ = IntercomVoxMode::ListenDialog;
  tapMode_ = IntercomTapMode::TapAbonent;
  connectState_ = S::Off;
  role_ = IntercomRole::Default;
  stateControlMode_ = IntercomStateControlMode::Classic;
  speakControlMode_ = IntercomSpeakControlMode::Unavailable;
}

bool IntercomState::ApplyConnectionState(S state, S previous) {
  // Must come before validation: rows such as ListenTap list Disabled to mark a missing action, so
  // validation would accept it as a state.
  if (state == S::Disabled) return false;
  if (operationMode_ == M::Any) {
    connectState_ = state;
    return true;
  }
  if (operationMode_ == M::Vox) {
    // A refused state becomes the vox mode's silent state. The dialog mode is not touched under
    // Vox.
    if (ValidateConnectionState(voxMode_, state) == state) {
      connectState_ = state;
      return true;
    }
    connectState_ = VoxSilentState(voxMode_);
    return false;
  }
  if (ValidateConnectionState(operationMode_, state) == state) {
    // Under ListenTapDialog, Tap to Dialog records TappingDialog and Listen to Dialog records
    // ListeningDialog; the two other tap modes record TappingDialog even from Off. Outside Classic
    // the dialog mode is left to whoever sets it, as the cycle step does after the state.
    if (state == S::Dialog && IsClassic()) {
      // A Dialog entered from tapping falls back to tapping when speaking
      // ends.
      const bool fromTap = (previous == S::Tap && operationMode_ == M::ListenTapDialog) ||
                           operationMode_ == M::OffTapDialog ||
                           operationMode_ == M::IndependentTapDialog;
      dialogMode_ = fromTap ? DM::TappingDialog : DM::ListeningDialog;
    }
    connectState_ = state;
    return true;
  }
  connectState_ = GetDefaultConnectionState(operationMode_);
  // ForcedDialog is the mode whose default is Dialog: Off applied under it ends as Dialog with
  // ListeningDialog.
  if (connectState_ == S::Dialog && IsClassic())
    dialogMode_ = IsTapDialogMode(operationMode_) ? DM::TappingDialog : DM::ListeningDialog;
  return false;
}

bool IntercomState::SetConnectionState(S state) {
  return ApplyConnectionState(state, connectState_);
}

bool IntercomState::SetOperationMode(M mode) {
  operationMode_ = mode;
  // The state counts as its own predecessor, so under Classic a Dialog carried into
  // ListenTapDialog is recorded as ListeningDialog, even if it was entered from tapping.
  return ApplyConnectionState(connectState_, connectState_);
}

bool IntercomState::SetVoxMode(IntercomVoxMode mode) {
  voxMode_ = mode;
  // Checks against the vox mode whatever the operation mode is. Under Vox an unsuitable state
  // stays until the next state change or voice event.
  return ValidateConnectionState(voxMode_, connectState_) == connectState_;
}

S IntercomState::WithoutSpeaking() const {
  // Speak becomes Off and Dialog becomes Listen, then the dialog mode may turn Listen into Tap.
  // Under OffTapDialog a tapping Dialog ends as Tap; under OffDialog the resulting Listen is
  // refused and ends as Off.
  S state = TurnOffSpeaking(connectState_);
  if (state == S::Listen && dialogMode_ == DM::TappingDialog)
    state = S::Tap;
  else if (state == S::Tap && dialogMode_ == DM::ListeningDialog)
    state = S::Listen;
  // Only the validated state is wanted, not what validation does to the
  // dialog mode.
  IntercomState copy = *this;
  copy.ApplyConnectionState(state, copy.connectState_);
  return copy.connectState_;
}

bool IntercomState::SetSpeakControlMode(IntercomSpeakControlMode mode) {
  // Setting the same mode again does not interrupt speaking.
  if (mode == speakControlMode_) return true;
  speakControlMode_ = mode;
  if (operationMode_ == M::Any || operationMode_ == M::Vox ||
      IsOperationModeForced(operationMode_) || !IsSpeakingState(connectState_))
    return true;
  const S before = connectState_;
  // Assigned directly because WithoutSpeaking has already validated it; the dialog mode keeps its
  // value.
  connectState_ = WithoutSpeaking();
  return connectState_ == before;
}

bool IntercomState::SetTapMode(IntercomTapMode mode) {
  tapMode_ = mode;
  return true;
}

bool IntercomState::SetRole(IntercomRole role) {
  role_ = role;
  return true;
}

bool IntercomState::SetDialogMode(IntercomDialogMode mode) {
  dialogMode_ = mode;
  return true;
}

bool IntercomState::SetStateControlMode(IntercomStateControlMode mode) {
  stateControlMode_ = mode;
  return true;
}

bool IntercomState::IsSpeaking() const { return IsSpeakingState(connectState_); }

bool IntercomState::IsListening() const { return IsListeningState(connectState_); }

bool IntercomState::IsTapping() const {
  return connectState_ == S::Tap ||
         (connectState_ == S::Dialog && dialogMode_ == DM::TappingDialog);
}

bool IntercomState::CanListenButNotListening() const {
  if (IsListeningState(connectState_)) return false;
  // Validation answers for the mode: OffTapDialog accepts Listen, so Tap gives true, while
  // OffDialog corrects it to Off and gives false. Any and Vox yield AnyState and VoxState, which
  // do not listen, so they give false.
  return IsListeningState(ValidateConnectionState(operationMode_, S::Listen));
}

S IntercomState::GetSpeakSubtractedConnectionState() const {
  // Unlike SetSpeakControlMode, this also removes speaking under Any and Vox.
  if (IsOperationModeForced(operationMode_) || !IsSpeakingState(connectState_))
    return connectState_;
  return WithoutSpeaking();
}

bool IntercomState::SwitchConnectionState(IntercomStatePrimitiveEvent event,
                                          SwitchConnectionStateHint hint) {
  if (stateControlMode_ == IntercomStateControlMode::Classic)
    return ClassicSwitchConnectionState(event);
  if (stateControlMode_ != IntercomStateControlMode::Cycle) return false;
  if (hint == SwitchConnectionStateHint::Beltpack) return BeltpackCycleSwitchConnectionState(event);
  return CycleSwitchConnectionState(event);
}

bool IntercomState::ClassicSwitchConnectionState(IntercomStatePrimitiveEvent event) {
  const S next = GetConnectionStateForEvent(operationMode_, connectState_, event);
  if (next == S::Disabled) return false;
  // A second press of the same key returns to the row's default, not to the state before it: under
  // ListenTapDialog, speak from Tap gives Dialog and speak again gives Listen.
  return SetConnectionState(next);
}

// The machine holds a reference to this record, but On returns a separate one, so the record is
// replaced only after it has been read. The result is true even when nothing changed.
bool IntercomState::CycleSwitchConnectionState(IntercomStatePrimitiveEvent event) {
  *this = CycleControlMode(*this).On(event);
  return true;
}

bool IntercomState::BeltpackCycleSwitchConnectionState(IntercomStatePrimitiveEvent event) {
  *this = BeltpackCycleControlMode(*this).On(event);
  return true;
}

bool IntercomState::OnVoxSilenceStateChanged(bool silence) {
  if (operationMode_ != M::Vox) return false;
  // Taken straight from the packed vox mode without validation. A repeated report of the same
  // silence finds the state already set and returns false.
  const S next = silence ? VoxSilentState(voxMode_) : VoxVoiceState(voxMode_);
  const bool changed = next != connectState_;
  connectState_ = next;
  return changed;
}

// The keys and converters pair with those in SetFromJson; a key renamed on one side only would be
// read back as its default.
void IntercomState::GetToJson(JSON::Value& out) const {
  out[L"ConnectState"] = IntercomConnectionStateToStr(connectState_);
  out[L"OperationMode"] = IntercomOperationModeToStr(operationMode_);
  out[L"TapMode"] = IntercomTapModeToStr(tapMode_);
  out[L"VoxMode"] = IntercomVoxModeToStr(voxMode_);
  out[L"Role"] = IntercomRoleToStr(role_);
  out[L"SpeakControlMode"] = IntercomSpeakControlModeToStr(speakControlMode_);
  out[L"DialogMode"] = IntercomDialogModeToStr(dialogMode_);
  out[L"StateControlMode"] = IntercomStateControlModeToStr(stateControlMode_);
}

bool IntercomState::SetFromJson(const JSON::Value& in) {
  const DefaultTexts& d = Defaults();
  // Every text is parsed before the first field is written, so the steps below work on the old
  // record and a full set of new values.
  const S state = StrToIntercomConnectionState(TextOr(in, L"ConnectState", d.connectState));
  const M mode = StrToIntercomOperationMode(TextOr(in, L"OperationMode", d.operationMode));
  const IntercomTapMode tap = StrToIntercomTapMode(TextOr(in, L"TapMode", d.tapMode));
  const IntercomVoxMode vox = StrToIntercomVoxMode(TextOr(in, L"VoxMode", d.voxMode));
  const IntercomRole role = StrToIntercomRole(TextOr(in, L"Role", d.role));
  const IntercomSpeakControlMode speakControl =
      StrToIntercomSpeakControlMode(TextOr(in, L"SpeakControlMode", d.speakControlMode));
  const DM dialog = StrToIntercomDialogMode(TextOr(in, L"DialogMode", d.dialogMode));
  const IntercomStateControlMode stateControl =
      StrToIntercomStateControlMode(TextOr(in, L"StateControlMode", d.stateControlMode));

  // Stored records rely on this order: the mode and the speak control are
  // applied under the state control and vox mode the record had, and the
  // dialog mode read wins over any that the steps set.
  SetOperationMode(mode);
  SetSpeakControlMode(speakControl);
  tapMode_ = tap;
  role_ = role;
  voxMode_ = vox;
  // Follows the vox mode so that under Vox the new one does the checking. A refused state is
  // corrected without affecting the result: Dialog under OffListen becomes Off.
  SetConnectionState(state);
  dialogMode_ = dialog;
  stateControlMode_ = stateControl;
  return true;
}

bool IntercomState::operator==(const IntercomState& other) const {
  return connectState_ == other.connectState_ && operationMode_ == other.operationMode_ &&
         tapMode_ == other.tapMode_ && voxMode_ == other.voxMode_ && role_ == other.role_ &&
         speakControlMode_ == other.speakControlMode_ && dialogMode_ == other.dialogMode_ &&
         stateControlMode_ == other.stateControlMode_;
}

bool IntercomState::operator<(const IntercomState& other) const {
  int c = Compare(connectState_, other.connectState_);
  if (c == 0) c = Compare(operationMode_, other.operationMode_);
  if (c == 0) c = Compare(role_, other.role_);
  if (c == 0) c = Compare(speakControlMode_, other.speakControlMode_);
  if (c == 0) c = Compare(stateControlMode_, other.stateControlMode_);
  // The operation modes are equal once c is still 0, so testing this side covers both and keeps
  // the order symmetric. The same holds for the connection state in the tap mode test.
  if (c == 0 && operationMode_ == M::Vox) c = Compare(voxMode_, other.voxMode_);
  if (c == 0 && connectState_ == S::Tap) c = Compare(tapMode_, other.tapMode_);
  return c < 0;
}

}  // namespace VelmoraCommon
