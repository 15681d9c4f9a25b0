#pragma once
// Two SIP records keyed by an abonent reference: the abonent's SIP
// registration status, and its last abonent, call and account status.
// Thread contract: value types; one thread per object.

#include <cstdint>

#include "intercom/abonent/abonent_ref.h"
#include "intercom/common/sip_names.h"
#include "intercom/sip/sip_records.h"

namespace JSON {
class Value;
}

namespace VelmoraCommon {

struct AbonentSipStatusInfo {
  std::int32_t SelfIndex = -1;
  IntercomAbonentRef Self;
  VelmoraCommon::SipStatus SipStatus = VelmoraCommon::SipStatus::Disabled;

  // Writes "Self", "SipStatus" and "SelfIndex" into the object `out`; its
  // other members stay.
  void GetToJson(JSON::Value& out) const;
  // Resets the reference and reads it when "Self" is present; a missing or
  // mistyped status reads as Disabled, an index that is no 32-bit integer as
  // -1. Always true; throws JSON::Exception when `in` is no object.
  bool SetFromJson(const JSON::Value& in);
};

struct SipAbonentSessionInfo {
  IntercomAbonentRef Self;
  SipAbonentStatus LastAbonentStatus;
  SipCallStatus LastCallStatus;
  SipAccountStatus LastAccountStatus;

  void GetToJson(JSON::Value& out) const;
  // Resets the reference and reads it when "Self" is present; each status
  // present is read by its record, a missing one keeps its content. Always
  // true; throws JSON::Exception when `in` is no object.
  bool SetFromJson(const JSON::Value& in);
};

}  // namespace VelmoraCommon
