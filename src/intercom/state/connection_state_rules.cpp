/*
 * Answers questions about connection states and combines them, treating the codes partly as bits:
 * 2 for speaking, 1 for listening. Addition merges two equal-ranking states, while the group rule
 * lets the member's state refine the group's.
 */
#include "intercom/state/connection_state_rules.h"

#include <cstdint>

namespace VelmoraCommon {

namespace {

using S = IntercomConnectionState;

constexpr std::uint8_t Code(S state) { return static_cast<std::uint8_t>(state); }

}  // namespace

bool IsSpeakingState(S state) { return (Code(state) & 2u) != 0; }

bool IsListeningState(S state) { return (Code(state) & 1u) != 0; }

bool IsInactiveConnectionState(S state) {
  // Bit 0x20 is masked out before the comparison with VoxState.
  return state == S::AnyState || (Code(state) & ~0x20u) == Code(S::VoxState);
}

S TurnOffSpeaking(S state) {
  if (state == S::Speak) return S::Off;
  if (state == S::Dialog) return S::Listen;
  return state;
}

S TurnOffListening(S state) {
  if (state == S::Listen) return S::Off;
  if (state == S::Dialog) return S::Speak;
  return state;
}

S operator+(S a, S b) {
  // Inactive states are neutral and must be handled before the codes are combined; two of them
  // give Off.
  if (IsInactiveConnectionState(b)) return IsInactiveConnectionState(a) ? S::Off : a;
  if (IsInactiveConnectionState(a)) return b;
  if (a == b) return a;
  // Joins the bits: Speak with Listen gives both directions.
  if (a != S::Tap && b != S::Tap) return static_cast<S>(Code(a) | Code(b));
  const S other = a == S::Tap ? b : a;
  // Tap absorbs Off and Listen, but any speaking turns it into Dialog.
  if (other == S::Off || other == S::Listen) return S::Tap;
  if (other == S::Speak || other == S::Dialog) return S::Dialog;
  return S::Off;
}

S& operator+=(S& a, S b) {
  a = a + b;
  return a;
}

S ResolveIntercomGroupConnectionState(S group, S member) {
  if (group == S::Dialog) return S::Dialog;
  // Unlike addition, Speak over a Tap group gives Speak, not Dialog.
  if (member == S::Speak) return group == S::Listen ? S::Dialog : S::Speak;
  if (member == S::Dialog) return S::Dialog;
  if (member == S::Listen) return group == S::Speak ? S::Dialog : S::Listen;
  return group;
}

}  // namespace VelmoraCommon
