#pragma once
// The application's message factory: a received wire name becomes a new,
// empty message object of its class, ready for Deserialize. Names compare
// exactly (case counts); a name the catalogue does not make gives null, and
// the caller discards the message. For "login", "setup" and "connect" it
// makes the device forms, which carry the settings block.
//
// The JSON client puts the address of the one instance,
// _globalJsonMsgFactory, into the settings of its connections.
//
// Thread contract: any thread (no state).

#include <string>
#include <string_view>
#include <vector>

#include "net/json/json_msg.h"

namespace Network::Velmora {

class JsonMsgFactory : public Network::IJsonMsgFactory {
 public:
  Network::JsonMsg* CreateJsonMsg(const std::wstring& name) override;

  // Every wire name the factory makes, in its table's order.
  static std::vector<std::wstring_view> MadeNames();
};

extern JsonMsgFactory _globalJsonMsgFactory;

}  // namespace Network::Velmora
