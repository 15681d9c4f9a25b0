/*
 * Takes JSON messages through both directions: from parsed values or packets to typed objects by
 * JsonMsg::Create, and from objects to text or packets by ToString and ToPacket. A packet holds
 * the UTF-8 JSON text, a zero byte and then the raw attachment, whose size the text gives as
 * "att". Create reads the base types itself and turns to a factory for other names; unreadable
 * input gives null. Message ids come from the shared counter JsonMsg::NextMsgId, so tests that
 * compare exact text or ids set them first.
 */
#include "net/json/json_msg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "base/json/json_value.h"
#include "base/text/text.h"
#include "net/json/json_base_msgs.h"
#include "net/sockets/packet.h"

namespace {

using Network::JsonMsg;

// A failed parse is recorded but does not stop the test, and the caller then gets whatever Parse
// left in value.
JSON::Value Parsed(std::wstring const& text) {
  JSON::Value value;
  EXPECT_TRUE(JSON::Value::Parse(text, value)) << text;
  return value;
}

std::unique_ptr<JsonMsg> FromText(std::wstring const& text,
                                  Network::IJsonMsgFactory* factory = nullptr) {
  return std::unique_ptr<JsonMsg>(JsonMsg::Create(Parsed(text), factory, nullptr));
}

class CustomMsg : public JsonMsg {
 public:
  CustomMsg() : JsonMsg(L"custom") {}
};

// Records the names it is asked for, so that a test can tell which messages Create made without
// it.
class Factory : public Network::IJsonMsgFactory {
 public:
  JsonMsg* CreateJsonMsg(std::wstring const& name) override {
    asked.push_back(name);
    if (name == L"custom") return new CustomMsg;
    if (name == L"idle") return new CustomMsg;  // never asked for a base name
    return nullptr;
  }
  std::vector<std::wstring> asked;
};

std::string PacketText(Network::Packet const& packet) {
  // The explicit length keeps the zero byte and the attachment behind it, where a plain C string
  // would end.
  return std::string(reinterpret_cast<char const*>(packet.GetDataPtr()), packet.GetDataSize());
}

TEST(JsonMsgTest, IdsCountUpAndSkipZeroOnWrap) {
  // The counter is shared by all messages, so the test sets it to know which ids follow.
  JsonMsg::NextMsgId = 41;
  Network::JsonMsgPing a;
  auto received = FromText(L"{\"msg\":\"ok\",\"msg_id\":900}");
  Network::JsonMsgPing b;
  EXPECT_EQ(a.msgId, 41u);
  EXPECT_EQ(received->msgId, 900u);  // drew 42, then read its own
  EXPECT_EQ(b.msgId, 43u);

  // The id after 0xFFFFFFFF would wrap to 0, which is passed over, so the next message gets 1.
  JsonMsg::NextMsgId = 0xFFFFFFFFu;
  Network::JsonMsgIdle last;
  Network::JsonMsgIdle wrapped;
  Network::JsonMsgIdle next;
  EXPECT_EQ(last.msgId, 0xFFFFFFFFu);
  EXPECT_EQ(wrapped.msgId, 1u);
  EXPECT_EQ(next.msgId, 2u);
}

TEST(JsonMsgTest, CreateMakesBaseMessagesAndAsksTheFactoryForOthers) {
  Factory factory;
  auto ok = FromText(L"{\"msg\":\"ok\",\"msg_id\":7,\"ack_msg_id\":3}", &factory);
  ASSERT_NE(dynamic_cast<Network::JsonMsgOk*>(ok.get()), nullptr);
  EXPECT_EQ(ok->msgId, 7u);
  EXPECT_EQ(ok->ackMsgId, 3u);
  EXPECT_EQ(ok->attSize, 0u);
  EXPECT_FALSE(ok->req);

  auto plain = FromText(L"{\"msg\":\"ping\",\"msg_id\":5,\"req\":1}");
  EXPECT_EQ(plain->ackMsgId, 0u);
  EXPECT_FALSE(plain->req);  // a received request flag changes nothing

  auto idle = FromText(L"{\"msg\":\"idle\",\"msg_id\":1}", &factory);
  EXPECT_NE(dynamic_cast<Network::JsonMsgIdle*>(idle.get()), nullptr);
  auto custom = FromText(L"{\"msg\":\"custom\",\"msg_id\":1}", &factory);
  EXPECT_NE(dynamic_cast<CustomMsg*>(custom.get()), nullptr);
  // Neither "ok" nor "idle" reached the factory, although it would have answered "idle".
  EXPECT_EQ(factory.asked, std::vector<std::wstring>{L"custom"});

  auto error = FromText(L"{\"msg\":\"error\",\"msg_id\":2,\"code\":4,\"txt\":\"bad\"}");
  auto* asError = dynamic_cast<Network::JsonMsgError*>(error.get());
  ASSERT_NE(asError, nullptr);
  EXPECT_EQ(asError->code, 4u);
  EXPECT_EQ(asError->txt, L"bad");

  auto att = FromText(
      L"{\"msg\":\"attach\",\"msg_id\":2,\"leader_id\":9,\"seg_count\":3,\"seg_number\":1}");
  auto* asAtt = dynamic_cast<Network::JsonMsgAtt*>(att.get());
  ASSERT_NE(asAtt, nullptr);
  EXPECT_EQ(asAtt->leaderId, 9u);
  EXPECT_EQ(asAtt->segCount, 3u);
  EXPECT_EQ(asAtt->segNumber, 1u);

  auto metrics = FromText(L"{\"msg\":\"metrics\",\"msg_id\":2,\"Metrics\":[]}");
  auto* asMetrics = dynamic_cast<Network::JsonMsgMetrics*>(metrics.get());
  ASSERT_NE(asMetrics, nullptr);
  // The JSON gives no client time, and it reads as 0 and not as the present time that a newly made
  // message starts with.
  EXPECT_EQ(asMetrics->clientTime, 0);

  Network::SockAddr const from(L"127.0.0.1", 4000);
  std::unique_ptr<JsonMsg> withSender(
      JsonMsg::Create(Parsed(L"{\"msg\":\"get_metrics\",\"msg_id\":1}"), nullptr, &from));
  ASSERT_NE(dynamic_cast<Network::JsonMsgGetMetrics*>(withSender.get()), nullptr);
  EXPECT_EQ(withSender->senderAddr, from);
}

TEST(JsonMsgTest, CreateGivesNullForWhatIsNoReadableMessage) {
  Factory factory;
  // In order: no object, no name, a name that is no string, an unknown name, a missing, negative
  // or textual id, an error without its text, and metrics whose list is missing, no array or holds
  // a non-object.
  for (wchar_t const* const text : {
           L"[1,2]",
           L"{\"msg_id\":1}",
           L"{\"msg\":5,\"msg_id\":1}",
           L"{\"msg\":\"unknown\",\"msg_id\":1}",
           L"{\"msg\":\"ok\"}",
           L"{\"msg\":\"ok\",\"msg_id\":-1}",
           L"{\"msg\":\"ok\",\"msg_id\":\"7\"}",
           L"{\"msg\":\"error\",\"msg_id\":1,\"code\":1}",
           L"{\"msg\":\"metrics\",\"msg_id\":1}",
           L"{\"msg\":\"metrics\",\"msg_id\":1,\"Metrics\":5}",
           L"{\"msg\":\"metrics\",\"msg_id\":1,\"Metrics\":[7]}",
       }) {
    // Only the unknown name goes in without a factory; the check after the loop repeats it with
    // one that returns null.
    EXPECT_EQ(FromText(text, std::wstring(text).find(L"unknown") != std::wstring::npos ? nullptr
                                                                                       : &factory),
              nullptr)
        << text;
  }
  EXPECT_EQ(FromText(L"{\"msg\":\"unknown\",\"msg_id\":1}", &factory), nullptr);
}

TEST(JsonMsgTest, PacketFormCarriesTheRealAttachmentSize) {
  Network::JsonMsgOk msg;
  msg.msgId = 12;
  msg.attData = {1, 2, 3};
  msg.attSize = 3;
  Network::Packet packet;
  ASSERT_TRUE(msg.ToPacket(packet, false, 0).IsOk());
  std::string const text = PacketText(packet);
  std::size_t const zero = text.find('\0');
  ASSERT_NE(zero, std::string::npos);
  EXPECT_EQ(text.substr(0, zero), "{\"att\":3,\"msg\":\"ok\",\"msg_id\":12}");
  EXPECT_EQ(packet.GetDataSize(), zero + 4);
  EXPECT_EQ(text.substr(zero + 1), std::string("\1\2\3", 3));

  // A stale or forgotten attSize cannot desynchronise the peer.
  msg.attSize = 1000;
  ASSERT_TRUE(msg.ToPacket(packet, true, 0).IsOk());
  std::string const request = PacketText(packet);
  EXPECT_EQ(request.substr(0, request.find('\0')),
            "{\"att\":3,\"msg\":\"ok\",\"msg_id\":12,\"req\":1}");
  msg.attData.clear();
  ASSERT_TRUE(msg.ToPacket(packet, false, 0).IsOk());
  EXPECT_EQ(PacketText(packet), std::string("{\"msg\":\"ok\",\"msg_id\":12}") + '\0');

  // The text of 24 characters and its zero byte pass with 0 as the last argument, but not with 10.
  EXPECT_FALSE(msg.ToPacket(packet, false, 10).IsOk());
}

TEST(JsonMsgTest, PacketRoundTripAndShortAttachment) {
  Network::JsonMsgError sent;
  sent.code = 7;
  sent.txt = L"line\r\nbreak \u00e9";
  sent.attData = {9, 8, 7, 6};
  Network::Packet packet;
  ASSERT_TRUE(sent.ToPacket(packet, false, 0).IsOk());
  std::unique_ptr<JsonMsg> back(JsonMsg::Create(packet, nullptr, nullptr));
  auto* error = dynamic_cast<Network::JsonMsgError*>(back.get());
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->txt, sent.txt);
  EXPECT_EQ(error->attData, sent.attData);
  // The sender left attSize alone; the reader still gets 4, since the size written is that of
  // attData.
  EXPECT_EQ(error->attSize, 4u);

