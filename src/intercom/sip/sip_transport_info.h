#pragma once
// One SIP transport a gateway opens: its keys, port, RTP port range,
// addresses and transport type.
// Thread contract: value type; one thread per object.

#include <cstdint>
#include <string>

#include "intercom/common/sip_names.h"

namespace JSON {
class Value;
}

namespace VelmoraCommon {

struct SipTransportInfo {
  std::wstring InternalKey;
  std::int32_t InternalId = -1;
  std::wstring UserName;
  std::int32_t Port = 5060;
  std::int32_t PortRange = 4000;
  std::wstring BindAddress;
  std::wstring PublicAddress;
  SipTransportType Type = SipTransportType::UDP;
  std::wstring InternalInfo;

  // The text of a type; empty outside the table.
  static std::wstring SipTransportType2Str(SipTransportType type);
  // UNSPECIFIED for a text outside the table.
  static SipTransportType SipTransportStr2Type(const std::wstring& text);

  // Writes the nine members into the object `out`; its other members stay.
  void GetToJson(JSON::Value& out) const;
  // Reads the members in order, each falling back to its default. The RTP
  // port range comes from "PortRangeStart" when that key exists, and then it
  // must hold a 32-bit integer: JSON::Exception otherwise, as when `in` is
  // no object (the members before the range then hold their defaults).
  // Always true when it returns.
  bool SetFromJson(const JSON::Value& in);

  // The keys and the free-form info are not compared.
  bool operator==(const SipTransportInfo& other) const;
};

}  // namespace VelmoraCommon
