/*
 * Turns JsonMsg objects into wire units and received units back into objects. On the way in, a
 * packet is split at its first 0 byte, the text is parsed, the "msg" key picks the type and the
 * virtual Deserialize fills it; a failure comes out as null. On the way out, Serialize fills a
 * JSON value and ToPacket lays out text, 0 byte and attachment. Standard exceptions raised while
 * converting are caught here and become null or an error result.
 */
#include "net/json/json_msg.h"

#include <cstring>
#include <exception>
#include <memory>

#include "base/json/json_value.h"
#include "base/text/text.h"
#include "net/json/json_base_msgs.h"
#include "net/sockets/packet.h"

namespace Network {

std::atomic<std::uint32_t> JsonMsg::NextMsgId{1};

namespace {

// fetch_add returns the old value: after id 0xFFFFFFFF the counter is 0, so that draw is thrown
// away and the next gives 1. The constructor draws an id for received messages too, so the ids a
// sender uses may have gaps.
std::uint32_t DrawMsgId() {
  std::uint32_t id = JsonMsg::NextMsgId.fetch_add(1);
  // The counter wrapped: 0 means "no message" in "ack_msg_id".
  if (id == 0) id = JsonMsg::NextMsgId.fetch_add(1);
  return id;
}

// Built-in names are matched first, so a factory cannot replace those types. The caller owns the
// result.
JsonMsg* MakeByName(std::wstring const& name, IJsonMsgFactory* factory) {
  if (name == JsonMsgIdle::NameString) return new JsonMsgIdle;
  if (name == JsonMsgPing::NameString) return new JsonMsgPing;
  if (name == JsonMsgAck::NameString) return new JsonMsgAck;
  if (name == JsonMsgAtt::NameString) return new JsonMsgAtt;
  if (name == JsonMsgError::NameString) return new JsonMsgError;
  if (name == JsonMsgOk::NameString) return new JsonMsgOk;
  if (name == JsonMsgMetrics::NameString) return new JsonMsgMetrics;
  if (name == JsonMsgGetMetrics::NameString) return new JsonMsgGetMetrics;
  return factory != nullptr ? factory->CreateJsonMsg(name) : nullptr;
}

// Raw line breaks inside strings read as their escapes.
std::wstring EscapeLineBreaks(std::wstring const& text) {
  std::wstring out;
  out.reserve(text.size());
  for (wchar_t const c : text) {
    if (c == L'\r') {
      out += L"\\r";
    } else if (c == L'\n') {
      out += L"\\n";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

JsonMsg::JsonMsg(std::wstring const& wireName) : name(wireName), msgId(DrawMsgId()) {}

ErrInfo JsonMsg::Serialize(JSON::Value& value) const {
  ErrInfo err("Serialize", __FILE__, __LINE__);
  value[L"msg"] = name;
  value[L"msg_id"] = msgId;
  // Optional keys are left out at their zero value, and Deserialize reads ack_msg_id and att back
  // as 0 when they are absent.
  if (req) value[L"req"] = 1;
  if (ackMsgId != 0) value[L"ack_msg_id"] = ackMsgId;
  if (attSize != 0) value[L"att"] = attSize;
  return err;
}

ErrInfo JsonMsg::Deserialize(JSON::Value const& value) {
  ErrInfo err("Deserialize", __FILE__, __LINE__);
  // Replaces the id drawn by the constructor with the sender's.
  msgId = static_cast<unsigned int>(value[L"msg_id"]);
  ackMsgId = value.TryGet<unsigned int>(L"ack_msg_id", 0u);
  attSize = value.TryGet<unsigned int>(L"att", 0u);
  return err;
}

JsonMsg* JsonMsg::Create(JSON::Value const& value, IJsonMsgFactory* factory,
                         SockAddr const* sender) {
  if (value.Type() != JSON::ObjectType_Object) return nullptr;
  try {
    JSON::Value const* wireName = value.Find(L"msg");
    if (wireName == nullptr) return nullptr;
    // Held in a unique_ptr so that a failed or throwing Deserialize frees the message.
    std::unique_ptr<JsonMsg> msg(MakeByName(static_cast<std::wstring const&>(*wireName), factory));
    if (!msg) return nullptr;
    ErrInfo read = msg->Deserialize(value);
    if (!read.IsOk()) {
      read.Silent();  // the caller decides what to log
      return nullptr;
    }
    if (sender != nullptr) msg->senderAddr = *sender;
    return msg.release();
  } catch (std::exception const&) {
    return nullptr;
  }
}

JsonMsg* JsonMsg::Create(Packet const& packet, IJsonMsgFactory* factory, SockAddr const* sender) {
  std::uint32_t const size = packet.GetDataSize();
  // The shortest unit is one text byte and its 0.
  if (size < 2) return nullptr;
  auto const* bytes = packet.GetDataPtr();
  auto const* zero = static_cast<std::uint8_t const*>(std::memchr(bytes, 0, size));
  if (zero == nullptr || zero == bytes) return nullptr;
  std::unique_ptr<JsonMsg> msg;
  try {
    std::wstring const text = EscapeLineBreaks(text::UTF8_UTF16(std::string_view(
        reinterpret_cast<char const*>(bytes), static_cast<std::size_t>(zero - bytes))));
    JSON::Value value;
    if (!JSON::Value::Parse(text, value)) return nullptr;
    msg.reset(Create(value, factory, sender));
    if (!msg) return nullptr;
    if (msg->attSize != 0) {
      // With 31 bytes and the 0 at offset 20, 31 - 21 = 10 bytes follow; an att of 16 is cut to
      // 10, in attSize too.
      std::uint32_t const following = static_cast<std::uint32_t>(bytes + size - (zero + 1));
      std::uint32_t const count = following < msg->attSize ? following : msg->attSize;
      // Only what is there is kept: the missing bytes are not made up.
      msg->attData.assign(zero + 1, zero + 1 + count);
      msg->attSize = count;
    }
  } catch (std::exception const&) {
    return nullptr;
  }
  return msg.release();
}

ErrInfo JsonMsg::ToPacket(Packet& packet, bool request, std::uint32_t maxSize) const {
  ErrInfo err("ToPacket", __FILE__, __LINE__);
  try {
    JSON::Value value;
    ErrInfo serialized = Serialize(value);
    if (!serialized.IsOk()) return serialized;
    // This can only add the key: with request false, a message whose own req is set still carries
    // it from Serialize.
    if (request) value[L"req"] = 1;
    // The count announced is the count sent, whatever attSize says.
    if (attData.empty()) {
      value.Delete(std::wstring_view(L"att"));
    } else {
      value[L"att"] = static_cast<unsigned long long>(attData.size());
    }
    std::string const utf8 = text::UTF16_UTF8(value.GetString());
    if (utf8.empty()) return err.StrError("Can not deserialize msg");
    // 40 bytes of text and 5 of attachment need 46: the 0 goes to offset 40, the attachment to 41.
    // The sum is checked as size_t before it is narrowed to 32 bits.
    std::size_t const needed = utf8.size() + 1 + attData.size();
    if (needed > 0xFFFFFFFFu || (maxSize != 0 && needed > maxSize))
      return err.StrError("Can not deserialize msg. Packet too small");
    auto const size = static_cast<std::uint32_t>(needed);
    if (packet.GetBufSize() < size) packet.SetBufSize(size);
    packet.SetDataSize(size);
    // Fetched after the buffer may have grown, so it does not point into an old one.
    std::uint8_t* out = packet.GetDataPtr();
    std::memcpy(out, utf8.data(), utf8.size());
    out[utf8.size()] = 0;
    if (!attData.empty()) std::memcpy(out + utf8.size() + 1, attData.data(), attData.size());
  } catch (std::exception const& e) {
    err.StrError(std::string_view(e.what()));
  }
  return err;
}

ErrInfo JsonMsg::ToString(std::wstring& text) const {
  ErrInfo err("ToString", __FILE__, __LINE__);
  try {
    JSON::Value value;
    // Straight from Serialize: att shows attSize here, while ToPacket writes the size of attData.
    ErrInfo serialized = Serialize(value);
    if (!serialized.IsOk()) return serialized;
    value.GetString(text);
  } catch (std::exception const& e) {
    err.StrError(std::string_view(e.what()));
  }
  return err;
}

std::wstring JsonMsg::ToString() const {
  std::wstring text;
  ErrInfo err = ToString(text);
  if (err.IsOk()) return text;
  err.Silent();  // the text carries it
  return L"ERROR:" + err.GetErrorText();
}

}  // namespace Network
