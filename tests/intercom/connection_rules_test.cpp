// The rules of connection states and operation modes: how states add up and
// merge into a group, which states each mode accepts, where each key leads
// from each state under each mode, and the mode queries.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "intercom/state/connection_state_rules.h"
#include "intercom/state/operation_mode_rules.h"

namespace {

using namespace VelmoraCommon;
using S = IntercomConnectionState;
using M = IntercomOperationMode;
using Event = IntercomStatePrimitiveEvent;
using IoMode = VelmoraCommon::EAudioIoMode;

// Letters of the tables below: O Off, L Listen, S Speak, D Dialog, T Tap,
// X Disabled, A AnyState, V VoxState.
S Letter(wchar_t c) {
  switch (c) {
    case L'O':
      return S::Off;
    case L'L':
      return S::Listen;
    case L'S':
      return S::Speak;
    case L'D':
      return S::Dialog;
    case L'T':
      return S::Tap;
    case L'X':
      return S::Disabled;
    case L'A':
      return S::AnyState;
    case L'V':
      return S::VoxState;
  }
  ADD_FAILURE() << "bad letter " << static_cast<char>(c);
  return S::Off;
}

// The eight states in the column order of the tables.
const std::wstring kColumns = L"OLSDTXAV";

int Num(S s) { return static_cast<int>(s); }

TEST(ConnectionStateRules, BitsAndTurningOff) {
  // Columns O L S D T X A V, then an unnamed code 5.
  const std::vector<S> states = {S::Off,      S::Listen,   S::Speak,    S::Dialog,        S::Tap,
                                 S::Disabled, S::AnyState, S::VoxState, static_cast<S>(5)};
  const std::wstring speaking = L"00110000";
  const std::wstring listening = L"01010000";
  const std::wstring withoutSpeaking = L"OLOLTXAV";
  const std::wstring withoutListening = L"OOSSTXAV";
  for (std::size_t i = 0; i < kColumns.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "state " << Num(states[i]));
    EXPECT_EQ(IsSpeakingState(states[i]), speaking[i] == L'1');
    EXPECT_EQ(IsListeningState(states[i]), listening[i] == L'1');
    EXPECT_EQ(TurnOffSpeaking(states[i]), Letter(withoutSpeaking[i]));
    EXPECT_EQ(TurnOffListening(states[i]), Letter(withoutListening[i]));
  }
  EXPECT_EQ(TurnOffSpeaking(states[8]), states[8]);
  EXPECT_EQ(TurnOffListening(states[8]), states[8]);
}

TEST(ConnectionStateRules, ExactlyThreeCodesAreInactive) {
  std::vector<int> inactive;
  for (int code = 0; code < 256; ++code)
    if (IsInactiveConnectionState(static_cast<S>(code))) inactive.push_back(code);
  EXPECT_EQ(inactive, (std::vector<int>{208, 224, 240}));
}

TEST(ConnectionStateRules, AddingStates) {
  struct Case {
    S a, b, sum;
  };
  const S five = static_cast<S>(5);
  const Case cases[] = {
      {S::Listen, S::Speak, S::Dialog},
      {S::Speak, S::Listen, S::Dialog},
      {S::Tap, S::Listen, S::Tap},
      {S::Listen, S::Tap, S::Tap},
      {S::Off, S::Tap, S::Tap},
      {S::Tap, S::Speak, S::Dialog},
      {S::Dialog, S::Tap, S::Dialog},
      {S::Tap, S::Tap, S::Tap},
      {S::Disabled, S::Listen, S::Listen},
      {S::Listen, S::Disabled, S::Listen},
      {S::Disabled, S::Disabled, S::Off},
      {S::AnyState, S::VoxState, S::Off},
      {S::VoxState, S::Tap, S::Tap},
      {S::Speak, S::AnyState, S::Speak},
      {S::Tap, five, S::Off},
      {five, S::Tap, S::Off},
      {S::Off, S::Off, S::Off},
      {S::Listen, S::Dialog, S::Dialog},
      {five, S::Speak, static_cast<S>(7)},
      {S::Dialog, S::Dialog, S::Dialog},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << Num(c.a) << " + " << Num(c.b));
    EXPECT_EQ(c.a + c.b, c.sum);
    S accumulated = c.a;
    accumulated += c.b;
    EXPECT_EQ(accumulated, c.sum);
  }
}

