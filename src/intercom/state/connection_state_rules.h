#pragma once
// How connection states combine: the bits a state carries, turning one of
// them off, adding two states of one abonent, and merging a member's state
// into the state of its group.
// Thread contract: any thread (pure functions).

#include "intercom/common/connection_states.h"

namespace VelmoraCommon {

// Bit 1 and bit 0 of the code; Tap and the inactive values carry neither.
bool IsSpeakingState(IntercomConnectionState state);
bool IsListeningState(IntercomConnectionState state);
// Disabled, AnyState and VoxState: states that take part in nothing.
bool IsInactiveConnectionState(IntercomConnectionState state);

// Speak becomes Off and Dialog Listen; every other value stays.
IntercomConnectionState TurnOffSpeaking(IntercomConnectionState state);
// Listen becomes Off and Dialog Speak; every other value stays.
IntercomConnectionState TurnOffListening(IntercomConnectionState state);

// The state of an abonent that is in both states at once: an inactive side
// adds nothing (two inactive ones give Off), listening and speaking add up
// to Dialog, Tap with Off or Listen stays Tap and with Speak or Dialog
// becomes Dialog, and Tap with an unnamed code gives Off.
IntercomConnectionState operator+(IntercomConnectionState a, IntercomConnectionState b);
IntercomConnectionState& operator+=(IntercomConnectionState& a, IntercomConnectionState b);

// A group listens when a member listens, speaks when one speaks and is in
// Dialog once it does both; members that are Off, Tap or inactive leave it
// as it is.
IntercomConnectionState ResolveIntercomGroupConnectionState(IntercomConnectionState group,
                                                            IntercomConnectionState member);

}  // namespace VelmoraCommon
