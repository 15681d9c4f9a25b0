#pragma once
// Switching partners of a connection off: one partner
// ("off-partner-request", whose partner sits in the message object itself)
// or several ("off-partners-request"). The device decodes and drops them.
//
// Thread contract: as Network::JsonMsg: filled by one thread, then only read.

#include <string>
#include <vector>

#include "intercom/abonent/abonent_ref.h"
#include "messages/connection/qnxx_device_state_notify.h"
#include "net/json/json_msg.h"

namespace Network::Velmora {

// One partner to switch off: the connection and the partner's reference.
struct OffPartnerInfo {
  OffPartnerInfo() = default;
  OffPartnerInfo(const std::wstring& connection, const VelmoraCommon::IntercomAbonentRef& partner)
      : connectionId(connection), partnerRef(partner) {}

  // "ConnectionId" and "PartnerRef" into the object `out`; never fails.
  ErrInfo Serialize(JSON::Value& out) const;
  // A missing or mistyped id reads as empty, a missing reference as
  // cleared; never fails. Raises JSON::Exception when `in` is no object.
  ErrInfo Deserialize(const JSON::Value& in);

  std::wstring connectionId;
  VelmoraCommon::IntercomAbonentRef partnerRef;
};

class JsonMsgOffPartnerRequest : public Network::JsonMsg,
                                 public QnxxDeviceStateNotify,
                                 public OffPartnerInfo {
 public:
  static const std::wstring NameString;

  JsonMsgOffPartnerRequest() : JsonMsg(NameString) {}
  JsonMsgOffPartnerRequest(const std::wstring& connection,
                           const VelmoraCommon::IntercomAbonentRef& self,
                           const VelmoraCommon::IntercomAbonentRef& partner)
      : JsonMsg(NameString), OffPartnerInfo(connection, partner), selfRef(self) {}

  // The partner's keys beside the envelope's, and "SelfRef".
  ErrInfo Serialize(JSON::Value& out) const override;
  ErrInfo Deserialize(const JSON::Value& in) override;

  VelmoraCommon::IntercomAbonentRef selfRef;
};

class JsonMsgOffPartnersRequest : public Network::JsonMsg {
 public:
  static const std::wstring NameString;

  JsonMsgOffPartnersRequest() : JsonMsg(NameString) {}
  explicit JsonMsgOffPartnersRequest(const VelmoraCommon::IntercomAbonentRef& self)
      : JsonMsg(NameString), selfRef(self) {}

  ErrInfo Serialize(JSON::Value& out) const override;
  // A partner that is no object ends the list there; never fails on its
  // own.
  ErrInfo Deserialize(const JSON::Value& in) override;

  VelmoraCommon::IntercomAbonentRef selfRef;
  std::vector<OffPartnerInfo> partnerInfos;
};

}  // namespace Network::Velmora
