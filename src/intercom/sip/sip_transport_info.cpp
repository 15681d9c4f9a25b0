/*
 * Converts a SIP transport to and from JSON, using one set of key constants for both directions,
 * and compares two transports by their settings. The reader also accepts an older key for the RTP
 * range, which the writer does not produce. That key is the one strict read: a bad value there
 * throws instead of falling back.
 */
#include "intercom/sip/sip_transport_info.h"

#include "base/json/json_value.h"
#include "intercom/internal/json_fields.h"

namespace VelmoraCommon {

namespace {

// Stored data depends on these texts, so changing one makes existing values under the old key read
// as missing.
const wchar_t kvnm_transport_velmora_id[] = L"InternalKey";
const wchar_t kvnm_transport_pjsip_id[] = L"InternalId";
const wchar_t kvnm_transport_name[] = L"UserName";
const wchar_t kvnm_transport_port[] = L"Port";
const wchar_t kvnm_transport_rtp_port_range[] = L"PortRange";
// Used by the reader only. With "PortRangeStart" 10000 and "PortRange" 4000 in the same object,
// the result is 10000.
const wchar_t kvnm_transport_rtp_port_range_start[] = L"PortRangeStart";
const wchar_t kvnm_transport_bind_addr[] = L"BindAddress";
const wchar_t kvnm_transport_public_addr[] = L"PublicAddress";
const wchar_t kvnm_transport_type[] = L"Type";
const wchar_t kvnm_transport_info[] = L"InternalInfo";

}  // namespace

using intercom::detail::EmptyText;
using intercom::detail::TextOr;

std::wstring SipTransportInfo::SipTransportType2Str(SipTransportType type) {
  return SIP_TRANSPORT_TYPE_CONV.Name(type);
}

SipTransportType SipTransportInfo::SipTransportStr2Type(const std::wstring& text) {
  return SIP_TRANSPORT_TYPE_CONV.Value(text);
}

void SipTransportInfo::GetToJson(JSON::Value& out) const {
  out[kvnm_transport_velmora_id] = InternalKey;
  out[kvnm_transport_pjsip_id] = InternalId;
  out[kvnm_transport_name] = UserName;
  out[kvnm_transport_port] = Port;
  out[kvnm_transport_rtp_port_range] = PortRange;
  out[kvnm_transport_bind_addr] = BindAddress;
  out[kvnm_transport_public_addr] = PublicAddress;
  out[kvnm_transport_type] = SIP_TRANSPORT_TYPE_CONV.Name(Type);
  out[kvnm_transport_info] = InternalInfo;
}

// Fills this object directly, not a temporary: if the range throws, the members above it are
// already replaced, while the addresses, type and info below keep their earlier values.
bool SipTransportInfo::SetFromJson(const JSON::Value& in) {
  static const std::wstring udp = L"UDP";
  InternalKey = TextOr(in, kvnm_transport_velmora_id, EmptyText());
  InternalId = in.TryGet(kvnm_transport_pjsip_id, -1);
  UserName = TextOr(in, kvnm_transport_name, EmptyText());
  Port = in.TryGet(kvnm_transport_port, 5060);
  // The older key names the start of the range and wins when present.
  if (const JSON::Value* start = in.Find(kvnm_transport_rtp_port_range_start))
    PortRange = static_cast<int>(*start);
  else
    PortRange = in.TryGet(kvnm_transport_rtp_port_range, 4000);
  BindAddress = TextOr(in, kvnm_transport_bind_addr, EmptyText());
  PublicAddress = TextOr(in, kvnm_transport_public_addr, EmptyText());
  // A missing type becomes UDP, but a present text outside the table becomes UNSPECIFIED.
  Type = SipTransportStr2Type(TextOr(in, kvnm_transport_type, udp));
  InternalInfo = TextOr(in, kvnm_transport_info, EmptyText());
  return true;
}

// InternalId takes part in the comparison; InternalKey and InternalInfo do not, so transports
// differing only in those two are equal.
bool SipTransportInfo::operator==(const SipTransportInfo& other) const {
  return InternalId == other.InternalId && Port == other.Port && UserName == other.UserName &&
         PortRange == other.PortRange && Type == other.Type && BindAddress == other.BindAddress &&
         PublicAddress == other.PublicAddress;
}

}  // namespace VelmoraCommon
