#pragma once
// Helpers of the socket tests: polling for a condition, a recording
// connection user, a raw loopback listener and connections, wrapping an
// accepted descriptor into a served TcpSock, a socket of the tests' own
// (any descriptor, any type, counted events), and peer processes (socat,
// python) started and ended by the test.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/manager/net_manager.h"
#include "net/sockets/base_sock.h"
#include "net/sockets/tcp_sock.h"
#include "support/child_process.h"
#include "support/free_port.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' own allocator keeps the heap; both runtimes answer this.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

extern char** environ;

namespace net_test {

// Bytes the process's heap holds in live allocations now.
inline std::size_t HeapBytesInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return __sanitizer_get_current_allocated_bytes();
#else
  struct mallinfo2 const info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

// CPU time the calling thread has used: a cost that the machine's load
// does not stretch.
inline std::chrono::nanoseconds ThreadCpuTime() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

using namespace std::chrono_literals;

// The bound of a wait for what a test expects to happen: a wait ends as soon
// as its condition holds, and on a loaded machine a python peer alone may
// take 20 s and more to start.
constexpr std::chrono::milliseconds kPatience = 120000ms;

// Polls until the condition holds; false when the limit passed first.
inline bool Eventually(std::function<bool()> const& condition,
                       std::chrono::milliseconds limit = kPatience) {
  auto const deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

inline long CountContaining(std::vector<std::wstring> const& texts, std::wstring const& part) {
  return std::count_if(texts.begin(), texts.end(), [&](std::wstring const& text) {
    return text.find(part) != std::wstring::npos;
  });
}

// FNV-1a over a byte run, continued from `hash`.
inline std::uint64_t Fnv(void const* data, std::size_t size,
                         std::uint64_t hash = 1469598103934665603ULL) {
  auto const* bytes = static_cast<std::uint8_t const*>(data);
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ULL;
  return hash;
}

// The bytes of a text, for payloads written as literals.
inline std::vector<std::uint8_t> BytesOfText(std::string const& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

inline std::vector<std::uint8_t> RandomBytes(std::size_t size, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(size);
  std::uint64_t state = seed * 2654435761ULL + 1;
  for (auto& b : bytes) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    b = static_cast<std::uint8_t>(state);
  }
  return bytes;
}

// A connection user that records what it hears; hooks may act inside the
// callbacks.
class RecordingUser : public Network::ITcpSockManager {
 public:
  void OnConnect(Network::ITcpSock* sock) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++connects;
    }
    if (onConnect) onConnect(sock);
    changed_.notify_all();
  }
  void OnDataReceived(Network::ITcpSock* sock,
                      std::shared_ptr<Network::Packet> const& packet) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      data.insert(data.end(), packet->GetDataPtr(), packet->GetDataPtr() + packet->GetDataSize());
      hash = Fnv(packet->GetDataPtr(), packet->GetDataSize(), hash);
      bytes += packet->GetDataSize();
      ++chunks;
      if (!keepData) data.clear();
      events.push_back(L"data");
    }
    if (onData) onData(sock, packet);
    changed_.notify_all();
  }
  void OnError(Network::ITcpSock*, ErrInfo const& error) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      errors.push_back(error.GetErrorStr());
      events.push_back(L"error");
    }
    if (onError) onError();
    changed_.notify_all();
  }
  void OnClose(Network::ITcpSock*, ErrInfo const& error) override {
    if (onClose) onClose();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closes.push_back(error.GetErrorStr());
      events.push_back(L"close");
    }
    changed_.notify_all();
  }

  template <class F>
  auto Read(F f) {
    std::lock_guard<std::mutex> lock(mutex_);
    return f();
  }
  std::uint64_t Bytes() {
    return Read([&] { return bytes; });
  }
  int Connects() {
    return Read([&] { return connects; });
  }
  std::size_t Closes() {
    return Read([&] { return closes.size(); });
  }
  std::size_t Errors() {
    return Read([&] { return errors.size(); });
  }

  std::function<void(Network::ITcpSock*)> onConnect;
  std::function<void(Network::ITcpSock*, std::shared_ptr<Network::Packet> const&)> onData;
  std::function<void()> onError;
  std::function<void()> onClose;  // first thing in OnClose
  bool keepData = true;

  // Guarded by the mutex (Read).
  int connects = 0;
  std::uint64_t bytes = 0;
  std::uint64_t chunks = 0;
  std::uint64_t hash = 1469598103934665603ULL;
  std::vector<std::uint8_t> data;
  std::vector<std::wstring> errors;
  std::vector<std::wstring> closes;
  std::vector<std::wstring> events;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
};

