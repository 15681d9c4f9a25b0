/*
 * Answers what an operation mode permits by looking its number up in two constant tables. Most
 * queries fetch a row through RowOf, which also catches numbers outside the table, and then read
 * it by position. ValidateConnectionState corrects a requested state, while
 * GetConnectionStateForEvent turns a key press into the next state and applies the toggle rule.
 * Both tables depend on the numeric order of the modes, so a new mode needs an entry at the same
 * index in each, and a look at the hand-written lists further down.
 */
#include "intercom/state/operation_mode_rules.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace VelmoraCommon {

namespace {

using S = IntercomConnectionState;
using M = IntercomOperationMode;
using Event = IntercomStatePrimitiveEvent;

// The size also tells the two layouts apart: 3 means default, listen action and speak action, 4
// means a plain set of allowed states.
struct Row {
  std::array<S, 4> states;
  std::size_t size;
};

// The fourth entry is padding that size keeps out of reach. Without that bound Off would pass as
// allowed under ListenTap, which should correct it to Listen.
constexpr Row Three(S a, S b, S c) { return Row{{a, b, c, S::Off}, 3}; }
constexpr Row Four(S a, S b, S c, S d) { return Row{{a, b, c, d}, 4}; }

// Indexed by the mode's number.
constexpr Row kRows[] = {
    Three(S::AnyState, S::AnyState, S::AnyState),  // Any
    Three(S::VoxState, S::VoxState, S::VoxState),  // Vox
    Three(S::Listen, S::Tap, S::Disabled),         // ListenTap
    Three(S::Listen, S::Listen, S::Dialog),        // ListenDialog
    Three(S::Listen, S::Tap, S::Dialog),           // ListenTapDialog
    Three(S::Off, S::Listen, S::Dialog),           // OffListenDialog
    Three(S::Off, S::Tap, S::Dialog),              // OffTapDialog
    Three(S::Off, S::Listen, S::Disabled),         // OffListen
    Three(S::Off, S::Disabled, S::Speak),          // OffSpeak
    Three(S::Off, S::Disabled, S::Dialog),         // OffDialog
    Three(S::Off, S::Tap, S::Disabled),            // OffTap
    Three(S::Off, S::Disabled, S::Disabled),       // ForcedOff
    Three(S::Listen, S::Disabled, S::Disabled),    // ForcedListen
    Three(S::Tap, S::Disabled, S::Disabled),       // ForcedTap
    Three(S::Speak, S::Disabled, S::Disabled),     // ForcedSpeak
    Three(S::Dialog, S::Disabled, S::Disabled),    // ForcedDialog
    Four(S::Off, S::Listen, S::Speak, S::Dialog),  // IndependentDialog
    Four(S::Off, S::Tap, S::Speak, S::Dialog),     // IndependentTapDialog
};
constexpr std::size_t kModeCount = sizeof(kRows) / sizeof(kRows[0]);

// The input-only and output-only stand-ins, indexed like kRows.
struct Constrained {
  M inputOnly;
  M outputOnly;
};
constexpr Constrained kConstrained[kModeCount] = {
    {M::Any, M::Any},
    {M::Vox, M::ForcedOff},
    {M::ForcedOff, M::ListenTap},
    {M::OffSpeak, M::ForcedListen},
    {M::OffSpeak, M::ListenTap},
    {M::OffSpeak, M::OffListen},
    {M::OffSpeak, M::OffTap},
    {M::ForcedOff, M::OffListen},
    {M::OffSpeak, M::ForcedOff},
    {M::OffSpeak, M::OffListen},
    {M::ForcedOff, M::OffTap},
    {M::ForcedOff, M::ForcedOff},
    {M::ForcedOff, M::ForcedListen},
    {M::ForcedOff, M::ForcedTap},
    {M::ForcedSpeak, M::ForcedOff},
    {M::ForcedSpeak, M::ForcedListen},
    {M::OffSpeak, M::OffListen},
    {M::OffSpeak, M::OffTap},
};

// The unsigned cast turns a negative number into a large one, so a single comparison rejects both
// ends.
const Row* RowOf(M mode) {
  const auto index = static_cast<std::uint32_t>(mode);
  return index < kModeCount ? &kRows[index] : nullptr;
}

bool Contains(const Row& row, S state) {
  for (std::size_t i = 0; i < row.size; ++i)
    if (row.states[i] == state) return true;
  return false;
}

bool OneOf(M mode, std::initializer_list<M> modes) {
  for (M m : modes)
    if (m == mode) return true;
  return false;
}

// The candidate of the two independent modes, before the toggle rule.
S IndependentCandidate(M mode, S current, Event event) {
  const S listenState = mode == M::IndependentDialog ? S::Listen : S::Tap;
  const bool listen = event == Event::ListenEvent;
  // Other events give Off here, while three-entry rows give Disabled for them.
  if (!listen && event != Event::SpeakEvent) return S::Off;
  S wanted;
  // Each key switches its own side. Under IndependentDialog, speak from Off gives Speak, listen
  // then gives Dialog and speak again gives Listen. Listen once more yields Listen, equal to the
  // current state, which the caller turns into Off.
  switch (current) {
    case S::Off:
      wanted = listen ? listenState : S::Speak;
      break;
    case S::Listen:
      // Under IndependentTapDialog, listen moves Listen to Tap, so it is not a toggle to Off
      // there.
      wanted = listen ? listenState : S::Dialog;
      break;
    case S::Speak:
      wanted = listen ? S::Dialog : S::Speak;
      break;
    case S::Dialog:
      wanted = listen ? S::Speak : listenState;
      break;
    case S::Tap:
      wanted = listen ? S::Off : S::Dialog;
      break;
    default:
      return S::Off;
  }
  return ValidateConnectionState(mode, wanted);
}

}  // namespace

