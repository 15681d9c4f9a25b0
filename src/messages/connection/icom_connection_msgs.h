#pragma once
// Setting up and tearing down an intercom connection between two abonents
// ("create-icom-connection", "remove-icom-connection"), and the request to
// stop talking to every partner ("turn-off-speaking-for-all-partners", which
// the factory does not make). The device decodes and drops them.
//
// Thread contract: as Network::JsonMsg: filled by one thread, then only read.

#include <cstdint>
#include <optional>
#include <string>

#include "intercom/abonent/abonent_ref.h"
#include "intercom/common/connection_type.h"
#include "messages/partner/conversation_msgs.h"
#include "net/json/json_msg.h"

namespace Network::Velmora {

class JsonMsgCreateIntercomConnection : public Network::JsonMsg {
 public:
  static const std::wstring NameString;

  JsonMsgCreateIntercomConnection() : JsonMsg(NameString) {}

  // "SelfSlot" only when the own slot is there.
  ErrInfo Serialize(JSON::Value& out) const override;
  // Reads every key it writes: "Self" and "Partner" when given (they stay
  // as they were otherwise), the connection type (a missing or unknown one
  // reads as 0), and the own slot, absent unless the body holds an unsigned
  // 32-bit number.
  ErrInfo Deserialize(const JSON::Value& in) override;

  VelmoraCommon::IntercomAbonentRef self;
  VelmoraCommon::IntercomAbonentRef partner;
  VelmoraCommon::IntercomConnectionType connectionType =
      VelmoraCommon::IntercomConnectionType::PartnerConnection;
  std::optional<std::uint32_t> selfSlot;
};

class JsonMsgRemoveIntercomConnection : public Network::JsonMsg {
 public:
  static const std::wstring NameString;

  JsonMsgRemoveIntercomConnection() : JsonMsg(NameString) {}

  ErrInfo Serialize(JSON::Value& out) const override;
  ErrInfo Deserialize(const JSON::Value& in) override;

  std::wstring connectionId;
  std::wstring requesterId;
};

class JsonMsgTurnOffSpeakingForAllPartners : public JsonMsgWithAbonent {
 public:
  static const std::wstring NameString;

  JsonMsgTurnOffSpeakingForAllPartners() : JsonMsgWithAbonent(NameString) {}
};

}  // namespace Network::Velmora