using test_support::FreePort;

inline Network::SockAddr Loopback(int port) { return Network::SockAddr(L"127.0.0.1", port); }

// A blocking loopback listener on a port of its own. `receiveBuffer`, when
// not 0, is the receive buffer its connections start with (SO_RCVBUF).
class RawListener {
 public:
  explicit RawListener(int receiveBuffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int const one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    if (receiveBuffer != 0)
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::listen(fd_, 16);
    socklen_t length = sizeof(address);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~RawListener() { ::close(fd_); }
  RawListener(RawListener const&) = delete;
  RawListener& operator=(RawListener const&) = delete;

  int Port() const { return port_; }
  // The next connection (blocking descriptor), or -1 after the limit.
  int Accept(std::chrono::milliseconds limit = kPatience) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return -1;
    return ::accept(fd_, nullptr, nullptr);
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A blocking client connection to the port; -1 when it fails.
inline int RawConnect(int port) {
  int const fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

inline bool WriteAll(int fd, void const* data, std::size_t size) {
  auto const* bytes = static_cast<char const*>(data);
  while (size != 0) {
    ssize_t const n = ::send(fd, bytes, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads until `size` bytes came or the peer closed; what was read.
inline std::vector<std::uint8_t> ReadBytes(int fd, std::size_t size) {
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> buffer(65536);
  while (out.size() < size) {
    ssize_t const n = ::recv(fd, buffer.data(), std::min(buffer.size(), size - out.size()), 0);
    if (n <= 0) break;
    out.insert(out.end(), buffer.begin(), buffer.begin() + n);
  }
  return out;
}

// An accepted descriptor served by the manager as a connected TcpSock, as
// the listening socket hands its connections over.
inline std::shared_ptr<Network::TcpSock> Adopt(Network::NetManager& manager, int fd,
                                               std::shared_ptr<Network::ITcpSockManager> user,
                                               std::uint32_t recvBufferSize = 8192) {
  Network::TcpSockInfo info;
  info.RecvBufferSize = recvBufferSize;
  auto sock = std::make_shared<Network::TcpSock>(manager, fd, info);
  manager.AddSocketToService(sock);
  sock->SetSockManager(user);
  if (!manager.NotifySocketOpened(*sock)) return nullptr;
  return sock;
}

// A connected pair: our served TcpSock and the raw blocking peer.
struct Connection {
  std::shared_ptr<Network::TcpSock> sock;
  int peer = -1;
};

inline Connection AdoptedConnection(Network::NetManager& manager,
                                    std::shared_ptr<Network::ITcpSockManager> user,
                                    std::uint32_t recvBufferSize = 8192,
                                    std::function<void(int peer)> const& beforeServing = {}) {
  RawListener listener;
  Connection connection;
  connection.peer = RawConnect(listener.Port());
  int const ours = listener.Accept();
  if (beforeServing) beforeServing(connection.peer);
  connection.sock = Adopt(manager, ours, std::move(user), recvBufferSize);
  return connection;
}

// A socket of the tests' own: any descriptor and type; counts its events
// and runs a hook inside HandleSocketEvents.
class TestSock : public Network::BaseSock, public std::enable_shared_from_this<TestSock> {
 public:
  TestSock(Network::INetManagerImpl& manager, int type = Network::kSockTypeTcp,
           unsigned load = 1000)
      : BaseSock(manager, L"TestSock"), type_(type), load_(load) {}
  ~TestSock() override { TestSock::Close(); }

  // Takes the descriptor over and registers it.
  bool Open(int fd) {
    SockLock lock(GetSockMutex(), kLockReportMs, L"Open");
    SetSystemHandle(fd);
    return Manager().NotifySocketOpened(*this);
  }
  std::shared_ptr<Network::BaseSock> SharedFromThis() override { return shared_from_this(); }
  void Close() override { (void)doClose(); }
  int GetType() const override { return type_; }
  unsigned GetHandlerEventMask() const override { return mask; }
  int HandleSocketEvents(unsigned bits) override {
    std::function<void(unsigned)> hook;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      handled.push_back(bits);
      hook = onEvents_;
    }
    if (hook) hook(bits);
    return 1;
  }
  // Runs inside HandleSocketEvents, on the service thread.
  void OnEvents(std::function<void(unsigned)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    onEvents_ = std::move(hook);
  }
  bool IsReadyToSend() override { return readyToSend.load(); }
  bool IsConnectInProgress() override { return connecting.load(); }
  unsigned GetLoadFactor() const override { return load_; }
  void implOnError(ErrInfo const& error) override {
    std::lock_guard<std::mutex> lock(mutex_);
    errors.push_back(error.GetErrorStr());
  }
  void implOnClose(ErrInfo const&) override {}

  std::vector<unsigned> Handled() {
    std::lock_guard<std::mutex> lock(mutex_);
    return handled;
  }
  std::vector<std::wstring> Errors() {
    std::lock_guard<std::mutex> lock(mutex_);
    return errors;
  }

  unsigned mask = Network::FD_READ | Network::FD_CLOSE;
  std::atomic<bool> readyToSend{false};
  std::atomic<bool> connecting{false};

 private:
  int type_;
  unsigned load_;
  std::mutex mutex_;
  std::vector<unsigned> handled;
  std::vector<std::wstring> errors;
  std::function<void(unsigned)> onEvents_;
};

inline std::shared_ptr<TestSock> ServedTestSock(Network::NetManager& manager,
                                                int type = Network::kSockTypeTcp,
                                                unsigned load = 1000) {
  auto sock = std::make_shared<TestSock>(manager, type, load);
  manager.AddSocketToService(sock);
  return sock;
}

// A peer process started by the test and ended with it.
class Peer {
 public:
  explicit Peer(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    // So that it ends on Stop()'s SIGTERM.
    DefaultSignalsSpawnAttributes const attributes;
    if (::posix_spawnp(&pid_, args[0], nullptr, attributes.Get(), args.data(), environ) != 0)
      pid_ = -1;
  }
  ~Peer() { Stop(); }
  Peer(Peer const&) = delete;
  Peer& operator=(Peer const&) = delete;

  bool Running() const { return pid_ > 0; }
  // SIGTERM, and SIGKILL when the peer has not ended within the limit: a
  // test never waits for a peer that does not listen.
  void Stop(std::chrono::milliseconds limit = 3000ms) {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    auto const deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(5ms);
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// Waits until a socket listens on the port, without connecting to it (a
// peer that serves one connection must not spend it on the probe).
inline bool WaitListening(int port) {
  char wanted[8];
  std::snprintf(wanted, sizeof(wanted), ":%04X", port);
  return Eventually([&] {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    while (std::getline(table, line)) {
      // "  sl  local_address rem_address   st ...": LISTEN is state 0A.
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      if (state == "0A" && local.size() > 5 && local.substr(local.size() - 5) == wanted)
        return true;
    }
    return false;
  });
}

// Sends `total` seeded random bytes in 1 MiB pieces through a connection
// whose peer echoes them, and checks that every byte came back, in order,
// with no error or close on the way.
inline void SendAndExpectEveryByteBack(Network::ITcpSock& sock, RecordingUser& user,
                                       std::size_t total, std::uint32_t seed) {
  std::vector<std::uint8_t> const data = RandomBytes(total, seed);
  std::size_t const piece = 1 << 20;
  for (std::size_t offset = 0; offset < total; offset += piece)
    ASSERT_TRUE(sock.Send(data.data() + offset, static_cast<unsigned>(piece)).IsOk());
  ASSERT_TRUE(Eventually([&] { return user.Bytes() >= total; }, 120s)) << user.Bytes();
  EXPECT_EQ(user.Bytes(), total);
  EXPECT_EQ(user.Read([&] { return user.hash; }), Fnv(data.data(), data.size()));
  EXPECT_EQ(user.Errors() + user.Closes(), 0u);
}

}  // namespace net_test
