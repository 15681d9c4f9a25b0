// The SIP messages: the hybrid's state with its two fallbacks, the SIP error
// code as a signed number, the request that keeps its connection id, and
// the lenient lists.

#include <gtest/gtest.h>

#include <memory>

#include "messages/factory/json_msg_factory.h"
#include "messages/sip/sip_msgs.h"
#include "read_write_table.h"

namespace {

using namespace Network::Velmora;
using messages_test::ReadInto;
using messages_test::WrittenBody;

// Needs to be a macro: the rows below splice it between adjacent wide literals, and the compiler
// joins literals only, not constants.
#define CLEARED L"{\"Id\":\"\",\"Type\":\"Abonent\"}"

// Each row gives a message name, the body it reads and the body it then writes. The hybrid's state
// falls back two ways: a value that is no text gives OffAir, a text it does not know ("Standby")
// gives OnAir. The expected keys stand in code-unit order, capitals before small letters, so
// "VelAbonent" comes before "code"; a new row has to follow that.
TEST(SipMessages, ReadersFallBackAndWritersWriteEveryKey) {
  // 4294967295 is 2^32 - 1, which a reader that only reinterpreted the bits would turn into -1;
  // the expected 0 tells the two apart. In the status list the 3 also costs the valid {} after it,
  // so one abonent of three is left.
  messages_test::RunReadWriteCases({
      {L"sip-hybrid-on-air-state", nullptr,
       L"{\"HybridOnAirState\":\"OffAir\",\"VelAbonent\":" CLEARED L"}"},
      {L"sip-hybrid-on-air-state", L"{\"HybridOnAirState\":\"Standby\",\"VelAbonent\":5}",
       L"{\"HybridOnAirState\":\"OnAir\",\"VelAbonent\":" CLEARED L"}"},
      {L"sip-hybrid-on-air-state", L"{\"HybridOnAirState\":0}",
       L"{\"HybridOnAirState\":\"OffAir\",\"VelAbonent\":" CLEARED L"}"},
      // The code is read as a signed number: beyond its range it is 0.
      {L"sip-error", L"{\"code\":1,\"txt\":\"t\",\"SipError\":4294967295}",
       L"{\"SipError\":0,\"VelAbonent\":" CLEARED L",\"code\":1,\"txt\":\"t\"}"},
      {L"sip-error", L"{\"code\":1,\"txt\":\"t\",\"SipError\":12}",
       L"{\"SipError\":12,\"VelAbonent\":" CLEARED L",\"code\":1,\"txt\":\"t\"}"},
      {L"sip-error", nullptr,
       L"{\"SipError\":0,\"VelAbonent\":" CLEARED L",\"code\":0,\"txt\":\"\"}"},
      {L"req-make-sip-call", nullptr,
       L"{\"AskingAbonent\":" CLEARED L",\"ConnectionId\":\"\",\"DestSipAddr\":\"\","
       L"\"VelAbonent\":" CLEARED L"}"},
      // An element that raises ends a list; one that is no array is empty.
      {L"sip-status-list", L"{\"Abonents\":{}}", L"{\"Abonents\":[]}"},
      {L"sip-status-list", L"{\"Abonents\":[{\"SipStatus\":\"Online\"},3,{}]}",
       L"{\"Abonents\":[{\"Self\":" CLEARED L",\"SelfIndex\":-1,\"SipStatus\":\"Online\"}]}"},
      {L"sip-session-info-list", nullptr, L"{\"Abonents\":[]}"},
      {L"sip-ari-connection", L"{\"connected\":1}", L"{\"connected\":true}"},
      {L"sip-ari-connection", L"{\"connected\":\"true\"}", L"{\"connected\":false}"},
      {L"send-dtmf-req", L"{\"DTMF\":\"1#\",\"VelAbonent\":[1]}",
       L"{\"DTMF\":\"1#\",\"VelAbonent\":" CLEARED L"}"},
      {L"sip-assistant-call", L"{\"CalleeUri\":7}",
       L"{\"CalleeUri\":\"\",\"VelAbonent\":" CLEARED L"}"},
      {L"req-hangup-sip-calls", L"{\"AskingAbonent\":{\"Id\":\"x\"}}",
       L"{\"AskingAbonent\":{\"Id\":\"x\",\"Type\":\"Abonent\"},\"VelAbonent\":" CLEARED L"}"},
  });
}

// Written as an unsigned number, -486 would go out as 4294966810, which is beyond the signed range
// and would be read back as 0.
TEST(SipMessages, NegativeSipErrorCodesReadBackAsTheyWere) {
  JsonMsgSipError sent;
  sent.code = 3;
  sent.txt = L"Busy";
  sent.sipError = -486;
  JsonMsgSipError read;
  ASSERT_TRUE(read.Deserialize(messages_test::WrittenTree(sent)).IsOk());
  EXPECT_EQ(read.sipError, -486);
  EXPECT_EQ(read.name, L"sip-error");
  EXPECT_EQ(read.txt, L"Busy");

  // "code" and "txt" are required by the error shape.
  EXPECT_THROW(static_cast<void>(read.Deserialize(messages_test::Body(L"{\"SipError\":1}"))),
               JSON::Exception);
}

TEST(SipMessages, KeysReadOnlyWhenThereKeepWhatTheMessageHeld) {
  JsonMsgReqMakeSipCall call;
  ASSERT_EQ(ReadInto(call, L"{\"ConnectionId\":\"c-1\",\"DestSipAddr\":\"sip:1\"}"), L"");
  // The same empty body treats the two keys differently: "ConnectionId" is left alone when
  // missing, while "DestSipAddr" is set back to empty. A message object that is read into twice
  // can therefore carry an old connection id.
  ASSERT_EQ(ReadInto(call, L"{}"), L"");
  EXPECT_EQ(call.connectionId, L"c-1");
  EXPECT_EQ(call.destSipAddr, L"");
  // Only a missing "ConnectionId" is tolerated; one that is there but is no text throws.
  EXPECT_THROW(static_cast<void>(call.Deserialize(messages_test::Body(L"{\"ConnectionId\":5}"))),
               JSON::Exception);

  JsonMsgReqAbonentSipSessionInfo request;
  ASSERT_EQ(ReadInto(request, L"{\"Abonent\":{\"Type\":\"Group\",\"Id\":\"g\"}}"), L"");
  ASSERT_EQ(ReadInto(request, L"{}"), L"");
  EXPECT_EQ(request.abonent.Id, L"g");

  // The rule holds for a whole nested object too: without "SessionInfo" the call id 9 inside it
  // survives the second read.
  JsonMsgAbonentSipSessionInfo session;
  ASSERT_EQ(ReadInto(session, L"{\"SessionInfo\":{\"LastCallStatus\":{\"CallId\":9}}}"), L"");
  ASSERT_EQ(ReadInto(session, L"{}"), L"");
  EXPECT_EQ(session.sessionInfo.LastCallStatus.CallId, 9);
  // The writer does not depend on a session having been read: a fresh message writes "SessionInfo"
  // as an object as well.
  const std::wstring fresh = WrittenBody(JsonMsgAbonentSipSessionInfo());
  EXPECT_NE(fresh.find(L"\"SessionInfo\":{"), std::wstring::npos);
}

}  // namespace
