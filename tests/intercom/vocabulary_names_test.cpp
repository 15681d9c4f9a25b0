/*
 * Holds the texts and numbers of the intercom enums to literal tables, since a changed number or
 * spelling would alter what a text reads as. Most tests pass their rows to the helpers of
 * name_table.h, which take the conversion functions as arguments: writers from number to text,
 * readers that turn an unknown text into a fixed fallback, and readers with an optional result.
 * The fallback differs between tables and is part of what is checked. A few tests go on to rules
 * built on the numbers, such as the inverse call state, the default speak control and the kinds of
 * role. Each test builds its own rows, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "intercom/common/abonent_names.h"
#include "intercom/common/call_state.h"
#include "intercom/common/commutator_names.h"
#include "intercom/common/connection_states.h"
#include "intercom/common/connection_type.h"
#include "intercom/common/page_modes.h"
#include "intercom/common/role.h"
#include "intercom/common/sip_names.h"
#include "intercom/common/speak_control_mode.h"
#include "intercom/common/state_control_mode.h"
#include "intercom/common/trunk_names.h"
#include "name_table.h"

namespace {

using namespace VelmoraCommon;
using namespace intercom_test;

TEST(ConnectionStateNames, SixNamedStatesOffForAMiss) {
  const std::vector<NameRow> rows = {{0, L"Off"},    {1, L"Listen"}, {2, L"Speak"},
                                     {3, L"Dialog"}, {4, L"Tap"},    {240, L"Disabled"}};
  ExpectRowsBothWays<IntercomConnectionState>(rows, IntercomConnectionStateToStr,
                                              StrToIntercomConnectionState);
  // A second writer for the same enum runs against the same rows, so the two cannot drift apart in
  // a single text.
  ExpectRowsBothWays<IntercomConnectionState>(rows, ToWstr, StrToIntercomConnectionState);
  ExpectMissesReadAs(rows, StrToIntercomConnectionState, 0);
  // From the plain reader 0 can mean the text Off or an unknown text. The optional reader is there
  // for callers that must tell the two apart.
  ExpectOptionalReader(rows, StrToIntercomConnectionStateOpt);
  // The states of the modes Any (224) and Vox (208) have no text.
  ExpectNumbersWriteAs<IntercomConnectionState>({5, 208, 224, 255}, IntercomConnectionStateToStr,
                                                L"");
  // The size is fixed at one byte, which still has room for Disabled at 240; 255, tried above, is
  // the largest number that fits.
  EXPECT_EQ(sizeof(IntercomConnectionState), 1u);
}

TEST(DialogModeNames, BothWaysListeningDialogForAMiss) {
  const std::vector<NameRow> rows = {{0, L"ListeningDialog"}, {1, L"TappingDialog"}};
  ExpectRowsBothWays<IntercomDialogMode>(rows, IntercomDialogModeToStr, StrToIntercomDialogMode);
  ExpectMissesReadAs(rows, StrToIntercomDialogMode, 0);
  // 2 is the first number past the table. A mode added there needs a row above, and this list has
  // to move on.
  ExpectNumbersWriteAs<IntercomDialogMode>({2}, IntercomDialogModeToStr, L"");
}

TEST(OperationModeNames, FirstNameWrittenEveryNameReadForcedOffForAMiss) {
  const std::vector<NameRow> rows = {
      {0, L"Any"},
      {1, L"Vox"},
      {2, L"ListenTap"},
      {3, L"ListenDialog"},
      {4, L"ListenTapDialog"},
      {5, L"OffListenDialog"},
      {6, L"OffTapDialog"},
      {7, L"OffListen"},
      {8, L"OffSpeak"},
      {9, L"OffDialog"},
      {10, L"OffTap"},
      {11, L"ForcedOff"},
      {12, L"ForcedListen"},
      {13, L"ForcedTap"},
      {14, L"ForcedSpeak"},
      {15, L"ForcedDialog"},
      {16, L"IndependentDialog"},
      {17, L"IndependentTapDialog"},
  };
  ExpectRowsBothWays<IntercomOperationMode>(rows, IntercomOperationModeToStr,
                                            StrToIntercomOperationMode);
  // ToWstring is called with several enum types in these tests. The lambda's parameter type
  // settles which one is meant here.
  ExpectRowsBothWays<IntercomOperationMode>(
      rows, [](IntercomOperationMode m) { return ToWstring(m); }, StrToIntercomOperationMode);
  // These texts are read but not written: AlwaysListen reads as 3, while 3 is written as
  // ListenDialog. They stay out of the rows above because a check in both directions would fail on
  // them. Reading an alias and writing it back therefore changes the text.
  const std::vector<NameRow> aliases = {
      {3, L"AlwaysListen"}, {5, L"Dialog"}, {7, L"OnlyListen"}, {8, L"OnlySpeak"}, {11, L"Mute"}};
  for (const NameRow& alias : aliases) {
    EXPECT_EQ(Number(StrToIntercomOperationMode(alias.name)), alias.number) << alias.name;
  }
  std::vector<NameRow> all = rows;
  all.insert(all.end(), aliases.begin(), aliases.end());
  // The aliases have to be among the known texts, as OnlySpeak must give 8 and not the fallback.
  // The fallback is 11, ForcedOff, rather than 0, which would be Any.
  ExpectMissesReadAs(all, StrToIntercomOperationMode, 11);
  ExpectNumbersWriteAs<IntercomOperationMode>({18, 100}, IntercomOperationModeToStr, L"");
}

TEST(StateControlModeNames, BothWaysClassicForAMiss) {
  const std::vector<NameRow> rows = {{0, L"Classic"}, {1, L"Cycle"}};
  ExpectRowsBothWays<IntercomStateControlMode>(rows, IntercomStateControlModeToStr,
                                               StrToIntercomStateControlMode);
  // The enum has two pairs of functions, and both are held to the same rows and the same fallback.
  // A change to one pair has to be made in the other as well.
  ExpectRowsBothWays<IntercomStateControlMode>(
      rows, [](IntercomStateControlMode m) { return ToStr(m); }, ToIntercomStateControlMode);
  ExpectMissesReadAs(rows, StrToIntercomStateControlMode, 0);
  ExpectMissesReadAs(rows, ToIntercomStateControlMode, 0);
  ExpectNumbersWriteAs<IntercomStateControlMode>({2}, IntercomStateControlModeToStr, L"");
}

TEST(CallStateNames, BothWaysInitialForAMissAndOneByte) {
  const std::vector<NameRow> rows = {{0, L"Initial"},  {1, L"OutgoingCall"}, {2, L"IncomingCall"},
                                     {3, L"NoAnswer"}, {4, L"MissedCall"},   {5, L"Dialog"}};
  ExpectRowsBothWays<IntercomCallState>(rows, IntercomCallStateToStr, StrToIntercomCallState);
  ExpectMissesReadAs(rows, StrToIntercomCallState, 0);
  ExpectNumbersWriteAs<IntercomCallState>({6, 255}, IntercomCallStateToStr, L"");
  EXPECT_EQ(sizeof(IntercomCallState), 1u);

  // The number 0 is a real value here too, so an unknown text cannot be told from Device by the
  // result.
  const std::vector<NameRow> sources = {{0, L"Device"}, {1, L"NotDevice"}};
  ExpectRowsBothWays<LastSrcDialogChanging>(sources, LastSrcDialogChangingToStr,
                                            StrToLastSrcDialogChanging);
  ExpectMissesReadAs(sources, StrToLastSrcDialogChanging, 0);
  EXPECT_EQ(sizeof(LastSrcDialogChanging), 1u);
}

TEST(CallState, InverseAsTheOtherSideSeesIt) {
  // Outgoing (1) and incoming (2) swap, as do NoAnswer (3) and MissedCall (4); Initial and Dialog
  // look the same from both sides. For 0 to 5, applying the function twice gives back the start: 3
  // becomes 4, then 3. Numbers without a name, 6 and 255 here, come out as 0, Initial.
  const std::pair<unsigned, unsigned> cases[] = {{0, 0}, {1, 2}, {2, 1}, {3, 4},
                                                 {4, 3}, {5, 5}, {6, 0}, {255, 0}};
  for (auto [from, to] : cases) {
    EXPECT_EQ(Number(GetInverseIntercomCallState(static_cast<IntercomCallState>(from))), to)
        << from;
  }
}

TEST(ConnectionTypeNames, BothWaysPartnerForAMiss) {
  const std::vector<NameRow> rows = {{0, L"PartnerConnection"}, {1, L"GroupConnection"}};
  ExpectRowsBothWays<IntercomConnectionType>(rows, IntercomConnectionTypeToStr,
                                             StrToIntercomConnectionType);
  ExpectMissesReadAs(rows, StrToIntercomConnectionType, 0);
  ExpectOptionalTextReader(rows, StrOptToIntercomConnectionTypeOpt);
  // The whole name must match. Group is only the beginning of GroupConnection, so it gives no
  // value instead of 1.
  EXPECT_EQ(StrOptToIntercomConnectionTypeOpt(std::wstring(L"Group")), std::nullopt);
  ExpectNumbersWriteAs<IntercomConnectionType>({2}, IntercomConnectionTypeToStr, L"");
}

TEST(SpeakControlMode, NamesRussianLabelsAndDefaultsByDeviceType) {
  const std::vector<NameRow> rows = {
      {0, L"Auto"}, {1, L"Click"}, {2, L"Hold"}, {3, L"Unavailable"}};
  ExpectRowsBothWays<IntercomSpeakControlMode>(rows, IntercomSpeakControlModeToStr,
                                               StrToIntercomSpeakControlMode);
  ExpectMissesReadAs(rows, StrToIntercomSpeakControlMode, 0);
  ExpectNumbersWriteAs<IntercomSpeakControlMode>({4}, IntercomSpeakControlModeToStr, L"");

  // Labels are for display and go one way. Unavailable has the same Latin text as in the name
  // table, and 7, which has no name, gets no label.
  const std::pair<unsigned, const wchar_t*> labels[] = {
      {0, L"Авто"}, {1, L"Нажатие"}, {2, L"Удержание"}, {3, L"Unavailable"}, {7, L""}};
  for (auto [mode, label] : labels) {
    EXPECT_EQ(IntercomSpeakControlModeToRussianStr(static_cast<IntercomSpeakControlMode>(mode)),
              label)
        << mode;
  }

  // Device types 0 to 27 (and beyond): the choice exists exactly on these.
  const std::vector<unsigned> changeable = {6,  7,  9,  10, 11, 12, 13, 14,
                                            15, 16, 17, 18, 19, 20, 21};
  // Both functions must agree on each type: where the mode can be changed the default is 0, Auto,
  // and elsewhere it is 3, Unavailable. Type 8 gives false and 3, type 9 gives true and 0. The
  // loop goes on to 30 to cover numbers past the last device type.
  for (unsigned type = 0; type <= 30; ++type) {
    const bool expected = std::find(changeable.begin(), changeable.end(), type) != changeable.end();
    const auto deviceType = static_cast<Velmora::Core::DeviceType>(type);
    EXPECT_EQ(CanSpeakControlModeBeChanged(deviceType), expected) << type;
    EXPECT_EQ(Number(GetDefaultSpeakControlMode(deviceType)), expected ? 0 : 3) << type;
  }
}

TEST(SipNames, EveryTableBothWaysWithItsFallback) {
  const std::vector<NameRow> statuses = {{0, L"Disabled"},
                                         {1, L"SipRegError"},
                                         {2, L"Online"},
                                         {3, L"Connecting"},
                                         {4, L"Conversation"}};
  ExpectRowsBothWays<SipStatus>(statuses, SipStatus2Str, Str2SipStatus);
  ExpectMissesReadAs(statuses, Str2SipStatus, 0);
  ExpectOptionalReader(statuses, Str2SipStatusOpt);
  ExpectNumbersWriteAs<SipStatus>({5}, SipStatus2Str, L"");

  // The names ending in 6 lie 128 above their counterparts: UDP is 1 and UDP6 is 129. The numbers
  // are therefore not contiguous and cannot serve as an index into a list of seven.
  const std::vector<NameRow> transports = {{0, L"UNSPECIFIED"}, {1, L"UDP"},    {2, L"TCP"},
                                           {3, L"TLS"},         {129, L"UDP6"}, {130, L"TCP6"},
                                           {131, L"TLS6"}};
  for (const NameRow& row : transports) {
    const auto type = static_cast<SipTransportType>(row.number);
    EXPECT_EQ(SIP_TRANSPORT_TYPE_CONV.Name(type), row.name);
    // Find gives an optional. An empty one is unequal to every transport type, so a missing name
    // fails here instead of passing as 0, UNSPECIFIED.
    EXPECT_EQ(SIP_TRANSPORT_TYPE_CONV.Find(row.name), type);
  }
  EXPECT_EQ(SIP_TRANSPORT_TYPE_CONV.Name(static_cast<SipTransportType>(4)), L"");
  // The lookup is case-sensitive: TCP is found and tcp is not. This table has no fallback value,
  // and the caller has to deal with the empty result.
  EXPECT_EQ(SIP_TRANSPORT_TYPE_CONV.Find(L"tcp"), std::nullopt);

  const std::vector<NameRow> actions = {{0, L"Join"}, {1, L"Reject"}};
  ExpectRowsBothWays<CallActionOnBusyAbonent>(actions, SipCallActionOnBusyAbonent2Str,
                                              Str2CallActionOnBusyAbonent);
  ExpectMissesReadAs(actions, Str2CallActionOnBusyAbonent, 0);

  const std::vector<NameRow> calls = {{0, L"NONE"},        {1, L"CALLING"},    {2, L"INCOMING"},
                                      {3, L"EARLY"},       {4, L"CONNECTING"}, {5, L"CONFIRMED"},
                                      {6, L"DISCONNECTED"}};
  ExpectRowsBothWays<SipCallState>(calls, SipCallState2Str, Str2SipCallState);
  ExpectMissesReadAs(calls, Str2SipCallState, 0);

  const std::vector<NameRow> air = {{0, L"OnAir"}, {1, L"OffAir"}};
  ExpectRowsBothWays<TelHybridOnAirState>(air, TelHybridOnAirState2Str, Str2TelHybridOnAirState);
  ExpectMissesReadAs(air, Str2TelHybridOnAirState, 0);
}

TEST(PageModeNames, SwitchingModeAndIndication) {
  // Cycle is 0 here but 1 among the state control modes. The same text may stand for different
  // numbers in different enums, so each has to be read with its own reader.
  const std::vector<NameRow> switching = {{0, L"Cycle"}, {1, L"Shift"}, {2, L"Combined"}};
  ExpectRowsBothWays<EPageSwitchingMode>(switching, PageSwitchingMode2Str, Str2PageSwitchingMode);
  ExpectMissesReadAs(switching, Str2PageSwitchingMode, 0);
  ExpectOptionalReader(switching, StrToPageSwitchingModeOpt);
  ExpectOptionalTextReader(switching, StrOptToPageSwitchingModeOpt);
  ExpectNumbersWriteAs<EPageSwitchingMode>({3}, PageSwitchingMode2Str, L"");

  const std::vector<NameRow> indications = {
      {0, L"FlashingScreen"}, {1, L"FlashingIcon"}, {2, L"Off"}};
  ExpectRowsBothWays<EIncomingConnectionIndication>(indications, IncomingConnectionIndicationToStr,
                                                    StrToIncomingConnectionIndication);
  ExpectMissesReadAs(indications, StrToIncomingConnectionIndication, 0);
}

TEST(PageModeNames, BimapsAnswerZeroAndTheEmptyTextForMisses) {
  const std::vector<NameRow> isolated = {{0, L"None"},
                                         {1, L"SwitchSelfConnectionStateToDefault"},
                                         {2, L"SwitchPartnerIgnoringStateInConnections"}};
  // The helpers expect plain callables, so the two directions of the table object are wrapped: ToB
  // goes from number to text and ToA from text to number. Neither reports a miss separately; ToA
  // answers 0 and ToB an empty text.
  auto isolatedToText = [](QnxxIsolatedPageMode m) { return QnxxIsolatedPageModeConv.ToB(m); };
  auto isolatedFromText = [](const std::wstring& t) { return QnxxIsolatedPageModeConv.ToA(t); };
  ExpectRowsBothWays<QnxxIsolatedPageMode>(isolated, isolatedToText, isolatedFromText);
  ExpectMissesReadAs(isolated, isolatedFromText, 0);
  ExpectNumbersWriteAs<QnxxIsolatedPageMode>({3}, isolatedToText, L"");

  const std::vector<NameRow> classes = {{0, L"Hardware"}, {1, L"Emulator"}};
  auto classToText = [](QnxxDeviceClass c) { return QnxxDeviceClassConv.ToB(c); };
  auto classFromText = [](const std::wstring& t) { return QnxxDeviceClassConv.ToA(t); };
  ExpectRowsBothWays<QnxxDeviceClass>(classes, classToText, classFromText);
  ExpectMissesReadAs(classes, classFromText, 0);
  ExpectNumbersWriteAs<QnxxDeviceClass>({5}, classToText, L"");
}

TEST(TrunkNames, RoleAndOperationMode) {
  const std::vector<NameRow> roles = {{0, L"Master"}, {1, L"Partner"}, {2, L"Unknown"}};
  ExpectRowsBothWays<TrunkRole>(
      roles, [](TrunkRole r) { return ToWstring(r); }, ToTrunkRole);
  // An unknown text reads as 0, Master, and not as 2. The role Unknown is a value with a name of
  // its own, reached by reading that name.
  ExpectMissesReadAs(roles, ToTrunkRole, 0);
  ExpectOptionalReader(roles, ToTrunkRoleOpt);
  ExpectOptionalTextReader(roles, OptToTrunkRoleOpt);

  const std::vector<NameRow> modes = {{0, L"Conference"}, {1, L"Proxy"}};
  ExpectRowsBothWays<TrunkOperationMode>(
      modes, [](TrunkOperationMode m) { return ToWstring(m); }, ToTrunkOperationMode);
  ExpectMissesReadAs(modes, ToTrunkOperationMode, 0);
  ExpectOptionalReader(modes, ToTrunkOperationModeOpt);
  ExpectOptionalTextReader(modes, OptToTrunkOperationModeOpt);
  ExpectNumbersWriteAs<TrunkOperationMode>(
      {2}, [](TrunkOperationMode m) { return ToWstring(m); }, L"");
}

TEST(CommutatorNames, TapControlSlotTypeAndTheOppositeSide) {
  const std::vector<NameRow> tap = {{0, L"Auto"}, {1, L"Click"}, {2, L"Hold"}};
  auto tapToText = [](CommutatorTapControlMode m) { return CommutatorTapControlModeConv.ToB(m); };
  auto tapFromText = [](const std::wstring& t) { return CommutatorTapControlModeConv.ToA(t); };
  ExpectRowsBothWays<CommutatorTapControlMode>(tap, tapToText, tapFromText);
  // This table is of the ToA and ToB kind too, yet its miss is 1, Click, and not 0. The speak
  // control modes share the names Auto, Click and Hold but fall back to Auto, so the readers are
  // not interchangeable.
  ExpectMissesReadAs(tap, tapFromText, 1);
  ExpectNumbersWriteAs<CommutatorTapControlMode>({3, 9}, tapToText, L"");

  const std::vector<NameRow> slots = {{0, L"Source"}, {1, L"Destination"}};
  ExpectRowsBothWays<CommutatorSlotType>(slots, CommutatorSlotTypeToStr, StrToCommutatorSlotType);
  ExpectMissesReadAs(slots, StrToCommutatorSlotType, 0);
  ExpectOptionalReader(slots, StrToCommutatorSlotTypeOpt);
  ExpectOptionalTextReader(slots, StrOptToCommutatorSlotTypeOpt);

  EXPECT_EQ(GetOppositeSlotType(CommutatorSlotType::Source), CommutatorSlotType::Destination);
  EXPECT_EQ(GetOppositeSlotType(CommutatorSlotType::Destination), CommutatorSlotType::Source);
  // Anything other than Source gives Source, even a number outside the enum such as 5. The result
  // is thus one of the two real slot types whatever comes in.
  EXPECT_EQ(GetOppositeSlotType(static_cast<CommutatorSlotType>(5)), CommutatorSlotType::Source);
}

TEST(AbonentNames, SpecialAbilitiesNameValueZeroByTheEmptyText) {
  // Value 0 is listed with an empty text, and numbers past the table are written the same way. An
  // empty result from the writer therefore does not tell 0 from 11.
  const std::vector<NameRow> rows = {
      {0, L""},
      {1, L"EditInGain"},
      {2, L"EditOutGain"},
      {3, L"CallPreDefinedNumber"},
      {4, L"OnAir"},
      {5, L"OffAir"},
      {6, L"HangUp"},
      {7, L"CallAnyNumber"},
      {8, L"AllowingOffPartner"},
      {9, L"DialAdditionalNumber"},
      {10, L"SetSpeakControlMode"},
  };
  ExpectOptionalReader(rows, StrToEConnectionSpecialAbility);
  // The check above is given only the reader, so the writing direction is compared row by row
  // here.
  for (const NameRow& row : rows) {
    EXPECT_EQ(EConnectionSpecialAbilityToStr(static_cast<EConnectionSpecialAbility>(row.number)),
              row.name);
  }
  ExpectNumbersWriteAs<EConnectionSpecialAbility>({11, 99}, EConnectionSpecialAbilityToStr, L"");
}

TEST(AbonentNames, GroupRepresentationNetworkStatusCapsAndCellTypes) {
  const std::vector<NameRow> groups = {{0, L"None"},
                                       {1, L"Group"},
                                       {2, L"MultiabonentReferenced"},
                                       {3, L"HasReplicationMaster"},
                                       {4, L"SelfReplicationMaster"}};
  // This enum is read through the optional reader alone. No fallback is checked because an unknown
  // text is not turned into None.
  ExpectOptionalReader(groups, Str2GroupVisualRepresentationType);
  ExpectNumbersWriteAs<EGroupVisualRepresentationType>({5}, GroupVisualRepresentationType2Str, L"");
  for (const NameRow& row : groups) {
    EXPECT_EQ(
        GroupVisualRepresentationType2Str(static_cast<EGroupVisualRepresentationType>(row.number)),
        row.name);
  }

  const std::vector<NameRow> network = {{0, L"NetDisconnected"}, {1, L"NetConnected"}};
  auto networkFromText = [](const std::wstring& t) { return StrToIntercomNetworkStatus(t); };
  ExpectRowsBothWays<IntercomNetworkStatus>(network, IntercomNetworkStatusToStr, networkFromText);
  ExpectMissesReadAs(network, networkFromText, 0);

  const std::vector<NameRow> caps = {{0, L"WithControl"}, {1, L"WithoutControl"}};
  ExpectRowsBothWays<IntercomPartnerCaps>(caps, IntercomPartnerCapsToStr, StrToIntercomPartnerCaps);
  ExpectMissesReadAs(caps, StrToIntercomPartnerCaps, 0);

  const std::vector<NameRow> cells = {{0, L"Regular"}, {1, L"Enforced"}, {2, L"PreAssigned"}};
  ExpectRowsBothWays<IntercomAbonentCellTypes>(cells, IntercomAbonentCellTypeToStr,
                                               StrToIntercomAbonentCellType);
  ExpectMissesReadAs(cells, StrToIntercomAbonentCellType, 0);
  ExpectNumbersWriteAs<IntercomAbonentCellTypes>({3}, IntercomAbonentCellTypeToStr, L"");
}

TEST(RoleNames, BothWaysDefaultForAMissAndTheRetiredName) {
  const std::vector<NameRow> rows = {
      {0, L"Default"},
      {1, L"Master"},
      {2, L"Program"},
      {3, L"ReplicationMaster"},
      {4, L"TelephoneHybridAir"},
      {5, L"Assistant"},
      {6, L"Reporter"},
      {7, L"InGroupSource"},
      {8, L"InGroupDestination"},
      {9, L"InGroupExternal"},
      {10, L"InGroupOut"},
      {11, L"InGroupMaster"},
  };
  ExpectRowsBothWays<IntercomRole>(rows, IntercomRoleToStr, StrToIntercomRole);
  ExpectMissesReadAs(rows, StrToIntercomRole, 0);
  std::vector<NameRow> withRetired = rows;
  // InGroupReturn is still read, as 9, but 9 is written as InGroupExternal. It is added to a copy
  // because the original rows are checked in both directions, where a second text for 9 would
  // fail. Dropping the name from the reader would make stored uses of it read as 0, Default.
  withRetired.push_back({9, L"InGroupReturn"});
  ExpectOptionalReader(withRetired, StrToIntercomRoleOpt);
  EXPECT_EQ(Number(StrToIntercomRole(L"InGroupReturn")), 9);
  EXPECT_EQ(IntercomRoleToStr(IntercomRole::InGroupExternal), L"InGroupExternal");
  ExpectNumbersWriteAs<IntercomRole>({12}, IntercomRoleToStr, L"");
}

TEST(Roles, IndexAndKinds) {
  EXPECT_EQ(IntercomRoleToIndex(IntercomRole::InGroupMaster), 11u);
  // The number comes back as it went in, although the last role is 11. A caller with an index from
  // outside has to check it first.
  EXPECT_EQ(Number(IntercomRoleFromIndex(12)), 12);  // no range check
  // Role number: default, neutral, suppressed, suppressing.
  struct Case {
    unsigned role;
    bool isDefault, neutral, suppressed, suppressing;
  };
  // No role is of more than one kind. Master (1) and InGroupMaster (11) suppress; 2, 4 and 7 to 10
  // are suppressed; Assistant (5) and Reporter (6) are neutral. ReplicationMaster (3) is of no
  // kind at all, like the unnamed 12, so code that branches on the kinds needs a path for none of
  // them.
  const Case cases[] = {
      {0, true, false, false, false},   {1, false, false, false, true},
      {2, false, false, true, false},   {3, false, false, false, false},
      {4, false, false, true, false},   {5, false, true, false, false},
      {6, false, true, false, false},   {7, false, false, true, false},
      {8, false, false, true, false},   {9, false, false, true, false},
      {10, false, false, true, false},  {11, false, false, false, true},
      {12, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "role " << c.role);
    const auto role = static_cast<IntercomRole>(c.role);
    EXPECT_EQ(IsDefaultRole(role), c.isDefault);
    EXPECT_EQ(IsNeutralRole(role), c.neutral);
    EXPECT_EQ(IsSuppressedRole(role), c.suppressed);
    EXPECT_EQ(IsSuppressingRole(role), c.suppressing);
  }
}

}  // namespace
