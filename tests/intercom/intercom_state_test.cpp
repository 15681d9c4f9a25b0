// The intercom state: validation of every change against the operation
// mode, the dialog mode a Dialog is entered with, speak control, vox, the
// key actions by table and by cycle machine, the JSON form with its reading
// order, and an order that sorts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "base/json/json_value.h"
#include "intercom/state/cycle_control_mode.h"
#include "intercom/state/intercom_state.h"
#include "intercom/state/operation_mode_rules.h"
#include "json_text.h"

namespace {

using namespace VelmoraCommon;
using intercom_test::Parse;
using intercom_test::Written;
using S = IntercomConnectionState;
using M = IntercomOperationMode;
using DM = IntercomDialogMode;
using Event = IntercomStatePrimitiveEvent;
using Hint = SwitchConnectionStateHint;

constexpr Event kListen = Event::ListenEvent;
constexpr Event kSpeak = Event::SpeakEvent;

// A record under `mode` in `state`, set through Any so that the mode's
// validation sees the state as the previous one.
IntercomState Under(M mode, S state, DM dialog = DM::ListeningDialog,
                    IntercomStateControlMode control = IntercomStateControlMode::Classic) {
  // The control goes in before the state because entering Dialog reads it to decide whether the
  // dialog mode is rewritten. The dialog mode goes in last for the same reason: a value set
  // earlier could be overwritten by the state or mode steps.
  IntercomState s;
  s.SetStateControlMode(control);
  s.SetOperationMode(M::Any);
  s.SetConnectionState(state);
  s.SetOperationMode(mode);
  s.SetDialogMode(dialog);
  // Not fatal, since a gtest ASSERT cannot be used in a function that returns a value. A bad table
  // row is reported here, and the caller still goes on with the corrected state.
  EXPECT_EQ(s.GetConnectionState(), state) << "state not allowed under the mode";
  return s;
}

// The expected dialog mode is a parameter because Clear keeps it while every other field goes back
// to its default. Several fields are compared as raw numbers, so renumbering an enumerator fails
// here even where its name still matches.
void ExpectDefaults(const IntercomState& s, DM dialog) {
  EXPECT_EQ(s.GetConnectionState(), S::Off);
  EXPECT_EQ(s.GetOperationMode(), M::ForcedOff);
  EXPECT_EQ(static_cast<std::uint32_t>(s.GetTapMode()), 3u);
  EXPECT_EQ(static_cast<std::uint32_t>(s.GetVoxMode()), 0x301u);
  EXPECT_EQ(static_cast<std::uint32_t>(s.GetRole()), 0u);
  EXPECT_EQ(s.GetSpeakControlMode(), IntercomSpeakControlMode::Unavailable);
  EXPECT_EQ(s.GetDialogMode(), dialog);
  EXPECT_EQ(static_cast<std::uint32_t>(s.GetStateControlMode()), 0u);
}

TEST(IntercomState, DefaultsAndClearThatKeepsTheDialogMode) {
  IntercomState s;
  ExpectDefaults(s, DM::ListeningDialog);
  s = Under(M::OffListenDialog, S::Dialog);
  // Each setter moves a field off its default, so that Clear has something to undo. The dialog
  // mode is set last, as a state change could rewrite it and the final check needs the tapping
  // dialog to come through.
  s.SetRole(IntercomRole::Master);
  s.SetSpeakControlMode(IntercomSpeakControlMode::Hold);
  s.SetStateControlMode(IntercomStateControlMode::Cycle);
  s.SetTapMode(IntercomTapMode::TapIn);
  s.SetVoxMode(IntercomVoxMode::OffSpeak);
  s.SetDialogMode(DM::TappingDialog);
  s.Clear();
  ExpectDefaults(s, DM::TappingDialog);
}

// The data record starts from the same defaults as the state, the state
// control "Classic" (0) among them: a record built from default data and
// changed field by field must not switch to the cycle machines unasked.
TEST(IntercomState, DefaultDataGivesTheDefaultState) {
  const IntercomStateData data;
  EXPECT_EQ(static_cast<std::uint32_t>(data.StateControlMode), 0u);
  EXPECT_EQ(data.ConnectState, S::Off);
  EXPECT_EQ(data.OperationMode, M::ForcedOff);
  EXPECT_EQ(data.TapMode, IntercomTapMode::TapAbonent);
  EXPECT_EQ(data.VoxMode, IntercomVoxMode::ListenDialog);
  EXPECT_EQ(data.Role, IntercomRole::Default);
  EXPECT_EQ(data.SpeakControlMode, IntercomSpeakControlMode::Unavailable);
  EXPECT_EQ(data.DialogMode, DM::ListeningDialog);
  const IntercomState built(data);
  ExpectDefaults(built, DM::ListeningDialog);
  EXPECT_TRUE(built == IntercomState());
  EXPECT_EQ(Written(built), Written(IntercomState()));
}

// The return value tells whether the requested state was taken; the state read afterwards tells
// what a refusal left behind. The two are checked apart because a refusal may still move the
// record.
TEST(IntercomState, SettingAStateTakesItOrFallsBackToTheDefault) {
  struct Case {
    M mode;
    S from;
    S requested;
    bool taken;
    S result;
  };
  // A refused state normally gives way to the mode's default, not to the previous state: Tap under
  // OffListen turns Listen into Off. Disabled is different, being refused while Dialog stays
  // Dialog. Any takes even the unnamed value 9. The Vox rows run under the default vox mode
  // ListenDialog, so a refused Speak lands on its silent side, Listen.
  const Case cases[] = {
      {M::ForcedListen, S::Listen, S::Speak, false, S::Listen},
      {M::ForcedListen, S::Listen, S::Disabled, false, S::Listen},
      {M::OffListenDialog, S::Dialog, S::Disabled, false, S::Dialog},
      {M::OffTapDialog, S::Off, S::Listen, true, S::Listen},
      {M::IndependentTapDialog, S::Off, S::Listen, true, S::Listen},
      {M::ListenTapDialog, S::Tap, S::Off, false, S::Listen},
      {M::OffListen, S::Listen, S::Tap, false, S::Off},
      {M::Any, S::Off, S::Tap, true, S::Tap},
      {M::Any, S::Off, S::AnyState, true, S::AnyState},
      {M::Any, S::Off, static_cast<S>(9), true, static_cast<S>(9)},
      {M::Vox, S::Listen, S::Dialog, true, S::Dialog},
      {M::Vox, S::Dialog, S::Speak, false, S::Listen},
      {M::Vox, S::Dialog, S::VoxState, false, S::Listen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "mode " << static_cast<int>(c.mode) << ", " << static_cast<int>(c.from)
                 << " to " << static_cast<int>(c.requested));
    IntercomState s = Under(c.mode, c.from);
    EXPECT_EQ(s.SetConnectionState(c.requested), c.taken);
    EXPECT_EQ(s.GetConnectionState(), c.result);
  }
}

// Under classic control only ListenTapDialog looks at the state left behind: Tap gives the tapping
// dialog, Listen the listening one. In the other modes tested the mode alone decides, so
// OffTapDialog gives the tapping dialog even when entered from Listen.
TEST(IntercomState, DialogModeFollowsWhereTheDialogWasEnteredFrom) {
  struct Case {
    M mode;
    S from;
    IntercomStateControlMode control;
    DM before;
    DM after;
  };
  using C = IntercomStateControlMode;
  // In the classic rows the dialog mode before is the opposite of the one expected, so a setter
  // that left it alone would fail. In the cycle rows, and for the unnamed control value 2, both
  // are equal and a rewrite would fail.
  const Case cases[] = {
      {M::ListenTapDialog, S::Tap, C::Classic, DM::ListeningDialog, DM::TappingDialog},
      {M::ListenTapDialog, S::Listen, C::Classic, DM::TappingDialog, DM::ListeningDialog},
      {M::OffTapDialog, S::Off, C::Classic, DM::ListeningDialog, DM::TappingDialog},
      {M::OffTapDialog, S::Listen, C::Classic, DM::ListeningDialog, DM::TappingDialog},
      {M::IndependentTapDialog, S::Speak, C::Classic, DM::ListeningDialog, DM::TappingDialog},
      {M::OffListenDialog, S::Off, C::Classic, DM::TappingDialog, DM::ListeningDialog},
      {M::IndependentDialog, S::Speak, C::Classic, DM::TappingDialog, DM::ListeningDialog},
      // Under the cycle machines the dialog mode is theirs to set.
      {M::ListenTapDialog, S::Tap, C::Cycle, DM::ListeningDialog, DM::ListeningDialog},
      {M::OffTapDialog, S::Off, C::Cycle, DM::ListeningDialog, DM::ListeningDialog},
      {M::OffListenDialog, S::Off, C::Cycle, DM::TappingDialog, DM::TappingDialog},
      {M::OffTapDialog, S::Off, static_cast<C>(2), DM::ListeningDialog, DM::ListeningDialog},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "mode " << static_cast<int>(c.mode) << " from " << static_cast<int>(c.from)
                 << ", control " << static_cast<int>(c.control));
    IntercomState s = Under(c.mode, c.from, c.before, c.control);
    EXPECT_TRUE(s.SetConnectionState(S::Dialog));
    EXPECT_EQ(s.GetConnectionState(), S::Dialog);
    EXPECT_EQ(s.GetDialogMode(), c.after);
  }
  // A refused state whose default is Dialog takes the listening dialog.
  IntercomState forced = Under(M::ForcedDialog, S::Dialog, DM::TappingDialog);
  EXPECT_FALSE(forced.SetConnectionState(S::Tap));
  EXPECT_EQ(forced.GetConnectionState(), S::Dialog);
  EXPECT_EQ(forced.GetDialogMode(), DM::ListeningDialog);
}

