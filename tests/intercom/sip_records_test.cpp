/*
 * Pins down how the SIP status, transport, call, account and partner records are read from JSON,
 * written back, compared and updated. Most tests parse a literal, hand it to SetFromJson of a
 * record that already holds other values, and then check its members or the text written from it;
 * the old values expose a reader that skips an absent member. The records treat input that is no
 * object differently: the transport reader throws, the status records fall back to their defaults,
 * and the partner record returns false and keeps what it had.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json/json_value.h"
#include "intercom/abonent/aggr_partner_info.h"
#include "intercom/common/sip_names.h"
#include "intercom/sip/sip_last_called_number.h"
#include "intercom/sip/sip_records.h"
#include "intercom/sip/sip_transport_info.h"
#include "json_text.h"

namespace {

using namespace VelmoraCommon;
using namespace intercom_test;

TEST(SipStatusRules, AllStatusesAndTheirIntercomState) {
  EXPECT_EQ(AllSipStatuses(),
            (std::vector<SipStatus>{SipStatus::Disabled, SipStatus::SipRegError, SipStatus::Online,
                                    SipStatus::Connecting, SipStatus::Conversation}));
  // The index is the number of the status, so renumbering SipStatus can break this table although
  // no name has changed its state. Numbers 0 to 2 give Off, and 3 and 4 give Dialog.
  const IntercomConnectionState expected[] = {
      IntercomConnectionState::Off, IntercomConnectionState::Off, IntercomConnectionState::Off,
      IntercomConnectionState::Dialog, IntercomConnectionState::Dialog};
  for (unsigned s = 0; s < 5; ++s)
    EXPECT_EQ(SipStatus2IntercomState(static_cast<SipStatus>(s)), expected[s]) << s;
  // 5 is the first number past the five statuses; it falls back to Off.
  EXPECT_EQ(SipStatus2IntercomState(static_cast<SipStatus>(5)), IntercomConnectionState::Off);
}

TEST(SipTransportInfo, TypeTextsIncludeTlsOverIpv6) {
  EXPECT_EQ(SipTransportInfo::SipTransportStr2Type(L"TLS6"), SipTransportType::TLS6);
  EXPECT_EQ(static_cast<unsigned>(SipTransportType::TLS6), 131u);
  EXPECT_EQ(SipTransportInfo::SipTransportType2Str(static_cast<SipTransportType>(131)), L"TLS6");
  // The numbers have gaps: 131 has a text, while 4 has none and is written as an empty string.
  EXPECT_EQ(SipTransportInfo::SipTransportType2Str(static_cast<SipTransportType>(4)), L"");
  // Case counts. A text that misses the table reads as UNSPECIFIED, which differs from the UDP
  // that an absent Type gives.
  EXPECT_EQ(SipTransportInfo::SipTransportStr2Type(L"udp"), SipTransportType::UNSPECIFIED);
}

TEST(SipTransportInfo, ReadingDefaultsAndTheOlderRangeKey) {
  // Each row holds a JSON text and the four members expected from it. An absent member, or one of
  // the wrong kind, gives its default: 5061.0 and 1.5 are no integers, "3" is a string, and
  // 2147483648 is one above the largest int, so each is passed over without an error.
  // PortRangeStart wins over PortRange when both are present, hence 2000 and not 1000. The lowest
  // int is spelled -2147483647 - 1 because 2147483648 is no int literal.
  struct Case {
    const wchar_t* json;
    int internalId, port, portRange;
    SipTransportType type;
  } cases[] = {
      {L"{}", -1, 5060, 4000, SipTransportType::UDP},
      {L"{\"PortRange\":1000,\"PortRangeStart\":2000}", -1, 5060, 2000, SipTransportType::UDP},
      {L"{\"PortRange\":1000}", -1, 5060, 1000, SipTransportType::UDP},
      {L"{\"Port\":5061.0,\"PortRange\":1.5,\"InternalId\":\"3\"}", -1, 5060, 4000,
       SipTransportType::UDP},
      {L"{\"Port\":2147483648,\"InternalId\":-2147483648}", -2147483647 - 1, 5060, 4000,
       SipTransportType::UDP},
      {L"{\"Type\":\"TCP6\"}", -1, 5060, 4000, SipTransportType::TCP6},
      {L"{\"Type\":\"tcp\"}", -1, 5060, 4000, SipTransportType::UNSPECIFIED},
      {L"{\"Type\":2}", -1, 5060, 4000, SipTransportType::UDP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.json);
    SipTransportInfo info;
    info.InternalId = 77;
    info.Port = 1;
    info.PortRange = 2;
    info.Type = SipTransportType::TLS;
    EXPECT_TRUE(info.SetFromJson(Parse(c.json)));
    EXPECT_EQ(info.InternalId, c.internalId);
    EXPECT_EQ(info.Port, c.port);
    EXPECT_EQ(info.PortRange, c.portRange);
    EXPECT_EQ(info.Type, c.type);
  }
}

TEST(SipTransportInfo, ReadingFailuresAndTheirTexts) {
  // PortRangeStart is strict where PortRange is lenient: once the key is present, a string, a null
  // or even 2000.0 throws. An integer one step outside the 32-bit range throws too, with a text of
  // its own. The last two rows fail because the root is no object.
  struct Case {
    const wchar_t* json;
    const char* what;
  } cases[] = {
      {L"{\"PortRangeStart\":\"2000\"}", "access 'int' value for object with another type"},
      {L"{\"PortRangeStart\":2000.0}", "access 'int' value for object with another type"},
      {L"{\"PortRangeStart\":null}", "access 'int' value for object with another type"},
      {L"{\"PortRangeStart\":2147483648}", "overflow 'int32_t' value"},
      {L"{\"PortRangeStart\":-2147483649}", "overflow 'int32_t' value"},
      {L"[]", "access object{} item for non-object object"},
      {L"\"UDP\"", "access object{} item for non-object object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.json);
    SipTransportInfo info;
    info.InternalKey = L"k";
    info.UserName = L"u";
    info.Port = 7;
    info.BindAddress = L"b";
    try {
      info.SetFromJson(Parse(c.json));
      // Reached only when nothing was thrown. It records a failure without leaving the loop, so
      // the remaining rows still run.
      ADD_FAILURE() << "no exception";
    } catch (const JSON::Exception& e) {
      EXPECT_STREQ(e.what(), c.what);
    }
    // The members before the range were read; the ones after it not.
    EXPECT_EQ(info.InternalKey, L"");
    EXPECT_EQ(info.UserName, L"");
    EXPECT_EQ(info.Port, 5060);
    EXPECT_EQ(info.BindAddress, L"b");
  }
}

TEST(SipTransportInfo, EqualityLeavesTheKeysAndTheInfoOut) {
  SipTransportInfo a;
  a.InternalKey = L"one";
  a.InternalInfo = L"x";
  SipTransportInfo b;
  b.InternalKey = L"two";
  b.InternalInfo = L"y";
  // A change confined to InternalKey or InternalInfo therefore goes unnoticed by code that
  // compares two records.
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a != b);
  // Every compared member, one at a time.
  const std::vector<void (*)(SipTransportInfo&)> changes = {
      [](SipTransportInfo& r) { r.InternalId = 1; },
      [](SipTransportInfo& r) { r.Port = 1; },
      [](SipTransportInfo& r) { r.UserName = L"u"; },
      [](SipTransportInfo& r) { r.PortRange = 1; },
      [](SipTransportInfo& r) { r.Type = SipTransportType::TCP; },
      [](SipTransportInfo& r) { r.BindAddress = L"b"; },
      [](SipTransportInfo& r) { r.PublicAddress = L"p"; }};
  for (std::size_t i = 0; i < changes.size(); ++i) {
    // A fresh copy for each change keeps the differences from adding up, so one member alone has
    // to make the records unequal.
    SipTransportInfo c = a;
    changes[i](c);
    EXPECT_FALSE(a == c) << i;
    EXPECT_TRUE(a != c) << i;
  }
}

TEST(SipStatusRecords, DefaultsWhenReadFromAnythingButAnObject) {
  for (const wchar_t* json : {L"{}", L"[1]", L"null", L"\"x\"", L"12"}) {
    SCOPED_TRACE(testing::Message() << json);
    // The id given here must vanish too: reading resets AbonentId together with the state.
    SipAbonentStatus abonent(L"id");
    abonent.Active = true;
    abonent.Status = SipStatus::Online;
    EXPECT_TRUE(abonent.SetFromJson(Parse(json)));
    // Comparing the written texts covers each member that is written, including those this test
    // did not set beforehand.
    EXPECT_EQ(Written(abonent), Written(SipAbonentStatus()));
    SipCallStatus call;
    call.CallId = 3;
    call.CallState = SipCallState::CALLING;
    EXPECT_TRUE(call.SetFromJson(Parse(json)));
    EXPECT_EQ(Written(call), Written(SipCallStatus()));
    SipAccountStatus account;
    account.AccountId = 3;
    EXPECT_TRUE(account.SetFromJson(Parse(json)));
    EXPECT_EQ(Written(account), Written(SipAccountStatus()));
    SipNumberInfo number;
    number.IsDefault = true;
    EXPECT_TRUE(number.SetFromJson(Parse(json)));
    EXPECT_EQ(Written(number), L"{\"IsDefault\":false,\"Number\":\"\"}");
    SipLastCalledNumber last{L"1", L"2", L"3"};
    EXPECT_TRUE(last.SetFromJson(Parse(json)));
    EXPECT_EQ(last, SipLastCalledNumber());
  }
  EXPECT_EQ(Written(SipAbonentStatus()),
            L"{\"AbonentId\":\"\",\"Active\":false,\"EndTime\":\"\",\"ErrorStr\":\"\","
            L"\"StartTime\":\"\",\"Status\":\"Disabled\"}");
  EXPECT_EQ(Written(SipCallStatus()),
            L"{\"AccountId\":-1,\"CallId\":-1,\"CallState\":\"NONE\",\"CallerId\":\"\","
            L"\"Direction\":\"\",\"DisplayName\":\"\",\"RemoteUri\":\"\"}");
  EXPECT_EQ(Written(SipAccountStatus()),
            L"{\"AccountId\":-1,\"AccountUri\":\"\",\"Configured\":false,\"LastReason\":\"\","
            L"\"RegStatus\":\"\"}");
  EXPECT_EQ(SipAbonentStatus(L"ab").AbonentId, L"ab");
  // Texts outside the tables give the readers' fallbacks; numbers are no text.
  SipCallStatus call;
  call.SetFromJson(Parse(L"{\"CallState\":\"confirmed\",\"CallId\":1e3}"));
  EXPECT_EQ(call.CallState, SipCallState::NONE);
  // 1e3 equals 1000 but is not taken as an integer, so CallId gets its default of -1.
  EXPECT_EQ(call.CallId, -1);
  SipAbonentStatus abonent;
  abonent.SetFromJson(Parse(L"{\"Status\":\"Online\",\"Active\":1}"));
  EXPECT_EQ(abonent.Status, SipStatus::Online);
  // Active was given as the number 1, which the reader takes as true; a bool member is less strict
  // than an int one.
  EXPECT_TRUE(abonent.Active);
}

TEST(SipStatusRecords, CheckAndUpdateCopiesWhatDiffered) {
  SipAbonentStatus own(L"mine");
  SipAbonentStatus other(L"theirs");
  EXPECT_FALSE(own.CheckAndUpdate(other));  // only the id differs: neither compared nor copied
  EXPECT_EQ(own.AbonentId, L"mine");
  other.EndTime = L"12:00";
  EXPECT_TRUE(own.CheckAndUpdate(other));
  EXPECT_EQ(own.EndTime, L"12:00");
  EXPECT_EQ(own.AbonentId, L"mine");
  // Two members change at once. The second call below returns false only if the first one copied
  // both; stopping at the first difference would leave one for it to find.
  other.Status = SipStatus::Conversation;
  other.Active = true;
  EXPECT_TRUE(own.CheckAndUpdate(other));
  EXPECT_FALSE(own.CheckAndUpdate(other));
  EXPECT_TRUE(own.Active);

  SipCallStatus call;
  SipCallStatus newer;
  newer.CallState = SipCallState::DISCONNECTED;
  newer.Direction = L"in";
  EXPECT_TRUE(call.CheckAndUpdate(newer));
  // The texts are compared because the result true tells only that something differed, not that it
  // was copied.
  EXPECT_EQ(Written(call), Written(newer));
  EXPECT_FALSE(call.CheckAndUpdate(newer));

  SipAccountStatus account;
  SipAccountStatus changed;
  changed.Configured = true;
  EXPECT_TRUE(account.CheckAndUpdate(changed));
  EXPECT_TRUE(account.Configured);
  EXPECT_FALSE(account.CheckAndUpdate(changed));
}

TEST(AggrPartnerInfo, ReadingRules) {
  AggrPartnerInfo info;
  info.Self.Id = L"p";
  info.PartnerAggrState = IntercomConnectionState::Speak;
  info.PartnerAggrNetStatus = IntercomNetworkStatus::NetConnected;
  // Kept to show that a refused read changes nothing, in contrast to the empty object below, which
  // is accepted and resets the record.
  const AggrPartnerInfo before = info;
  EXPECT_FALSE(info.SetFromJson(Parse(L"[]")));
  EXPECT_FALSE(info.SetFromJson(Parse(L"\"x\"")));
  EXPECT_EQ(info, before);

  EXPECT_TRUE(info.SetFromJson(Parse(L"{}")));
  EXPECT_EQ(info, AggrPartnerInfo());

  EXPECT_TRUE(info.SetFromJson(
      Parse(L"{\"Self\":{\"Type\":\"Group\",\"Id\":\"g\"},\"PartnerAggrState\":\"Tap\","
            L"\"PartnerAggrNetStatus\":\"NetConnected\"}")));
  EXPECT_EQ(info.Self.Type, IntercomAbonentTypes::Group);
  EXPECT_EQ(info.PartnerAggrState, IntercomConnectionState::Tap);
  EXPECT_EQ(info.PartnerAggrNetStatus, IntercomNetworkStatus::NetConnected);

  // A key that is present must hold a string. Null is not the same as absent here: the empty
  // object above gave defaults, while null throws just as the number does.
  for (const wchar_t* json : {L"{\"PartnerAggrState\":1}", L"{\"PartnerAggrNetStatus\":null}"}) {
    SCOPED_TRACE(testing::Message() << json);
    try {
      info.SetFromJson(Parse(json));
      ADD_FAILURE() << "no exception";
    } catch (const JSON::Exception& e) {
      EXPECT_STREQ(e.what(), "access 'wstring' value for non-string object");
    }
  }
}

TEST(AggrPartnerInfo, WritingClearsTheTarget) {
  AggrPartnerInfo info;
  info.PartnerAggrState = IntercomConnectionState::Dialog;
  // The target starts with a member of its own, which must be gone afterwards. A caller thus can't
  // collect several records in one object by writing them into it one after another; each needs a
  // value of its own.
  JSON::Value out = Parse(L"{\"Other\":1}");
  info.GetToJson(out);
  EXPECT_EQ(out.GetString(),
            L"{\"PartnerAggrNetStatus\":\"NetDisconnected\",\"PartnerAggrState\":\"Dialog\","
            L"\"Self\":{\"Id\":\"\",\"Type\":\"Abonent\"}}");
}

}  // namespace
