/*
 * Checks two ways of moving a connection state and its dialog mode: CycleControlStep, which takes
 * a listen or speak key, and BeltpackCycleControlStep, which takes no event and walks one loop per
 * mode. The expected moves are short text tables, parsed into Transition lists and searched with
 * Find for the pairs of kStates and dialog modes. The two functions differ on a pair that a cycle
 * does not list: the first returns it unchanged, the second returns nothing and logs an assert
 * record. Further tests follow presses in turn and try modes that have no cycle.
 */
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "intercom/cycle/cycle_control.h"
#include "support/test_environment.h"

namespace {

using namespace VelmoraCommon;
using S = IntercomConnectionState;
using DM = IntercomDialogMode;
using Event = IntercomStatePrimitiveEvent;

constexpr DM LD = DM::ListeningDialog;
constexpr DM TD = DM::TappingDialog;

// One transition as the tables write it: "X->Y/m" goes from state X (any
// dialog mode unless written "X/m") to state Y with dialog mode m, or with
// the current one when m is "keep" or missing.
struct Transition {
  S from;
  std::optional<DM> fromMode;
  S to;
  // Empty both for "keep" and for a missing mode. The two-key test needs a value here and throws
  // without one, while the beltpack test fills in the current dialog mode.
  std::optional<DM> toMode;
};

// The fatal FAIL() needs a void function, so a bad letter is recorded with ADD_FAILURE and parsing
// goes on with Disabled, a state that no letter stands for.
S StateOf(const std::wstring& letter) {
  if (letter == L"O") return S::Off;
  if (letter == L"L") return S::Listen;
  if (letter == L"S") return S::Speak;
  if (letter == L"D") return S::Dialog;
  if (letter == L"T") return S::Tap;
  ADD_FAILURE() << "bad state " << letter;
  return S::Disabled;
}

std::optional<DM> ModeOf(const std::wstring& text) {
  if (text == L"LD") return LD;
  if (text == L"TD") return TD;
  // A misspelt mode has to fail here, because it would otherwise end as nullopt and pass for
  // "keep".
  EXPECT_TRUE(text.empty() || text == L"keep") << "bad dialog mode " << text;
  return std::nullopt;
}

// "X[/m]" or "Y[/m| keep]".
std::pair<S, std::optional<DM>> Side(std::wstring text) {
  while (!text.empty() && text.back() == L' ') text.pop_back();
  while (!text.empty() && text.front() == L' ') text.erase(0, 1);
  std::wstring mode;
  // The trimming above must come first: items after a separator start with a blank, and a blank
  // also ends the state letter, so " T->L/LD" would give an empty state. Once trimmed, "L keep"
  // splits into "L" and "keep", and "D/TD" into "D" and "TD".
  if (auto cut = text.find_first_of(L"/ "); cut != std::wstring::npos) {
    mode = text.substr(cut + 1);
    text.resize(cut);
  }
  return {StateOf(text), ModeOf(mode)};
}

// An empty list gives no transitions, because getline fails at once; the key must then leave each
// pair as it is. The two-key table separates its items with commas, the beltpack table with
// semicolons.
std::vector<Transition> ParseTransitions(const std::wstring& list, wchar_t separator) {
  std::vector<Transition> out;
  std::wstringstream in(list);
  std::wstring item;
  while (std::getline(in, item, separator)) {
    const auto arrow = item.find(L"->");
    if (arrow == std::wstring::npos) {
      ADD_FAILURE() << "bad transition " << item;
      continue;
    }
    auto [from, fromMode] = Side(item.substr(0, arrow));
    auto [to, toMode] = Side(item.substr(arrow + 2));
    out.push_back({from, fromMode, to, toMode});
  }
  return out;
}

// The first match wins, and a transition without fromMode matches both dialog modes: "D->L/LD"
// covers D/LD and D/TD, "D/LD->D/TD" only the former. The result points into the list, which must
// outlive it.
const Transition* Find(const std::vector<Transition>& list, CycleStatePair current) {
  for (const Transition& t : list) {
    if (t.from == current.state && (!t.fromMode || *t.fromMode == current.dialogMode)) return &t;
  }
  return nullptr;
}

// Disabled has no letter in the tables, so it tries the unlisted case in each row.
const S kStates[] = {S::Off, S::Listen, S::Speak, S::Dialog, S::Tap, S::Disabled};

// The two-key machines: where each key leads, per operation mode.
struct TwoKeyRow {
  unsigned mode;
  const wchar_t* listen;
  const wchar_t* speak;
};

// Each target must name its dialog mode, since the table test reads it with value(). In modes 4, 6
// and 17 the dialog mode decides the way out of Dialog: the speak key leads D/LD to L/LD but D/TD
// to T/TD.
const TwoKeyRow kTwoKey[] = {
    {2, L"L->T/LD, T->L/LD", L""},
    {3, L"", L"L->D/LD, D->L/LD"},
    {4, L"L->T/TD, T->L/LD, D/LD->D/TD, D/TD->D/LD", L"L->D/LD, T->D/TD, D/LD->L/LD, D/TD->T/TD"},
    {5, L"O->L/LD, L->O/LD, D->O/LD", L"O->D/LD, L->D/LD, D->L/LD"},
    {6, L"O->L/LD, L->T/TD, T->O/LD, D/LD->D/TD, D/TD->O/LD",
     L"O->D/LD, L->D/LD, T->D/TD, D/LD->L/LD, D/TD->T/TD"},
    {7, L"O->L/LD, L->O/LD", L""},
    {8, L"", L"O->S/LD, S->O/LD"},
    {9, L"O->D/LD, D->O/LD", L"O->D/LD, D->O/LD"},
    {10, L"O->T/LD, T->O/LD", L""},
    {16, L"O->L/LD, L->O/LD, S->D/LD, D->S/LD", L"O->S/LD, L->D/LD, S->O/LD, D->L/LD"},
    {17, L"O->L/LD, L->T/TD, S->D/LD, T->O/LD, D/LD->D/TD, D/TD->S/LD",
     L"O->S/TD, L->D/LD, S->O/LD, T->D/TD, D/LD->L/LD, D/TD->T/TD"},
};

TEST(TwoKeyCycle, EveryCellOfTheTransitionTable) {
  for (const TwoKeyRow& row : kTwoKey) {
    const auto mode = static_cast<IntercomOperationMode>(row.mode);
    const std::pair<Event, std::vector<Transition>> keys[] = {
        {Event::ListenEvent, ParseTransitions(row.listen, L',')},
        {Event::SpeakEvent, ParseTransitions(row.speak, L',')}};
    for (const auto& [event, transitions] : keys) {
      for (S state : kStates) {
        for (DM dialogMode : {LD, TD}) {
          const CycleStatePair current{state, dialogMode};
          SCOPED_TRACE(testing::Message()
                       << "mode " << row.mode << " event " << static_cast<unsigned>(event)
                       << " state " << static_cast<unsigned>(state) << " dialog mode "
                       << static_cast<unsigned>(dialogMode));
          // An unlisted pair comes back unchanged, and is still set.
          CycleStatePair expected = current;
          // For mode 5 and the listen key, D/TD finds "D->O/LD" and expects O/LD, while Tap finds
          // nothing and expects itself.
          if (const Transition* t = Find(transitions, current)) {
            expected = {t->to, t->toMode.value()};
          }
          EXPECT_EQ(CycleControlStep(mode, current, event), expected);
        }
      }
    }
  }
}

TEST(TwoKeyCycle, ModesWithoutACycleAndOtherEventsChangeNothing) {
  // These modes have no row in kTwoKey. Their nullopt means there is no cycle to step through,
  // unlike the set but unchanged pair that a cycle mode gives for an unlisted state.
  for (unsigned mode : {0u, 1u, 11u, 12u, 13u, 14u, 15u, 18u, 1000u}) {
    for (unsigned event : {0u, 1u, 2u}) {
      for (S state : kStates) {
        EXPECT_EQ(CycleControlStep(static_cast<IntercomOperationMode>(mode), {state, LD},
                                   static_cast<Event>(event)),
                  std::nullopt)
            << "mode " << mode << " event " << event;
      }
    }
  }
  for (const TwoKeyRow& row : kTwoKey) {
    EXPECT_EQ(CycleControlStep(static_cast<IntercomOperationMode>(row.mode), {S::Off, LD},
                               static_cast<Event>(2)),
              std::nullopt)
        << "mode " << row.mode;
  }
}

// Presses in turn, each applied as the state would apply it.
CycleStatePair Press(IntercomOperationMode mode, CycleStatePair state, Event event) {
  // A press that gives nullopt leaves the pair alone, so a sequence can go on from it.
  return CycleControlStep(mode, state, event).value_or(state);
}

TEST(TwoKeyCycle, KeySequences) {
  using M = IntercomOperationMode;
  CycleStatePair s{S::Listen, LD};
  s = Press(M::ListenTapDialog, s, Event::SpeakEvent);
  EXPECT_EQ(s, (CycleStatePair{S::Dialog, LD}));
  s = Press(M::ListenTapDialog, s, Event::SpeakEvent);
  EXPECT_EQ(s, (CycleStatePair{S::Listen, LD}));
  // Entering Dialog from Tap stores TD although the pair held LD before. That is how the next
  // speak press finds its way back to Tap and not to Listen.
  s = {S::Tap, LD};
  s = Press(M::ListenTapDialog, s, Event::SpeakEvent);
  EXPECT_EQ(s, (CycleStatePair{S::Dialog, TD}));
  s = Press(M::ListenTapDialog, s, Event::SpeakEvent);
  EXPECT_EQ(s, (CycleStatePair{S::Tap, TD}));

  s = {S::Off, LD};
  s = Press(M::IndependentDialog, s, Event::ListenEvent);
  EXPECT_EQ(s.state, S::Listen);
  s = Press(M::IndependentDialog, s, Event::SpeakEvent);
  EXPECT_EQ(s.state, S::Dialog);
  s = Press(M::IndependentDialog, s, Event::ListenEvent);
  EXPECT_EQ(s.state, S::Speak);

  // The dialog mode can change without entering Dialog: this press sets TD together with Speak.
  EXPECT_EQ(Press(M::IndependentTapDialog, {S::Off, LD}, Event::SpeakEvent),
            (CycleStatePair{S::Speak, TD}));
}

// The beltpack machines: the cycle of each mode, its resolver and the line
// its check names.
struct BeltpackRow {
  unsigned mode;
  const wchar_t* resolver;
  int line;
  const wchar_t* cycle;
};

// A "keep" target carries the current dialog mode over, so in mode 3 D/TD goes to L/TD. Modes 4
// and 6 pass D/TD before D/LD, mode 17 the other way round.
const BeltpackRow kBeltpack[] = {
    {2, L"ResolveListenTap", 29, L"L->T keep; T->L keep"},
    {3, L"ResolveListenDialog", 45, L"L->D/LD; D->L keep"},
    {4, L"ResolveListenTapDialog", 72, L"L->T keep; T->D/TD; D/TD->D/LD; D/LD->L keep"},
    {5, L"ResolveOffListenDialog", 91, L"O->L keep; L->D/LD; D->O keep"},
    {6, L"ResolveOffTapDialog", 120, L"O->L keep; L->T keep; T->D/TD; D/TD->D/LD; D/LD->O keep"},
    {7, L"ResolveOffListen", 136, L"O->L keep; L->O keep"},
    {8, L"ResolveOffSpeak", 152, L"O->S keep; S->O keep"},
    {9, L"ResolveOffDialog", 168, L"O->D/LD; D->O keep"},
    {10, L"ResolveOffTap", 184, L"O->T keep; T->O keep"},
    {16, L"ResolveIndependentDialog", 206, L"O->L keep; L->S keep; S->D/LD; D->O keep"},
    {17, L"ResolveIndependentTapDialog", 238,
     L"O->L keep; L->T keep; T->S keep; S->D/LD; D/LD->D/TD; D/TD->O keep"},
};

std::wstring AssertText(const wchar_t* resolver, int line) {
  return std::wstring(L"ASSERT(!L\"Invalid connection state\") Method=") + resolver +
         L" File='velmora_common/src/intercom/BeltpackCycleStateControlMode.cpp' Line=" +
         std::to_wstring(line);
}

TEST(BeltpackCycle, EveryStateOfEveryCycleAndTheRecordForTheRest) {
  ScopedTestEnvironment env;
  for (const BeltpackRow& row : kBeltpack) {
    const auto mode = static_cast<IntercomOperationMode>(row.mode);
    const std::vector<Transition> cycle = ParseTransitions(row.cycle, L';');
    for (S state : kStates) {
      for (DM dialogMode : {LD, TD}) {
        const CycleStatePair current{state, dialogMode};
        SCOPED_TRACE(testing::Message()
                     << "mode " << row.mode << " state " << static_cast<unsigned>(state)
                     << " dialog mode " << static_cast<unsigned>(dialogMode));
        // Records pile up in the log, so it is emptied before each step; otherwise the record of
        // an earlier unlisted state would fail the next cell.
        env.Log().Clear();
        const auto next = BeltpackCycleControlStep(mode, current);
        if (const Transition* t = Find(cycle, current)) {
          const CycleStatePair expected{t->to, t->toMode.value_or(dialogMode)};
          // A step back to the same pair changes nothing.
          EXPECT_EQ(next, expected == current ? std::nullopt : std::optional(expected));
          EXPECT_TRUE(env.Log().Records().empty());
        } else {
          EXPECT_EQ(next, std::nullopt);
          const std::vector<CapturingDebugLog::Record> records = {
              {AssertText(row.resolver, row.line), 0}};
          // Comparing the whole list also rules out a second record and a level other than 0.
          EXPECT_EQ(env.Log().Records(), records);
        }
      }
    }
  }
}

// The expected text is spelled out, not built by AssertText, so a mistake in that helper cannot
// make both sides agree.
TEST(BeltpackCycle, TheRecordOfTheListenTapCycle) {
  ScopedTestEnvironment env;
  EXPECT_EQ(BeltpackCycleControlStep(IntercomOperationMode::ListenTap, {S::Off, LD}), std::nullopt);
  ASSERT_EQ(env.Log().Records().size(), 1u);
  EXPECT_EQ(env.Log().Records()[0].text,
            L"ASSERT(!L\"Invalid connection state\") Method=ResolveListenTap "
            L"File='velmora_common/src/intercom/BeltpackCycleStateControlMode.cpp' Line=29");
  EXPECT_EQ(env.Log().Records()[0].level, 0);
}

TEST(BeltpackCycle, ModesWithoutACycleStayAndLogNothing) {
  ScopedTestEnvironment env;
  for (unsigned mode : {0u, 1u, 11u, 12u, 13u, 14u, 15u, 18u}) {
    for (S state : kStates) {
      EXPECT_EQ(BeltpackCycleControlStep(static_cast<IntercomOperationMode>(mode), {state, TD}),
                std::nullopt)
          << "mode " << mode;
    }
  }
  // An unlisted state in a cycle mode gives nullopt too; the empty log is what tells the two cases
  // apart.
  EXPECT_TRUE(env.Log().Records().empty());
}

TEST(BeltpackCycle, SixPressesRoundTheIndependentTapDialogCycle) {
  ScopedTestEnvironment env;
  CycleStatePair s{S::Off, LD};
  // The round starts at O/LD but ends at O/TD, because the last step keeps the dialog mode. The
  // leftover TD does not alter a second round's Dialog steps, since S->D/LD sets the mode afresh.
  const CycleStatePair expected[] = {{S::Listen, LD}, {S::Tap, LD},    {S::Speak, LD},
                                     {S::Dialog, LD}, {S::Dialog, TD}, {S::Off, TD}};
  for (const CycleStatePair& e : expected) {
    s = BeltpackCycleControlStep(IntercomOperationMode::IndependentTapDialog, s).value_or(s);
    EXPECT_EQ(s, e);
  }
  EXPECT_TRUE(env.Log().Records().empty());
}

}  // namespace
