/*
 * Carries one abonent record between its fields and a JSON object, leaving the two nested parts to
 * their own types. Reading into a used object keeps an old nested part whose member is missing,
 * but resets the two plain fields.
 */
#include "intercom/partner/trunk_proxy_abonent_info.h"

#include "base/json/json_value.h"
#include "intercom/internal/json_fields.h"

namespace VelmoraCommon {

using intercom::detail::MemberAt;
using intercom::detail::TextOr;

void TrunkProxyAbonentInfo::ToJson(JSON::Value& out) const {
  Info.GetToJson(out[L"Info"]);
  IcomState.GetToJson(out[L"IcomState"]);
  out[L"NetStatus"] = IntercomNetworkStatusToStr(NetStatus);
  out[L"IsIgnoringConnection"] = IsIgnoringConnection;
}

bool TrunkProxyAbonentInfo::FromJson(const JSON::Value& in) {
  static const std::wstring disconnected =
      IntercomNetworkStatusToStr(IntercomNetworkStatus::NetDisconnected);
  // The strict look-up: throws for an `in` that is no object.
  if (const JSON::Value* info = in.Find(L"Info")) Info.SetFromJson(*info);
  // A non-object has already thrown above, so null here means a missing member.
  if (const JSON::Value* state = MemberAt(in, L"IcomState")) IcomState.SetFromJson(*state);
  NetStatus = StrToIntercomNetworkStatus(TextOr(in, L"NetStatus", disconnected));
  IsIgnoringConnection = in.TryGet(L"IsIgnoringConnection", false);
  return true;
}

}  // namespace VelmoraCommon