TEST(ConnectionStateRules, MergingAMemberIntoItsGroup) {
  // Rows: the group's state; columns: the member's state O L S D T X.
  const std::wstring members = L"OLSDTX";
  struct Row {
    S group;
    const wchar_t* merged;
  };
  const Row rows[] = {
      {S::Off, L"OLSDOO"},    {S::Listen, L"LLDDLL"}, {S::Speak, L"SDSDSS"},
      {S::Dialog, L"DDDDDD"}, {S::Tap, L"TLSDTT"},    {S::Disabled, L"XLSDXX"},
  };
  for (const Row& row : rows) {
    for (std::size_t i = 0; i < members.size(); ++i) {
      SCOPED_TRACE(testing::Message()
                   << "group " << Num(row.group) << ", member " << Num(Letter(members[i])));
      EXPECT_EQ(ResolveIntercomGroupConnectionState(row.group, Letter(members[i])),
                Letter(row.merged[i]));
    }
  }
}

// The mode rows as the mode table gives them; mode 18 has none.
TEST(OperationModeRules, RowsDefaultsAndActionStates) {
  const wchar_t* rows[] = {L"AAA", L"VVV", L"LTX", L"LLD", L"LTD",  L"OLD",
                           L"OTD", L"OLX", L"OXS", L"OXD", L"OTX",  L"OXX",
                           L"LXX", L"TXX", L"SXX", L"DXX", L"OLSD", L"OTSD"};
  for (std::uint32_t mode = 0; mode < 18; ++mode) {
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    const M m = static_cast<M>(mode);
    std::vector<S> expected;
    for (const wchar_t* c = rows[mode]; *c != 0; ++c) expected.push_back(Letter(*c));
    EXPECT_EQ(GetConStatesForOperMode(m), expected);
    EXPECT_EQ(GetDefaultConnectionState(m), expected[0]);
    EXPECT_EQ(GetConStatesForIntercomPrimEvent(m, Event::ListenEvent), expected[1]);
    EXPECT_EQ(GetConStatesForIntercomPrimEvent(m, Event::SpeakEvent), expected[2]);
    EXPECT_EQ(GetConStatesForIntercomPrimEvent(m, static_cast<Event>(2)), S::Disabled);
  }
  for (std::uint32_t mode : {18u, 255u, 0xFFFFFFFFu}) {
    const M m = static_cast<M>(mode);
    EXPECT_TRUE(GetConStatesForOperMode(m).empty());
    EXPECT_EQ(GetDefaultConnectionState(m), S::Off);
    EXPECT_EQ(GetConStatesForIntercomPrimEvent(m, Event::ListenEvent), S::Disabled);
  }
}

// Each mode (row, 0 to 18) against each requested state (column, in the
// order O L S D T X A V): the state the mode accepts in its place.
TEST(OperationModeRules, ValidationOfEveryStateUnderEveryMode) {
  const wchar_t* table[] = {
      L"AAAAAAAA",  // 0 Any
      L"VVVVVVVV",  // 1 Vox
      L"LLLLTXLL",  // 2 ListenTap
      L"LLLDLLLL",  // 3 ListenDialog
      L"LLLDTLLL",  // 4 ListenTapDialog
      L"OLODOOOO",  // 5 OffListenDialog
      L"OLODTOOO",  // 6 OffTapDialog: Listen too
      L"OLOOOXOO",  // 7 OffListen
      L"OOSOOXOO",  // 8 OffSpeak
      L"OOODOXOO",  // 9 OffDialog
      L"OOOOTXOO",  // 10 OffTap
      L"OOOOOXOO",  // 11 ForcedOff
      L"LLLLLXLL",  // 12 ForcedListen
      L"TTTTTXTT",  // 13 ForcedTap
      L"SSSSSXSS",  // 14 ForcedSpeak
      L"DDDDDXDD",  // 15 ForcedDialog
      L"OLSDOOOO",  // 16 IndependentDialog
      L"OLSDTOOO",  // 17 IndependentTapDialog: Listen too
      L"OOOOOOOO",  // 18: no row
  };
  for (std::uint32_t mode = 0; mode < 19; ++mode) {
    for (std::size_t i = 0; i < kColumns.size(); ++i) {
      const S state = Letter(kColumns[i]);
      SCOPED_TRACE(testing::Message() << "mode " << mode << ", state " << Num(state));
      const M m = static_cast<M>(mode);
      const S expected = Letter(table[mode][i]);
      EXPECT_EQ(ValidateConnectionState(m, state), expected);
      EXPECT_EQ(IsConnectionStateAllowed(m, state), expected == state);
    }
  }
}

