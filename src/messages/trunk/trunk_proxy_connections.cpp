/*
 * Writes and reads a trunk's proxy connections and their updates. The bodies stack up: trunk id
 * and role come from JsonMsgTrunkBase, the connection list from JsonMsgTrunkProxyConnections, and
 * the update adds the deleted connections on top. The list elements convert themselves through
 * ToJson and FromJson, using field tables of their own.
 */
#include "messages/trunk/trunk_proxy_connections.h"

#include <tuple>

#include "messages/common/body_lists.h"
#include "messages/common/reference_fields.h"

namespace Network::Velmora {

namespace {

using Connections = JsonMsgTrunkProxyConnections;
using ProxyUpdate = JsonMsgTrunkProxyConnectionsUpdate;
using Connection = JsonMsgTrunkProxyConnections::ConnectionInfo;
using Deleted = JsonMsgTrunkProxyConnectionsUpdate::DeletedConnectionInfo;
using VelmoraCommon::IntercomAbonentRef;

// Both element tables use these keys, so live and deleted connections name their trunk abonent and
// partners alike.
constexpr wchar_t kvnm_TrunkAboIoNum[] = L"TrunkAboIoNum";
constexpr wchar_t kvnm_PartnerRefs[] = L"PartnerRefs";

// A connection carries the full record of the proxy abonent, whereas a deleted one below carries
// only a reference to it, under a different key.
constexpr auto kConnectionFields = std::tuple{
    body::Plain<Connection, std::uint32_t>{kvnm_TrunkAboIoNum, &Connection::trunkAboIoNum},
    body::Record<Connection, VelmoraCommon::TrunkProxyAbonentInfo>{L"ProxyAbonentInfo",
                                                                   &Connection::proxyAbonentInfo},
    body::List<Connection, IntercomAbonentRef>{kvnm_PartnerRefs, &Connection::partnerRefs},
};

constexpr auto kDeletedFields = std::tuple{
    body::Plain<Deleted, std::uint32_t>{kvnm_TrunkAboIoNum, &Deleted::trunkAboIoNum},
    body::KeptReference<Deleted>{L"ProxyAbonentRef", &Deleted::proxyAbonentRef},
    body::List<Deleted, IntercomAbonentRef>{kvnm_PartnerRefs, &Deleted::partnerRefs},
};

constexpr auto kConnectionsFields = std::tuple{
    body::List<Connections, Connection>{L"Connections", &Connections::connections},
};

// Only the deleted connections are listed here; the changed ones travel under "Connections", which
// the base class handles.
constexpr auto kProxyUpdateFields = std::tuple{
    body::List<ProxyUpdate, Deleted>{L"DeletedConnections", &ProxyUpdate::deletedConnections},
};

}  // namespace

const std::wstring JsonMsgTrunkProxyConnections::NameString = L"trunk-prx-connections";
const std::wstring JsonMsgTrunkProxyConnectionsUpdate::NameString = L"trunk-prx-connections-update";

void JsonMsgTrunkProxyConnections::ConnectionInfo::ToJson(JSON::Value& out) const {
  body::WriteFields(*this, kConnectionFields, out);
}

// The result is true even when keys are missing, so an incomplete connection stays in the list
// with its number at 0, for example, and does not cut the list short.
bool JsonMsgTrunkProxyConnections::ConnectionInfo::FromJson(const JSON::Value& in) {
  body::ReadFields(*this, kConnectionFields, in);
  return true;
}

void JsonMsgTrunkProxyConnectionsUpdate::DeletedConnectionInfo::ToJson(JSON::Value& out) const {
  body::WriteFields(*this, kDeletedFields, out);
}

bool JsonMsgTrunkProxyConnectionsUpdate::DeletedConnectionInfo::FromJson(const JSON::Value& in) {
  body::ReadFields(*this, kDeletedFields, in);
  return true;
}

ErrInfo JsonMsgTrunkProxyConnections::Serialize(JSON::Value& out) const {
  return body::SerializeBody<JsonMsgTrunkBase>(*this, kConnectionsFields, out);
}

ErrInfo JsonMsgTrunkProxyConnections::Deserialize(const JSON::Value& in) {
  return body::DeserializeBody<JsonMsgTrunkBase>(*this, kConnectionsFields, in);
}

// The base has to be JsonMsgTrunkProxyConnections: with JsonMsgTrunkBase the update would still
// carry id, role and deletions but lose the changed connections.
ErrInfo JsonMsgTrunkProxyConnectionsUpdate::Serialize(JSON::Value& out) const {
  return body::SerializeBody<JsonMsgTrunkProxyConnections>(*this, kProxyUpdateFields, out);
}

ErrInfo JsonMsgTrunkProxyConnectionsUpdate::Deserialize(const JSON::Value& in) {
  return body::DeserializeBody<JsonMsgTrunkProxyConnections>(*this, kProxyUpdateFields, in);
}

}  // namespace Network::Velmora
