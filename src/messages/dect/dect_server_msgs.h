#pragma once
// DECT messages the server sends and the device acts on: what a unit's
// handset shows about its partners ("dect-partner-info-list"), the unit's
// own abonent name ("dect-abonent-own-name"), its roaming thresholds
// ("dect-abonent-roaming-parameters") and the units to unregister
// ("dect-unregistration").
// Thread contract: as Network::JsonMsg: filled by one thread, then only read.

#include <string>
#include <vector>

#include "intercom/board/dect_roaming_params.h"
#include "intercom/common/dect_unregistration_info.h"
#include "intercom/partner/dect_partner_info.h"
#include "net/json/json_msg.h"

namespace Network::Velmora {

class JsonMsgDectPartnerInfoList : public Network::JsonMsg {
 public:
  static const std::wstring NameString;

  JsonMsgDectPartnerInfoList() : JsonMsg(NameString) {}

  ErrInfo Serialize(JSON::Value& out) const override;
  // A partner that cannot be read ends the list there.
  ErrInfo Deserialize(const JSON::Value& in) override;

  std::wstring dectUnitId;
  std::vector<VelmoraCommon::DectPartnerInfo> partnerInfos;
};

class JsonMsgDectAbonentOwnName : public Network::JsonMsg {
 public:
  static const std::wstring NameString;

  JsonMsgDectAbonentOwnName() : JsonMsg(NameString) {}

  ErrInfo Serialize(JSON::Value& out) const override;
  ErrInfo Deserialize(const JSON::Value& in) override;

  std::wstring dectUnitId;
  std::wstring dectAbonentName;
};

class JsonMsgDectAbonentRoamingParam : public Network::JsonMsg {
 public:
  static const std::wstring NameString;

  JsonMsgDectAbonentRoamingParam() : JsonMsg(NameString) {}

  ErrInfo Serialize(JSON::Value& out) const override;
  // Without "DectRoamingParam" the parameters stay as they were (in a new
  // message the roaming defaults); with it, each parameter missing there
  // reads as 0.
  ErrInfo Deserialize(const JSON::Value& in) override;

  std::wstring dectUnitId;
  VelmoraCommon::DectRoamingParamType roamingParam;
};

class JsonMsgDectUnregistration : public Network::JsonMsg {
 public:
  static const std::wstring NameString;

  JsonMsgDectUnregistration() : JsonMsg(NameString) {}

  ErrInfo Serialize(JSON::Value& out) const override;
  ErrInfo Deserialize(const JSON::Value& in) override;

  std::vector<VelmoraCommon::DectUnregistrationInfo> infos;
};

}  // namespace Network::Velmora
