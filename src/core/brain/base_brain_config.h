#pragma once
// The core settings, kept in the key-value store under "BaseBrainConfig"
// and written to disk like any permanent value. Each of the seven settings
// is either set (read from the stored file) or unset, in which case the
// default given by the program applies. The stored form always carries all
// seven keys with their effective values, so a device whose settings are
// stored keeps them even when a later program changes its defaults.
//
//   Core::BaseBrainConfig config;
//   config.SetDefaultValues(info.defaults);
//   unsigned const seconds = config.GetWatchDogTimeoutSec();   // set value, else default
//
// Thread contract: any thread (a plain record; one writer at a time).

#include <cstdint>
#include <optional>

#include "core/storage/storage_value.h"

namespace JSON {
class Value;
}

namespace Core {

// The program's defaults of the core settings.
struct DefaultBaseBrainConfig {
  bool NetworkMonitorEnabled = true;
  bool OperationLogEnabled = false;
  std::uint32_t OperationLogRetentionDays = 365;
  // 0: no limit.
  std::uint64_t OperationLogTotalBytesLimit = 0;
  bool RedundancyOperationLogEnabled = true;
  // 0: no watchdog.
  std::uint32_t WatchDogTimeoutSec = 0;
  bool IgnoreStorageReadFailure = false;
};

class BaseBrainConfig {
 public:
  bool GetOperationLogEnabled() const;
  std::uint32_t GetOperationLogRetentionDays() const;
  std::uint64_t GetOperationLogTotalBytesLimit() const;
  bool GetRedundancyOperationLogEnabled() const;
  std::uint32_t GetWatchDogTimeoutSec() const;
  bool GetIgnoreStorageReadFailure() const;
  bool GetNetworkMonitorEnabled() const;

  void SetOperationLogEnabled(bool value) { operationLogEnabled_ = value; }
  void SetOperationLogRetentionDays(unsigned value) { operationLogRetentionDays_ = value; }
  void SetOperationLogTotalBytesLimit(unsigned long long value) {
    operationLogTotalBytesLimit_ = value;
  }
  void SetWatchDogTimeoutSec(unsigned value) { watchDogTimeoutSec_ = value; }
  void SetIgnoreStorageReadFailure(bool value) { ignoreStorageReadFailure_ = value; }
  void SetNetworkMonitorEnabled(bool value) { networkMonitorEnabled_ = value; }
  void SetDefaultValues(DefaultBaseBrainConfig const& defaults) { defaults_ = defaults; }

  // Every key with its effective value.
  void GetToJson(JSON::Value& out) const;
  // A key that is missing or of the wrong kind unsets its setting, so that
  // the default applies; always true.
  bool SetFromJson(JSON::Value const& in);

 private:
  DefaultBaseBrainConfig defaults_;
  std::optional<bool> operationLogEnabled_;
  std::optional<std::uint32_t> operationLogRetentionDays_;
  std::optional<std::uint64_t> operationLogTotalBytesLimit_;
  std::optional<bool> redundancyOperationLogEnabled_;
  std::optional<std::uint32_t> watchDogTimeoutSec_;
  std::optional<bool> ignoreStorageReadFailure_;
  std::optional<bool> networkMonitorEnabled_;
};

inline constexpr wchar_t BaseBrainConfigTypeId[] = L"BaseBrainConfig";
using BaseBrainConfigValue = Storage::Value<BaseBrainConfig, &BaseBrainConfigTypeId, true>;

}  // namespace Core
