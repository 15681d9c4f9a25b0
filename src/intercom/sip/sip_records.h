#pragma once
// The small SIP records the server reports: a number a partner can be
// called under, and the SIP state of an abonent, of an account and of a
// call. Each reads every member from its key and falls back to the
// member's default for a missing or mistyped key; none of them fails.
// Thread contract: value types; one thread per object.

#include <cstdint>
#include <string>
#include <utility>

#include "intercom/common/sip_names.h"

namespace JSON {
class Value;
}

namespace VelmoraCommon {

class SipNumberInfo {
 public:
  std::wstring Number;
  bool IsDefault = false;

  // Writes the members into the object `out`; its other members stay.
  virtual void GetToJson(JSON::Value& out) const;
  // Always true.
  virtual bool SetFromJson(const JSON::Value& in);
};

class SipAbonentStatus {
 public:
  std::wstring AbonentId;
  bool Active = false;
  SipStatus Status = SipStatus::Disabled;
  std::wstring ErrorStr;
  std::wstring StartTime;
  std::wstring EndTime;

  SipAbonentStatus() = default;
  explicit SipAbonentStatus(std::wstring abonentId) : AbonentId(std::move(abonentId)) {}

  virtual void GetToJson(JSON::Value& out) const;
  virtual bool SetFromJson(const JSON::Value& in);

  // Takes every member of `other` but the abonent id; true when one
  // differed.
  bool CheckAndUpdate(const SipAbonentStatus& other);
};

class SipAccountStatus {
 public:
  std::int32_t AccountId = -1;
  std::wstring AccountUri;
  std::wstring RegStatus;
  bool Configured = false;
  std::wstring LastReason;

  virtual void GetToJson(JSON::Value& out) const;
  virtual bool SetFromJson(const JSON::Value& in);

  // Takes every member of `other`; true when one differed.
  bool CheckAndUpdate(const SipAccountStatus& other);
};

class SipCallStatus {
 public:
  std::int32_t CallId = -1;
  std::int32_t AccountId = -1;
  std::wstring RemoteUri;
  std::wstring CallerId;
  std::wstring DisplayName;
  SipCallState CallState = SipCallState::NONE;
  std::wstring Direction;

  virtual void GetToJson(JSON::Value& out) const;
  virtual bool SetFromJson(const JSON::Value& in);

  // Takes every member of `other`; true when one differed.
  bool CheckAndUpdate(const SipCallStatus& other);
};

}  // namespace VelmoraCommon
