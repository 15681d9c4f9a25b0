/*
 * Converts the SIP records to and from JSON and merges newer records into stored ones. Reading
 * replaces every member, so a partial object resets what it omits. Merging goes member by member
 * through one helper and reports whether anything changed, which lets a caller tell a real change
 * from a repeated report.
 */
#include "intercom/sip/sip_records.h"

#include "base/json/json_value.h"
#include "intercom/internal/json_fields.h"

namespace VelmoraCommon {

using intercom::detail::EmptyText;
using intercom::detail::TextOr;

namespace {

// Copies `theirs` over `mine`; true when they differed.
template <class T>
bool Take(T& mine, const T& theirs) {
  // Equal values are not assigned, so merging an identical record writes nothing.
  if (mine == theirs) return false;
  mine = theirs;
  return true;
}

}  // namespace

void SipNumberInfo::GetToJson(JSON::Value& out) const {
  out[L"Number"] = Number;
  out[L"IsDefault"] = IsDefault;
}

// Virtual, as is the writer, so a derived record can add its own keys around these.
bool SipNumberInfo::SetFromJson(const JSON::Value& in) {
  Number = TextOr(in, L"Number", EmptyText());
  IsDefault = in.TryGet(L"IsDefault", false);
  return true;
}

void SipAbonentStatus::GetToJson(JSON::Value& out) const {
  out[L"AbonentId"] = AbonentId;
  out[L"Active"] = Active;
  out[L"Status"] = SipStatus2Str(Status);
  out[L"ErrorStr"] = ErrorStr;
  out[L"StartTime"] = StartTime;
  out[L"EndTime"] = EndTime;
}

bool SipAbonentStatus::SetFromJson(const JSON::Value& in) {
  // The fallback is a name rather than an enum value because it passes through the same text
  // conversion as a stored status.
  static const std::wstring disabled = L"Disabled";
  AbonentId = TextOr(in, L"AbonentId", EmptyText());
  Active = in.TryGet(L"Active", false);
  Status = Str2SipStatus(TextOr(in, L"Status", disabled));
  ErrorStr = TextOr(in, L"ErrorStr", EmptyText());
  StartTime = TextOr(in, L"StartTime", EmptyText());
  EndTime = TextOr(in, L"EndTime", EmptyText());
  return true;
}

// The abonent id is neither compared nor copied, so the caller must already have matched the two
// records; a differing id alone returns false.
bool SipAbonentStatus::CheckAndUpdate(const SipAbonentStatus& other) {
  bool changed = Take(Active, other.Active);
  // The operator |= evaluates its right side every time, whereas || would skip the remaining
  // copies after the first difference. If Active and EndTime both differ, both are taken and the
  // result is true.
  changed |= Take(ErrorStr, other.ErrorStr);
  changed |= Take(StartTime, other.StartTime);
  changed |= Take(EndTime, other.EndTime);
  changed |= Take(Status, other.Status);
  return changed;
}

void SipAccountStatus::GetToJson(JSON::Value& out) const {
  out[L"AccountId"] = AccountId;
  out[L"AccountUri"] = AccountUri;
  out[L"RegStatus"] = RegStatus;
  out[L"Configured"] = Configured;
  out[L"LastReason"] = LastReason;
}

bool SipAccountStatus::SetFromJson(const JSON::Value& in) {
  // An id of -1 stands for a missing one, matching the member's initialiser.
  AccountId = in.TryGet(L"AccountId", -1);
  AccountUri = TextOr(in, L"AccountUri", EmptyText());
  RegStatus = TextOr(in, L"RegStatus", EmptyText());
  Configured = in.TryGet(L"Configured", false);
  LastReason = TextOr(in, L"LastReason", EmptyText());
  return true;
}

// The account id is merged like any other member: merging a record with id 7 into one with id 3
// leaves id 7 and returns true.
bool SipAccountStatus::CheckAndUpdate(const SipAccountStatus& other) {
  bool changed = Take(AccountId, other.AccountId);
  changed |= Take(AccountUri, other.AccountUri);
  changed |= Take(Configured, other.Configured);
  changed |= Take(LastReason, other.LastReason);
  changed |= Take(RegStatus, other.RegStatus);
  return changed;
}

void SipCallStatus::GetToJson(JSON::Value& out) const {
  out[L"CallId"] = CallId;
  out[L"AccountId"] = AccountId;
  out[L"RemoteUri"] = RemoteUri;
  out[L"CallerId"] = CallerId;
  out[L"DisplayName"] = DisplayName;
  out[L"CallState"] = SipCallState2Str(CallState);
  out[L"Direction"] = Direction;
}

bool SipCallStatus::SetFromJson(const JSON::Value& in) {
  // Names the same state as the member's initialiser, so a missing "CallState" reads like a new
  // record.
  static const std::wstring none = L"NONE";
  CallId = in.TryGet(L"CallId", -1);
  AccountId = in.TryGet(L"AccountId", -1);
  RemoteUri = TextOr(in, L"RemoteUri", EmptyText());
  CallerId = TextOr(in, L"CallerId", EmptyText());
  DisplayName = TextOr(in, L"DisplayName", EmptyText());
  CallState = Str2SipCallState(TextOr(in, L"CallState", none));
  Direction = TextOr(in, L"Direction", EmptyText());
  return true;
}

// Both the call id and the account id are taken over, so this record can come to describe another
// call; keep that in mind if it is stored under its id.
bool SipCallStatus::CheckAndUpdate(const SipCallStatus& other) {
  bool changed = Take(AccountId, other.AccountId);
  changed |= Take(CallerId, other.CallerId);
  changed |= Take(CallId, other.CallId);
  changed |= Take(Direction, other.Direction);
  changed |= Take(DisplayName, other.DisplayName);
  changed |= Take(RemoteUri, other.RemoteUri);
  changed |= Take(CallState, other.CallState);
  return changed;
}

}  // namespace VelmoraCommon
