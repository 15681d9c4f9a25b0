#pragma once
// The state of one client-to-server connection and its texts.
// Thread contract: any thread (constant texts).

#include <cstdint>
#include <optional>
#include <string>

namespace Velmora::Core {

enum class ClientConnectionState : std::uint32_t {
  Disconnected = 0,
  Connected = 1,
  NotConfigured = 2,
};

// Every value other than Disconnected and Connected writes "NotConfigured".
const std::wstring& ClientConnectionStateToStr(ClientConnectionState state);
// "Connected" and "Disconnected" exactly; NotConfigured for any other text.
ClientConnectionState StrToClientConnectionState(const std::wstring& text);
// Only "Connected" and "Disconnected" give a value; "NotConfigured" too
// reads as absent.
std::optional<ClientConnectionState> StrOptToClientConnectionStateOpt(
    const std::optional<std::wstring>& text);

// How record fields of this type travel: the default and both conversions.
struct ClientConnectionStateConverter {
  ClientConnectionState defaultValue;
  const std::wstring& (*toText)(ClientConnectionState);
  ClientConnectionState (*fromText)(const std::wstring&);
};

extern const ClientConnectionStateConverter ClientConnectionStateString;

}  // namespace Velmora::Core