TEST(IntercomState, OperationModeChangeRevalidatesTheState) {
  IntercomState s;
  // The result says whether the old state survived the change, not whether the mode was taken. Off
  // is not allowed under ForcedSpeak, so the call returns false, yet the mode is in force and has
  // moved the state to Speak.
  EXPECT_FALSE(s.SetOperationMode(M::ForcedSpeak));
  EXPECT_EQ(s.GetConnectionState(), S::Speak);
  EXPECT_TRUE(s.SetOperationMode(M::Any));
  EXPECT_EQ(s.GetConnectionState(), S::Speak);
  EXPECT_TRUE(s.SetOperationMode(M::OffSpeak));
  // Speak, carried over from OffSpeak, has no place under OffTap, and the default there is Off.
  EXPECT_FALSE(s.SetOperationMode(M::OffTap));
  EXPECT_EQ(s.GetConnectionState(), S::Off);
  // A value outside the modes has no row: Off.
  s = Under(M::Any, S::Listen);
  EXPECT_FALSE(s.SetOperationMode(static_cast<M>(40)));
  EXPECT_EQ(s.GetConnectionState(), S::Off);
  // Under Vox the vox mode decides, and a refused state becomes the silent
  // one.
  s = Under(M::Any, S::Speak);
  // The vox mode has to be in place before Vox is switched on, because setting it later would not
  // correct the state. TapDialog allows Tap in silence and Dialog with voice, so Speak is refused
  // and becomes Tap.
  s.SetVoxMode(IntercomVoxMode::TapDialog);
  EXPECT_FALSE(s.SetOperationMode(M::Vox));
  EXPECT_EQ(s.GetConnectionState(), S::Tap);
}

