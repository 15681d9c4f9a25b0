/*
 * Covers the reference to an abonent, made of a type and an identifier, and two records that embed
 * it. The type names are checked first, then the reference's JSON form and order, then how the
 * embedding records treat a missing or mistyped reference. The reference itself accepts JSON of
 * any kind tried here and falls back to defaults, while the records around it throw on a value
 * that is no object. Writing differs too: the reference replaces its target, the status record
 * merges into it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "base/json/json_value.h"
#include "intercom/abonent/abonent_ref.h"
#include "intercom/sip/abonent_sip_info.h"
#include "json_text.h"
#include "name_table.h"

namespace {

using namespace VelmoraCommon;
using namespace intercom_test;
using Types = IntercomAbonentTypes;

// The type may be a number outside the enumeration; the order test passes 7 that way.
IntercomAbonentRef Ref(Types type, const wchar_t* id) {
  IntercomAbonentRef ref;
  ref.Type = type;
  ref.Id = id;
  return ref;
}

// Reading accepts three names for two types, so there are two tables. "GatewayChannel" is an alias
// for reading only: it gives Abonent and is missing from the table checked both ways, since
// Abonent is written under its own name.
TEST(AbonentTypeNames, TwoNamesReadAsAbonentOneWritten) {
  const std::vector<NameRow> written = {{0, L"Abonent"}, {1, L"Group"}};
  ExpectRowsBothWays<Types>(written, IntercomAbonentTypeToStr,
                            [](const std::wstring& t) { return StrToIntercomAbonentType(t); });
  EXPECT_EQ(StrToIntercomAbonentType(L"GatewayChannel"), Types::Abonent);
  EXPECT_EQ(*StrOptToIntercomAbonentTypeOpt(std::wstring(L"GatewayChannel")), Types::Abonent);
  const std::vector<NameRow> read = {{0, L"Abonent"}, {0, L"GatewayChannel"}, {1, L"Group"}};
  ExpectMissesReadAs(
      read, [](const std::wstring& t) { return StrToIntercomAbonentType(t); }, 0);
  ExpectOptionalTextReader(read, StrOptToIntercomAbonentTypeOpt);
  ExpectNumbersWriteAs<Types>({2, 3, 0xFFFFFFFF}, IntercomAbonentTypeToStr, L"");
  EXPECT_TRUE(IsAbonentTypeGroup(Types::Group));
  EXPECT_FALSE(IsAbonentTypeGroup(Types::Abonent));
  // A number beyond the named types is no group; the check is not "anything but Abonent".
  EXPECT_FALSE(IsAbonentTypeGroup(static_cast<Types>(2)));
}

// The read reports success for every case, even for an array or a bare text. Type and identifier
// fall back separately: {"Type":"GatewayChannel","Id":"gw-3"} keeps its identifier, while "group"
// in lower case gives Abonent.
TEST(AbonentRef, ReadingTakesDefaultsForEverythingMissingOrMistyped) {
  struct Case {
    const wchar_t* json;
    Types type;
    const wchar_t* id;
  } cases[] = {
      {L"{\"Type\":\"Group\",\"Id\":\"g\"}", Types::Group, L"g"},
      {L"{\"Type\":\"GatewayChannel\",\"Id\":\"gw-3\"}", Types::Abonent, L"gw-3"},
      {L"{\"Type\":1}", Types::Abonent, L""},
      {L"{\"Type\":\"group\",\"Id\":7}", Types::Abonent, L""},
      {L"{\"Id\":\"only\"}", Types::Abonent, L"only"},
      {L"{}", Types::Abonent, L""},
      {L"[\"Group\",\"g\"]", Types::Abonent, L""},
      {L"\"Group\"", Types::Abonent, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.json);
    // Both fields start away from their defaults, so a field the read leaves alone is noticed.
    IntercomAbonentRef ref = Ref(Types::Group, L"before");
    EXPECT_TRUE(ref.SetFromJson(Parse(c.json)));
    EXPECT_EQ(ref.Type, c.type);
    EXPECT_EQ(ref.Id, c.id);
  }
}

// The original type name is lost on a round trip. "Other" disappears because the write replaces
// the whole value, so a caller must not expect its own keys to outlive the call.
TEST(AbonentRef, GatewayChannelIsWrittenBackAsAbonentAndTheTargetIsCleared) {
  IntercomAbonentRef ref;
  ref.SetFromJson(Parse(L"{\"Type\":\"GatewayChannel\",\"Id\":\"gw\"}"));
  JSON::Value out = Parse(L"{\"Other\":1}");
  ref.GetToJson(out);
  EXPECT_EQ(out.GetString(), L"{\"Id\":\"gw\",\"Type\":\"Abonent\"}");
  ref.Clear();
  EXPECT_EQ(ref, IntercomAbonentRef());
}

// The list is strictly ascending without duplicates, so for each of the 100 index pairs "less"
// must equal i < j and "equal" must equal i == j. A new entry has to go in at its sorted place.
TEST(AbonentRef, OrderByTypeThenByIdentifierAPrefixFirst) {
  // Sorted as the order must give them.
  std::vector<IntercomAbonentRef> sorted = {
      Ref(Types::Abonent, L""),  Ref(Types::Abonent, L"a"),      Ref(Types::Abonent, L"ab"),
      Ref(Types::Abonent, L"b"), Ref(Types::Abonent, L"\u00e9"), Ref(Types::Abonent, L"\U0010FFFF"),
      Ref(Types::Group, L""),    Ref(Types::Group, L"A"),        Ref(static_cast<Types>(7), L""),
  };
  // A character beyond the signed range of a 32-bit wchar_t still sorts last.
  sorted.insert(sorted.begin() + 6, Ref(Types::Abonent, L""));
  // Index 6 lies behind the last Abonent entry and ahead of the first Group one. Where wchar_t is
  // a signed 32-bit type this character is negative, and a signed comparison would put it before
  // "a"; the order has to treat characters as unsigned.
  sorted[6].Id = std::wstring(1, static_cast<wchar_t>(0x80000000u));
  for (std::size_t i = 0; i < sorted.size(); ++i)
    for (std::size_t j = 0; j < sorted.size(); ++j) {
      SCOPED_TRACE(testing::Message() << i << " vs " << j);
      EXPECT_EQ(sorted[i] < sorted[j], i < j);
      EXPECT_EQ(sorted[i] == sorted[j], i == j);
    }
}

// The write keeps foreign keys such as "Keep" but replaces "Self" as a whole, which drops "Stale".
TEST(AbonentSipStatusInfo, JsonFormAndReading) {
  AbonentSipStatusInfo info;
  EXPECT_EQ(info.SelfIndex, -1);
  info.SelfIndex = 3;
  info.Self = Ref(Types::Group, L"g");
  info.SipStatus = SipStatus::Online;
  JSON::Value out = Parse(L"{\"Keep\":true,\"Self\":{\"Stale\":1}}");
  info.GetToJson(out);
  EXPECT_EQ(out.GetString(),
            L"{\"Keep\":true,\"Self\":{\"Id\":\"g\",\"Type\":\"Group\"},\"SelfIndex\":3,"
            L"\"SipStatus\":\"Online\"}");

  // "SelfIndex" takes integers that fit a signed 32-bit number, otherwise -1. So 4294967296 gives
  // -1 and is not cut to 0, 2.0 gives -1, and -2147483648 is still accepted. The expected minimum
  // is written as a subtraction because the literal 2147483648 does not fit a 32-bit int.
  struct Case {
    const wchar_t* json;
    IntercomAbonentRef self;
    SipStatus status;
    int index;
  } cases[] = {
      {L"{}", {}, SipStatus::Disabled, -1},
      {L"{\"SelfIndex\":4294967296,\"SipStatus\":\"Conversation\"}",
       {},
       SipStatus::Conversation,
       -1},
      {L"{\"SelfIndex\":-2147483648,\"SipStatus\":3}", {}, SipStatus::Disabled, -2147483647 - 1},
      {L"{\"SelfIndex\":2.0,\"SipStatus\":\"online\"}", {}, SipStatus::Disabled, -1},
      {L"{\"Self\":{\"Type\":\"Group\",\"Id\":\"x\"},\"SelfIndex\":0}", Ref(Types::Group, L"x"),
       SipStatus::Disabled, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.json);
    // Copies the record filled above (Group "g", Online, index 3), so a stale field cannot pass
    // for a default.
    AbonentSipStatusInfo read = info;
    EXPECT_TRUE(read.SetFromJson(Parse(c.json)));
    EXPECT_EQ(read.Self, c.self);
    EXPECT_EQ(read.SipStatus, c.status);
    EXPECT_EQ(read.SelfIndex, c.index);
  }
  EXPECT_THROW(info.SetFromJson(Parse(L"[]")), JSON::Exception);
}

// The members follow different rules. A missing "Self" resets the reference, a missing status
// keeps its old content, and a status that is present starts again from its own defaults, so
// CallId goes from 5 to -1 although the JSON names only the state.
TEST(SipAbonentSessionInfo, MissingSelfResetsTheReferenceMissingStatusesStay) {
  SipAbonentSessionInfo info;
  info.Self = Ref(Types::Group, L"g");
  info.LastCallStatus.CallId = 5;
  info.LastAccountStatus.AccountId = 9;
  EXPECT_TRUE(info.SetFromJson(Parse(L"{\"LastCallStatus\":{\"CallState\":\"EARLY\"}}")));
  EXPECT_EQ(info.Self, IntercomAbonentRef());
  EXPECT_EQ(info.LastCallStatus.CallId, -1);  // read anew: its own defaults
  EXPECT_EQ(info.LastCallStatus.CallState, SipCallState::EARLY);
  EXPECT_EQ(info.LastAccountStatus.AccountId, 9);  // missing: kept
  try {
    info.SetFromJson(Parse(L"7"));
    ADD_FAILURE() << "no exception";
  } catch (const JSON::Exception& e) {
    EXPECT_STREQ(e.what(), "access object{} item for non-object object");
  }
}

}  // namespace
