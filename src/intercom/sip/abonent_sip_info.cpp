/*
 * Nests the JSON of an abonent reference and of the SIP status records inside larger objects,
 * delegating each nested part to that part's own methods. Reading always starts the reference
 * afresh, while the session's nested statuses are updated only where present.
 */
#include "intercom/sip/abonent_sip_info.h"

#include "base/json/json_value.h"
#include "intercom/internal/json_fields.h"

namespace VelmoraCommon {

void AbonentSipStatusInfo::GetToJson(JSON::Value& out) const {
  Self.GetToJson(out[L"Self"]);
  out[L"SipStatus"] = SipStatus2Str(SipStatus);
  out[L"SelfIndex"] = SelfIndex;
}

bool AbonentSipStatusInfo::SetFromJson(const JSON::Value& in) {
  static const std::wstring disabled = L"Disabled";
  // Must precede the lookup: without "Self" the old reference would otherwise remain.
  Self.Clear();
  if (const JSON::Value* self = in.Find(L"Self")) Self.SetFromJson(*self);
  SipStatus = Str2SipStatus(intercom::detail::TextOr(in, L"SipStatus", disabled));
  SelfIndex = in.TryGet(L"SelfIndex", -1);
  return true;
}

void SipAbonentSessionInfo::GetToJson(JSON::Value& out) const {
  Self.GetToJson(out[L"Self"]);
  LastAbonentStatus.GetToJson(out[L"LastAbonentStatus"]);
  LastCallStatus.GetToJson(out[L"LastCallStatus"]);
  LastAccountStatus.GetToJson(out[L"LastAccountStatus"]);
}

bool SipAbonentSessionInfo::SetFromJson(const JSON::Value& in) {
  Self.Clear();
  if (const JSON::Value* self = in.Find(L"Self")) Self.SetFromJson(*self);
  // No reset here, unlike for the reference: an object with only "LastCallStatus" leaves the
  // abonent and account statuses as they were.
  if (const JSON::Value* m = in.Find(L"LastAbonentStatus")) LastAbonentStatus.SetFromJson(*m);
  if (const JSON::Value* m = in.Find(L"LastCallStatus")) LastCallStatus.SetFromJson(*m);
  if (const JSON::Value* m = in.Find(L"LastAccountStatus")) LastAccountStatus.SetFromJson(*m);
  return true;
}

}  // namespace VelmoraCommon