// Every cell of mode x current state x event: the state the action leads
// to. Rows: mode 0 to 18; in each row the three events (listen, speak, the
// unknown event 2), each against the current states O L S D T X A V.
TEST(OperationModeRules, StateForEveryEventInEveryStateUnderEveryMode) {
  struct Row {
    const wchar_t* listen;
    const wchar_t* speak;
    const wchar_t* other;
  };
  const Row table[] = {
      {L"AAAAAAAA", L"AAAAAAAA", L"XXXXXAXX"},  // 0 Any
      {L"VVVVVVVV", L"VVVVVVVV", L"XXXXXVXX"},  // 1 Vox
      {L"TTTTLTTT", L"XXXXXLXX", L"XXXXXLXX"},  // 2 ListenTap
      {L"LLLLLLLL", L"DDDLDDDD", L"XXXXXLXX"},  // 3 ListenDialog
      {L"TTTTLTTT", L"DDDLDDDD", L"XXXXXLXX"},  // 4 ListenTapDialog
      {L"LOLLLLLL", L"DDDODDDD", L"XXXXXOXX"},  // 5 OffListenDialog
      {L"TTTTOTTT", L"DDDODDDD", L"XXXXXOXX"},  // 6 OffTapDialog
      {L"LOLLLLLL", L"XXXXXOXX", L"XXXXXOXX"},  // 7 OffListen
      {L"XXXXXOXX", L"SSOSSSSS", L"XXXXXOXX"},  // 8 OffSpeak
      {L"XXXXXOXX", L"DDDODDDD", L"XXXXXOXX"},  // 9 OffDialog
      {L"TTTTOTTT", L"XXXXXOXX", L"XXXXXOXX"},  // 10 OffTap
      {L"XXXXXOXX", L"XXXXXOXX", L"XXXXXOXX"},  // 11 ForcedOff
      {L"XXXXXLXX", L"XXXXXLXX", L"XXXXXLXX"},  // 12 ForcedListen
      {L"XXXXXTXX", L"XXXXXTXX", L"XXXXXTXX"},  // 13 ForcedTap
      {L"XXXXXSXX", L"XXXXXSXX", L"XXXXXSXX"},  // 14 ForcedSpeak
      {L"XXXXXDXX", L"XXXXXDXX", L"XXXXXDXX"},  // 15 ForcedDialog
      {L"LODSOOOO", L"SDOLDOOO", L"OOOOOOOO"},  // 16 IndependentDialog
      {L"TTDSOOOO", L"SDOTDOOO", L"OOOOOOOO"},  // 17 IndependentTapDialog
      {L"OOOOOOOO", L"OOOOOOOO", L"OOOOOOOO"},  // 18: no row
  };
  for (std::uint32_t mode = 0; mode < 19; ++mode) {
    const wchar_t* byEvent[] = {table[mode].listen, table[mode].speak, table[mode].other};
    for (std::uint32_t event = 0; event < 3; ++event) {
      for (std::size_t i = 0; i < kColumns.size(); ++i) {
        const S current = Letter(kColumns[i]);
        SCOPED_TRACE(testing::Message()
                     << "mode " << mode << ", event " << event << ", state " << Num(current));
        EXPECT_EQ(
            GetConnectionStateForEvent(static_cast<M>(mode), current, static_cast<Event>(event)),
            Letter(byEvent[event][i]));
      }
    }
  }
}