TEST(IntercomState, VoxModeAndVoiceDetection) {
  // The record has the default vox mode ListenDialog, which pairs Listen for silence with Dialog
  // for voice. Only these two states are accepted until the vox mode changes further down.
  IntercomState s = Under(M::Vox, S::Listen);
  EXPECT_TRUE(s.SetConnectionState(S::Dialog));
  EXPECT_FALSE(s.SetConnectionState(S::Speak));
  EXPECT_EQ(s.GetConnectionState(), S::Listen);
  // The argument is the silence flag, so false means that voice was detected and the record moves
  // to the speaking side of the pair.
  EXPECT_TRUE(s.OnVoxSilenceStateChanged(false));
  EXPECT_EQ(s.GetConnectionState(), S::Dialog);
  // Voice reported a second time finds the record already in Dialog; false here means that nothing
  // changed, not that the event was wrong.
  EXPECT_FALSE(s.OnVoxSilenceStateChanged(false));
  EXPECT_TRUE(s.OnVoxSilenceStateChanged(true));
  EXPECT_EQ(s.GetConnectionState(), S::Listen);
  // A new vox mode says whether the state suits it but does not correct it.
  EXPECT_FALSE(s.SetVoxMode(IntercomVoxMode::OffSpeak));
  EXPECT_EQ(s.GetConnectionState(), S::Listen);
  // Listen is the silent state of ListenSpeak, so the kept state fits again and the next voice
  // event leads to Speak instead of Dialog.
  EXPECT_TRUE(s.SetVoxMode(IntercomVoxMode::ListenSpeak));
  EXPECT_TRUE(s.OnVoxSilenceStateChanged(false));
  EXPECT_EQ(s.GetConnectionState(), S::Speak);
  // Voice means nothing outside Vox.
  IntercomState other = Under(M::OffListenDialog, S::Listen);
  EXPECT_FALSE(other.OnVoxSilenceStateChanged(false));
  EXPECT_EQ(other.GetConnectionState(), S::Listen);
}

// Changing the speak control takes speaking away from a record that is speaking, and the call then
// returns false. The new control mode is stored in either case, and the dialog mode keeps its
// value even when the record drops out of Dialog.
TEST(IntercomState, SpeakControlStopsSpeakingWhereItGoverns) {
  struct Case {
    M mode;
    S state;
    DM dialog;
    bool result;
    S after;
  };
  // A Dialog drops to the state its dialog mode names, Tap or Listen, if the mode allows it, and a
  // plain Speak drops to Off. OffListenDialog returns true because Listen has no speaking to stop.
  // ForcedSpeak, Any and Vox are not governed by speak control, so their speaking states stay.
  const Case cases[] = {
      {M::ListenDialog, S::Dialog, DM::ListeningDialog, false, S::Listen},
      // Tap is not allowed there, so the default Listen results.
      {M::ListenDialog, S::Dialog, DM::TappingDialog, false, S::Listen},
      {M::ListenTapDialog, S::Dialog, DM::TappingDialog, false, S::Tap},
      {M::IndependentDialog, S::Speak, DM::ListeningDialog, false, S::Off},
      {M::OffListenDialog, S::Listen, DM::ListeningDialog, true, S::Listen},
      {M::ForcedSpeak, S::Speak, DM::ListeningDialog, true, S::Speak},
      {M::Any, S::Dialog, DM::ListeningDialog, true, S::Dialog},
      {M::Vox, S::Dialog, DM::ListeningDialog, true, S::Dialog},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "mode " << static_cast<int>(c.mode) << ", state " << static_cast<int>(c.state));
    IntercomState s = Under(c.mode, c.state, c.dialog);
    EXPECT_EQ(s.SetSpeakControlMode(IntercomSpeakControlMode::Click), c.result);
    EXPECT_EQ(s.GetConnectionState(), c.after);
    EXPECT_EQ(s.GetSpeakControlMode(), IntercomSpeakControlMode::Click);
    EXPECT_EQ(s.GetDialogMode(), c.dialog);
  }
  // The same mode again changes nothing, not even a speaking state.
  IntercomState same = Under(M::ListenDialog, S::Dialog);
  // The first call really changes the control and drops Dialog to Listen. Dialog is then entered
  // again, so that the repeated call meets a speaking record and would show any unwanted stop.
  same.SetSpeakControlMode(IntercomSpeakControlMode::Click);
  same.SetConnectionState(S::Dialog);
  EXPECT_TRUE(same.SetSpeakControlMode(IntercomSpeakControlMode::Click));
  EXPECT_EQ(same.GetConnectionState(), S::Dialog);
}

