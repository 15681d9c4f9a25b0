#pragma once
// The two small messages of the redundancy link: "connections_state", the
// device's report of its four server connections, and "server_mode", a
// server's running mode and redundancy role.
//
// Thread contract: as Network::JsonMsg: filled by one thread, then only read.

#include <string>

#include "core/storage/redundancy_enums.h"
#include "intercom/device/client_connection_state.h"
#include "net/json/json_msg.h"

namespace Network::Velmora::Core {

class JsonMsgConnectState : public Network::JsonMsg {
 public:
  static const std::wstring NameString;

  JsonMsgConnectState() : JsonMsg(NameString) {}

  ErrInfo Serialize(JSON::Value& out) const override;
  // A missing or unreadable state reads as Disconnected.
  ErrInfo Deserialize(const JSON::Value& in) override;

  using State = ::Velmora::Core::ClientConnectionState;
  State connectionStateA1 = State::NotConfigured;  // server A, first network
  State connectionStateA2 = State::NotConfigured;  // server A, second network
  State connectionStateB1 = State::NotConfigured;
  State connectionStateB2 = State::NotConfigured;
};

class JsonMsgServerMode : public Network::JsonMsg {
 public:
  static const std::wstring NameString;

  JsonMsgServerMode() : JsonMsg(NameString) {}
  JsonMsgServerMode(Redundancy::ServicesControl servicesControl, Redundancy::RedundancyRole role)
      : JsonMsg(NameString), mode(servicesControl), redundancyRole(role) {}

  ErrInfo Serialize(JSON::Value& out) const override;
  // Only A and B travel as roles: any other number reads as A.
  ErrInfo Deserialize(const JSON::Value& in) override;

  Redundancy::ServicesControl mode = Redundancy::ServicesControl::Inactive;
  Redundancy::RedundancyRole redundancyRole = Redundancy::RedundancyRole::A;
};

}  // namespace Network::Velmora::Core