  // Two of five announced bytes: only what arrived, counted as such.
  std::string const shortUnit =
      std::string("{\"msg\":\"ok\",\"msg_id\":1,\"att\":5}") + '\0' + "ab";
  Network::Packet shortPacket;
  shortPacket.Append(shortUnit.data(), static_cast<std::uint32_t>(shortUnit.size()));
  std::unique_ptr<JsonMsg> partial(JsonMsg::Create(shortPacket, nullptr, nullptr));
  ASSERT_NE(partial, nullptr);
  EXPECT_EQ(partial->attSize, 2u);
  EXPECT_EQ(partial->attData, (std::vector<std::uint8_t>{'a', 'b'}));

  // A raw line break inside a string reads as its escape.
  std::string const raw =
      std::string("{\"msg\":\"error\",\"msg_id\":1,\"code\":0,\"txt\":\"a\nb\"}") + '\0';
  Network::Packet rawPacket;
  rawPacket.Append(raw.data(), static_cast<std::uint32_t>(raw.size()));
  std::unique_ptr<JsonMsg> escaped(JsonMsg::Create(rawPacket, nullptr, nullptr));
  ASSERT_NE(escaped, nullptr);
  EXPECT_EQ(static_cast<Network::JsonMsgError*>(escaped.get())->txt, L"a\nb");

