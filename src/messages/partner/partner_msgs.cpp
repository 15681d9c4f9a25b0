/*
 * Turns four messages about partners and signal presence into JSON bodies and back. A constexpr
 * table per message pairs each JSON key with a member pointer, and Serialize and Deserialize hand
 * that same table to the shared body helpers, so the two directions cannot drift apart. A new
 * field needs a member in the header and an entry in the table, while the methods stay as they
 * are. The tables hold no message data; that lives in the object passed as *this.
 */
#include "messages/partner/partner_msgs.h"

#include <tuple>

#include "messages/common/body_lists.h"

namespace Network::Velmora {

namespace {

using AggrList = JsonMsgAggrPartnerInfoList;
using AggrRequest = JsonMsgReqAggrPartnerInfoList;
using SelfSignal = JsonMsgSelfSignalPresenceState;
using PartnerSignal = JsonMsgPartnerSignalPresenceState;

// Used by both the self and the partner table, so the two messages cannot spell this key
// differently.
constexpr wchar_t kvnm_HasSignal[] = L"HasSignal";

constexpr auto kAggrListFields = std::tuple{
    body::CheckedList<AggrList, decltype(AggrList::partnerInfos)>{
        L"PartnerInfos", &AggrList::partnerInfos, L"wrong 'aggr-partner-info-list' message!"},
};

// Unlike the PartnerInfos entry, this one passes two extra flags. Without them the descriptor
// would fall back to its defaults, so keep them when editing the entry.
constexpr auto kAggrRequestFields = std::tuple{
    body::CheckedList<AggrRequest, decltype(AggrRequest::queriedAbonents)>{
        L"QueriedAbonents", &AggrRequest::queriedAbonents,
        L"JsonMsgReqAggrPartnerInfoList::Deserialize() error", true, true},
};

constexpr auto kSelfSignalFields = std::tuple{
    body::Plain<SelfSignal, bool>{kvnm_HasSignal, &SelfSignal::hasSignal},
};

constexpr auto kPartnerSignalFields = std::tuple{
    body::Text<PartnerSignal>{L"ConnectionId", &PartnerSignal::connectionId},
    body::Text<PartnerSignal>{L"PartnerAbonentId", &PartnerSignal::partnerAbonentId},
    body::Plain<PartnerSignal, bool>{kvnm_HasSignal, &PartnerSignal::hasSignal},
};

}  // namespace

// These strings are initialised at run time and the constructors read them, so no message may be
// built by a static initialiser in another source file: the name might not exist yet.
const std::wstring JsonMsgAggrPartnerInfoList::NameString = L"aggr-partner-info-list";
const std::wstring JsonMsgReqAggrPartnerInfoList::NameString = L"req-aggr-partner-info-list";
const std::wstring JsonMsgSelfSignalPresenceState::NameString = L"self-signal-presence-state";
const std::wstring JsonMsgPartnerSignalPresenceState::NameString = L"partner-signal-presence-state";

ErrInfo JsonMsgAggrPartnerInfoList::Serialize(JSON::Value& out) const {
  return body::SerializeBody<JsonMsg>(*this, kAggrListFields, out);
}

ErrInfo JsonMsgAggrPartnerInfoList::Deserialize(const JSON::Value& in) {
  return body::DeserializeBody<JsonMsg>(*this, kAggrListFields, in);
}

ErrInfo JsonMsgReqAggrPartnerInfoList::Serialize(JSON::Value& out) const {
  return body::SerializeBody<JsonMsg>(*this, kAggrRequestFields, out);
}

ErrInfo JsonMsgReqAggrPartnerInfoList::Deserialize(const JSON::Value& in) {
  return body::DeserializeBody<JsonMsg>(*this, kAggrRequestFields, in);
}

ErrInfo JsonMsgSelfSignalPresenceState::Serialize(JSON::Value& out) const {
  return body::SerializeBody<JsonMsg>(*this, kSelfSignalFields, out);
}

ErrInfo JsonMsgSelfSignalPresenceState::Deserialize(const JSON::Value& in) {
  return body::DeserializeBody<JsonMsg>(*this, kSelfSignalFields, in);
}

ErrInfo JsonMsgPartnerSignalPresenceState::Serialize(JSON::Value& out) const {
  return body::SerializeBody<JsonMsg>(*this, kPartnerSignalFields, out);
}

ErrInfo JsonMsgPartnerSignalPresenceState::Deserialize(const JSON::Value& in) {
  return body::DeserializeBody<JsonMsg>(*this, kPartnerSignalFields, in);
}

}  // namespace Network::Velmora