TEST(OperationModeRules, ForcedControllableAndSpeakControl) {
  // Modes 0 to 17, then 18.
  const std::wstring forced = L"0000000000011111000";
  const std::wstring controllable = L"1011111111100000111";
  const std::wstring speakControl = L"0001111011000000110";
  const std::wstring onlyListen = L"1010000100111100001";
  const std::wstring twoState = L"0111000111100000001";
  for (std::uint32_t mode = 0; mode < 19; ++mode) {
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    const M m = static_cast<M>(mode);
    EXPECT_EQ(IsOperationModeForced(m), forced[mode] == L'1');
    EXPECT_EQ(IsOperationModeControllable(m), controllable[mode] == L'1');
    EXPECT_EQ(IsSpeakControlModeAvailableForOperationMode(m), speakControl[mode] == L'1');
    EXPECT_EQ(IsOnlyListenOperationMode(m), onlyListen[mode] == L'1');
    EXPECT_EQ(IsTwoStateOperationMode(m), twoState[mode] == L'1');
  }
}

TEST(OperationModeRules, ConstrainedModesForOneWayAbonents) {
  struct Row {
    M mode, inputOnly, outputOnly;
  };
  const Row rows[] = {
      {M::Any, M::Any, M::Any},
      {M::Vox, M::Vox, M::ForcedOff},
      {M::ListenTap, M::ForcedOff, M::ListenTap},
      {M::ListenDialog, M::OffSpeak, M::ForcedListen},
      {M::ListenTapDialog, M::OffSpeak, M::ListenTap},
      {M::OffListenDialog, M::OffSpeak, M::OffListen},
      {M::OffTapDialog, M::OffSpeak, M::OffTap},
      {M::OffListen, M::ForcedOff, M::OffListen},
      {M::OffSpeak, M::OffSpeak, M::ForcedOff},
      {M::OffDialog, M::OffSpeak, M::OffListen},
      {M::OffTap, M::ForcedOff, M::OffTap},
      {M::ForcedOff, M::ForcedOff, M::ForcedOff},
      {M::ForcedListen, M::ForcedOff, M::ForcedListen},
      {M::ForcedTap, M::ForcedOff, M::ForcedTap},
      {M::ForcedSpeak, M::ForcedSpeak, M::ForcedOff},
      {M::ForcedDialog, M::ForcedSpeak, M::ForcedListen},
      {M::IndependentDialog, M::OffSpeak, M::OffListen},
      {M::IndependentTapDialog, M::OffSpeak, M::OffTap},
      {static_cast<M>(18), M::ForcedOff, M::ForcedOff},
      {static_cast<M>(1000), M::ForcedOff, M::ForcedOff},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "mode " << static_cast<std::uint32_t>(row.mode));
    EXPECT_EQ(GetOnlyInputConstrainedOperationMode(row.mode), row.inputOnly);
    EXPECT_EQ(GetOnlyOutputConstrainedOperationMode(row.mode), row.outputOnly);
  }
}

TEST(OperationModeRules, ModesAllowedByTheAudioDirection) {
  // Modes 0 to 17, then 18: which suit an abonent that can only speak, and
  // which one that can only listen.
  const std::wstring speakOnly = L"0100000010010010000";
  const std::wstring listenOnly = L"0010000100111100000";
  const IoMode inputs[] = {IoMode::MonoIn, IoMode::StereoIn};
  const IoMode outputs[] = {IoMode::MonoOut, IoMode::StereoOut};
  const IoMode both[] = {IoMode::Default, IoMode::MonoIo, IoMode::StereoIo, static_cast<IoMode>(1)};
  for (std::uint32_t mode = 0; mode < 19; ++mode) {
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    const M m = static_cast<M>(mode);
    for (IoMode io : inputs) {
      EXPECT_EQ(IsOperationModeAllowed(m, io, true), speakOnly[mode] == L'1');
      EXPECT_EQ(IsOperationModeAllowed(m, io, false), listenOnly[mode] == L'1');
    }
    for (IoMode io : outputs) {
      EXPECT_EQ(IsOperationModeAllowed(m, io, true), listenOnly[mode] == L'1');
      EXPECT_EQ(IsOperationModeAllowed(m, io, false), speakOnly[mode] == L'1');
    }
    for (IoMode io : both) {
      EXPECT_TRUE(IsOperationModeAllowed(m, io, true));
      EXPECT_TRUE(IsOperationModeAllowed(m, io, false));
    }
  }
}

}  // namespace
