// Ports for a test's own listeners and peers.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <set>

namespace test_support {

// The kernel's pick for a wildcard bind of a socket of `type`: a port no
// socket of that type held at the time of asking; 0 when none was given.
inline int KernelPickedPort(int type) {
  int const fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t size = sizeof(address);
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

// A port no socket of `type` holds at the time of asking, on any local
// address, so a peer may listen on it at 127.0.0.1 and 127.0.0.2 alike;
// never one this test program was given before. The kernel's picks repeat
// (two in a row gave the same port, and a test's two servers became one),
// so a pick already handed out is asked again. Another program may still
// take the port before the caller binds it.
inline int FreePort(int type = SOCK_STREAM) {
  static std::mutex mutex;
  static std::set<int> given;
  int port = 0;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    port = KernelPickedPort(type);
    std::lock_guard<std::mutex> lock(mutex);
    if (port == 0 || given.insert(port).second) return port;
  }
  return port;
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
