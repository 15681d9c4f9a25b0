#pragma once
// A trunk's proxy connections: "trunk-prx-connections" carries them all,
// "trunk-prx-connections-update" the changed ones and those deleted. Each
// names the trunk abonent's audio I/O number, the abonent behind the proxy
// and its partners. The device decodes and drops them.
//
// Thread contract: as Network::JsonMsg: filled by one thread, then only read.

#include <cstdint>
#include <string>
#include <vector>

#include "intercom/abonent/abonent_ref.h"
#include "intercom/partner/trunk_proxy_abonent_info.h"
#include "messages/trunk/trunk_config.h"

namespace Network::Velmora {

class JsonMsgTrunkProxyConnections : public JsonMsgTrunkBase {
 public:
  static const std::wstring NameString;

  struct ConnectionInfo {
    std::uint32_t trunkAboIoNum = 0;
    VelmoraCommon::TrunkProxyAbonentInfo proxyAbonentInfo;
    std::vector<VelmoraCommon::IntercomAbonentRef> partnerRefs;

    void ToJson(JSON::Value& out) const;
    // The proxy abonent is read only when its key is there; a partner list
    // that is missing or no array reads as empty. Always true.
    bool FromJson(const JSON::Value& in);

    bool operator==(const ConnectionInfo&) const = default;
  };

  JsonMsgTrunkProxyConnections() : JsonMsgTrunkProxyConnections(NameString) {}
  explicit JsonMsgTrunkProxyConnections(const std::wstring& name) : JsonMsgTrunkBase(name) {}
  JsonMsgTrunkProxyConnections(const std::wstring& name, std::vector<ConnectionInfo>&& list)
      : JsonMsgTrunkBase(name), connections(std::move(list)) {}
  explicit JsonMsgTrunkProxyConnections(std::vector<ConnectionInfo> list)
      : JsonMsgTrunkBase(NameString), connections(std::move(list)) {}

  ErrInfo Serialize(JSON::Value& out) const override;
  // A connection that cannot be read ends the list there.
  ErrInfo Deserialize(const JSON::Value& in) override;

  std::vector<ConnectionInfo> connections;
};

class JsonMsgTrunkProxyConnectionsUpdate : public JsonMsgTrunkProxyConnections {
 public:
  static const std::wstring NameString;

  struct DeletedConnectionInfo {
    std::uint32_t trunkAboIoNum = 0;
    VelmoraCommon::IntercomAbonentRef proxyAbonentRef;
    std::vector<VelmoraCommon::IntercomAbonentRef> partnerRefs;

    void ToJson(JSON::Value& out) const;
    // The proxy abonent is read only when its key is there. Always true.
    bool FromJson(const JSON::Value& in);

    bool operator==(const DeletedConnectionInfo&) const = default;
  };

  JsonMsgTrunkProxyConnectionsUpdate() : JsonMsgTrunkProxyConnections(NameString) {}
  explicit JsonMsgTrunkProxyConnectionsUpdate(std::vector<ConnectionInfo>&& list)
      : JsonMsgTrunkProxyConnections(NameString, std::move(list)) {}
  JsonMsgTrunkProxyConnectionsUpdate(std::vector<ConnectionInfo>&& list,
                                     std::vector<DeletedConnectionInfo>&& deleted)
      : JsonMsgTrunkProxyConnections(NameString, std::move(list)),
        deletedConnections(std::move(deleted)) {}

  ErrInfo Serialize(JSON::Value& out) const override;
  ErrInfo Deserialize(const JSON::Value& in) override;

  std::vector<DeletedConnectionInfo> deletedConnections;
};

}  // namespace Network::Velmora
