// Ports for a test's own listeners and peers.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <string>

namespace test_support {

// Test ports come from below the kernel's range for outgoing connections
// (32768 and up by default), where an outgoing connection of any program
// could take a port between its pick and its server's bind, and above the
// ports scripts/run.sh's device and server use (5004, 13000, 15351).
inline constexpr int kFirstTestPort = 16384;
inline constexpr int kTestPorts = 16384;

namespace port_detail {

// The ports this program was given.
struct Picks {
  std::mutex mutex;
  std::set<int> given;
  std::minstd_rand next{static_cast<std::minstd_rand::result_type>(
      ::getpid() ^ std::chrono::steady_clock::now().time_since_epoch().count())};
};
inline Picks& ProgramPicks() {
  static Picks picks;
  return picks;
}

// Every test program on the machine claims its ports in one file, a byte
// per port, by a record lock that lasts until it ends (or closes the file,
// which it never does): test programs run side by side, and two of them
// given one port made one test's server fail to bind while its device
// reached the other test's server. -1 when the file cannot be had; the
// program then keeps only its own picks apart.
inline int ClaimsFile() {
  static int const fd = [] {
    std::error_code error;
    std::string const path =
        (std::filesystem::temp_directory_path(error) / "node-test-ports.lock").string();
    int const opened = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (opened >= 0) static_cast<void>(::fchmod(opened, 0666));  // for every user's tests
    return opened;
  }();
  return fd;
}

// Whether this program now holds `port`: false when another holds it.
inline bool Claim(int port) {
  int const fd = ClaimsFile();
  if (fd < 0) return true;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = port;
  lock.l_len = 1;
  return ::fcntl(fd, F_SETLK, &lock) == 0;
}

// Whether no socket of `type` holds `port` on any local address now.
inline bool Unbound(int port, int type) {
  int const fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  bool const bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return bound;
}

}  // namespace port_detail

// A port no socket of `type` holds at the time of asking, on any local
// address, so a peer may listen on it at 127.0.0.1 and 127.0.0.2 alike;
// never one this test program was given before, nor one another test
// program holds. A program that is no test may still take it before the
// caller binds it. 0 when every test port is taken.
inline int FreePort(int type = SOCK_STREAM) {
  port_detail::Picks& picks = port_detail::ProgramPicks();
  std::lock_guard<std::mutex> lock(picks.mutex);
  int const start = static_cast<int>(picks.next() % kTestPorts);
  for (int step = 0; step < kTestPorts; ++step) {
    int const port = kFirstTestPort + (start + step) % kTestPorts;
    if (picks.given.count(port) != 0 || !port_detail::Unbound(port, type) ||
        !port_detail::Claim(port))
      continue;
    picks.given.insert(port);
    return port;
  }
  return 0;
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
