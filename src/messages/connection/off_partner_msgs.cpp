/*
 * Converts requests to switch off one or several partners to JSON and back. The partner's two keys
 * are described once and used twice: alone for an element of the list, and joined with the
 * requester's reference for the single request, which derives from the partner record.
 */
#include "messages/connection/off_partner_msgs.h"

#include <tuple>

#include "messages/common/body_lists.h"
#include "messages/common/reference_fields.h"

namespace Network::Velmora {

namespace {

using OffPartner = JsonMsgOffPartnerRequest;
using OffPartners = JsonMsgOffPartnersRequest;

constexpr wchar_t kvnm_SelfRef[] = L"SelfRef";

constexpr auto kPartnerFields = std::tuple{
    body::Text<OffPartnerInfo>{L"ConnectionId", &OffPartnerInfo::connectionId},
    body::Reference<OffPartnerInfo>{L"PartnerRef", &OffPartnerInfo::partnerRef},
};

// The partner's keys and the requester's in one object.
constexpr auto kOffPartnerFields = std::tuple_cat(
    kPartnerFields, std::tuple{body::Reference<OffPartner>{kvnm_SelfRef, &OffPartner::selfRef}});

// With "PartnerInfos" holding an object, the number 5 and another object, reading stops at the 5
// and the last partner is not reached.
constexpr auto kOffPartnersFields = std::tuple{
    body::Reference<OffPartners>{kvnm_SelfRef, &OffPartners::selfRef},
    body::List<OffPartners, OffPartnerInfo>{L"PartnerInfos", &OffPartners::partnerInfos},
};

}  // namespace

ErrInfo OffPartnerInfo::Serialize(JSON::Value& out) const {
  body::WriteFields(*this, kPartnerFields, out);
  return ErrInfo("Serialize", "JsonMsgVelmora");
}

// Raises before any member changes when the value is no object; the ErrInfo returned otherwise
// reports no error, even if both keys were missing.
ErrInfo OffPartnerInfo::Deserialize(const JSON::Value& in) {
  body::RequireObject(in);
  body::ReadFields(*this, kPartnerFields, in);
  return ErrInfo("Deserialize", "JsonMsgVelmora");
}

const std::wstring JsonMsgOffPartnerRequest::NameString = L"off-partner-request";
const std::wstring JsonMsgOffPartnersRequest::NameString = L"off-partners-request";

// Overrides the virtual method of JsonMsg only. The method of the same name in OffPartnerInfo is
// not virtual, so a call through an OffPartnerInfo reference writes the partner's two keys without
// "SelfRef" or the envelope.
ErrInfo JsonMsgOffPartnerRequest::Serialize(JSON::Value& out) const {
  return body::SerializeBody<JsonMsg>(*this, kOffPartnerFields, out);
}

ErrInfo JsonMsgOffPartnerRequest::Deserialize(const JSON::Value& in) {
  return body::DeserializeBody<JsonMsg>(*this, kOffPartnerFields, in);
}

ErrInfo JsonMsgOffPartnersRequest::Serialize(JSON::Value& out) const {
  return body::SerializeBody<JsonMsg>(*this, kOffPartnersFields, out);
}

ErrInfo JsonMsgOffPartnersRequest::Deserialize(const JSON::Value& in) {
  return body::DeserializeBody<JsonMsg>(*this, kOffPartnersFields, in);
}

}  // namespace Network::Velmora
