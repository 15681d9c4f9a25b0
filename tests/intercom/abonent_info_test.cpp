/*
 * Runs the JSON forms, the ordering and the equality of abonent records and of special ability
 * sets through tables of small cases. A case goes as text through Parse into FromJson or
 * SetFromJson, and the result is compared with a value built in code. Targets of a read mostly
 * start with content of their own, so a member that is wrongly kept or wrongly reset shows up.
 * Writers are checked against the exact JSON text. Ordering is tried first on chosen pairs, one
 * rule at a time, then on many random records where operator< and operator== must agree.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "base/json/json_value.h"
#include "intercom/abonent/abonent_info.h"
#include "intercom/abonent/special_abilities.h"
#include "json_text.h"

namespace {

using namespace VelmoraCommon;
using namespace intercom_test;
using Velmora::Core::DeviceType;
using Velmora::Core::SystemName;
using Ability = EConnectionSpecialAbility;
using Abilities = ConnectionSpecialAbilities;

// A read can leave old content in the set, so each case states the set before and after. Names
// match exactly: "onair" and " OnAir" are skipped and HangUp stays as it was. An object or a bare
// text adds nothing, and a nested array counts as an element that is no text, so reading ends
// there at once.
TEST(SpecialAbilities, ReadingASet) {
  struct Case {
    const wchar_t* json;
    Abilities before;
    Abilities after;
  } cases[] = {
      // Reading stops at the first element that is no text.
      {L"[\"OnAir\",5,\"HangUp\"]", {}, {Ability::OnAir}},
      // A text in no table is skipped.
      {L"[\"OnAir\",\"Dance\",\"HangUp\"]", {}, {Ability::OnAir, Ability::HangUp}},
      // The empty text names None.
      {L"[\"\"]", {}, {Ability::None}},
      // Reading adds to what the set held; duplicates collapse.
      {L"[\"EditInGain\",\"EditInGain\"]",
       {Ability::OffAir},
       {Ability::OffAir, Ability::EditInGain}},
      {L"[\"onair\",\" OnAir\"]", {Ability::HangUp}, {Ability::HangUp}},
      {L"{\"a\":\"OnAir\"}", {Ability::HangUp}, {Ability::HangUp}},
      {L"\"OnAir\"", {}, {}},
      {L"[[\"OnAir\"]]", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.json);
    Abilities set = c.before;
    FromJson(set, Parse(c.json));
    EXPECT_EQ(set, c.after);
  }
}

// Unlike the single set, the pair is cleared even when the JSON is no array at all. Elements go by
// position: the third inner array is ignored, a missing second one leaves that set empty, and the
// 7 in first place yields an empty first set without stopping the second from being read.
TEST(SpecialAbilities, ReadingAPairEmptiesBothFirst) {
  struct Case {
    const wchar_t* json;
    ConnectionSpecialAbilitiesPair after;
  } cases[] = {
      {L"[[\"EditOutGain\"],[\"CallAnyNumber\",\"HangUp\"],[\"OnAir\"]]",
       {Abilities{Ability::EditOutGain}, Abilities{Ability::HangUp, Ability::CallAnyNumber}}},
      {L"[[\"EditOutGain\"]]", {Abilities{Ability::EditOutGain}, Abilities{}}},
      {L"[]", {}},
      {L"{\"0\":[\"OnAir\"]}", {}},
      {L"\"OnAir\"", {}},
      {L"[7,[\"OnAir\"]]", {Abilities{}, Abilities{Ability::OnAir}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.json);
    // Neither of these two abilities occurs in an expected result, so anything left from before
    // the read makes the comparison fail.
    ConnectionSpecialAbilitiesPair pair = {Abilities{Ability::DialAdditionalNumber},
                                           Abilities{Ability::OffAir}};
    FromJson(pair, Parse(c.json));
    EXPECT_EQ(pair, c.after);
  }
}

// An empty set does not survive a round trip: it is written as [""], and the empty text reads back
// as None. Code that tells "no abilities" from None must not rely on the JSON form.
TEST(SpecialAbilities, WritingAnEmptySetGivesTheEmptyText) {
  JSON::Value v = Parse(L"{\"old\":1}");
  // The write replaces the whole value, so "old" is gone afterwards. The second set is given in
  // reverse to show that the text follows the set's own order and not the order of insertion.
  ToJson(v, ConnectionSpecialAbilitiesPair{
                Abilities{}, Abilities{Ability::SetSpeakControlMode, Ability::EditInGain}});
  EXPECT_EQ(v.GetString(), L"[[\"\"],[\"EditInGain\",\"SetSpeakControlMode\"]]");
  ConnectionSpecialAbilitiesPair back;
  FromJson(back, v);
  EXPECT_EQ(back[0], Abilities{Ability::None});  // not the empty set it was
  EXPECT_EQ(back[1], (Abilities{Ability::EditInGain, Ability::SetSpeakControlMode}));
  // A value outside the table is written as the empty text too.
  ToJson(v, Abilities{static_cast<Ability>(11)});
  EXPECT_EQ(v.GetString(), L"[\"\"]");
}

// Of the modes tried, Automatic alone changes the pair. It takes OnAir and OffAir out of both sets
// and leaves the other abilities in place.
TEST(SpecialAbilities, TheAutomaticAirSwitchRemovesOnAirAndOffAir) {
  const Abilities full = {Ability::EditInGain, Ability::OnAir, Ability::OffAir, Ability::HangUp};
  ConnectionSpecialAbilitiesPair pair = {full, full};
  // The pair is not rebuilt between rounds: each mode must leave it full, and the Automatic call
  // after the loop depends on that to have something to remove.
  for (std::uint32_t mode : {0u, 2u, 0xFFFFFFFFu}) {
    FilterByTelephoneHybridAirSwitchMode(pair, static_cast<TelephoneHybridAirSwitchMode>(mode));
    EXPECT_EQ(pair[0], full) << mode;
    EXPECT_EQ(pair[1], full) << mode;
  }
  FilterByTelephoneHybridAirSwitchMode(pair, TelephoneHybridAirSwitchMode::Automatic);
  const Abilities filtered = {Ability::EditInGain, Ability::HangUp};
  EXPECT_EQ(pair[0], filtered);
  EXPECT_EQ(pair[1], filtered);
}

// Sets the three fields that the order looks at first. The rest keep their defaults and therefore
// tie between two records made here.
IntercomAbonentInfo Info(IntercomPartnerCaps caps, IntercomAbonentCellTypes cell,
                         const wchar_t* name) {
  IntercomAbonentInfo info;
  info.Caps = caps;
  info.CellType = cell;
  info.Name = name;
  return info;
}

// In the caps and cell type checks the names are chosen to point the other way: "zz" must sort
// before "aa" when an earlier field decides. Several pairs are also compared in reverse, since an
// operator that returned true both ways would pass the forward check alone.
TEST(AbonentInfo, OrderCapsThenCellTypeThenName) {
  using Caps = IntercomPartnerCaps;
  using Cell = IntercomAbonentCellTypes;
  // With control (0) before without (1) whatever the names and cell types;
  // with equal caps the cell type decides before the name.
  EXPECT_TRUE(Info(Caps::WithControl, Cell::Regular, L"zz") <
              Info(Caps::WithoutControl, Cell::Regular, L"aa"));
  EXPECT_FALSE(Info(Caps::WithoutControl, Cell::Regular, L"aa") <
               Info(Caps::WithControl, Cell::Regular, L"zz"));
  EXPECT_TRUE(Info(Caps::WithControl, Cell::PreAssigned, L"zz") <
              Info(Caps::WithoutControl, Cell::Regular, L"aa"));
  EXPECT_FALSE(Info(Caps::WithoutControl, Cell::Regular, L"aa") <
               Info(Caps::WithControl, Cell::PreAssigned, L"zz"));
  EXPECT_TRUE(Info(Caps::WithoutControl, Cell::Regular, L"zz") <
              Info(Caps::WithoutControl, Cell::Enforced, L"aa"));
  // With caps and cell type equal the name decides, and a prefix sorts before the longer name.
  EXPECT_TRUE(Info(Caps::WithoutControl, Cell::Enforced, L"ab") <
              Info(Caps::WithoutControl, Cell::Enforced, L"abc"));

  // Of two records that differ only in the SIP status (or the desktop
  // system), the one without sorts first.
  IntercomAbonentInfo without = Info(Caps::WithControl, Cell::Regular, L"n");
  IntercomAbonentInfo with = without;
  // Disabled, like Undefined below, is what an unknown text reads as. Even such a value sorts
  // after an empty optional, so presence counts before the value does.
  with.SipStatus = SipStatus::Disabled;
  EXPECT_TRUE(without < with);
  EXPECT_FALSE(with < without);
  with = without;
  with.DesktopSystemName = SystemName::Undefined;
  EXPECT_TRUE(without < with);
  EXPECT_FALSE(with < without);
  // The reference decides last.
  with = without;
  with.Ref.Id = L"a";
  EXPECT_TRUE(without < with);
  with = without;
  with.DevType = DeviceType::QN24;
  EXPECT_TRUE(without < with);
}

// Goes through all 90,000 ordered pairs of 300 records, each record with itself included. For a
// pair, at most one direction may be less, and neither is less exactly when the records are equal.
// A field compared by only one of the two operators would break the second rule.
TEST(AbonentInfo, OrderIsAStrictTotalOrderAgreeingWithEquality) {
  // The fixed seed repeats the same draws in each run, so a failure can be reproduced.
  std::mt19937 random(7);
  auto pick = [&random](unsigned n) { return static_cast<unsigned>(random() % n); };
  std::vector<IntercomAbonentInfo> infos;
  // The ranges are kept tiny so that ties reach the later fields and whole records can repeat.
  // There are 2 caps, 3 cell types, 5 names, 2 devices, 3 states for each optional, 2 reference
  // types and 2 identifiers, which makes at most 2160 distinct records.
  for (int i = 0; i < 300; ++i) {
    IntercomAbonentInfo info;
    info.Caps = static_cast<IntercomPartnerCaps>(pick(2));
    info.CellType = static_cast<IntercomAbonentCellTypes>(pick(3));
    // Gives "", "a", "b", "aa" or "bb", which covers both a differing letter and a prefix.
    info.Name = std::wstring(pick(3), L'a' + static_cast<wchar_t>(pick(2)));
    info.DevType = static_cast<DeviceType>(pick(2));
    // The first draw decides whether the optional holds a value, the second which one, so about
    // half the records leave it empty.
    if (pick(2)) info.SipStatus = static_cast<SipStatus>(pick(2));
    if (pick(2)) info.DesktopSystemName = static_cast<SystemName>(pick(2));
    info.Ref.Type = static_cast<IntercomAbonentTypes>(pick(2));
    info.Ref.Id = std::wstring(pick(2), L'x');
    infos.push_back(info);
  }
  for (const auto& a : infos)
    for (const auto& b : infos) {
      const bool less = a < b, greater = b < a;
      ASSERT_FALSE(less && greater);
      ASSERT_EQ(!less && !greater, a == b);
    }
  // std::sort has undefined behaviour when the comparison is no strict weak order. The ASSERT
  // checks above end the test before this point if a pair breaks the rules.
  std::sort(infos.begin(), infos.end());
  EXPECT_TRUE(std::is_sorted(infos.begin(), infos.end()));
}

// "Ref" is the key that decides. Without it the read returns false and changes nothing; with it,
// even as the number 7, the read succeeds and overwrites the other members too. A value that is no
// object throws, again with the record unchanged.
TEST(AbonentInfo, ReadingRules) {
  IntercomAbonentInfo info;
  info.Name = L"keep";
  info.SipStatus = SipStatus::Online;
  const IntercomAbonentInfo before = info;
  // Without "Ref" nothing changes.
  EXPECT_FALSE(info.SetFromJson(Parse(L"{\"Name\":\"new\",\"Caps\":\"WithControl\"}")));
  EXPECT_EQ(info, before);
  try {
    // The array contains a valid record, yet the outer value is no object. A try block is used in
    // place of EXPECT_THROW because the message is compared as well.
    info.SetFromJson(Parse(L"[{\"Ref\":{}}]"));
    ADD_FAILURE() << "no exception";
  } catch (const JSON::Exception& e) {
    EXPECT_STREQ(e.what(), "access object{} item for non-object object");
  }
  EXPECT_EQ(info, before);

  // For the optionals the kind of value matters: an unknown text such as "busy" gives a held
  // fallback, while a number, null or a missing key gives an empty optional. "Caps" likewise
  // treats the number 0 as missing, though an unknown text counts as WithControl.
  struct Case {
    const wchar_t* json;
    IntercomPartnerCaps caps;
    IntercomAbonentCellTypes cell;
    DeviceType device;
    std::optional<SipStatus> sip;
    std::optional<SystemName> system;
  } cases[] = {
      // Every member overwritten: "Caps" missing is WithoutControl.
      {L"{\"Ref\":{}}", IntercomPartnerCaps::WithoutControl, IntercomAbonentCellTypes::Regular,
       DeviceType::None, std::nullopt, std::nullopt},
      // A "Caps" text in no table is WithControl.
      {L"{\"Ref\":7,\"Caps\":\"withoutcontrol\",\"CellType\":\"Enforced\",\"DevType\":\"QN60\"}",
       IntercomPartnerCaps::WithControl, IntercomAbonentCellTypes::Enforced, DeviceType::QN60,
       std::nullopt, std::nullopt},
      {L"{\"Ref\":{},\"Caps\":0,\"SipStatus\":\"Connecting\",\"DesktopSystemName\":\"macOS\"}",
       IntercomPartnerCaps::WithoutControl, IntercomAbonentCellTypes::Regular, DeviceType::None,
       SipStatus::Connecting, SystemName::macOS},
      {L"{\"Ref\":{},\"SipStatus\":\"busy\",\"DesktopSystemName\":\"BeOS\",\"DevType\":\"qn60\"}",
       IntercomPartnerCaps::WithoutControl, IntercomAbonentCellTypes::Regular, DeviceType::None,
       SipStatus::Disabled, SystemName::Undefined},
      {L"{\"Ref\":{},\"SipStatus\":2,\"DesktopSystemName\":null}",
       IntercomPartnerCaps::WithoutControl, IntercomAbonentCellTypes::Regular, DeviceType::None,
       std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.json);
    // Starts from a record with a name and an Online status. No case supplies "Name", so it must
    // come back empty each time.
    IntercomAbonentInfo read = before;
    EXPECT_TRUE(read.SetFromJson(Parse(c.json)));
    EXPECT_EQ(read.Name, L"");
    EXPECT_EQ(read.Caps, c.caps);
    EXPECT_EQ(read.CellType, c.cell);
    EXPECT_EQ(read.DevType, c.device);
    EXPECT_EQ(read.SipStatus, c.sip);
    EXPECT_EQ(read.DesktopSystemName, c.system);
  }
}

// The write merges into the target object: "Other" stays. An optional without a value produces no
// key at all, so neither "SipStatus" nor "DesktopSystemName" appears in the text.
TEST(AbonentInfo, WritingOnlyHeldOptionalsAndLeavingOtherMembers) {
  IntercomAbonentInfo info;
  JSON::Value out = Parse(L"{\"Other\":1}");
  info.GetToJson(out);
  EXPECT_EQ(out.GetString(),
            L"{\"Caps\":\"WithoutControl\",\"CellType\":\"Regular\",\"DevType\":\"None\","
            L"\"Name\":\"\",\"Other\":1,\"Ref\":{\"Id\":\"\",\"Type\":\"Abonent\"}}");
  info.Clear();
  EXPECT_EQ(info, IntercomAbonentInfo());
}

// No key is required here, in contrast to the "Ref" rule above: an empty object reads successfully
// and resets all the fields.
TEST(SipAbonentInfo, ReadingOverwritesEverything) {
  SipAbonentInfo info{L"d", L"a", L"t", SipStatus::Online};
  EXPECT_TRUE(info.SetFromJson(Parse(L"{}")));
  EXPECT_EQ(info, SipAbonentInfo());
  EXPECT_EQ(info.Status, SipStatus::Disabled);
  // The number given as "DeviceId" is no text and reads as the empty one, without making the read
  // fail.
  EXPECT_TRUE(
      info.SetFromJson(Parse(L"{\"Title\":\"T\",\"Status\":\"SipRegError\",\"DeviceId\":1}")));
  EXPECT_EQ(info, (SipAbonentInfo{L"", L"", L"T", SipStatus::SipRegError}));
  JSON::Value out;
  info.GetToJson(out);
  EXPECT_EQ(out.GetString(),
            L"{\"AbonentId\":\"\",\"DeviceId\":\"\",\"Status\":\"SipRegError\",\"Title\":\"T\"}");
}

}  // namespace
