#pragma once
// The redundancy state of a client towards the server pair: which server it
// is on, what that server's services do, and over which network.
// Thread contract: value type; one thread per object (the texts are
// read-only after start-up).

#include <cstdint>
#include <string>

namespace JSON {
class Value;
}

namespace VelmoraCommon {

// What a server's services do, numbered and named like the services control
// of the server redundancy model.
enum class ServerServicesState : std::uint32_t { Inactive = 0, Standby = 1, Active = 2 };

// "Invalid" for a value outside the table.
const std::wstring& ServerServicesStateToStr(ServerServicesState state);
// Inactive for a text outside the table.
ServerServicesState StrToServerServicesState(const std::wstring& text);

struct ClientRedundancyState {
  std::int32_t CurrentServer = 0;  // 0 server A, 1 server B
  ServerServicesState ServerState = ServerServicesState::Inactive;
  std::uint32_t NetworkIdx = 0;

  // "CurrentServer" is "B" for 1 and "A" for every other value.
  void GetToJson(JSON::Value& out) const;
  // Exactly "B" reads as 1, anything else (or nothing) as 0; the other keys
  // fall back to their defaults. Always true.
  bool SetFromJson(const JSON::Value& in);

  bool operator==(const ClientRedundancyState&) const = default;
};

}  // namespace VelmoraCommon
