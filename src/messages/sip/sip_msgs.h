#pragma once
// The SIP messages: the SIP status and session state of abonents
// ("sip-status-list", "sip-session-info-list", "abonent-sip-session-info"
// and its request), placing and ending calls ("make-sip-call",
// "req-make-sip-call", "hangup-sip-calls", "req-hangup-sip-calls",
// "sip-assistant-call"), tone dialling ("send-dtmf-req"), SIP errors
// ("sip-error"), the SIP ARI connection ("sip-ari-connection") and the
// on-air state of a telephone hybrid ("sip-hybrid-on-air-state"). Most name
// the abonent they concern under "VelAbonent". The device decodes and drops
// them.
//
// Thread contract: as Network::JsonMsg: filled by one thread, then only read.

#include <cstdint>
#include <string>
#include <vector>

#include "intercom/abonent/abonent_ref.h"
#include "intercom/common/sip_names.h"
#include "intercom/sip/abonent_sip_info.h"
#include "net/json/json_base_msgs.h"
#include "net/json/json_msg.h"

namespace Network::Velmora {

class JsonMsgSipStatusList : public Network::JsonMsg {
 public:
  static const std::wstring NameString;

  JsonMsgSipStatusList() : JsonMsg(NameString) {}

  ErrInfo Serialize(JSON::Value& out) const override;
  // An abonent that cannot be read ends the list there.
  ErrInfo Deserialize(const JSON::Value& in) override;

  std::vector<VelmoraCommon::AbonentSipStatusInfo> abonents;
};

class JsonMsgSipSessionInfoList : public Network::JsonMsg {
 public:
  static const std::wstring NameString;

  JsonMsgSipSessionInfoList() : JsonMsg(NameString) {}

  ErrInfo Serialize(JSON::Value& out) const override;
  // An abonent that cannot be read ends the list there.
  ErrInfo Deserialize(const JSON::Value& in) override;

  std::vector<VelmoraCommon::SipAbonentSessionInfo> abonents;
};

class JsonMsgAbonentSipSessionInfo : public Network::JsonMsg {
 public:
  static const std::wstring NameString;

  JsonMsgAbonentSipSessionInfo() : JsonMsg(NameString) {}

  ErrInfo Serialize(JSON::Value& out) const override;
  // Without "SessionInfo" the session state stays as it was.
  ErrInfo Deserialize(const JSON::Value& in) override;

  VelmoraCommon::SipAbonentSessionInfo sessionInfo;
};

class JsonMsgReqAbonentSipSessionInfo : public Network::JsonMsg {
 public:
  static const std::wstring NameString;

  JsonMsgReqAbonentSipSessionInfo() : JsonMsg(NameString) {}

  ErrInfo Serialize(JSON::Value& out) const override;
  // Without "Abonent" the reference stays as it was.
  ErrInfo Deserialize(const JSON::Value& in) override;

  VelmoraCommon::IntercomAbonentRef abonent;
};

class JsonMsgMakeSipCall : public Network::JsonMsg {
 public:
  static const std::wstring NameString;

  JsonMsgMakeSipCall() : JsonMsgMakeSipCall(NameString) {}
  // The same body under another wire name.
  explicit JsonMsgMakeSipCall(const std::wstring& name) : JsonMsg(name) {}

  ErrInfo Serialize(JSON::Value& out) const override;
  ErrInfo Deserialize(const JSON::Value& in) override;

  VelmoraCommon::IntercomAbonentRef velAbonent;
  std::wstring destSipAddr;
};

class JsonMsgReqMakeSipCall : public JsonMsgMakeSipCall {
 public:
  static const std::wstring NameString;

  JsonMsgReqMakeSipCall() : JsonMsgMakeSipCall(NameString) {}

  ErrInfo Serialize(JSON::Value& out) const override;
  // Without "ConnectionId" the id stays as it was; one that is no text
  // raises JSON::Exception.
  ErrInfo Deserialize(const JSON::Value& in) override;

