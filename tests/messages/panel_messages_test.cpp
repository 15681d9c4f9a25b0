// The panel messages: their key tables, the numbers "btn" reads as signed,
// the optional device id, and the table base's kinds of member.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <type_traits>

#include "messages/panel/panel_msgs.h"
#include "read_write_table.h"

namespace {

using namespace Network::Velmora;
using messages_test::ReadInto;
using messages_test::WrittenBody;

TEST(PanelMessages, ReadersKeepTheWidthOfEachMemberAndWritersEveryKey) {
  messages_test::RunReadWriteCases({
      // New messages write 0 for every number, and no device id.
      {L"btn", nullptr, L"{\"action\":0,\"btn_id\":0,\"direction_id\":0}"},
      {L"screen", nullptr, L"{\"height\":0,\"screen_id\":0,\"width\":0,\"x\":0,\"y\":0}"},
      {L"partner-info-list", nullptr, L"{\"intercom_partner_state\":0,\"intercom_self_state\":0}"},
      // An 8-bit member keeps the low bits; what is no unsigned 32-bit
      // integer reads as 0.
      {L"led", L"{\"led_id\":9,\"red\":300,\"green\":-1,\"blue\":2.5}",
       L"{\"blue\":0,\"green\":0,\"led_id\":9,\"red\":44}"},
      {L"led", L"{\"red\":255,\"green\":\"1\",\"blue\":4294967295}",
       L"{\"blue\":255,\"green\":0,\"led_id\":0,\"red\":255}"},
      {L"screen", L"{\"screen_id\":1,\"x\":2,\"y\":3,\"width\":70000,\"height\":4294967296}",
       L"{\"height\":0,\"screen_id\":1,\"width\":70000,\"x\":2,\"y\":3}"},
      {L"screen", L"{\"device_id\":\"p\"}",
       L"{\"device_id\":\"p\",\"height\":0,\"screen_id\":0,\"width\":0,\"x\":0,\"y\":0}"},
      {L"partner-info-list", L"{\"intercom_self_state\":7,\"intercom_partner_state\":-1}",
       L"{\"intercom_partner_state\":0,\"intercom_self_state\":7}"},
      // "btn" reads its numbers as signed: -1 is 4294967295, beyond the
      // signed range is 0; a device id that is no text is absent.
      {L"btn", L"{\"btn_id\":-1,\"direction_id\":3000000000,\"action\":2,\"device_id\":5}",
       L"{\"action\":2,\"btn_id\":4294967295,\"direction_id\":0}"},
  });
}

TEST(PanelMessages, ButtonEventCarriesItsDeviceIdOnlyWhenGiven) {
  JsonMsgButtonEvent assigned;
  assigned.btnId = 3000000000u;
  assigned.directionId = 1;
  assigned.action = 2;
  EXPECT_EQ(WrittenBody(assigned), L"{\"action\":2,\"btn_id\":3000000000,\"direction_id\":1}");

  JsonMsgButtonEvent made(4, 1, 0, L"panel-2");
  EXPECT_EQ(WrittenBody(made),
            L"{\"action\":0,\"btn_id\":4,\"device_id\":\"panel-2\",\"direction_id\":1}");
  // A body without the key makes it absent, whatever the message held.
  ASSERT_EQ(ReadInto(made, L"{\"btn_id\":4}"), L"");
  EXPECT_FALSE(made.deviceId.has_value());

  JsonMsgScreen screen;
  screen.deviceId = L"old";
  ASSERT_EQ(ReadInto(screen, L"{\"width\":1}"), L"");
  EXPECT_FALSE(screen.deviceId.has_value());
  EXPECT_EQ(screen.width, 1u);
}

// The table refers to the message's own members: a copy would read and
// write the members of the message it was copied from.
TEST(PanelMessages, KeyTableMessagesAreNeitherCopiedNorMoved) {
  EXPECT_FALSE(std::is_copy_constructible_v<EasySerializableMsgBase>);
  EXPECT_FALSE(std::is_copy_constructible_v<JsonMsgButtonEvent>);
  EXPECT_FALSE(std::is_copy_constructible_v<JsonMsgScreen>);
  EXPECT_FALSE(std::is_copy_constructible_v<JsonMsgLed>);
  EXPECT_FALSE(std::is_copy_constructible_v<JsonMsgPartnerInfoList>);
  EXPECT_FALSE(std::is_copy_assignable_v<JsonMsgLed>);
  EXPECT_FALSE(std::is_move_constructible_v<JsonMsgLed>);
  EXPECT_FALSE(std::is_move_assignable_v<JsonMsgLed>);
}

// A message of every kind the table holds: a text, a 16-bit number and an
// int-or-float.
class KindsMsg : public EasySerializableMsgBase {
 public:
  KindsMsg()
      : EasySerializableMsgBase(L"kinds", {
                                              {L"name", std::ref(name)},
                                              {L"level", std::ref(level)},
                                              {L"gain", std::ref(gain)},
                                          }) {}

  std::wstring name = L"n";
  std::uint16_t level = 0;
  IntOrFloat gain = std::int32_t{0};
};

TEST(PanelMessages, TableBaseReadsAndWritesEveryKindOfMember) {
  KindsMsg msg;
  EXPECT_EQ(WrittenBody(msg), L"{\"gain\":0,\"level\":0,\"name\":\"n\"}");
  struct Case {
    const wchar_t* in;
    const wchar_t* out;
  };
  // Read one after the other into the same message: an int-or-float that
  // is missing, a text, or an integer beyond the signed range stays as it
  // was.
  const Case cases[] = {
      {L"{\"gain\":2.5,\"level\":70000}", L"{\"gain\":2.5,\"level\":4464,\"name\":\"\"}"},
      {L"{\"name\":\"x\"}", L"{\"gain\":2.5,\"level\":0,\"name\":\"x\"}"},
      {L"{\"gain\":\"3\",\"name\":7}", L"{\"gain\":2.5,\"level\":0,\"name\":\"\"}"},
      {L"{\"gain\":-3}", L"{\"gain\":-3,\"level\":0,\"name\":\"\"}"},
      {L"{\"gain\":3000000000}", L"{\"gain\":-3,\"level\":0,\"name\":\"\"}"},
      {L"{\"gain\":null,\"level\":65535}", L"{\"gain\":-3,\"level\":65535,\"name\":\"\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(messages_test::Narrow(c.in));
    ASSERT_EQ(ReadInto(msg, c.in), L"");
    EXPECT_EQ(WrittenBody(msg), c.out);
  }
  EXPECT_EQ(msg.gain.index(), 0u);
}

}  // namespace
