#pragma once
// The partners of an abonent: their aggregated state
// ("aggr-partner-info-list") and the request for it
// ("req-aggr-partner-info-list"), and whether an audio signal is present at
// the own abonent ("self-signal-presence-state") or at a partner
// ("partner-signal-presence-state"). The factory makes the first two only;
// the device drops them.
//
// Thread contract: as Network::JsonMsg: filled by one thread, then only read.

#include <string>
#include <utility>
#include <vector>

#include "intercom/abonent/abonent_ref.h"
#include "intercom/abonent/aggr_partner_info.h"
#include "net/json/json_msg.h"

namespace Network::Velmora {

class JsonMsgAggrPartnerInfoList : public Network::JsonMsg {
 public:
  static const std::wstring NameString;

  JsonMsgAggrPartnerInfoList() : JsonMsg(NameString) {}

  ErrInfo Serialize(JSON::Value& out) const override;
  // Fails with "wrong 'aggr-partner-info-list' message!" when
  // "PartnerInfos" holds no array. Every element adds a record (one that is
  // no object keeps the record's defaults); an element whose reader raises
  // JSON::Exception ends the reading with it.
  ErrInfo Deserialize(const JSON::Value& in) override;

  std::vector<VelmoraCommon::AggrPartnerInfo> partnerInfos;
};

class JsonMsgReqAggrPartnerInfoList : public Network::JsonMsg {
 public:
  static const std::wstring NameString;

  JsonMsgReqAggrPartnerInfoList() : JsonMsg(NameString) {}

  // No "QueriedAbonents" at all while the list is empty.
  ErrInfo Serialize(JSON::Value& out) const override;
  // Fails with "JsonMsgReqAggrPartnerInfoList::Deserialize() error" when
  // "QueriedAbonents" holds no array.
  ErrInfo Deserialize(const JSON::Value& in) override;

  std::vector<VelmoraCommon::IntercomAbonentRef> queriedAbonents;
};

class JsonMsgSelfSignalPresenceState : public Network::JsonMsg {
 public:
  static const std::wstring NameString;

  JsonMsgSelfSignalPresenceState() : JsonMsg(NameString) {}
  explicit JsonMsgSelfSignalPresenceState(bool signal) : JsonMsg(NameString), hasSignal(signal) {}

  ErrInfo Serialize(JSON::Value& out) const override;
  // "HasSignal" missing or neither a literal nor a number reads as false.
  ErrInfo Deserialize(const JSON::Value& in) override;

  bool hasSignal = false;
};

class JsonMsgPartnerSignalPresenceState : public Network::JsonMsg {
 public:
  static const std::wstring NameString;

  JsonMsgPartnerSignalPresenceState() : JsonMsg(NameString) {}
  JsonMsgPartnerSignalPresenceState(std::wstring connection, std::wstring partnerAbonent,
                                    bool signal)
      : JsonMsg(NameString),
        connectionId(std::move(connection)),
        partnerAbonentId(std::move(partnerAbonent)),
        hasSignal(signal) {}

  ErrInfo Serialize(JSON::Value& out) const override;
  ErrInfo Deserialize(const JSON::Value& in) override;

  std::wstring connectionId;
  std::wstring partnerAbonentId;
  bool hasSignal = false;
};

}  // namespace Network::Velmora