TEST(IntercomState, Queries) {
  // A Dialog counts as tapping only with the tapping dialog mode, and it counts as speaking and
  // listening as well. Tap alone is not listening, which the next group relies on.
  EXPECT_TRUE(Under(M::OffTapDialog, S::Tap).IsTapping());
  EXPECT_TRUE(Under(M::OffTapDialog, S::Dialog, DM::TappingDialog).IsTapping());
  EXPECT_FALSE(Under(M::OffTapDialog, S::Dialog, DM::ListeningDialog).IsTapping());
  EXPECT_TRUE(Under(M::OffTapDialog, S::Dialog).IsSpeaking());
  EXPECT_TRUE(Under(M::OffTapDialog, S::Dialog).IsListening());
  EXPECT_FALSE(Under(M::OffTapDialog, S::Tap).IsListening());

  // True needs both a mode that offers a listening state and a record that is not in one. Tap
  // under OffTapDialog qualifies, as Dialog is within reach. OffSpeak and OffTap offer no
  // listening, and Any answers false although it accepts every state requested above.
  EXPECT_TRUE(Under(M::OffListenDialog, S::Off).CanListenButNotListening());
  EXPECT_TRUE(Under(M::OffTapDialog, S::Tap).CanListenButNotListening());
  EXPECT_TRUE(Under(M::ForcedListen, S::Listen).IsListening());
  EXPECT_FALSE(Under(M::ForcedListen, S::Listen).CanListenButNotListening());
  EXPECT_FALSE(Under(M::OffSpeak, S::Speak).CanListenButNotListening());
  EXPECT_FALSE(Under(M::OffTap, S::Tap).CanListenButNotListening());
  EXPECT_FALSE(Under(M::Any, S::Off).CanListenButNotListening());

  // Speaking removed, without touching the record; a Dialog falls back to
  // where it came from, also under Any and Vox.
  struct Case {
    IntercomState state;
    S expected;
  };
  // ForcedDialog keeps Dialog because the mode has nothing else to fall back to. Any and Vox do
  // give a state without speaking here, unlike SetSpeakControlMode, which leaves a Dialog under
  // them alone. A caller must not take this query for a forecast of that setter.
  const Case cases[] = {
      {Under(M::ListenTapDialog, S::Dialog, DM::TappingDialog), S::Tap},
      {Under(M::ListenTapDialog, S::Dialog, DM::ListeningDialog), S::Listen},
      {Under(M::OffSpeak, S::Speak), S::Off},
      {Under(M::ForcedDialog, S::Dialog), S::Dialog},
      {Under(M::OffListenDialog, S::Listen), S::Listen},
      {Under(M::Any, S::Dialog, DM::TappingDialog), S::Tap},
      {Under(M::Vox, S::Dialog), S::Listen},
  };
  for (const Case& c : cases) {
    const IntercomState before = c.state;
    EXPECT_EQ(c.state.GetSpeakSubtractedConnectionState(), c.expected);
    EXPECT_EQ(c.state, before);
  }
}

TEST(IntercomState, ClassicKeyActionsFollowTheModeTable) {
  // The path is Off, Listen, Dialog, Off. The speak key on Dialog ends the whole connection here,
  // while the two-key cycle machine tested below goes back to Listen or Tap.
  IntercomState s = Under(M::OffListenDialog, S::Off);
  EXPECT_TRUE(s.SwitchConnectionState(kListen, Hint::Regular));
  EXPECT_EQ(s.GetConnectionState(), S::Listen);
  // The beltpack hint makes no difference under classic control; it selects a machine only when
  // the control is Cycle.
  EXPECT_TRUE(s.SwitchConnectionState(kSpeak, Hint::Beltpack));
  EXPECT_EQ(s.GetConnectionState(), S::Dialog);
  EXPECT_TRUE(s.ClassicSwitchConnectionState(kSpeak));
  EXPECT_EQ(s.GetConnectionState(), S::Off);
  // An action the mode does not offer changes nothing.
  IntercomState listenOnly = Under(M::OffListen, S::Listen);
  EXPECT_FALSE(listenOnly.ClassicSwitchConnectionState(kSpeak));
  EXPECT_EQ(listenOnly.GetConnectionState(), S::Listen);
  // A state control that is neither classic nor cycle refuses.
  IntercomState odd = Under(M::OffListenDialog, S::Off, DM::ListeningDialog,
                            static_cast<IntercomStateControlMode>(2));
  EXPECT_FALSE(odd.SwitchConnectionState(kListen, Hint::Regular));
  EXPECT_EQ(odd.GetConnectionState(), S::Off);
}

