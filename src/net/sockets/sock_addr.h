#pragma once
// An IPv4 endpoint laid out exactly as the system's sockaddr_in, so that
// bind, connect, sendto and accept take it as it is. It is set from a host
// and a port (names are resolved) or from "host:port" text, and prints as
// dotted address and port. The unset state is the address 0.255.255.0 with
// port 0; 0.0.0.0 (a listener's any-address) counts as set.
//
// Thread contract: owner thread (Set may block for a name lookup: realtime callers pass numbers).

#include <netinet/in.h>

#include <cstdint>
#include <string>

namespace Network {

class SockAddr : public sockaddr_in {
 public:
  SockAddr() { Clear(); }
  SockAddr(wchar_t const* host, int port);
  explicit SockAddr(wchar_t const* hostAndPort);

  // Resolves the host and stores the first IPv4 address with the port.
  // False for an empty host, a failed lookup (logged), a port outside
  // 0..65535, or the unset address itself.
  bool Set(wchar_t const* host, int port);
  bool Set(std::wstring const& host, int port) { return Set(host.c_str(), port); }
  // "host:port": the port must be decimal digits (blanks around them
  // allowed) in 0..65535; anything else leaves the address unset.
  bool Set(wchar_t const* hostAndPort);
  bool Set(std::wstring const& hostAndPort) { return Set(hostAndPort.c_str()); }
  // The host with port 0.
  bool SetIP(std::wstring const& host) { return Set(host.c_str(), 0); }
  void Clear();

  bool IsSet() const;
  bool IsAddressAndPortSet() const { return IsSet() && sin_port != 0; }
  // The address word as stored (network byte order).
  std::uint32_t GetIPasBin() const { return sin_addr.s_addr; }
  // Host byte order.
  std::uint16_t GetPort() const { return ntohs(sin_port); }

  operator sockaddr_in*() { return this; }
  operator sockaddr_in const*() const { return this; }
  sockaddr* AsSockaddr() { return reinterpret_cast<sockaddr*>(static_cast<sockaddr_in*>(this)); }
  sockaddr const* AsSockaddr() const {
    return reinterpret_cast<sockaddr const*>(static_cast<sockaddr_in const*>(this));
  }

  // "10.1.2.3:15351"; the dotted part alone without the port.
  std::wstring ToString() const;
  std::wstring ToStringWithoutPort() const;

  // Family, address and port; the padding does not count.
  bool operator==(SockAddr const& other) const;
  bool operator!=(SockAddr const& other) const { return !(*this == other); }
  // By family, the stored address word as a host-order number, the port.
  bool operator<(SockAddr const& other) const;
};

static_assert(sizeof(SockAddr) == sizeof(sockaddr_in), "SockAddr is a sockaddr_in");

}  // namespace Network
