/*
 * Stores four log paths in JSON and reads them back as a partial update, so the state of the
 * object before the call matters.
 */
#include "intercom/settings/log_share_params.h"

#include "base/json/json_value.h"
#include "intercom/internal/json_fields.h"

namespace VelmoraCommon {

namespace {

// The field serves as its own fallback, which is why a missing key leaves it unchanged.
void TakeTextIfPresent(const JSON::Value& in, const wchar_t* key, std::wstring& field) {
  field = intercom::detail::TextOr(in, key, field);
}

}  // namespace

void ServerLogShareParams::GetToJson(JSON::Value& out) const {
  out[L"Server1OperationLogPath"] = Server1OperationLogPath;
  out[L"Server2OperationLogPath"] = Server2OperationLogPath;
  out[L"Server1AudioLogPath"] = Server1AudioLogPath;
  out[L"Server2AudioLogPath"] = Server2AudioLogPath;
}

bool ServerLogShareParams::SetFromJson(const JSON::Value& in) {
  // An object holding just "Server1AudioLogPath" replaces that path alone; clear the struct first
  // if old paths must not survive.
  TakeTextIfPresent(in, L"Server1OperationLogPath", Server1OperationLogPath);
  TakeTextIfPresent(in, L"Server2OperationLogPath", Server2OperationLogPath);
  TakeTextIfPresent(in, L"Server1AudioLogPath", Server1AudioLogPath);
  TakeTextIfPresent(in, L"Server2AudioLogPath", Server2AudioLogPath);
  return true;
}

}  // namespace VelmoraCommon
