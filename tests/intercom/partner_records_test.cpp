// The records that carry intercom states: conversations with their group
// participants, DECT partners and abonents seen through a proxy trunk.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "base/json/json_value.h"
#include "intercom/matrix/commutator_records.h"
#include "intercom/partner/conversation_info.h"
#include "intercom/partner/dect_partner_info.h"
#include "intercom/partner/group_participant_info.h"
#include "intercom/partner/trunk_proxy_abonent_info.h"
#include "intercom/settings/filter_data.h"
#include "json_text.h"

namespace {

using namespace VelmoraCommon;
using intercom_test::Parse;
using intercom_test::Written;
using S = IntercomConnectionState;
using M = IntercomOperationMode;

// The JSON::Exception text a call raises; empty when it raises none.
template <class F>
std::string ThrownText(F&& call) {
  // Another exception type is not caught here and goes on to the test framework. An exception with
  // an empty text would look the same as none, so the callers compare with a full text or check
  // that the result is not empty.
  try {
    call();
  } catch (const JSON::Exception& e) {
    return e.what();
  }
  return {};
}

// Members of the data other than these two keep their defaults. State equality also covers role
// and dialog mode, so a comparison with this result checks those as well.
IntercomState StateOf(M mode, S state) {
  IntercomStateData data;
  data.OperationMode = mode;
  data.ConnectState = state;
  return IntercomState(data);
}

// A conversation whose members that a reading may keep all hold values.
ConversationInfo Filled() {
  ConversationInfo c;
  c.ConnectionId = L"conn-1";
  c.PartnerInfo.Ref.Id = L"partner";
  // The second set stays empty, so one record covers both a filled and an empty set.
  c.SpecialAbilities[0] = {EConnectionSpecialAbility::HangUp};
  c.SipAbonent = SipAbonentInfo{L"gw", L"sip-1", L"Desk", SipStatus::Online};
  c.TelHybridState = TelHybridOnAirState::OnAir;
  c.LastCalledNumber = SipLastCalledNumber{L"100", L"gw", L"sip-1"};
  c.IncomingConnectionIndication = EIncomingConnectionIndication::FlashingIcon;
  c.GroupVisualRepresentationType = EGroupVisualRepresentationType::Group;
  // The emplace makes the optional map present, and the index then creates participant "m", whose
  // other members keep their defaults.
  c.GroupParticipantsInfos.emplace()[L"m"].DisplayName = L"Member";
  // From here on the values differ from what an empty object gives (no slot, gain 1, Initial,
  // true, true), so a reset can be told from a member left alone.
  c.PageSlot = IntercomSlot(3);
  c.InGain = 0.25f;
  c.SelfCallState = IntercomCallState::Dialog;
  c.MissedCallIndicationEnabled = false;
  c.DoShowCallStateIndicator = false;
  return c;
}

// The record writes one key but reads two, so the round trip and the precedence of the keys are
// checked separately.
TEST(ConversationInfo, SpecialAbilitiesReadBackFromTheWrittenForm) {
  ConversationInfo written;
  written.SpecialAbilities = {ConnectionSpecialAbilities{EConnectionSpecialAbility::OnAir},
                              ConnectionSpecialAbilities{EConnectionSpecialAbility::HangUp}};
  JSON::Value v;
  written.GetToJson(v);
  EXPECT_NE(v.Find(L"SelfSpecialAbilities"), nullptr);
  EXPECT_EQ(v.Find(L"SpecialAbilities"), nullptr);
  ConversationInfo read;
  EXPECT_TRUE(read.SetFromJson(v));
  EXPECT_EQ(read.SpecialAbilities, written.SpecialAbilities);

  // "SpecialAbilities" is the key that counts when both are there.
  read.SetFromJson(Parse(L"{\"SpecialAbilities\":[[\"EditInGain\"],[]],"
                         L"\"SelfSpecialAbilities\":[[\"OnAir\"],[\"OffAir\"]]}"));
  EXPECT_EQ(read.SpecialAbilities[0],
            ConnectionSpecialAbilities{EConnectionSpecialAbility::EditInGain});
  // An empty inner array is a value, not a missing one: it replaces the HangUp that this set held
  // after the first reading.
  EXPECT_TRUE(read.SpecialAbilities[1].empty());
  // Neither: the sets stay; empty sets are not written.
  read.SetFromJson(Parse(L"{}"));
  EXPECT_EQ(read.SpecialAbilities[0],
            ConnectionSpecialAbilities{EConnectionSpecialAbility::EditInGain});
  // The search is for a part of the text, so it would also find "SelfSpecialAbilities"; one search
  // covers both keys.
  EXPECT_EQ(Written(ConversationInfo()).find(L"SpecialAbilities"), std::wstring::npos);
}

TEST(ConversationInfo, CallStateIndicatorIsWrittenAsItIs) {
  ConversationInfo c;
  c.DoShowCallStateIndicator = false;
  JSON::Value v;
  c.GetToJson(v);
  EXPECT_FALSE(static_cast<bool>(v[L"DoShowCallStateIndicator"]));
  ConversationInfo read;
  read.SetFromJson(v);
  EXPECT_FALSE(read.DoShowCallStateIndicator);
  // The record holds false at this point, so the true below comes from the missing key and not
  // from an untouched member.
  read.SetFromJson(Parse(L"{}"));
  EXPECT_TRUE(read.DoShowCallStateIndicator);
}

TEST(ConversationInfo, EmptyObjectGivesDefaultsAndKeepsTheKeptMembers) {
  ConversationInfo c = Filled();
  // Filled() leaves this state at its default; a forced mode here makes the reset visible.
  c.SelfIntercomState = StateOf(M::ForcedSpeak, S::Speak);
  EXPECT_TRUE(c.SetFromJson(Parse(L"{}")));
  EXPECT_FALSE(c.PageSlot.has_value());
  EXPECT_EQ(c.InGain, 1.0f);
  EXPECT_EQ(c.OutGain, 1.0f);
  EXPECT_EQ(c.SelfCallState, IntercomCallState::Initial);
  EXPECT_TRUE(c.MissedCallIndicationEnabled);
  EXPECT_TRUE(c.IncomingCallIndicationEnabled);
  EXPECT_TRUE(c.ActiveConnectionIndicationEnabled);
  EXPECT_TRUE(c.ConnectionId.empty());
  EXPECT_TRUE(c.PartnerInfo.Ref.Id.empty());
  // Both states in the older form: Off under OffListenDialog.
  EXPECT_EQ(c.SelfIntercomState, StateOf(M::OffListenDialog, S::Off));
  EXPECT_EQ(c.PartnerIntercomState, StateOf(M::OffListenDialog, S::Off));
  // Filled() builds equal values on each call, so a second one stands for the record as it was
  // before the reading.
  const ConversationInfo before = Filled();
  EXPECT_EQ(c.SipAbonent, before.SipAbonent);
  EXPECT_EQ(c.TelHybridState, before.TelHybridState);
  EXPECT_EQ(c.LastCalledNumber, before.LastCalledNumber);
  EXPECT_EQ(c.IncomingConnectionIndication, before.IncomingConnectionIndication);
  EXPECT_EQ(c.GroupParticipantsInfos, before.GroupParticipantsInfos);
  EXPECT_EQ(c.SpecialAbilities, before.SpecialAbilities);
  EXPECT_EQ(c.GroupVisualRepresentationType, EGroupVisualRepresentationType::Group);
  // The empty object left Group in place; a key that is present does replace it.
  c.SetFromJson(Parse(L"{\"GroupVisualRepresentationType\":\"Nothing\"}"));
  EXPECT_EQ(c.GroupVisualRepresentationType, EGroupVisualRepresentationType::None);
}

// The objects are used as a pair. With one of them missing, both states come from the older texts,
// under the mode OffListenDialog.
TEST(ConversationInfo, IntercomStatesNeedBothObjectsOrComeFromTheOlderTexts) {
  ConversationInfo c;
  c.SetFromJson(Parse(L"{\"SelfIntercomState\":{\"OperationMode\":\"ForcedTap\"},"
                      L"\"SelfState\":\"Dialog\",\"PartnerState\":\"Listen\"}"));
  // ForcedTap from the lone object is ignored. Had it been used, the state would be Tap, as in the
  // next reading.
  EXPECT_EQ(c.SelfIntercomState, StateOf(M::OffListenDialog, S::Dialog));
  EXPECT_EQ(c.PartnerIntercomState, StateOf(M::OffListenDialog, S::Listen));
  c.SetFromJson(Parse(L"{\"SelfIntercomState\":{\"OperationMode\":\"ForcedTap\"},"
                      L"\"PartnerIntercomState\":{},\"SelfState\":\"Dialog\"}"));
  // Now both objects are there, so "SelfState" no longer counts. The object names just a mode, and
  // ForcedTap by itself gives the connection state Tap.
  EXPECT_EQ(c.SelfIntercomState, StateOf(M::ForcedTap, S::Tap));
  EXPECT_EQ(c.PartnerIntercomState, IntercomState());
  // The older texts are written beside the objects.
  c.SelfIntercomState = StateOf(M::OffTap, S::Tap);
  JSON::Value v;
  c.GetToJson(v);
  EXPECT_EQ(static_cast<const std::wstring&>(v[L"SelfState"]), L"Tap");
  // The partner was last read from an empty object, and its state is written as Off.
  EXPECT_EQ(static_cast<const std::wstring&>(v[L"PartnerState"]), L"Off");
}

TEST(ConversationInfo, GroupParticipants) {
  ConversationInfo c;
  // Of the six entries two survive. The second "b" is dropped because the first holder of an id
  // wins; the numeric id, the array as "Info" and the bare 5 are passed over without an exception.
  EXPECT_TRUE(c.SetFromJson(Parse(
      L"{\"GroupParticipantsInfos\":["
      L"{\"Id\":\"b\",\"Info\":{\"DisplayName\":\"first\",\"IcomState\":{}}},"
      L"{\"Id\":\"b\",\"Info\":{\"DisplayName\":\"second\",\"IcomState\":{}}},"
      L"{\"Id\":7,\"Info\":{\"IcomState\":{}}},"
      L"{\"Id\":\"c\",\"Info\":[]},"
      L"5,"
      L"{\"Id\":\"a\",\"Info\":{\"IcomState\":{\"OperationMode\":\"ForcedListen\"},"
      L"\"OutGain\":2,\"Enabled\":true}}]}")));
  ASSERT_TRUE(c.GroupParticipantsInfos.has_value());
  ASSERT_EQ(c.GroupParticipantsInfos->size(), 2u);
  const GroupParticipantInfo& a = c.GroupParticipantsInfos->at(L"a");
  const GroupParticipantInfo& b = c.GroupParticipantsInfos->at(L"b");
  EXPECT_EQ(b.DisplayName, L"first");
  // A participant's missing gain is 0, a conversation's 1.
  EXPECT_EQ(a.InGain, 0.0f);
  EXPECT_EQ(a.OutGain, 2.0f);
  EXPECT_TRUE(a.Enabled);
  // The entry gives no connection state; the forced mode supplies it.
  EXPECT_EQ(a.IcomState.GetConnectionState(), S::Listen);
  EXPECT_EQ(c.InGain, 1.0f);
  // Written in id order, each as {"Id", "Info"}, and read back alike.
  JSON::Value v;
  c.GetToJson(v);
  const JSON::Value& list = v[L"GroupParticipantsInfos"];
  ASSERT_EQ(list.ArraySize(), 2u);
  // The input had "b" before "a", so this shows that the order comes from the ids and not from the
  // order of reading.
  EXPECT_EQ(static_cast<const std::wstring&>(list[0u][L"Id"]), L"a");
  ConversationInfo back;
  back.SetFromJson(v);
  EXPECT_EQ(back.GroupParticipantsInfos, c.GroupParticipantsInfos);
  // An empty array still makes the member present.
  c.SetFromJson(Parse(L"{\"GroupParticipantsInfos\":[]}"));
  // Present but empty differs from absent: a missing key would have kept the two participants read
  // above.
  ASSERT_TRUE(c.GroupParticipantsInfos.has_value());
  EXPECT_TRUE(c.GroupParticipantsInfos->empty());
}

TEST(ConversationInfo, OptionalMembersAreWrittenOnlyWhenPresent) {
  ConversationInfo c;
  JSON::Value v;
  c.GetToJson(v);
  // The list of SIP numbers is not optional: it is written as an empty array, while the members
  // below leave no key at all.
  EXPECT_EQ(v[L"SipNumbers"].Type(), JSON::ObjectType_Array);
  EXPECT_EQ(v[L"SipNumbers"].ArraySize(), 0u);
  for (const wchar_t* key : {L"PageSlot", L"SipAbonent", L"TelHybridState", L"LastCalledNumber",
                             L"IncomingConnectionIndication", L"GroupParticipantsInfos"})
    EXPECT_EQ(v.Find(key), nullptr) << key;
  // The writer clears what the value held.
  JSON::Value used = Parse(L"{\"Stale\":1}");
  Filled().GetToJson(used);
  EXPECT_EQ(used.Find(L"Stale"), nullptr);
  for (const wchar_t* key : {L"PageSlot", L"SipAbonent", L"TelHybridState", L"LastCalledNumber",
                             L"IncomingConnectionIndication", L"GroupParticipantsInfos"})
    EXPECT_NE(used.Find(key), nullptr) << key;
}

TEST(ConversationInfo, NestedReadersThatFailStopTheReading) {
  ConversationInfo c = Filled();
  // A slot of type Slot without numbers does not read: the members after it
  // are untouched.
  EXPECT_FALSE(c.SetFromJson(Parse(
      L"{\"PageSlot\":{\"SlotType\":\"Slot\"},\"InGain\":3,\"SelfCallState\":\"NoAnswer\"}")));
  // The reader takes the members in its own order, not in that of the text: the gain stands after
  // the slot in the JSON and has still been read before it.
  EXPECT_EQ(c.InGain, 3.0f);
  // Filled() had put a slot here, and the failed reading does not leave the member absent.
  EXPECT_TRUE(c.PageSlot.has_value());
  EXPECT_EQ(c.SelfCallState, IntercomCallState::Dialog);
}

TEST(ConversationInfo, MalformedInputRaisesTheDocumentedExceptions) {
  struct Case {
    const wchar_t* json;
    const char* text;
  };
  // An "Info" without "IcomState" raises one of two texts, depending on whether the object has
  // other members or is empty. The last row gives an object where an array is expected.
  const Case cases[] = {
      {L"[]", "access object{} item for non-object object"},
      {L"{\"PartnerInfo\":5}", "access object{} item for non-object object"},
      {L"{\"GroupParticipantsInfos\":[{\"Id\":\"a\",\"Info\":{\"Enabled\":true}}]}",
       "key not found in object{} for item access"},
      {L"{\"GroupParticipantsInfos\":[{\"Id\":\"a\",\"Info\":{}}]}",
       "access item in empty object{}"},
      {L"{\"GroupParticipantsInfos\":{}}", "access array[] size for non-array object"},
  };
  for (const Case& c : cases) {
    // A reading that throws leaves the record partly changed, so each case starts from a new one.
    ConversationInfo record = Filled();
    EXPECT_EQ(ThrownText([&] { record.SetFromJson(Parse(c.json)); }), c.text) << c.json;
  }
  // Members read before the failure keep their new values.
  ConversationInfo record = Filled();
  EXPECT_FALSE(ThrownText([&] { record.SetFromJson(Parse(L"{\"GroupParticipantsInfos\":1}")); })
                   .empty());
  // The old participant "m" is gone although the reading failed: the member is replaced by an
  // empty map before the value turns out not to be an array.
  ASSERT_TRUE(record.GroupParticipantsInfos.has_value());
  EXPECT_TRUE(record.GroupParticipantsInfos->empty());
  // The id was reset for its missing key before the participants were reached.
  EXPECT_TRUE(record.ConnectionId.empty());
}

TEST(ConversationInfo, EqualityAndClear) {
  const ConversationInfo base = Filled();
  ConversationInfo other = base;
  EXPECT_TRUE(other == base);
  // Each step changes one member of a new copy of the base, so an inequality can come from that
  // member alone.
  other.LocalText = L"note";
  EXPECT_FALSE(other == base);
  other = base;
  other.SipNumbers.emplace_back();
  EXPECT_FALSE(other == base);
  other = base;
  // Equality reaches into the participants: the ids are the same and just a role differs.
  other.GroupParticipantsInfos->begin()->second.IcomState.SetRole(IntercomRole::Master);
  EXPECT_FALSE(other == base);
  other = base;
  other.PartnerIntercomState.SetDialogMode(IntercomDialogMode::TappingDialog);
  EXPECT_FALSE(other == base);

  ConversationInfo cleared = base;
  cleared.Clear();
  ConversationInfo expected;
  // Clear() empties a page slot in place and leaves it present, so the expected record needs a
  // cleared slot too. A record without a slot does not gain one.
  expected.PageSlot.emplace().Clear();
  EXPECT_TRUE(cleared == expected);
  ConversationInfo noSlot;
  noSlot.Clear();
  EXPECT_FALSE(noSlot.PageSlot.has_value());
}

TEST(ConversationInfo, OrderByPartnerGainsStatusStatesAndId) {
  ConversationInfo a;
  ConversationInfo b;
  // The partner decides first.
  a.PartnerInfo.Caps = IntercomPartnerCaps::WithControl;
  // The id "z" would put a after b if it were compared before the partner.
  a.ConnectionId = L"z";
  EXPECT_TRUE(a < b);
  EXPECT_FALSE(b < a);
  a = ConversationInfo();
  // The two differences pull in opposite directions: a has the greater status, b the greater own
  // state. That b comes first shows that the status is compared earlier.
  a.PartnerStatus = IntercomNetworkStatus::NetConnected;
  b.SelfIntercomState = StateOf(M::Any, S::Dialog);
  EXPECT_TRUE(b < a);
  EXPECT_FALSE(a < b);
  // Then the own state, the id (a prefix first) and the partner's state.
  a = ConversationInfo();
  b = ConversationInfo();
  a.ConnectionId = L"ab";
  b.ConnectionId = L"a";
  // By this state b would be the greater, yet "a" sorts before "ab", so the id is compared first.
  // Once the ids are equal, the partner's state decides.
  b.PartnerIntercomState = StateOf(M::Any, S::Dialog);
  EXPECT_TRUE(b < a);
  a.ConnectionId = L"a";
  EXPECT_TRUE(a < b);
  // The dialog mode does not order: neither is smaller.
  b = a;
  // Equality does see the dialog mode, so two unequal records can be equivalent in the order, and
  // a set or map ordered by it would hold one of them.
  b.PartnerIntercomState.SetDialogMode(IntercomDialogMode::TappingDialog);
  EXPECT_FALSE(a < b || b < a);
  // Gains order too, a NaN first, so that the order stays strict.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A plain comparison would make NaN equivalent to both -1 and 1 although -1 is less than 1,
  // which breaks sorting. The two zeros check that equal values of different sign stay equivalent.
  const float gains[] = {nan, -1.0f, 0.0f, -0.0f, 0.5f, 1.0f};
  for (float x : gains) {
    for (float y : gains) {
      a = ConversationInfo();
      b = ConversationInfo();
      a.InGain = x;
      b.InGain = y;
      EXPECT_FALSE(a < b && b < a);
      const bool nanX = std::isnan(x);
      const bool nanY = std::isnan(y);
      // For example NaN against -1 expects true, -1 against NaN false, and NaN against NaN false.
      EXPECT_EQ(a < b, (nanX && !nanY) || (!nanX && !nanY && x < y)) << x << " " << y;
    }
  }
}

// A number beyond the float range reads as the field's default: read as an
// infinity, a gain would turn the mixed audio into NaN.
TEST(FloatFields, ValuesBeyondTheFloatRangeReadAsTheDefault) {
  // The lambdas capture nothing and so convert to plain function pointers, which lets readers of
  // different record types share one table.
  struct Field {
    const wchar_t* key;
    float (*read)(const JSON::Value&);
    float fallback;
    const wchar_t* others = L"";  // members the record needs besides
  };
  const Field fields[] = {
      {L"InGain",
       [](const JSON::Value& v) {
         ConversationInfo c;
         c.SetFromJson(v);
         return c.InGain;
       },
       1.0f},
      {L"OutGain",
       [](const JSON::Value& v) {
         ConversationInfo c;
         c.SetFromJson(v);
         return c.OutGain;
       },
       1.0f},
      {L"InGain",
       [](const JSON::Value& v) {
         // This reader raises an exception without "IcomState", so the row adds that member;
         // otherwise the gain could not be checked.
         GroupParticipantInfo p;
         p.SetFromJson(v);
         return p.InGain;
       },
       0.0f, L",\"IcomState\":{}"},
      {L"OutGain",
       [](const JSON::Value& v) {
         GroupParticipantInfo p;
         p.SetFromJson(v);
         return p.OutGain;
       },
       0.0f, L",\"IcomState\":{}"},
      {L"OutGain",
       [](const JSON::Value& v) {
         CommutatorTapState t;
         t.FromJson(v);
         return t.OutGain;
       },
       0.0f},
      {L"Rate",
       [](const JSON::Value& v) {
         FilterData f;
         f.SetFromJson(v);
         return f.Rate;
       },
       6000.0f},
      {L"Amplif",
       [](const JSON::Value& v) {
         FilterData f;
         f.SetFromJson(v);
         return f.Amplif;
       },
       1.0f},
      {L"Quality",
       [](const JSON::Value& v) {
         FilterData f;
         f.SetFromJson(v);
         return f.Quality;
       },
       0.85f},
      {L"ShelfGain",
       [](const JSON::Value& v) {
         FilterData f;
         f.SetFromJson(v);
         return f.ShelfGain;
       },
       0.01f},
  };
  // The value counts just for numbers in range; for the others the field's fallback is expected.
  struct Number {
    const wchar_t* text;
    bool inRange;
    float value;
  };
  // The largest float is about 3.4028235e38: 3.5e38 lies above it, while 3.4028234e38 rounds to it
  // and is kept. A number too small for a float is not out of range and reads as 0.
  const Number numbers[] = {
      {L"1e300", false, 0},   {L"-1e300", false, 0},
      {L"3.5e38", false, 0},  {L"3.4028234e38", true, std::numeric_limits<float>::max()},
      {L"-2.5", true, -2.5f}, {L"1e-300", true, 0.0f},
  };
  for (const Field& field : fields) {
    for (const Number& n : numbers) {
      const std::wstring json =
          L"{\"" + std::wstring(field.key) + L"\":" + n.text + field.others + L"}";
      // Keys repeat in the table, so a failure also names the row, found as the distance from the
      // first field.
      EXPECT_EQ(field.read(Parse(json.c_str())), n.inRange ? n.value : field.fallback)
          << "field " << (&field - fields) << ": " << std::string(json.begin(), json.end());
    }
  }
}

TEST(DectPartnerInfo, NetworkStateIsKeptWhenMissing) {
  DectPartnerInfo d;
  EXPECT_TRUE(d.SetFromJson(Parse(L"{}")));
  EXPECT_EQ(d.NetworkState, IntercomNetworkStatus::NetDisconnected);
  d.SetFromJson(Parse(L"{\"NetworkState\":\"NetConnected\"}"));
  EXPECT_EQ(d.NetworkState, IntercomNetworkStatus::NetConnected);
  // A value that is not a text counts as missing, so the state stays.
  d.SetFromJson(Parse(L"{\"NetworkState\":1}"));
  EXPECT_EQ(d.NetworkState, IntercomNetworkStatus::NetConnected);
  d.Clear();
  EXPECT_EQ(d.NetworkState, IntercomNetworkStatus::NetConnected);
  // A text that is not a known name does not count as missing: it sets NetDisconnected over the
  // value kept so far.
  d.SetFromJson(Parse(L"{\"NetworkState\":\"connected\"}"));
  EXPECT_EQ(d.NetworkState, IntercomNetworkStatus::NetDisconnected);
}

TEST(DectPartnerInfo, MissingPartsReadAsAnEmptyObject) {
  DectPartnerInfo d;
  d.PartnerInfo.Name = L"Kept";
  d.SelfIntercomState = StateOf(M::ForcedDialog, S::Dialog);
  d.PartnerIntercomState = StateOf(M::ForcedTap, S::Tap);
  d.SetFromJson(Parse(L"{\"PartnerIntercomState\":{\"OperationMode\":\"ForcedListen\"}}"));
  // Without "Ref" the partner stays; the own state is what an empty object
  // gives.
  EXPECT_EQ(d.PartnerInfo.Name, L"Kept");
  EXPECT_EQ(d.SelfIntercomState, IntercomState());
  EXPECT_EQ(d.PartnerIntercomState, StateOf(M::ForcedListen, S::Listen));
  // A root that is not an object is accepted here, while a conversation raises an exception for
  // it. The nested "PartnerInfo" is stricter, as the next check shows.
  EXPECT_TRUE(d.SetFromJson(Parse(L"7")));
  EXPECT_EQ(ThrownText([&] { d.SetFromJson(Parse(L"{\"PartnerInfo\":\"x\"}")); }),
            "access object{} item for non-object object");

  DectPartnerInfo cleared = d;
  cleared.Clear();
  DectPartnerInfo fresh;
  // Clear() leaves the network state alone, so it is copied over before the two are compared.
  fresh.NetworkState = d.NetworkState;
  EXPECT_EQ(cleared, fresh);
}

TEST(DectPartnerInfo, WritesItsFourMembersAndKeepsOthers) {
  DectPartnerInfo d;
  d.PartnerInfo.Ref.Id = L"u1";
  d.PartnerInfo.Name = L"Unit";
  d.SelfIntercomState = StateOf(M::OffListenDialog, S::Dialog);
  d.NetworkState = IntercomNetworkStatus::NetConnected;
  JSON::Value v = Parse(L"{\"Other\":true}");
  d.GetToJson(v);
  EXPECT_NE(v.Find(L"Other"), nullptr);
  // The record's four members and "Other": this writer adds to the object it is given, where the
  // one of a conversation clears it first.
  EXPECT_EQ(v.ObjectSize(), 5u);
  DectPartnerInfo back;
  back.SetFromJson(v);
  EXPECT_EQ(back, d);
}

TEST(TrunkProxyAbonentInfo, ReadsWhatIsPresentAndResetsTheRest) {
  TrunkProxyAbonentInfo t;
  t.Info.Name = L"Remote";
  t.IcomState = StateOf(M::ForcedSpeak, S::Speak);
  t.NetStatus = IntercomNetworkStatus::NetConnected;
  t.IsIgnoringConnection = true;
  EXPECT_TRUE(t.FromJson(Parse(L"{}")));
  // Missing objects leave their members as they were, while the status and the flag below fall
  // back to their defaults.
  EXPECT_EQ(t.Info.Name, L"Remote");
  EXPECT_EQ(t.IcomState, StateOf(M::ForcedSpeak, S::Speak));
  EXPECT_EQ(t.NetStatus, IntercomNetworkStatus::NetDisconnected);
  EXPECT_FALSE(t.IsIgnoringConnection);

  t.FromJson(Parse(L"{\"IcomState\":{},\"IsIgnoringConnection\":1,\"NetStatus\":\"NetConnected\"}"));
  // An empty object is present and so replaces the forced state that the missing key had kept.
  EXPECT_EQ(t.IcomState, IntercomState());
  EXPECT_TRUE(t.IsIgnoringConnection);
  EXPECT_EQ(t.NetStatus, IntercomNetworkStatus::NetConnected);
  // The flag is true from the number 1 just read. The text "true" is not taken as a boolean and
  // resets it.
  t.FromJson(Parse(L"{\"IsIgnoringConnection\":\"true\"}"));
  EXPECT_FALSE(t.IsIgnoringConnection);

  // Unlike the DECT record, this one raises an exception for a root that is not an object, with
  // the same text as for a wrong "Info".
  for (const wchar_t* json : {L"[]", L"{\"Info\":[]}"})
    EXPECT_EQ(ThrownText([&] { t.FromJson(Parse(json)); }),
              "access object{} item for non-object object")
        << json;
}

}  // namespace
