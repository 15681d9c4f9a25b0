#pragma once
// A client's own addresses and the two servers (A and B) it talks to, each
// reachable over a first and a second network.
// Thread contract: value type; one thread per object.

#include <cstdint>
#include <string>

namespace JSON {
class Value;
}

namespace Velmora::Core {

// Type id of the stored form of this record.
inline constexpr wchar_t ConnectionInfoTypeId[] = L"VelConnectionInfo";

struct ConnectionInfo {
  std::wstring SelfIpAddr1;
  std::wstring SelfIpAddr2;
  std::uint16_t SelfRtpPort = 0;
  std::wstring ServerIpAddrA1;
  std::wstring ServerIpAddrA2;
  std::uint16_t ServerTcpPortA = 0;
  std::wstring ServerIpAddrB1;
  std::wstring ServerIpAddrB2;
  std::uint16_t ServerTcpPortB = 0;
  bool ServerSecureTcpA = true;
  bool ServerSecureTcpB = true;

  // The settings of a freshly made installation (local servers over TLS).
  void InitNewStruct();

  // Adds every key to `out`.
  void GetToJson(JSON::Value& out) const;
  // A missing or unconvertible key gives "", port 0 and secure false (not
  // the constructed true); always true.
  bool SetFromJson(const JSON::Value& in);

  bool operator==(const ConnectionInfo&) const = default;
};

}  // namespace Velmora::Core
