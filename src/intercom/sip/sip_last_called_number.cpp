/*
 * Converts the last called number and its two ids to and from JSON as plain texts.
 */
#include "intercom/sip/sip_last_called_number.h"

#include "base/json/json_value.h"
#include "intercom/internal/json_fields.h"

namespace VelmoraCommon {

using intercom::detail::EmptyText;
using intercom::detail::TextOr;

void SipLastCalledNumber::GetToJson(JSON::Value& out) const {
  out[L"Number"] = Number;
  out[L"SipDeviceId"] = SipDeviceId;
  out[L"SipAbonentId"] = SipAbonentId;
}

bool SipLastCalledNumber::SetFromJson(const JSON::Value& in) {
  // Each text is overwritten even when its key is missing, so nothing from an earlier call
  // remains.
  Number = TextOr(in, L"Number", EmptyText());
  SipDeviceId = TextOr(in, L"SipDeviceId", EmptyText());
  SipAbonentId = TextOr(in, L"SipAbonentId", EmptyText());
  return true;
}

}  // namespace VelmoraCommon
