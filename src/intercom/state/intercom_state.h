#pragma once
// The talk-and-listen state of one abonent in one connection with the modes
// that constrain it. Every change of the connection state, the operation
// mode or the speak-control mode is validated against the operation mode:
// the setter either takes the change or corrects the state, and says which
// by its result. Listen and speak actions go through the mode table or,
// under the "Cycle" state control, through the cycle machines.
// Thread contract: value type; one thread per object.

#include <cstdint>

#include "intercom/common/connection_states.h"
#include "intercom/common/role.h"
#include "intercom/common/speak_control_mode.h"
#include "intercom/common/state_control_mode.h"
#include "intercom/common/tap_mode.h"
#include "intercom/common/vox_mode.h"

namespace JSON {
class Value;
}

namespace VelmoraCommon {

// Picks the cycle machine under the "Cycle" state control: Beltpack the
// one-key machine, anything else the two-key machine.
enum class SwitchConnectionStateHint : std::uint32_t { Regular = 0, Beltpack = 1 };

// The eight fields of an intercom state, to build or reset one in a step.
struct IntercomStateData {
  IntercomConnectionState ConnectState = IntercomConnectionState::Off;
  IntercomOperationMode OperationMode = IntercomOperationMode::ForcedOff;
  IntercomTapMode TapMode = IntercomTapMode::TapAbonent;
  IntercomVoxMode VoxMode = IntercomVoxMode::ListenDialog;
  IntercomRole Role = IntercomRole::Default;
  IntercomSpeakControlMode SpeakControlMode = IntercomSpeakControlMode::Unavailable;
  IntercomDialogMode DialogMode = IntercomDialogMode::ListeningDialog;
  IntercomStateControlMode StateControlMode = IntercomStateControlMode::Classic;
};

class IntercomState {
 public:
  IntercomState() = default;
  // The defaults, then the data applied through the setters: tap mode, vox
  // mode, operation mode, role, speak-control mode, state control,
  // connection state, dialog mode.
  explicit IntercomState(const IntercomStateData& data);

  // The data applied in the constructor's order to the record as it is;
  // the result of the connection-state step (false for Disabled).
  bool SetFromIntercomStateData(const IntercomStateData& data);
  // Every field but the dialog mode back to its default.
  void Clear();

  IntercomConnectionState GetConnectionState() const { return connectState_; }
  IntercomOperationMode GetOperationMode() const { return operationMode_; }
  IntercomVoxMode GetVoxMode() const { return voxMode_; }
  IntercomTapMode GetTapMode() const { return tapMode_; }
  IntercomRole GetRole() const { return role_; }
  IntercomSpeakControlMode GetSpeakControlMode() const { return speakControlMode_; }
  IntercomDialogMode GetDialogMode() const { return dialogMode_; }
  IntercomStateControlMode GetStateControlMode() const { return stateControlMode_; }

  // True when the state was taken; a refused state leaves the mode's
  // default, Disabled changes nothing.
  bool SetConnectionState(IntercomConnectionState state);
  // Stores the mode and applies the current state under it.
  bool SetOperationMode(IntercomOperationMode mode);
  // Stores the vox mode without correcting the state; true when the state
  // suits it.
  bool SetVoxMode(IntercomVoxMode mode);
  // Stores the mode; where it governs speaking, speaking stops, and the
  // result is false when that changed the state.
  bool SetSpeakControlMode(IntercomSpeakControlMode mode);
  // Store any value; true.
  bool SetTapMode(IntercomTapMode mode);
  bool SetRole(IntercomRole role);
  bool SetDialogMode(IntercomDialogMode mode);
  bool SetStateControlMode(IntercomStateControlMode mode);

  bool IsSpeaking() const;
  bool IsListening() const;
  // Tap, or a Dialog entered from tapping.
  bool IsTapping() const;
  // Not listening, though the mode would accept (or fall back to) a
  // listening state.
  bool CanListenButNotListening() const;
  // The state this record would have with speaking removed; a Dialog falls
  // back to where it was entered from.
  IntercomConnectionState GetSpeakSubtractedConnectionState() const;

  // By the state control: Classic the mode table, Cycle the cycle machine
  // the hint names (true); any other state control changes nothing (false).
  bool SwitchConnectionState(IntercomStatePrimitiveEvent event, SwitchConnectionStateHint hint);
  // The mode table's next state, applied; false when the mode offers no
  // such action or the state was corrected.
  bool ClassicSwitchConnectionState(IntercomStatePrimitiveEvent event);
  // The cycle machine's result replaces the record; true.
  bool CycleSwitchConnectionState(IntercomStatePrimitiveEvent event);
  bool BeltpackCycleSwitchConnectionState(IntercomStatePrimitiveEvent event);
  // Under Vox only: the vox mode's silent or voice state; true when the
  // state changed.
  bool OnVoxSilenceStateChanged(bool silence);

  // Sets "ConnectState", "OperationMode", "TapMode", "VoxMode", "Role",
  // "SpeakControlMode", "DialogMode" and "StateControlMode" as texts in the
  // object `out`; its other members stay.
  void GetToJson(JSON::Value& out) const;
  // Reads the eight texts (a missing or mistyped one, or an `in` that is no
  // object, gives the default's text) and applies them: the operation mode
  // and the speak-control mode under the record's current state control
  // and vox mode, then tap mode, role and vox mode stored, the connection
  // state applied, dialog mode and state control stored. Always true.
  bool SetFromJson(const JSON::Value& in);

  bool operator==(const IntercomState& other) const;
  bool operator!=(const IntercomState& other) const { return !(*this == other); }
  // Connection state, operation mode, role, speak-control mode, state
  // control; then the vox mode only under Vox and the tap mode only in
  // Tap. The dialog mode never counts, so records that differ only there
  // are neither smaller nor greater than each other.
  bool operator<(const IntercomState& other) const;
  bool operator>(const IntercomState& other) const { return other < *this; }

 private:
  // Applies `state` under the operation mode; `previous` is the state it
  // replaces, which decides the dialog mode of a Dialog reached from Tap.
  bool ApplyConnectionState(IntercomConnectionState state, IntercomConnectionState previous);
  // The state with speaking removed, validated on a copy of the record.
  IntercomConnectionState WithoutSpeaking() const;
  bool IsClassic() const { return stateControlMode_ == IntercomStateControlMode::Classic; }

  IntercomConnectionState connectState_ = IntercomConnectionState::Off;
  IntercomOperationMode operationMode_ = IntercomOperationMode::ForcedOff;
  IntercomTapMode tapMode_ = IntercomTapMode::TapAbonent;
  IntercomVoxMode voxMode_ = IntercomVoxMode::ListenDialog;
  IntercomRole role_ = IntercomRole::Default;
  IntercomSpeakControlMode speakControlMode_ = IntercomSpeakControlMode::Unavailable;
  IntercomDialogMode dialogMode_ = IntercomDialogMode::ListeningDialog;
  IntercomStateControlMode stateControlMode_ = IntercomStateControlMode::Classic;
};

}  // namespace VelmoraCommon
