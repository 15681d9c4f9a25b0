/*
 * Converts the four server-sent DECT messages through one field table each, used by the same pair
 * of helpers for writing and reading. Three messages address a single unit by a shared key, and
 * the fourth carries a list instead. Nested partners, thresholds and unregistrations are separate
 * record types placed in the tables as list or record entries.
 */
#include "messages/dect/dect_server_msgs.h"

#include <tuple>

#include "messages/common/body_lists.h"

namespace Network::Velmora {

namespace {

using PartnerListMsg = JsonMsgDectPartnerInfoList;
using OwnNameMsg = JsonMsgDectAbonentOwnName;
using RoamingMsg = JsonMsgDectAbonentRoamingParam;

// Shared by three tables, so a change here alters the partner list, own name and roaming messages
// together.
constexpr wchar_t kvnm_DectUnitId[] = L"DectUnitId";

// Order matters in the partner list, as reading ends at the first bad element: with three partners
// and an unreadable second one, just the first is kept.
constexpr auto kPartnerListFields = std::tuple{
    body::Text<PartnerListMsg>{kvnm_DectUnitId, &PartnerListMsg::dectUnitId},
    body::List<PartnerListMsg, VelmoraCommon::DectPartnerInfo>{L"PartnerInfos",
                                                               &PartnerListMsg::partnerInfos},
};

constexpr auto kOwnNameFields = std::tuple{
    body::Text<OwnNameMsg>{kvnm_DectUnitId, &OwnNameMsg::dectUnitId},
    body::Text<OwnNameMsg>{L"DectAbonentName", &OwnNameMsg::dectAbonentName},
};

// The parameters are a plain member, not an optional, so after reading nothing tells whether the
// record was there. A sender that wants to change one threshold must write them all, since those
// left out of the record become 0.
constexpr auto kRoamingFields = std::tuple{
    body::Text<RoamingMsg>{kvnm_DectUnitId, &RoamingMsg::dectUnitId},
    body::Record<RoamingMsg, VelmoraCommon::DectRoamingParamType>{L"DectRoamingParam",
                                                                  &RoamingMsg::roamingParam},
};

// No unit id stands beside the list: what is to be unregistered is told by the elements alone.
constexpr auto kUnregistrationFields = std::tuple{
    body::List<JsonMsgDectUnregistration, VelmoraCommon::DectUnregistrationInfo>{
        L"Infos", &JsonMsgDectUnregistration::infos},
};

}  // namespace

const std::wstring JsonMsgDectPartnerInfoList::NameString = L"dect-partner-info-list";
const std::wstring JsonMsgDectAbonentOwnName::NameString = L"dect-abonent-own-name";
const std::wstring JsonMsgDectAbonentRoamingParam::NameString = L"dect-abonent-roaming-parameters";
const std::wstring JsonMsgDectUnregistration::NameString = L"dect-unregistration";

ErrInfo JsonMsgDectPartnerInfoList::Serialize(JSON::Value& out) const {
  return body::SerializeBody<JsonMsg>(*this, kPartnerListFields, out);
}

ErrInfo JsonMsgDectPartnerInfoList::Deserialize(const JSON::Value& in) {
  return body::DeserializeBody<JsonMsg>(*this, kPartnerListFields, in);
}

ErrInfo JsonMsgDectAbonentOwnName::Serialize(JSON::Value& out) const {
  return body::SerializeBody<JsonMsg>(*this, kOwnNameFields, out);
}

ErrInfo JsonMsgDectAbonentOwnName::Deserialize(const JSON::Value& in) {
  return body::DeserializeBody<JsonMsg>(*this, kOwnNameFields, in);
}

ErrInfo JsonMsgDectAbonentRoamingParam::Serialize(JSON::Value& out) const {
  return body::SerializeBody<JsonMsg>(*this, kRoamingFields, out);
}

ErrInfo JsonMsgDectAbonentRoamingParam::Deserialize(const JSON::Value& in) {
  return body::DeserializeBody<JsonMsg>(*this, kRoamingFields, in);
}

ErrInfo JsonMsgDectUnregistration::Serialize(JSON::Value& out) const {
  return body::SerializeBody<JsonMsg>(*this, kUnregistrationFields, out);
}

ErrInfo JsonMsgDectUnregistration::Deserialize(const JSON::Value& in) {
  return body::DeserializeBody<JsonMsg>(*this, kUnregistrationFields, in);
}

}  // namespace Network::Velmora