// One press of the two-key machine on a record in `state`/`dialog`.
IntercomState Press(M mode, S state, DM dialog, Event event) {
  // The machine is built directly on a record that is still under classic control, and On returns
  // the changed record. That lets the classic state setter and the machine both write the dialog
  // mode, so a test can see which write lasts.
  return CycleControlMode(Under(mode, state, dialog)).On(event);
}

TEST(IntercomStateCycle, TwoKeyMachineOnTheRecord) {
  const DM LD = DM::ListeningDialog;
  const DM TD = DM::TappingDialog;
  // The dialog mode serves as the memory of the machine: a Dialog entered from Listen returns to
  // Listen on the second press, and one entered from Tap returns to Tap.
  IntercomState s = Under(M::ListenTapDialog, S::Listen, LD, IntercomStateControlMode::Cycle);
  EXPECT_TRUE(s.SwitchConnectionState(kSpeak, Hint::Regular));
  EXPECT_EQ(s.GetConnectionState(), S::Dialog);
  EXPECT_EQ(s.GetDialogMode(), LD);
  EXPECT_TRUE(s.SwitchConnectionState(kSpeak, Hint::Regular));
  EXPECT_EQ(s.GetConnectionState(), S::Listen);
  EXPECT_EQ(s.GetDialogMode(), LD);

  // The record starts with the listening dialog on purpose. The first press has to change it to
  // the tapping one, or the second press would not find its way back to Tap.
  s = Under(M::ListenTapDialog, S::Tap, LD, IntercomStateControlMode::Cycle);
  EXPECT_TRUE(s.SwitchConnectionState(kSpeak, Hint::Regular));
  EXPECT_EQ(s.GetConnectionState(), S::Dialog);
  EXPECT_EQ(s.GetDialogMode(), TD);
  EXPECT_TRUE(s.CycleSwitchConnectionState(kSpeak));
  EXPECT_EQ(s.GetConnectionState(), S::Tap);
  EXPECT_EQ(s.GetDialogMode(), TD);

  // In the independent mode each key toggles its own half: listen turns Off into Listen, speak
  // adds speaking and gives Dialog, and listen again removes listening and leaves Speak. The
  // control is Classic here, so the cycle method is called by name.
  s = Under(M::IndependentDialog, S::Off);
  s.CycleSwitchConnectionState(kListen);
  EXPECT_EQ(s.GetConnectionState(), S::Listen);
  s.CycleSwitchConnectionState(kSpeak);
  EXPECT_EQ(s.GetConnectionState(), S::Dialog);
  s.CycleSwitchConnectionState(kListen);
  EXPECT_EQ(s.GetConnectionState(), S::Speak);

  // The machine's dialog mode is set after the state, so it wins over the
  // one the classic state setter picks for a Dialog under a tap mode.
  const IntercomState dialog = Press(M::IndependentTapDialog, S::Speak, LD, kListen);
  EXPECT_EQ(dialog.GetConnectionState(), S::Dialog);
  EXPECT_EQ(dialog.GetDialogMode(), LD);

  // Speaking started from Off under a tap mode also sets the tapping dialog, although the state
  // reached is no Dialog.
  const IntercomState speak = Press(M::IndependentTapDialog, S::Off, LD, kSpeak);
  EXPECT_EQ(speak.GetConnectionState(), S::Speak);
  EXPECT_EQ(speak.GetDialogMode(), TD);

  // OffDialog has one step only, so both keys act as the same switch between Off and Dialog. The
  // start value is the tapping dialog, which shows that the machine itself writes the listening
  // one.
  for (Event key : {kListen, kSpeak}) {
    const IntercomState on = Press(M::OffDialog, S::Off, TD, key);
    EXPECT_EQ(on.GetConnectionState(), S::Dialog);
    EXPECT_EQ(on.GetDialogMode(), LD);
    EXPECT_EQ(Press(M::OffDialog, S::Dialog, LD, key).GetConnectionState(), S::Off);
  }
}

