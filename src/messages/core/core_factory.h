#pragma once
// The small factory of the core messages alone: "login", "connect", "setup"
// and "server_mode" in their core forms, without the device settings block.
// The device installs the catalogue's factory (factory/json_msg_factory.h)
// instead; this one serves peers that speak only the core link.
// Thread contract: any thread (no state).

#include <string>

#include "net/json/json_msg.h"

namespace Network::Velmora::Core {

class JsonMsgFactoryVelmoraCore : public Network::IJsonMsgFactory {
 public:
  // Null for every other name, "connections_state" included.
  Network::JsonMsg* CreateJsonMsg(const std::wstring& name) override;
};

extern JsonMsgFactoryVelmoraCore _velmoraCoreJsonMsgFactory;

}  // namespace Network::Velmora::Core
