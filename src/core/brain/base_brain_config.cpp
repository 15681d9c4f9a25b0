/*
 * Resolves the core settings and converts them to and from JSON. Reading fills optional fields,
 * and each getter falls back to the program's default only when its field is unset. Writing goes
 * through those getters, so a value written and read back comes out as set and no longer follows
 * the defaults.
 */
#include "core/brain/base_brain_config.h"

#include "base/json/json_value.h"

namespace Core {

namespace {

// Registered with the first use of the settings' code, which every core
// makes.
BaseBrainConfigValue::AutoRegister BaseBrainConfigReg;

// These texts are the keys of the stored form: after a rename, values saved under the old key read
// as unset.
constexpr wchar_t kOperationLogEnabled[] = L"OperationLogEnabled";
constexpr wchar_t kOperationLogRetentionDays[] = L"OperationLogRetentionDays";
constexpr wchar_t kOperationLogTotalBytesLimit[] = L"OperationLogTotalBytesLimit";
constexpr wchar_t kRedundancyOperationLogEnabled[] = L"RedundancyOperationLogEnabled";
constexpr wchar_t kWatchDogTimeoutSec[] = L"WatchDogTimeoutSec";
// The start's refusal text in base_brain.cpp spells out this key, so the two must change together.
constexpr wchar_t kIgnoreStorageReadFailure[] = L"IgnoreStorageReadFailure";
constexpr wchar_t kNetworkMonitorEnabled[] = L"NetworkMonitorEnabled";

}  // namespace

bool BaseBrainConfig::GetOperationLogEnabled() const {
  return operationLogEnabled_.value_or(defaults_.OperationLogEnabled);
}
std::uint32_t BaseBrainConfig::GetOperationLogRetentionDays() const {
  return operationLogRetentionDays_.value_or(defaults_.OperationLogRetentionDays);
}
std::uint64_t BaseBrainConfig::GetOperationLogTotalBytesLimit() const {
  return operationLogTotalBytesLimit_.value_or(defaults_.OperationLogTotalBytesLimit);
}
bool BaseBrainConfig::GetRedundancyOperationLogEnabled() const {
  return redundancyOperationLogEnabled_.value_or(defaults_.RedundancyOperationLogEnabled);
}
// A stored 0 counts as set: with a default of 30 it still yields 0, and MakeWatchDog makes no
// watchdog. A stored 5 is returned as 5 and raised to 10 there.
std::uint32_t BaseBrainConfig::GetWatchDogTimeoutSec() const {
  return watchDogTimeoutSec_.value_or(defaults_.WatchDogTimeoutSec);
}
bool BaseBrainConfig::GetIgnoreStorageReadFailure() const {
  return ignoreStorageReadFailure_.value_or(defaults_.IgnoreStorageReadFailure);
}
bool BaseBrainConfig::GetNetworkMonitorEnabled() const {
  return networkMonitorEnabled_.value_or(defaults_.NetworkMonitorEnabled);
}

void BaseBrainConfig::GetToJson(JSON::Value& out) const {
  out[kOperationLogEnabled] = GetOperationLogEnabled();
  out[kOperationLogRetentionDays] = static_cast<unsigned int>(GetOperationLogRetentionDays());
  out[kOperationLogTotalBytesLimit] =
      static_cast<unsigned long long>(GetOperationLogTotalBytesLimit());
  out[kRedundancyOperationLogEnabled] = GetRedundancyOperationLogEnabled();
  out[kWatchDogTimeoutSec] = static_cast<unsigned int>(GetWatchDogTimeoutSec());
  out[kIgnoreStorageReadFailure] = GetIgnoreStorageReadFailure();
  out[kNetworkMonitorEnabled] = GetNetworkMonitorEnabled();
}

// Replaces all seven fields rather than merging, so a value set earlier is lost if its key is
// missing. The defaults stay untouched, which lets BuildSettings supply them after the read.
bool BaseBrainConfig::SetFromJson(JSON::Value const& in) {
  operationLogEnabled_ = in.TryGetOpt<bool>(kOperationLogEnabled);
  operationLogRetentionDays_ = in.TryGetOpt<unsigned int>(kOperationLogRetentionDays);
  operationLogTotalBytesLimit_ = in.TryGetOpt<unsigned long long>(kOperationLogTotalBytesLimit);
  redundancyOperationLogEnabled_ = in.TryGetOpt<bool>(kRedundancyOperationLogEnabled);
  watchDogTimeoutSec_ = in.TryGetOpt<unsigned int>(kWatchDogTimeoutSec);
  ignoreStorageReadFailure_ = in.TryGetOpt<bool>(kIgnoreStorageReadFailure);
  networkMonitorEnabled_ = in.TryGetOpt<bool>(kNetworkMonitorEnabled);
  return true;
}

}  // namespace Core
