#pragma once
// The IPv4 endpoint of an RTP transport: address and port laid out as the
// platform's sockaddr_in. Unset is the address 0.255.255.0 (0.0.0.0, the
// any-address of a listener, counts as set); equality looks at family,
// address and port only. Set resolves host names, so callers on realtime
// threads pass dotted addresses.
// Thread contract: one thread at a time per object.

#include <netinet/in.h>

#include <cstdint>
#include <string>

namespace Network {

class RtpAddress {
 public:
  RtpAddress() { Clear(); }

  // Resolves `host` (a dotted address or a name) and stores it with `port`
  // (its low 16 bits). An empty host gives false quietly; a host that does
  // not resolve gives false and one log record. Either way the address
  // starts from unset.
  bool Set(const std::wstring& host, int port);
  void Clear();
  bool IsSet() const;
  std::uint16_t Port() const;  // host order
  // "10.1.2.3:15351"
  std::wstring ToString() const;

  bool operator==(const RtpAddress& other) const;
  bool operator!=(const RtpAddress& other) const { return !(*this == other); }

 private:
  sockaddr_in addr_;
};

}  // namespace Network