S GetDefaultConnectionState(const M& mode) {
  const Row* row = RowOf(mode);
  return row != nullptr ? row->states[0] : S::Off;
}

// The copy may hold Disabled and duplicates: ListenDialog gives Listen, Listen, Dialog.
std::vector<S> GetConStatesForOperMode(const M& mode) {
  const Row* row = RowOf(mode);
  if (row == nullptr) return {};
  return std::vector<S>(row->states.begin(),
                        row->states.begin() + static_cast<std::ptrdiff_t>(row->size));
}

// For the independent modes positions 1 and 2 fit only a press from Off, so
// GetConnectionStateForEvent resolves those modes separately.
S GetConStatesForIntercomPrimEvent(const M& mode, const Event& event) {
  const Row* row = RowOf(mode);
  if (row == nullptr) return S::Disabled;
  if (event == Event::ListenEvent) return row->states[1];
  if (event == Event::SpeakEvent) return row->states[2];
  return S::Disabled;
}

S ValidateConnectionState(const M& mode, const S& state) {
  const Row* row = RowOf(mode);
  if (row == nullptr) return S::Off;
  // Disabled passes where the row lists it, so callers that store the result must rule it out
  // first. Tap under OffListen is not listed and becomes Off.
  if (Contains(*row, state)) return state;
  // Both tap modes reach Dialog from Listen too, so they accept it.
  if ((mode == M::OffTapDialog || mode == M::IndependentTapDialog) && state == S::Listen)
    return state;
  return row->states[0];
}

// Under Any only AnyState passes, and without a row only Off does.
bool IsConnectionStateAllowed(const M& mode, const S& state) {
  return ValidateConnectionState(mode, state) == state;
}

bool IsOperationModeForced(const M& mode) {
  const Row* row = RowOf(mode);
  if (row == nullptr) return false;
  int disabled = 0;
  for (std::size_t i = 0; i < row->size; ++i) disabled += row->states[i] == S::Disabled;
  // Two Disabled entries mean neither key has an action: ForcedListen has two, OffSpeak one.
  return disabled == 2;
}

// A number without a row is not forced and so counts as controllable.
bool IsOperationModeControllable(M mode) {
  if (mode == M::Vox) return false;
  return !IsOperationModeForced(mode);
}

bool IsOperationModeAllowed(const M& mode, const EAudioIoMode& io, bool direct) {
  // Without direct the two sides swap: for an input-only abonent OffSpeak is allowed directly and
  // refused otherwise, while OffListen is the reverse. When neither restriction applies, any mode
  // passes.
  const bool speakOnly = direct ? IsAudioIoModeInputOnly(io) : IsAudioIoModeOutputOnly(io);
  const bool listenOnly = direct ? IsAudioIoModeOutputOnly(io) : IsAudioIoModeInputOnly(io);
  if (speakOnly) return OneOf(mode, {M::Vox, M::OffSpeak, M::ForcedOff, M::ForcedSpeak});
  if (listenOnly)
    return OneOf(
        mode, {M::ListenTap, M::OffListen, M::OffTap, M::ForcedOff, M::ForcedListen, M::ForcedTap});
  return true;
}

S GetConnectionStateForEvent(const M& mode, const S& current, const Event& event) {
  const Row* row = RowOf(mode);
  if (row == nullptr) return S::Off;
  S candidate = S::Off;
  // Three-entry rows look at the current state only for the toggle below: under OffListen, listen
  // gives Listen from Off and Off from Listen.
  if (row->size == 3) {
    candidate = GetConStatesForIntercomPrimEvent(mode, event);
  } else if (row->size == 4) {
    candidate = IndependentCandidate(mode, current, event);
  }
  // Pressing the key of the state one is in goes back to the default.
  return candidate == current ? row->states[0] : candidate;
}

bool IsSpeakControlModeAvailableForOperationMode(M mode) {
  const Row* row = RowOf(mode);
  if (row == nullptr) return false;
  // Bit 1 marks speaking. The last used entry is the speak action's state, or Dialog in a
  // four-state row; ForcedSpeak ends in Disabled and gives false although it speaks.
  return (static_cast<std::uint8_t>(row->states[row->size - 1]) & 2u) != 0;
}

M GetOnlyInputConstrainedOperationMode(M mode) {
  const auto index = static_cast<std::uint32_t>(mode);
  return index < kModeCount ? kConstrained[index].inputOnly : M::ForcedOff;
}

M GetOnlyOutputConstrainedOperationMode(M mode) {
  const auto index = static_cast<std::uint32_t>(mode);
  return index < kModeCount ? kConstrained[index].outputOnly : M::ForcedOff;
}

bool IsOnlyListenOperationMode(M mode) {
  if (static_cast<std::uint32_t>(mode) >= kModeCount) return true;
  return OneOf(mode, {M::Any, M::ListenTap, M::OffListen, M::OffTap, M::ForcedOff, M::ForcedListen,
                      M::ForcedTap});
}

// Counts distinct states, not row entries: ListenDialog switches between Listen and Dialog, and
// Vox between its silent and voice states. Forced modes hold a single state and are left out.
bool IsTwoStateOperationMode(M mode) {
  if (static_cast<std::uint32_t>(mode) >= kModeCount) return true;
  return OneOf(mode, {M::Vox, M::ListenTap, M::ListenDialog, M::OffListen, M::OffSpeak,
                      M::OffDialog, M::OffTap});
}

}  // namespace VelmoraCommon