  VelmoraCommon::IntercomAbonentRef askingAbonent;
  std::wstring connectionId;
};

class JsonMsgSendDTMF : public Network::JsonMsg {
 public:
  static const std::wstring NameString;

  JsonMsgSendDTMF() : JsonMsgSendDTMF(NameString) {}
  // The same body under another wire name.
  explicit JsonMsgSendDTMF(const std::wstring& name) : JsonMsg(name) {}

  ErrInfo Serialize(JSON::Value& out) const override;
  ErrInfo Deserialize(const JSON::Value& in) override;

  VelmoraCommon::IntercomAbonentRef velAbonent;
  std::wstring dtmf;
};

// An error message ("code", "txt", both required by the error shape) about
// an abonent's SIP call, with the SIP error code.
class JsonMsgSipError : public Network::JsonMsgError {
 public:
  static const std::wstring NameString;

  JsonMsgSipError() { name = NameString; }

  // "SipError" as a signed number, so that a negative code reads back as it
  // was.
  ErrInfo Serialize(JSON::Value& out) const override;
  // "SipError" that is no signed 32-bit integer reads as 0.
  ErrInfo Deserialize(const JSON::Value& in) override;

  VelmoraCommon::IntercomAbonentRef velAbonent;
  std::int32_t sipError = 0;
};

class JsonMsgSipAbonentHangup : public Network::JsonMsg {
 public:
  static const std::wstring NameString;

  JsonMsgSipAbonentHangup() : JsonMsgSipAbonentHangup(NameString) {}
  // The same body under another wire name.
  explicit JsonMsgSipAbonentHangup(const std::wstring& name) : JsonMsg(name) {}

  ErrInfo Serialize(JSON::Value& out) const override;
  ErrInfo Deserialize(const JSON::Value& in) override;

  VelmoraCommon::IntercomAbonentRef velAbonent;
};

class JsonMsgReqSipAbonentHangup : public JsonMsgSipAbonentHangup {
 public:
  static const std::wstring NameString;

  JsonMsgReqSipAbonentHangup() : JsonMsgSipAbonentHangup(NameString) {}

  ErrInfo Serialize(JSON::Value& out) const override;
  ErrInfo Deserialize(const JSON::Value& in) override;

  VelmoraCommon::IntercomAbonentRef askingAbonent;
};

class JsonMsgSipAriConnectionState : public Network::JsonMsg {
 public:
  static const std::wstring NameString;

  JsonMsgSipAriConnectionState() : JsonMsg(NameString) {}

  ErrInfo Serialize(JSON::Value& out) const override;
  // "connected" missing or neither a literal nor a number reads as false.
  ErrInfo Deserialize(const JSON::Value& in) override;

  bool connected = false;
};

class JsonMsgSipAssistantCall : public Network::JsonMsg {
 public:
  static const std::wstring NameString;

  JsonMsgSipAssistantCall() : JsonMsg(NameString) {}

  ErrInfo Serialize(JSON::Value& out) const override;
  ErrInfo Deserialize(const JSON::Value& in) override;

  VelmoraCommon::IntercomAbonentRef velAbonent;
  std::wstring calleeUri;
};

class JsonMsgSipHybridOnAirState : public Network::JsonMsg {
 public:
  static const std::wstring NameString;

  JsonMsgSipHybridOnAirState() : JsonMsg(NameString) {}

  ErrInfo Serialize(JSON::Value& out) const override;
  // A state missing or no text reads as OffAir, a text outside the table as
  // OnAir.
  ErrInfo Deserialize(const JSON::Value& in) override;

  VelmoraCommon::IntercomAbonentRef velAbonent;
  VelmoraCommon::TelHybridOnAirState hybridOnAirState = VelmoraCommon::TelHybridOnAirState::OffAir;
};

}  // namespace Network::Velmora