TEST(IntercomStateCycle, ModesWithoutACycleAndOtherEventsLeaveTheRecord) {
  // The state of each record is one its mode allows, so Under reports nothing. The tapping dialog
  // is not the default, so a machine that reset the dialog mode would be caught by the comparison
  // of whole records.
  const struct {
    M mode;
    S state;
  } records[] = {{M::ForcedOff, S::Off},     {M::ForcedListen, S::Listen}, {M::ForcedTap, S::Tap},
                 {M::ForcedSpeak, S::Speak}, {M::ForcedDialog, S::Dialog}, {M::Any, S::Tap},
                 {M::Vox, S::Listen}};
  for (const auto& r : records) {
    const IntercomState s = Under(r.mode, r.state, DM::TappingDialog);
    for (std::uint32_t event : {0u, 1u, 2u}) {
      EXPECT_EQ(CycleControlMode(s).On(static_cast<Event>(event)), s);
      EXPECT_EQ(BeltpackCycleControlMode(s).On(static_cast<Event>(event)), s);
    }
  }
  // Each mode starts from its own default state, which the mode has to allow. Event value 2 must
  // then change nothing, even in modes where the two keys do run a cycle.
  for (std::uint32_t mode = 2; mode < 18; ++mode) {
    const M m = static_cast<M>(mode);
    const IntercomState s = Under(m, GetDefaultConnectionState(m), DM::TappingDialog);
    EXPECT_EQ(CycleControlMode(s).On(static_cast<Event>(2)), s) << "mode " << mode;
  }
}

TEST(IntercomStateCycle, BeltpackRunsTheWholeCycle) {
  // Six presses bring the state back to Off. Dialog takes two of them, first as listening and then
  // as tapping dialog, so the fifth press changes the dialog mode only and must still return true.
  // The dialog mode does not return to its start value: the round ends in Off with the tapping
  // dialog.
  IntercomState s =
      Under(M::IndependentTapDialog, S::Off, DM::ListeningDialog, IntercomStateControlMode::Cycle);
  const struct {
    S state;
    DM dialog;
  } expected[] = {{S::Listen, DM::ListeningDialog}, {S::Tap, DM::ListeningDialog},
                  {S::Speak, DM::ListeningDialog},  {S::Dialog, DM::ListeningDialog},
                  {S::Dialog, DM::TappingDialog},   {S::Off, DM::TappingDialog}};
  int press = 0;
  for (const auto& step : expected) {
    // The counter is advanced inside the trace message, and the choice of key below depends on it:
    // odd presses send listen, even ones speak. Removing the trace would also stop the keys from
    // alternating.
    SCOPED_TRACE(testing::Message() << "press " << ++press);
    // The key does not matter to a beltpack.
    EXPECT_TRUE(s.SwitchConnectionState(press % 2 ? kListen : kSpeak, Hint::Beltpack));
    EXPECT_EQ(s.GetConnectionState(), step.state);
    EXPECT_EQ(s.GetDialogMode(), step.dialog);
  }
  IntercomState b = Under(M::OffListen, S::Off);
  EXPECT_TRUE(b.BeltpackCycleSwitchConnectionState(kSpeak));
  EXPECT_EQ(b.GetConnectionState(), S::Listen);
}

TEST(IntercomStateJson, WritesEightTextsAndKeepsOtherMembers) {
  IntercomState s =
      Under(M::OffTapDialog, S::Dialog, DM::TappingDialog, IntercomStateControlMode::Cycle);
  s.SetRole(IntercomRole::Assistant);
  // This call changes the state too: the record is in a tapping Dialog, so taking speaking away
  // leaves Tap. That is why the text below has ConnectState "Tap" and not "Dialog".
  s.SetSpeakControlMode(IntercomSpeakControlMode::Hold);
  s.SetVoxMode(IntercomVoxMode::TapSpeak);
  s.SetTapMode(IntercomTapMode::TapDevice);
  JSON::Value v;
  // A member unknown to the record has to survive the writing, so several records can share one
  // object. In the text it stands between the others because members come out in order of their
  // names.
  v[L"Other"] = 5;
  s.GetToJson(v);
  EXPECT_EQ(v.GetString(),
            L"{\"ConnectState\":\"Tap\",\"DialogMode\":\"TappingDialog\","
            L"\"OperationMode\":\"OffTapDialog\",\"Other\":5,\"Role\":\"Assistant\","
            L"\"SpeakControlMode\":\"Hold\",\"StateControlMode\":\"Cycle\",\"TapMode\":"
            L"\"TapDevice\",\"VoxMode\":\"TapSpeak\"}");
  // The reader starts from a default record under ForcedOff, where Tap is not allowed. Equality
  // holds only if the operation mode is applied before the connection state.
  IntercomState back;
  EXPECT_TRUE(back.SetFromJson(v));
  EXPECT_EQ(back, s);
}

