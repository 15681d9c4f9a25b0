#pragma once
// The small messages around the intercom traffic: "set-rtp-endpoint" (where
// RTP goes), "reset", "rest-notifications-ready" (the server's notifications
// can be asked for) and "admin-control-state". The last is known to the
// catalogue but not made by the factory.
// Thread contract: as Network::JsonMsg: filled by one thread, then only read.

#include <cstdint>
#include <string>

#include "net/json/json_msg.h"

namespace Network::Velmora {

class JsonMsgSetRtpEndpoint : public Network::JsonMsg {
 public:
  static const std::wstring NameString;

  JsonMsgSetRtpEndpoint() : JsonMsg(NameString) {}

  ErrInfo Serialize(JSON::Value& out) const override;
  ErrInfo Deserialize(const JSON::Value& in) override;

  std::wstring rtpAddr0;
  std::wstring rtpAddr1;
  std::uint32_t rtpPort = 0;
};

// Only the envelope travels.
class JsonMsgReset : public Network::JsonMsg {
 public:
  static const std::wstring NameString;

  JsonMsgReset() : JsonMsg(NameString) {}
};

// Only the envelope travels.
class JsonMsgRestNotificationsReady : public Network::JsonMsg {
 public:
  static const std::wstring NameString;

  JsonMsgRestNotificationsReady() : JsonMsg(NameString) {}

  ErrInfo Serialize(JSON::Value& out) const override;
  ErrInfo Deserialize(const JSON::Value& in) override;
};

class JsonMsgAdminControlState : public Network::JsonMsg {
 public:
  static const std::wstring NameString;

  JsonMsgAdminControlState() : JsonMsg(NameString) {}

  ErrInfo Serialize(JSON::Value& out) const override;
  ErrInfo Deserialize(const JSON::Value& in) override;

  bool enabled = false;
};

}  // namespace Network::Velmora
