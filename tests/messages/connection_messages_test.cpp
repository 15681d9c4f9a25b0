// The intercom connection and GUI action messages: the action record's
// optional members, the strict texts that raise JSON::Exception, lenient
// lists, and "create-icom-connection" reading every key it writes.

#include <gtest/gtest.h>

#include <memory>

#include "messages/connection/icom_connection_msgs.h"
#include "messages/connection/intercom_gui_action.h"
#include "messages/connection/off_partner_msgs.h"
#include "messages/factory/json_msg_factory.h"
#include "read_write_table.h"

namespace {

using namespace Network::Velmora;
using messages_test::ReadInto;
using messages_test::WrittenBody;
using VelmoraCommon::IntercomAbonentRef;
using VelmoraCommon::IntercomAbonentTypes;

// Reads and writes the connection, GUI action and off-partner messages and compares the written
// bodies as whole text. A table row holds a wire name, the body to read (null for a new message)
// and the body expected back. Other tests read twice into the same object, because only a second
// read shows which members are cleared when their key is missing and which keep their value. The
// reading helper's empty result counts as success. This text is the body of a new action: three
// keys that are written even when nothing is set.
constexpr wchar_t kNewAction[] =
    L"{\"Abonent\":{\"Id\":\"\",\"Type\":\"Abonent\"},\"ConnectionId\":\"\","
    L"\"Partner\":{\"Id\":\"\",\"Type\":\"Abonent\"}}";

// Gains need a number: 3 is written back as 3.0, while the text "3" leaves the member absent.
// Flags take more: the number 2 counts as true. The unknown dialog mode "?" becomes
// "ListeningDialog", its table's first state, and is still written.
TEST(GuiActionMessages, OptionalMembersAreWrittenOnlyWhenThere) {
  // In the list rows, what follows a bad element is lost even if it is readable: "c" after the
  // number 7, and {} after 3. The connection id is strict in an action only;
  // "remove-icom-connection" turns the number 1 into an empty text and raises nothing.
  messages_test::RunReadWriteCases({
      {L"intercom-gui-action", nullptr, kNewAction},
      {L"intercom-gui-action", L"{\"AbonentInGain\":3,\"AbonentOutGain\":\"3\"}",
       L"{\"Abonent\":{\"Id\":\"\",\"Type\":\"Abonent\"},\"AbonentInGain\":3.0,"
       L"\"ConnectionId\":\"\",\"Partner\":{\"Id\":\"\",\"Type\":\"Abonent\"}}"},
      // A flag from null is present and false, from a text absent; a state
      // name outside its table is the state 0.
      {L"intercom-gui-action",
       L"{\"ConnectionId\":\"c\",\"IgnoreConnection\":null,\"SelfAutoMuteState\":\"yes\","
       L"\"PartnerAutoMuteState\":2,\"SelfState\":\"Shouting\",\"SelfDialogMode\":\"?\"}",
       L"{\"Abonent\":{\"Id\":\"\",\"Type\":\"Abonent\"},\"ConnectionId\":\"c\","
       L"\"IgnoreConnection\":false,\"Partner\":{\"Id\":\"\",\"Type\":\"Abonent\"},"
       L"\"PartnerAutoMuteState\":true,\"SelfDialogMode\":\"ListeningDialog\","
       L"\"SelfState\":\"Off\"}"},
      // An action that raises ends the list; a list that is no array is
      // empty.
      {L"intercom-gui-actions",
       L"{\"Actions\":[{\"ConnectionId\":\"a\"},{\"ConnectionId\":7},{\"ConnectionId\":\"c\"}]}",
       L"{\"Actions\":[{\"Abonent\":{\"Id\":\"\",\"Type\":\"Abonent\"},\"ConnectionId\":\"a\","
       L"\"Partner\":{\"Id\":\"\",\"Type\":\"Abonent\"}}]}"},
      {L"intercom-gui-actions", L"{\"Actions\":[3,{}]}", L"{\"Actions\":[]}"},
      {L"intercom-gui-actions", L"{\"Actions\":{}}", L"{\"Actions\":[]}"},
      {L"remove-icom-connection", L"{\"ConnectionId\":1}",
       L"{\"ConnectionId\":\"\",\"RequesterId\":\"\"}"},
      {L"turn-off-speaking-for-all-partners", L"{\"Abonent\":{\"Type\":\"Group\"}}",
       L"{\"Abonent\":{\"Id\":\"\",\"Type\":\"Group\"}}"},
  });
}

TEST(GuiActionMessages, SetMembersTravelAndAMissingSlotStays) {
  // One object serves the whole test, since the second read below needs the values set here. The
  // gain 0.5 is exact in binary, so its written text is too.
  JsonMsgIntercomGuiAction action;
  action.selfCallState = VelmoraCommon::IntercomCallState::IncomingCall;
  action.slot = VelmoraCommon::IntercomSlot(3u);
  action.abonentInGain = 0.5f;
  EXPECT_EQ(WrittenBody(action),
            L"{\"Abonent\":{\"Id\":\"\",\"Type\":\"Abonent\"},\"AbonentInGain\":0.5,"
            L"\"ConnectionId\":\"\",\"Partner\":{\"Id\":\"\",\"Type\":\"Abonent\"},"
            L"\"SelfCallState\":\"IncomingCall\",\"Slot\":{\"SlotType\":\"Slot\",\"Slots\":[3]}}");

  // Read again without them: the gain goes, the call state and slot stay.
  ASSERT_EQ(ReadInto(action, L"{\"ConnectionId\":\"c\"}"), L"");
  EXPECT_FALSE(action.abonentInGain.has_value());
  EXPECT_EQ(action.selfCallState, VelmoraCommon::IntercomCallState::IncomingCall);
  // Asserted first because the next line dereferences the slot.
  ASSERT_TRUE(action.slot.has_value());
  EXPECT_EQ(action.slot->Slots(), std::vector<std::uint32_t>{3u});

  // The flag that asks to signal the device state never travels.
  EXPECT_TRUE(action.DoesSignalQnxxDeviceState());
  action.ShouldNotSignalQnxxDeviceState();
  EXPECT_FALSE(action.DoesSignalQnxxDeviceState());
  // The switch belongs to the object in memory: turned off here, it leaves no key in the body, so
  // a receiver cannot learn of it.
  EXPECT_EQ(WrittenBody(action).find(L"Signal"), std::wstring::npos);
  JsonMsgIntercomGuiActions actions;
  EXPECT_TRUE(actions.DoesSignalQnxxDeviceState());
}

// A text key that holds no text raises JSON::Exception out of the reader;
// the JSON layer discards such a message and goes on.
TEST(GuiActionMessages, StrictTextsRaiseAndTheMessageIsDropped) {
  // Four members with values that are no text: two numbers, an array and a null. Null raises here,
  // although for a flag it is accepted and read as false.
  for (const wchar_t* body : {L"{\"ConnectionId\":7}", L"{\"SelfState\":1}",
                              L"{\"SelfDialogMode\":[]}", L"{\"SelfCallState\":null}"}) {
    SCOPED_TRACE(messages_test::Narrow(body));
    JsonMsgIntercomGuiAction action;
    EXPECT_THROW(static_cast<void>(action.Deserialize(messages_test::Body(body))), JSON::Exception);
    // The body is parsed again and given its "msg" key, which Create needs to choose the class;
    // the direct call above already had its object. The same bad value now ends in a null message
    // instead of an exception.
    JSON::Value received = messages_test::Body(body);
    received[L"msg"] = L"intercom-gui-action";
    std::unique_ptr<Network::JsonMsg> msg(
        Network::JsonMsg::Create(received, &_globalJsonMsgFactory, nullptr));
    EXPECT_EQ(msg, nullptr);
  }
}

// The values differ from those of a new message, such as GroupConnection instead of
// PartnerConnection, so a key that the reader skipped would show as a mismatch.
TEST(IcomConnectionMessages, CreateReadsEveryKeyItWrites) {
  JsonMsgCreateIntercomConnection created;
  created.self = IntercomAbonentRef{IntercomAbonentTypes::Abonent, L"a"};
  created.partner = IntercomAbonentRef{IntercomAbonentTypes::Group, L"g"};
  created.connectionType = VelmoraCommon::IntercomConnectionType::GroupConnection;
  created.selfSlot = 4;

  JsonMsgCreateIntercomConnection read;
  ASSERT_TRUE(read.Deserialize(messages_test::WrittenTree(created)).IsOk());
  EXPECT_EQ(read.self, created.self);
  EXPECT_EQ(read.partner, created.partner);
  EXPECT_EQ(read.connectionType, created.connectionType);
  EXPECT_EQ(read.selfSlot, created.selfSlot);

  // Missing references stay as they were; a missing or unreadable slot and
  // an unknown connection type do not.
  ASSERT_EQ(ReadInto(read, L"{\"ConnectionType\":\"Ring\",\"SelfSlot\":-4}"), L"");
  EXPECT_EQ(read.self, created.self);
  EXPECT_EQ(read.partner, created.partner);
  // The object still held GroupConnection and slot 4 from the first read: the unknown "Ring" puts
  // the default type in place, and -4 clears the slot.
  EXPECT_EQ(read.connectionType, VelmoraCommon::IntercomConnectionType::PartnerConnection);
  EXPECT_FALSE(read.selfSlot.has_value());
  // A new message has no slot, so the key "SelfSlot" is left out altogether.
  EXPECT_EQ(WrittenBody(JsonMsgCreateIntercomConnection()),
            L"{\"ConnectionType\":\"PartnerConnection\",\"Partner\":{\"Id\":\"\",\"Type\":"
            L"\"Abonent\"},\"Self\":{\"Id\":\"\",\"Type\":\"Abonent\"}}");
}

TEST(OffPartnerMessages, PartnerKeysSitInTheMessageAndListsEndAtANonObject) {
  // The constructor takes self before partner, while the body lists PartnerRef first. The two
  // references differ in type and id, so a swap would be seen.
  JsonMsgOffPartnerRequest one(L"c-1", IntercomAbonentRef{IntercomAbonentTypes::Abonent, L"me"},
                               IntercomAbonentRef{IntercomAbonentTypes::Group, L"g"});
  EXPECT_EQ(WrittenBody(one),
            L"{\"ConnectionId\":\"c-1\",\"PartnerRef\":{\"Id\":\"g\",\"Type\":\"Group\"},"
            L"\"SelfRef\":{\"Id\":\"me\",\"Type\":\"Abonent\"}}");
  JsonMsgOffPartnerRequest read;
  ASSERT_TRUE(read.Deserialize(messages_test::WrittenTree(one)).IsOk());
  EXPECT_EQ(read.connectionId, L"c-1");
  EXPECT_EQ(read.partnerRef, one.partnerRef);
  EXPECT_EQ(read.selfRef, one.selfRef);

  // The element 5 ends the list, which drops "c2". Each element carries its own PartnerRef,
  // whereas SelfRef is written once for the message. In the second row a reference without a type
  // is read as "Abonent", and a number as connection id gives an empty text.
  messages_test::RunReadWriteCases({
      {L"off-partners-request",
       L"{\"PartnerInfos\":[{\"ConnectionId\":\"c1\"},5,{\"ConnectionId\":\"c2\"}]}",
       L"{\"PartnerInfos\":[{\"ConnectionId\":\"c1\",\"PartnerRef\":{\"Id\":\"\",\"Type\":"
       L"\"Abonent\"}}],\"SelfRef\":{\"Id\":\"\",\"Type\":\"Abonent\"}}"},
      {L"off-partner-request", L"{\"ConnectionId\":5,\"SelfRef\":{\"Id\":\"s\"}}",
       L"{\"ConnectionId\":\"\",\"PartnerRef\":{\"Id\":\"\",\"Type\":\"Abonent\"},"
       L"\"SelfRef\":{\"Id\":\"s\",\"Type\":\"Abonent\"}}"},
  });
}

}  // namespace
