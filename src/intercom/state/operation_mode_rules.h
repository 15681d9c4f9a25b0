#pragma once
// What each operation mode allows: its default connection state, the state
// a listen or speak action leads to, how a requested state is corrected,
// which modes are forced or controllable, and which mode stands in for
// another when the abonent can only send or only receive audio.
//
// Every mode has a row of connection states: position 0 is the default;
// three-entry rows give the listen action's state at 1 and the speak
// action's at 2 (Disabled where the mode has no such action); the two
// independent modes list the four states they allow. A value outside the
// eighteen modes has no row.
// Thread contract: any thread (pure functions over a constant table).

#include <vector>

#include "intercom/common/audio_io_mode.h"
#include "intercom/common/connection_states.h"

namespace VelmoraCommon {

// Position 0 of the row; Off without a row.
IntercomConnectionState GetDefaultConnectionState(const IntercomOperationMode& mode);
// A copy of the row; empty without one.
std::vector<IntercomConnectionState> GetConStatesForOperMode(const IntercomOperationMode& mode);
// Position 1 for the listen action, 2 for the speak action; Disabled for
// any other event or without a row.
IntercomConnectionState GetConStatesForIntercomPrimEvent(const IntercomOperationMode& mode,
                                                         const IntercomStatePrimitiveEvent& event);

// The state the mode takes in place of `state`: the state itself when the
// row lists it (and Listen under OffTapDialog and IndependentTapDialog),
// otherwise the default; Off without a row.
IntercomConnectionState ValidateConnectionState(const IntercomOperationMode& mode,
                                                const IntercomConnectionState& state);
bool IsConnectionStateAllowed(const IntercomOperationMode& mode,
                              const IntercomConnectionState& state);

// Modes 11 to 15, whose rows offer neither action.
bool IsOperationModeForced(const IntercomOperationMode& mode);
// Whether the user may change the state: not under Vox or a forced mode.
bool IsOperationModeControllable(IntercomOperationMode mode);
// Whether the mode suits an abonent with audio I/O mode `io`: an abonent
// that only sends (or, when not `direct`, only receives) can only speak,
// one that only receives (or, when not `direct`, only sends) can only
// listen or tap.
bool IsOperationModeAllowed(const IntercomOperationMode& mode, const EAudioIoMode& io, bool direct);

// The state a listen or speak action leads to from `current`; an action
// that leads back to the current state gives the default instead, so each
// key toggles. Disabled means the mode offers no such action.
IntercomConnectionState GetConnectionStateForEvent(const IntercomOperationMode& mode,
                                                   const IntercomConnectionState& current,
                                                   const IntercomStatePrimitiveEvent& event);

// Whether the mode has a speak action for a speak-control mode to govern.
bool IsSpeakControlModeAvailableForOperationMode(IntercomOperationMode mode);
// The mode to use for an abonent that can only send audio, or only
// receive it; ForcedOff for a value outside the modes.
IntercomOperationMode GetOnlyInputConstrainedOperationMode(IntercomOperationMode mode);
IntercomOperationMode GetOnlyOutputConstrainedOperationMode(IntercomOperationMode mode);

// Modes in which the abonent never speaks (values outside the modes count).
bool IsOnlyListenOperationMode(IntercomOperationMode mode);
// Modes that switch between two states only (values outside the modes
// count).
bool IsTwoStateOperationMode(IntercomOperationMode mode);

}  // namespace VelmoraCommon
