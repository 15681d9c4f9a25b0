/*
 * Writes a partner's reference and two states to JSON and reads them back, leaving the reference
 * to its own conversion.
 */
#include "intercom/abonent/aggr_partner_info.h"

#include "base/json/json_value.h"

namespace VelmoraCommon {

void AggrPartnerInfo::GetToJson(JSON::Value& out) const {
  out.Clear();
  Self.GetToJson(out[L"Self"]);
  out[L"PartnerAggrState"] = IntercomConnectionStateToStr(PartnerAggrState);
  out[L"PartnerAggrNetStatus"] = IntercomNetworkStatusToStr(PartnerAggrNetStatus);
}

bool AggrPartnerInfo::SetFromJson(const JSON::Value& in) {
  if (in.Type() != JSON::ObjectType_Object) return false;
  // Cleared first so that an absent "Self" does not leave the previous partner's reference in
  // place.
  Self.Clear();
  if (const JSON::Value* self = in.Find(L"Self")) Self.SetFromJson(*self);
  const JSON::Value* state = in.Find(L"PartnerAggrState");
  // Only an absent key gives the default. The cast throws for a value that is no text, and by then
  // Self has already been replaced.
  PartnerAggrState = state == nullptr
                         ? IntercomConnectionState::Off
                         : StrToIntercomConnectionState(static_cast<const std::wstring&>(*state));
  const JSON::Value* net = in.Find(L"PartnerAggrNetStatus");
  PartnerAggrNetStatus = net == nullptr
                             ? IntercomNetworkStatus::NetDisconnected
                             : StrToIntercomNetworkStatus(static_cast<const std::wstring&>(*net));
  return true;
}

}  // namespace VelmoraCommon
