// Ports for a test's own listeners and peers.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace test_support {

// A port no socket of `type` holds at the time of asking, on any local
// address: the kernel's pick for a wildcard bind, so a peer may listen on it
// at 127.0.0.1 and 127.0.0.2 alike. Another program may still take it
// before the caller binds it.
inline int FreePort(int type = SOCK_STREAM) {
  int const fd = ::socket(AF_INET, type, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t size = sizeof(address);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

// A UDP port, for an RTP receiver.
inline int FreeUdpPort() { return FreePort(SOCK_DGRAM); }

// A TCP port that refuses every connection while this lives, as a server
// address where nothing runs: it is held bound on every local address and
// never listens. Unlike a FreePort pick, no other socket (another test's
// peer) can take it in the meantime, so a device pointed there reaches no
// server at all.
class ClosedPort {
 public:
  ClosedPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t size = sizeof(address);
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0)
      port_ = ntohs(address.sin_port);
  }
  ~ClosedPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  ClosedPort(ClosedPort const&) = delete;
  ClosedPort& operator=(ClosedPort const&) = delete;

  // 0 when no port could be held.
  int Port() const { return port_; }

 private:
  int const fd_;
  int port_ = 0;
};

}  // namespace test_support
