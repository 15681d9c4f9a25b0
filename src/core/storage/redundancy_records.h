#pragma once
// The two stored records of a redundant server pair: the redundancy
// configuration (addresses of servers A and B on their two links, port,
// TLS, own role, running mode; key "ServerRedundancyConfig") and the server
// operation state (running state, configuration id, generation; key
// "ServerOperationState"). Both are registered storage value types.
// Thread contract: any thread (plain records; one writer at a time).

#include <cstdint>
#include <string>

#include "base/text/random.h"
#include "core/storage/redundancy_enums.h"
#include "core/storage/storage_value.h"

namespace JSON {
class Value;
}

namespace Redundancy {

struct ServerRedundancyConfig {
  std::wstring addrA0 = L"127.0.0.1";                      // "RedundancyIpAddrA0"
  std::wstring addrA1 = L"127.0.0.3";                      // "RedundancyIpAddrA1"
  std::wstring addrB0 = L"127.0.0.2";                      // "RedundancyIpAddrB0"
  std::wstring addrB1 = L"127.0.0.4";                      // "RedundancyIpAddrB1"
  std::uint32_t port = 15355;                              // "RedundancyServerPort"
  bool secureTcp = true;                                   // "RedundancySecureTCP"
  RedundancyRole role = RedundancyRole::A;                 // "RedundancyRole"
  ServerRunningMode mode = ServerRunningMode::Standalone;  // "OperationMode"

  void GetToJson(JSON::Value& out) const;
  // Key by key, always true: a missing or malformed address reads as empty,
  // port as 15355, role as A, mode as Offline; secureTcp is kept.
  bool SetFromJson(JSON::Value const& in);
  // secureTcp takes no part.
  bool operator==(ServerRedundancyConfig const& other) const;
  // This server's address on link 0 or 1; empty for other links.
  std::wstring GetRedundancyLinkAddress(unsigned int link) const;
};

struct ServerOperationState {
  ServerRunningState runningState = ServerRunningState::Stopped;  // "RunningState"
  // All zero: no configuration has been made.
  Random::UUIDdata configGuid;   // "ConfigGUID"
  std::uint64_t generation = 0;  // "Generation"

  // Stopped, generation 1, a fresh configGuid.
  void InitConfig();
  void InitConfigKeepState();
  // Stopped, zero configGuid, generation 0.
  void ClearConfig();
  void ClearConfigKeepState();
  bool operator==(ServerOperationState const& other) const;
  // Inactive without a configuration; otherwise Standby or Active as the
  // running state, Inactive for the other states.
  ServicesControl GetServicesControlStateInRedundancyMode() const;

  void GetToJson(JSON::Value& out) const;
  // Always true: a missing "RunningState" reads as Failure, "Generation" as
  // 0; a missing or malformed "ConfigGUID" as no configuration.
  bool SetFromJson(JSON::Value const& in);
};

inline constexpr wchar_t ServerRedundancyConfigTypeId[] = L"ServerRedundancyConfig";
inline constexpr wchar_t ServerOperationStateTypeId[] = L"ServerOperationState";

using ServerRedundancyConfigValue =
    Storage::Value<ServerRedundancyConfig, &ServerRedundancyConfigTypeId, true>;
using ServerOperationStateValue =
    Storage::Value<ServerOperationState, &ServerOperationStateTypeId, true>;

std::wstring const& GetRedundancyConfigStorageKey();
std::wstring const& GetServerOperationStateStorageKey();

}  // namespace Redundancy
