// The DECT messages: defaults, the readers' fallbacks and the written forms.

#include <gtest/gtest.h>

#include <memory>

#include "messages/dect/dect_device_msgs.h"
#include "messages/dect/dect_server_msgs.h"
#include "messages/dect/dect_unit_presence.h"
#include "read_write_table.h"

namespace {

using namespace Network::Velmora;
using messages_test::ReadInto;
using messages_test::ReadWriteCase;

constexpr wchar_t kDefaultRoaming[] =
    L"{\"DectRoamingParam\":{\"AcrcThrForReconnect\":10,\"AcrcThrForSearch\":2,"
    L"\"CtrlOfThreshold\":0,\"CtrlOptions\":1,\"RssiForConnect\":95,\"RssiForTimeSlot\":35,"
    L"\"RssiMinForSearch\":70,\"RssiThrTxPowerOn\":96,\"RssiValDiffForConnect\":5,"
    L"\"ThrNonSyncForReconnect\":10,\"ThrNonSyncForSearch\":2,\"ThrUnackForReconnect\":10,"
    L"\"ThrUnackForSearch\":10,\"TimeoutAfterFailure\":5,\"TimeoutAfterSuccess\":5,"
    L"\"XcrcThrForReconnect\":10,\"XcrcThrForSearch\":2,\"ZThrForSearch\":2},\"DectUnitId\":\"\"}";
constexpr wchar_t kZeroRoaming[] =
    L"{\"DectRoamingParam\":{\"AcrcThrForReconnect\":0,\"AcrcThrForSearch\":0,"
    L"\"CtrlOfThreshold\":0,\"CtrlOptions\":0,\"RssiForConnect\":0,\"RssiForTimeSlot\":0,"
    L"\"RssiMinForSearch\":0,\"RssiThrTxPowerOn\":0,\"RssiValDiffForConnect\":0,"
    L"\"ThrNonSyncForReconnect\":0,\"ThrNonSyncForSearch\":0,\"ThrUnackForReconnect\":0,"
    L"\"ThrUnackForSearch\":0,\"TimeoutAfterFailure\":0,\"TimeoutAfterSuccess\":0,"
    L"\"XcrcThrForReconnect\":0,\"XcrcThrForSearch\":0,\"ZThrForSearch\":0},\"DectUnitId\":\"u\"}";

TEST(DectMessages, ReadersFallBackAndWritersWriteEveryKey) {
  messages_test::RunReadWriteCases({
      // A new registration-mode message is Direct, a body without a mode
      // (or with an unknown one) Roaming.
      {L"dect-registration-mode-change", nullptr,
       L"{\"dect-number\":0,\"dect-registration-mode\":\"Direct\"}"},
      {L"dect-registration-mode-change", L"{}",
       L"{\"dect-number\":0,\"dect-registration-mode\":\"Roaming\"}"},
      {L"dect-registration-mode-change",
       L"{\"dect-registration-mode\":\"Sideways\",\"dect-number\":-2}",
       L"{\"dect-number\":4294967294,\"dect-registration-mode\":\"Roaming\"}"},
      {L"dect-registration-mode-change",
       L"{\"dect-registration-mode\":\"Unknown\",\"dect-number\":3}",
       L"{\"dect-number\":3,\"dect-registration-mode\":\"Unknown\"}"},
      // The presence list: absent or no array reads empty, and an empty
      // list is written as [].
      {L"dect-unit-presence", nullptr, L"{\"dect-unit-presences\":[]}"},
      {L"dect-unit-presence", L"{}", L"{\"dect-unit-presences\":[]}"},
      {L"dect-unit-presence", L"{\"dect-unit-presences\":{\"dect-unit-id\":\"u\"}}",
       L"{\"dect-unit-presences\":[]}"},
      {L"dect-unit-presence", L"{\"dect-unit-presences\":7}", L"{\"dect-unit-presences\":[]}"},
      {L"dect-unit-presence",
       L"{\"dect-unit-presences\":[{\"dect-unit-type\":\"QN26M2\",\"dect-unit-id\":\"u1\","
       L"\"channel-num\":5},{\"dect-unit-type\":\"QN99\",\"channel-num\":-1},"
       L"{\"dect-unit-id\":7,\"channel-num\":5.0},3]}",
       L"{\"dect-unit-presences\":[{\"channel-num\":5,\"dect-unit-id\":\"u1\","
       L"\"dect-unit-type\":\"QN26M2\"},{\"channel-num\":0,\"dect-unit-id\":\"\","
       L"\"dect-unit-type\":\"QN26\"},{\"channel-num\":0,\"dect-unit-id\":\"\","
       L"\"dect-unit-type\":\"QN26\"},{\"channel-num\":0,\"dect-unit-id\":\"\","
       L"\"dect-unit-type\":\"QN26\"}]}"},
      // A button above the signed range reads 0; the same in "action" stays.
      {L"dect-unit-call-state",
       L"{\"dect-unit-id\":\"u\",\"button-number\":3000000000,\"action\":3000000000}",
       L"{\"action\":3000000000,\"button-number\":0,\"dect-unit-id\":\"u\"}"},
      {L"dect-unit-call-state", L"{\"button-number\":-1,\"action\":-1}",
       L"{\"action\":0,\"button-number\":4294967295,\"dect-unit-id\":\"\"}"},
      // Roaming parameters: kept without the key, all 0 from an empty object.
      {L"dect-abonent-roaming-parameters", nullptr, kDefaultRoaming},
      {L"dect-abonent-roaming-parameters", L"{}", kDefaultRoaming},
      {L"dect-abonent-roaming-parameters", L"{\"DectUnitId\":\"u\",\"DectRoamingParam\":{}}",
       kZeroRoaming},
      {L"dect-abonent-own-name", L"{\"DectUnitId\":5,\"DectAbonentName\":\"Студия\"}",
       L"{\"DectAbonentName\":\"Студия\",\"DectUnitId\":\"\"}"},
      {L"delete-all-registration", L"{\"AbonentId\":\"x\"}", L"{}"},
      {L"delete-registration-by-id", L"{\"AbonentId\":\"u-7\"}", L"{\"AbonentId\":\"u-7\"}"},
      {L"dect-unregistration",
       L"{\"Infos\":[{\"UnitId\":\"a\",\"ChannelNum\":2},{\"ChannelNum\":-3}]}",
       L"{\"Infos\":[{\"ChannelNum\":2,\"UnitId\":\"a\"},{\"ChannelNum\":0,\"UnitId\":\"\"}]}"},
      {L"dect-unregistration", L"{\"Infos\":\"a\"}", L"{\"Infos\":[]}"},
  });
}

// A second reading overwrites what the first left: no member keeps a value
// the second body does not give.
TEST(DectMessages, ReadingAgainLeavesNothingOfTheFormerMessage) {
  JsonMsgDectUnitPresence presence;
  ASSERT_EQ(ReadInto(presence,
                     L"{\"dect-unit-presences\":[{\"dect-unit-type\":\"QN26M\","
                     L"\"dect-unit-id\":\"u\",\"channel-num\":4}]}"),
            L"");
  ASSERT_EQ(presence.presences.size(), 1u);
  EXPECT_EQ(presence.presences[0],
            (DectUnitPresenceInfo{VelmoraCommon::DectCtrlType::QN26M, L"u", 4}));
  ASSERT_EQ(ReadInto(presence, L"{\"dect-unit-presences\":5}"), L"");
  EXPECT_TRUE(presence.presences.empty());

  DectUnitPresenceInfo info{VelmoraCommon::DectCtrlType::QN26M2, L"old", 9};
  EXPECT_TRUE(info.SetFromJson(messages_test::Parse(L"{}")));
  EXPECT_EQ(info, DectUnitPresenceInfo{});

  JsonMsgDectUnitButtonEvent button;
  ASSERT_EQ(ReadInto(button, L"{\"dect-unit-id\":\"u\",\"action\":2,\"button-number\":3}"), L"");
  ASSERT_EQ(ReadInto(button, L"{}"), L"");
  EXPECT_EQ(button.unitId, L"");
  EXPECT_EQ(button.action, 0u);
  EXPECT_EQ(button.buttonNumber, 0u);
}

// A partner record whose reader throws ends the list before it; the message
// itself is still read.
TEST(DectMessages, PartnerListEndsAtAPartnerThatCannotBeRead) {
  JsonMsgDectPartnerInfoList list;
  ASSERT_EQ(ReadInto(list,
                     L"{\"DectUnitId\":\"u\",\"PartnerInfos\":["
                     L"{\"PartnerInfo\":{\"Ref\":{\"Id\":\"a\"},\"Name\":\"A\"},\"NetworkState\":"
                     L"\"NetConnected\"},"
                     L"{\"PartnerInfo\":5},{\"PartnerInfo\":{\"Name\":\"C\"}}]}"),
            L"");
  EXPECT_EQ(list.dectUnitId, L"u");
  ASSERT_EQ(list.partnerInfos.size(), 1u);
  EXPECT_EQ(list.partnerInfos[0].PartnerInfo.Name, L"A");

  // Written and read again it is the same list.
  JsonMsgDectPartnerInfoList again;
  ErrInfo read = again.Deserialize(messages_test::WrittenTree(list));
  EXPECT_TRUE(read.IsOk());
  EXPECT_EQ(again.partnerInfos, list.partnerInfos);
}

// Every reader of these messages needs the envelope's "msg_id" and fails
// without it, whatever the body.
TEST(DectMessages, EnvelopeFailureEndsEveryReader) {
  for (std::wstring_view name : JsonMsgFactory::MadeNames()) {
    std::unique_ptr<Network::JsonMsg> msg(_globalJsonMsgFactory.CreateJsonMsg(std::wstring(name)));
    JSON::Value noId = messages_test::Parse(L"{\"msg_id\":-1}");
    EXPECT_THROW(static_cast<void>(msg->Deserialize(noId)), JSON::Exception)
        << messages_test::Narrow(std::wstring(name));
  }
}

}  // namespace
