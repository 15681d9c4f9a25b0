#pragma once
// The envelope every message of the JSON protocol carries ("msg", "msg_id",
// "req", "ack_msg_id", "att") and the making of message objects from
// received JSON: the base messages are made here, every other wire name by
// the application's IJsonMsgFactory.
//
//   Network::JsonMsgOk ok;
//   ok.ackMsgId = request.msgId;
//   Network::Packet packet;
//   ErrInfo err = ok.ToPacket(packet, false, 0);   // text, 0 byte, attachment
//
// On the wire a message is its compact UTF-8 JSON text, one 0 byte, and
// exactly "att" bytes of attachment; "att" is always written as the size of
// attData, so a sender cannot announce a size it does not send.
//
// Thread contract: NextMsgId any thread; a message is filled by one thread and, once shared,
// only read.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "base/core/err_info.h"
#include "net/sockets/sock_addr.h"

namespace JSON {
class Value;
}

namespace Network {

class Packet;
class JsonMsg;

class IJsonMsgFactory {
 public:
  virtual ~IJsonMsgFactory() = default;
  // A new empty message of that wire name, owned by the caller; null for a
  // name the factory does not know.
  virtual JsonMsg* CreateJsonMsg(std::wstring const& name) = 0;
};

class JsonMsg {
 public:
  // The next message id; ids are drawn atomically and 0 is never given.
  static std::atomic<std::uint32_t> NextMsgId;

  explicit JsonMsg(std::wstring const& name);
  virtual ~JsonMsg() = default;
  JsonMsg(JsonMsg const&) = default;
  JsonMsg& operator=(JsonMsg const&) = default;

  // Subclasses run the envelope first and add their body keys.
  virtual ErrInfo Serialize(JSON::Value& value) const;
  virtual ErrInfo Deserialize(JSON::Value const& value);

  // A message from a received JSON object, owned by the caller; null for
  // anything that is no readable message. Never throws.
  static JsonMsg* Create(JSON::Value const& value, IJsonMsgFactory* factory,
                         SockAddr const* sender);
  // The same from one whole unit: text, 0 byte, attachment.
  static JsonMsg* Create(Packet const& packet, IJsonMsgFactory* factory, SockAddr const* sender);

  // The wire unit; with `req` the unit carries "req": 1. A non-zero
  // maxSize refuses a unit larger than that.
  ErrInfo ToPacket(Packet& packet, bool req, std::uint32_t maxSize) const;
  // The compact JSON text, for log records.
  ErrInfo ToString(std::wstring& text) const;
  std::wstring ToString() const;

  std::wstring name;
  std::uint32_t msgId;
  SockAddr senderAddr;
  bool req = false;
  std::uint32_t ackMsgId = 0;
  std::uint32_t attSize = 0;
  std::vector<std::uint8_t> attData;
};

}  // namespace Network