TEST(IntercomStateJson, MissingAndUnknownTexts) {
  // An empty object, trees that are no object and a state of the wrong type all end in the
  // defaults and still return true. Unlike Clear, reading resets the dialog mode as well.
  for (const wchar_t* text : {L"{}", L"[1,2]", L"\"Dialog\"", L"{\"ConnectState\":3}"}) {
    IntercomState s =
        Under(M::OffTapDialog, S::Tap, DM::TappingDialog, IntercomStateControlMode::Cycle);
    s.SetSpeakControlMode(IntercomSpeakControlMode::Hold);
    EXPECT_TRUE(s.SetFromJson(Parse(text)));
    ExpectDefaults(s, DM::ListeningDialog);
  }
  IntercomState s;
  // Texts are matched by case, and an unknown one is not always treated like a missing one: "hold"
  // gives Auto, while an absent speak control gives Unavailable. "Dialog" is accepted as an
  // operation mode and read as OffListenDialog.
  s.SetFromJson(Parse(
      L"{\"SpeakControlMode\":\"hold\",\"OperationMode\":\"Dialog\",\"ConnectState\":\"Dialog\","
      L"\"TapMode\":\"?\",\"VoxMode\":\"?\",\"Role\":\"?\",\"DialogMode\":\"?\","
      L"\"StateControlMode\":\"?\"}"));
  EXPECT_EQ(s.GetSpeakControlMode(), IntercomSpeakControlMode::Auto);
  EXPECT_EQ(s.GetOperationMode(), M::OffListenDialog);
  EXPECT_EQ(s.GetConnectionState(), S::Dialog);
  EXPECT_EQ(s.GetTapMode(), IntercomTapMode::TapAbonent);
  EXPECT_EQ(s.GetVoxMode(), IntercomVoxMode::ListenDialog);
  EXPECT_EQ(s.GetDialogMode(), DM::ListeningDialog);
  // The unknown mode becomes ForcedOff before the state is applied, so Speak is refused and Off
  // results.
  s.SetFromJson(Parse(L"{\"OperationMode\":\"nonsense\",\"ConnectState\":\"Speak\"}"));
  EXPECT_EQ(s.GetOperationMode(), M::ForcedOff);
  EXPECT_EQ(s.GetConnectionState(), S::Off);
}

// Reading applies the operation mode under the vox mode the record had;
// building from the same data stores the vox mode first.
TEST(IntercomStateJson, ReadingOrderDiffersFromBuilding) {
  const IntercomState start = Under(M::Vox, S::Dialog);
  IntercomState read = start;
  // The old vox mode ListenDialog still applies when the operation mode is read, so Dialog stays.
  // Disabled is refused without moving it, and OffSpeak is stored last without a correction. The
  // record ends in a Dialog that its new vox mode does not allow.
  read.SetFromJson(
      Parse(L"{\"OperationMode\":\"Vox\",\"VoxMode\":\"OffSpeak\",\"ConnectState\":\"Disabled\"}"));
  EXPECT_EQ(read.GetVoxMode(), IntercomVoxMode::OffSpeak);
  EXPECT_EQ(read.GetConnectionState(), S::Dialog);

  IntercomStateData data;
  data.OperationMode = M::Vox;
  data.VoxMode = IntercomVoxMode::OffSpeak;
  data.ConnectState = S::Disabled;
  // With the same values OffSpeak is stored first, so applying the operation mode refuses Dialog
  // and moves the record to its silent state, Off. Disabled then leaves Off in place, and the
  // false result reports the refusal.
  IntercomState applied = start;
  EXPECT_FALSE(applied.SetFromIntercomStateData(data));
  EXPECT_EQ(applied.GetConnectionState(), S::Off);
  EXPECT_EQ(IntercomState(data).GetConnectionState(), S::Off);

  // The dialog mode read wins over the one the state step sets.
  IntercomState dialog;
  // Entering Dialog from Off under OffTapDialog picks the tapping dialog. The listening one
  // remains only because the dialog mode is applied after the state.
  dialog.SetFromJson(
      Parse(L"{\"OperationMode\":\"OffTapDialog\",\"ConnectState\":\"Dialog\","
            L"\"DialogMode\":\"ListeningDialog\"}"));
  EXPECT_EQ(dialog.GetDialogMode(), DM::ListeningDialog);
  data = IntercomStateData();
  data.OperationMode = M::OffTapDialog;
  data.ConnectState = S::Dialog;
  EXPECT_EQ(IntercomState(data).GetDialogMode(), DM::ListeningDialog);
  EXPECT_TRUE(IntercomState(data).SetFromIntercomStateData(data));
}

TEST(IntercomStateOrder, FieldsTheOrderIgnores) {
  // The dialog mode counts for equality but not for the order, so two records can be unequal while
  // neither is less. A std::set ordered by this operator would keep only one of them.
  IntercomState a = Under(M::OffListenDialog, S::Dialog, DM::ListeningDialog);
  IntercomState b = Under(M::OffListenDialog, S::Dialog, DM::TappingDialog);
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a != b);
  EXPECT_FALSE(a < b);
  EXPECT_FALSE(b < a);
  // Neither is greater: > is < with the sides exchanged.
  EXPECT_FALSE(a > b);
  EXPECT_FALSE(b > a);

  // The vox mode counts only under Vox, the tap mode only in Tap.
  IntercomState voxA = Under(M::Vox, S::Listen);
  IntercomState voxB = voxA;
  // TapDialog ranks above ListenDialog, but only because both records are under Vox. The same
  // change on the OffListenDialog records below leaves them equivalent.
  voxB.SetVoxMode(IntercomVoxMode::TapDialog);
  EXPECT_TRUE(voxA < voxB);
  EXPECT_TRUE(voxB > voxA);
  IntercomState plainA = Under(M::OffListenDialog, S::Listen);
  IntercomState plainB = plainA;
  plainB.SetVoxMode(IntercomVoxMode::TapDialog);
  plainB.SetTapMode(IntercomTapMode::TapIn);
  EXPECT_FALSE(plainA < plainB || plainB < plainA);
  IntercomState tapA = Under(M::OffTap, S::Tap);
  IntercomState tapB = tapA;
  tapB.SetTapMode(IntercomTapMode::TapIn);
  EXPECT_TRUE(tapB < tapA);
  // The connection state counts before the operation mode.
  EXPECT_TRUE(Under(M::ForcedOff, S::Off) < Under(M::Any, S::Listen));
}

