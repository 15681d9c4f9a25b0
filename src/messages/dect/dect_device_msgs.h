#pragma once
// DECT messages the device sends: a base board's registration mode
// ("dect-registration-mode-change"), a key event of a wireless unit
// ("dect-unit-call-state"), and the removal of all registrations or of one
// ("delete-all-registration", "delete-registration-by-id").
// Thread contract: as Network::JsonMsg: filled by one thread, then only read.

#include <cstdint>
#include <string>

#include "intercom/board/dect_registration_mode.h"
#include "net/json/json_msg.h"

namespace Network::Velmora {

class JsonMsgDectRegistrationMode : public Network::JsonMsg {
 public:
  static const std::wstring NameString;

  JsonMsgDectRegistrationMode() : JsonMsg(NameString) {}

  ErrInfo Serialize(JSON::Value& out) const override;
  // A missing or unknown mode reads as Roaming (not the Direct of a new
  // message).
  ErrInfo Deserialize(const JSON::Value& in) override;

  VelmoraCommon::DectRegistrationModeType registrationMode =
      VelmoraCommon::DectRegistrationModeType::Direct;
  std::uint32_t dectNumber = 0;
};

class JsonMsgDectUnitButtonEvent : public Network::JsonMsg {
 public:
  static const std::wstring NameString;

  JsonMsgDectUnitButtonEvent() : JsonMsg(NameString) {}

  ErrInfo Serialize(JSON::Value& out) const override;
  // "button-number" reads as a signed 32-bit number (0 above 2147483647),
  // "action" as an unsigned one.
  ErrInfo Deserialize(const JSON::Value& in) override;

  std::wstring unitId;
  std::uint32_t buttonNumber = 0;
  std::uint32_t action = 0;
};

// Only the envelope travels.
class JsonMsgDeleteAllRegistrations : public Network::JsonMsg {
 public:
  static const std::wstring NameString;

  JsonMsgDeleteAllRegistrations() : JsonMsg(NameString) {}

  ErrInfo Serialize(JSON::Value& out) const override;
  ErrInfo Deserialize(const JSON::Value& in) override;
};

class JsonMsgDeleteRegistrationById : public Network::JsonMsg {
 public:
  static const std::wstring NameString;

  JsonMsgDeleteRegistrationById() : JsonMsg(NameString) {}

  ErrInfo Serialize(JSON::Value& out) const override;
  ErrInfo Deserialize(const JSON::Value& in) override;

  std::wstring abonentId;
};

}  // namespace Network::Velmora
