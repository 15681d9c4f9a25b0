// A TCP port for a test's own listener or peer.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace test_support {

// A port no socket holds at the time of asking, on any local address: the
// kernel's pick for a wildcard bind, so a peer may listen on it at
// 127.0.0.1 and 127.0.0.2 alike. Another program may still take it before
// the caller binds it.
inline int FreePort() {
  int const fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t size = sizeof(address);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

}  // namespace test_support