// Random records from a small set of values, so that many are equal or
// equivalent.
std::vector<IntercomState> RandomStates(std::size_t count) {
  // The seed is fixed, so a failure can be repeated with the same library. The values drawn from
  // the distribution may differ between standard libraries, which is why the tests check
  // properties and wide bounds, not particular records.
  std::mt19937 random(20240501u);
  auto pick = [&random](std::uint32_t n) {
    // Both bounds are inclusive, so pick(5) gives 0 to 4 and fits as an index. n must be at least
    // 1, as 0 would wrap the upper bound round to 4294967295.
    return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(random);
  };
  const S states[] = {S::Off, S::Listen, S::Speak, S::Dialog, S::Tap};
  const IntercomVoxMode voxModes[] = {IntercomVoxMode::ListenDialog, IntercomVoxMode::OffSpeak,
                                      IntercomVoxMode::TapDialog};
  const IntercomTapMode tapModes[] = {IntercomTapMode::TapIn, IntercomTapMode::TapAbonent,
                                      IntercomTapMode::TapDevice};
  std::vector<IntercomState> all;
  all.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    IntercomStateData data;
    data.ConnectState = states[pick(5)];
    const M modes[] = {M::Any, M::Vox, M::OffTapDialog, M::ForcedListen, M::IndependentDialog};
    data.OperationMode = modes[pick(5)];
    data.VoxMode = voxModes[pick(3)];
    data.TapMode = tapModes[pick(3)];
    data.Role = static_cast<IntercomRole>(pick(2));
    data.SpeakControlMode = static_cast<IntercomSpeakControlMode>(pick(2) * 3);
    data.DialogMode = static_cast<DM>(pick(2));
    data.StateControlMode = static_cast<IntercomStateControlMode>(pick(2));
    // State and mode are drawn independently, and building the record corrects pairs that do not
    // match. Whatever state is drawn with ForcedListen becomes Listen, which adds to the equal
    // records.
    all.emplace_back(data);
  }
  return all;
}

TEST(IntercomStateOrder, TenThousandRandomStatesSortConsistently) {
  std::vector<IntercomState> states = RandomStates(10000);
  // Asymmetric before any sort sees them: an order that is not would send
  // std::sort out of bounds.
  std::size_t bad = 0;
  // All 49,995,000 pairs are compared, and failures are only counted, to be checked once at the
  // end instead of through a gtest macro per pair.
  for (std::size_t i = 0; i < states.size(); ++i) {
    const IntercomState& a = states[i];
    if (a < a || a > a) ++bad;
    for (std::size_t j = i + 1; j < states.size(); ++j) {
      const IntercomState& b = states[j];
      if ((a < b && b < a) || (a > b) != (b < a) || (b > a) != (a < b)) ++bad;
    }
  }
  // Fatal on purpose: the sort below must not run with an order that has already failed.
  ASSERT_EQ(bad, 0u);

  // Sorted with std::greater, the records fall into ranks of equivalent
  // ones; a strict weak order is exactly one whose every pair compares as
  // its ranks do.
  std::sort(states.begin(), states.end(), std::greater<IntercomState>());
  // The rank grows only where a record is strictly less than the one before it. Three records x >
  // y with z equivalent to y get the ranks 0, 1, 1.
  std::vector<std::size_t> rank(states.size(), 0);
  for (std::size_t i = 1; i < states.size(); ++i)
    rank[i] = rank[i - 1] + (states[i - 1] > states[i] ? 1 : 0);
  for (std::size_t i = 0; i < states.size(); ++i) {
    for (std::size_t j = i + 1; j < states.size(); ++j) {
      // This also finds equivalence that does not carry over. If a ties with b and b with c, all
      // three share a rank, and a > c is then counted as bad.
      const bool greater = states[i] > states[j];
      if (greater != (rank[i] < rank[j]) || states[j] > states[i]) ++bad;
    }
  }
  EXPECT_EQ(bad, 0u);
  // Guards against a test that proves nothing: an order that called all records equivalent would
  // pass the loops above with every rank 0. The upper bound demands at least 100 neighbours that
  // tie, so that equivalence is exercised too.
  EXPECT_GT(rank.back(), 20u);
  EXPECT_LT(rank.back(), states.size() - 100);
}

}  // namespace
