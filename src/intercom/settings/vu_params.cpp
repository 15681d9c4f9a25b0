/*
 * Converts the VU settings to and from JSON, replacing the whole target when writing and every
 * member when reading.
 */
#include "intercom/settings/vu_params.h"

#include "base/json/json_value.h"
#include "intercom/internal/json_fields.h"

namespace VelmoraCommon {

using intercom::detail::EmptyText;
using intercom::detail::TextOr;

void VuParams::GetToJson(JSON::Value& out) const {
  // Drops members left in the target by earlier use.
  out.Clear();
  out[L"Enabled"] = Enabled;
  out[L"Ip"] = Ip;
  out[L"Ip2"] = Ip2;
  out[L"Port"] = Port;
}

bool VuParams::SetFromJson(const JSON::Value& in) {
  Enabled = in.TryGet(L"Enabled", false);
  Ip = TextOr(in, L"Ip", EmptyText());
  Ip2 = TextOr(in, L"Ip2", EmptyText());
  // The int fallback makes this a signed read, hence the cast.
  Port = static_cast<std::uint32_t>(in.TryGet(L"Port", 0));
  return true;
}

}  // namespace VelmoraCommon
