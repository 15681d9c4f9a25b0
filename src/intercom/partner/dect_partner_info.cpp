/*
 * Moves one partner record to and from JSON by handing each nested part to its own reader or
 * writer; only the network state is converted here, as text. Both directions use the same four
 * keys.
 */
#include "intercom/partner/dect_partner_info.h"

#include "base/json/json_value.h"
#include "intercom/internal/json_fields.h"

namespace VelmoraCommon {

using intercom::detail::MemberAt;
using intercom::detail::TextOr;

namespace {

// The fallback is a function-local static, so the returned reference outlives the call; when the
// member exists, the reference points into `in` and lasts no longer than that.
const JSON::Value& MemberOrEmpty(const JSON::Value& in, std::wstring_view key) {
  static const JSON::Value empty = JSON::Object();
  const JSON::Value* member = MemberAt(in, key);
  return member != nullptr ? *member : empty;
}

}  // namespace

void DectPartnerInfo::Clear() {
  PartnerInfo.Clear();
  SelfIntercomState.Clear();
  PartnerIntercomState.Clear();
}

void DectPartnerInfo::GetToJson(JSON::Value& out) const {
  PartnerInfo.GetToJson(out[L"PartnerInfo"]);
  SelfIntercomState.GetToJson(out[L"SelfIntercomState"]);
  PartnerIntercomState.GetToJson(out[L"PartnerIntercomState"]);
  out[L"NetworkState"] = IntercomNetworkStatusToStr(NetworkState);
}

bool DectPartnerInfo::SetFromJson(const JSON::Value& in) {
  // Without "Ref" the partner reader keeps the partner as it is.
  PartnerInfo.SetFromJson(MemberOrEmpty(in, L"PartnerInfo"));
  SelfIntercomState.SetFromJson(MemberOrEmpty(in, L"SelfIntercomState"));
  PartnerIntercomState.SetFromJson(MemberOrEmpty(in, L"PartnerIntercomState"));
  // The current state, turned into text, is itself the fallback, so a missing member parses back
  // to what was there.
  NetworkState = StrToIntercomNetworkStatus(
      TextOr(in, L"NetworkState", IntercomNetworkStatusToStr(NetworkState)));
  return true;
}

}  // namespace VelmoraCommon