  // The explicit lengths keep the embedded zero bytes. Create refuses a text without its closing
  // zero byte, here 23 characters with nothing after them, an empty text, a line break outside a
  // string, and an object without its closing brace.
  for (std::string const& bad : {std::string("{", 1), std::string("\0{}", 3),
                                 std::string("{\"msg\":\"ok\",\"msg_id\":1}", 23),
                                 std::string("{\"msg\":\n\"ok\",\"msg_id\":1}\0", 25),
                                 std::string("{\"msg\":\"ok\"\0", 12)}) {
    Network::Packet p;
    p.Append(bad.data(), static_cast<std::uint32_t>(bad.size()));
    EXPECT_EQ(std::unique_ptr<JsonMsg>(JsonMsg::Create(p, nullptr, nullptr)), nullptr) << bad;
  }
}

// Its Serialize reports an error, to show how a failure comes out of ToString and ToPacket.
class FailingMsg : public JsonMsg {
 public:
  FailingMsg() : JsonMsg(L"failing") {}
  ErrInfo Serialize(JSON::Value&) const override {
    ErrInfo err("Serialize", __FILE__, __LINE__);
    err.StrError("no body");
    err.Silent();
    return err;
  }
};

TEST(JsonMsgTest, TextFormAndFailures) {
  Network::JsonMsgAck ack(33);
  ack.msgId = 2;
  ack.req = true;
  // The req field adds "req" here; in the packet test it came from the second argument of
  // ToPacket.
  EXPECT_EQ(ack.ToString(), L"{\"ack_msg_id\":33,\"msg\":\"ack\",\"msg_id\":2,\"req\":1}");

  Network::JsonMsgMetrics metrics;
  // A new message takes the present time in microseconds since 1970: 1600000000 seconds make
  // 1.6e15, and a time in milliseconds would stay far below that.
  EXPECT_GT(metrics.clientTime, 1600000000LL * 1000000);
  metrics.families.emplace_back();
  metrics.families.back().name = "up";
  metrics.families.back().type = 0;
  Network::Packet packet;
  ASSERT_TRUE(metrics.ToPacket(packet, false, 0).IsOk());
  std::unique_ptr<JsonMsg> back(JsonMsg::Create(packet, nullptr, nullptr));
  auto* asMetrics = dynamic_cast<Network::JsonMsgMetrics*>(back.get());
  ASSERT_NE(asMetrics, nullptr);
  EXPECT_EQ(asMetrics->clientTime, metrics.clientTime);
  ASSERT_EQ(asMetrics->families.size(), 1u);
  EXPECT_EQ(asMetrics->families[0].name, "up");

  FailingMsg failing;
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(failing.ToString().rfind(L"ERROR:", 0), 0u);
  ErrInfo err = failing.ToPacket(packet, false, 0);
  EXPECT_FALSE(err.IsOk());
  err.Silent();
}

}  // namespace
