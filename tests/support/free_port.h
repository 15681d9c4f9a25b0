// Ports for a test's own listeners and peers.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace test_support {

// Test ports come from below the kernel's range for outgoing connections
// (32768 and up by default), where an outgoing connection of any program
// could take a port between its pick and its server's bind, and above the
// ports scripts/run.sh's device and server use (5004, 13000, 15351).
inline constexpr int kFirstTestPort = 16384;
inline constexpr int kTestPorts = 16384;

namespace port_detail {

// The ports this program holds: those given during a test, which go back
// when it ends (TestEnds), and those given outside any test (a suite's
// set-up, a program that is no test), held until the program ends.
struct Picks {
  std::mutex mutex;
  std::set<int> given;
  std::vector<int> ofTheTest;
  bool inTest = false;
  std::minstd_rand next{static_cast<std::minstd_rand::result_type>(
      ::getpid() ^ std::chrono::steady_clock::now().time_since_epoch().count())};
};
inline Picks& ProgramPicks() {
  static Picks picks;
  return picks;
}

inline constexpr char kClaimsName[] = "node-test-ports.lock";

// Every test program on the machine claims its ports in one file, a byte
// per port, by a record lock that lasts until it gives the port back or
// ends: test programs run side by side, and two of them given one port
// made one test's server fail to bind while its device reached the other
// test's server. The ports are the machine's, so the file is every user's
// (a file per user would let two users' programs share a port again).
// `problem` says why there is none (the descriptor is then -1).
struct Claims {
  int fd = -1;
  std::string problem;
};

// The file at `path`, made by this call if it was not there. An existing
// file is opened without O_CREAT: in a sticky folder such as /tmp,
// fs.protected_regular refuses an open with O_CREAT of a file another user
// owns, whatever its mode. A new one is made whole under a name of its
// own, open to every user, and linked in place, so that no other program
// ever finds it with the mode a umask left it.
inline Claims OpenClaims(std::string const& path) {
  Claims claims;
  auto refused = [&claims, &path](char const* what) {
    claims.problem = "test ports: " + std::string(what) + " the claim file " + path + ": " +
                     std::strerror(errno);
    return claims;
  };
  // Bounded: a file removed again at every turn is no place for claims.
  for (int turn = 0; turn < 100; ++turn) {
    claims.fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (claims.fd >= 0) return claims;
    if (errno != ENOENT) return refused("cannot open");
    std::string made = path + ".XXXXXX";
    int const fd = ::mkostemp(made.data(), O_CLOEXEC);
    if (fd < 0) return refused("cannot make");
    bool const linked = ::fchmod(fd, 0666) == 0 && ::link(made.c_str(), path.c_str()) == 0;
    int const error = errno;
    static_cast<void>(::unlink(made.c_str()));
    if (linked) {
      claims.fd = fd;
      return claims;
    }
    ::close(fd);
    errno = error;
    // Another program made it first: open that one.
    if (error != EEXIST) return refused("cannot make");
  }
  return refused("cannot keep");
}

// The claim file in the temporary folder, opened once.
inline Claims const& ProgramClaims() {
  static Claims const claims = [] {
    std::error_code error;
    std::filesystem::path const folder = std::filesystem::temp_directory_path(error);
    if (error) {
      char const* const tmpdir = std::getenv("TMPDIR");
      return Claims{-1, "test ports: no temporary folder for the claim file " +
                            std::string(kClaimsName) + " (TMPDIR " +
                            (tmpdir ? "\"" + std::string(tmpdir) + "\"" : std::string("unset")) +
                            "): " + error.message()};
    }
    return OpenClaims((folder / kClaimsName).string());
  }();
  return claims;
}

// Locks or unlocks the claim of `port`; false when another program holds it.
inline bool SetClaim(int fd, int port, short type) {
  struct flock lock {};
  lock.l_type = type;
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

// Called by every test program as each test starts and ends
// (support/free_port_release.cpp). The ports given during a test go back
// at its end: a program run with --gtest_repeat, or one whose tests take
// many, would otherwise run out of them. Its peers and children have ended
// by then (a fixture is destroyed before the test ends); a process that
// lives on (a peer's own child, which the test children's keeper ends only
// with the program) still holds its port bound, and no bound port is ever
// handed out.
inline void TestStarts() {
  Picks& picks = ProgramPicks();
  std::lock_guard<std::mutex> lock(picks.mutex);
  picks.inTest = true;
}
inline void TestEnds() {
  Picks& picks = ProgramPicks();
  std::lock_guard<std::mutex> lock(picks.mutex);
  for (int const port : picks.ofTheTest) {
    static_cast<void>(SetClaim(ProgramClaims().fd, port, F_UNLCK));
    picks.given.erase(port);
  }
  picks.ofTheTest.clear();
  picks.inTest = false;
}

}  // namespace port_detail

// A port no socket of `type` holds at the time of asking, on any local
// address, so a peer may listen on it at 127.0.0.1 and 127.0.0.2 alike;
// never one this test program holds (given to the running test, or outside
// any test), nor one another test program holds. A program that is no test
// may still take it before the caller binds it. 0 when every test port is
// taken. Throws std::runtime_error, naming the claim file and the error,
// when there is no claim file: the program could be handed a port another
// test program holds.
inline int FreePort(int type = SOCK_STREAM) {
  port_detail::Claims const& claims = port_detail::ProgramClaims();
  if (claims.fd < 0) throw std::runtime_error(claims.problem);
  port_detail::Picks& picks = port_detail::ProgramPicks();
  std::lock_guard<std::mutex> lock(picks.mutex);
  int const start = static_cast<int>(picks.next() % kTestPorts);
  for (int step = 0; step < kTestPorts; ++step) {
    int const port = kFirstTestPort + (start + step) % kTestPorts;
    if (picks.given.count(port) != 0 || !port_detail::Unbound(port, type) ||
        !port_detail::SetClaim(claims.fd, port, F_WRLCK))
      continue;
    picks.given.insert(port);
    if (picks.inTest) picks.ofTheTest.push_back(port);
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
