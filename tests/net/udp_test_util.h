#pragma once
// Helpers of the datagram tests: a recording receiver, a raw loopback
// datagram socket, the manager's counters summed with what its minute
// statistics records reported, waiting for a UDP port to be bound, and the
// CPU time of the process.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/manager/net_manager.h"
#include "net/manager/net_statistics.h"
#include "net/sockets/udp_sock.h"
#include "net_test_util.h"
#include "support/test_environment.h"

namespace net_test {

// A receiver that records what it hears; a hook may act inside the
// datagram callback.
class RecordingReceiver : public Network::IUdpReceiver {
 public:
  struct Datagram {
    std::vector<std::uint8_t> bytes;
    Network::SockAddr from;
    Network::IUdpSock* sock = nullptr;
  };

  void OnDatagramReceived(Network::IUdpSock* sock, std::unique_ptr<Network::Packet> packet,
                          Network::SockAddr const& from) override {
    Datagram d;
    d.bytes.assign(packet->GetDataPtr(), packet->GetDataPtr() + packet->GetDataSize());
    d.from = from;
    d.sock = sock;
    std::function<void(Network::IUdpSock*, Datagram const&)> hook;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      hook = onDatagram;
    }
    if (hook) hook(sock, d);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      datagrams_.push_back(std::move(d));
    }
    changed_.notify_all();
  }
  void OnError(Network::IUdpSock*, ErrInfo err) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      errors_.push_back(err.GetErrorStr());
    }
    changed_.notify_all();
  }
  void OnClose(Network::IUdpSock*, ErrInfo err) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closes_.push_back(err.GetErrorStr());
    }
    changed_.notify_all();
  }

  // Set before datagrams can arrive, or from the test thread at any time.
  void OnDatagram(std::function<void(Network::IUdpSock*, Datagram const&)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    onDatagram = std::move(hook);
  }
  // Waits until the condition on the recorded datagrams holds.
  bool WaitUntil(std::function<bool(std::vector<Datagram> const&)> const& condition,
                 std::chrono::milliseconds limit = kPatience) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return condition(datagrams_); });
  }
  bool WaitForCount(std::size_t count, std::chrono::milliseconds limit = kPatience) {
    return WaitUntil([count](auto const& all) { return all.size() >= count; }, limit);
  }
  std::vector<Datagram> Datagrams() {
    std::lock_guard<std::mutex> lock(mutex_);
    return datagrams_;
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return datagrams_.size();
  }
  std::vector<std::wstring> Errors() {
    std::lock_guard<std::mutex> lock(mutex_);
    return errors_;
  }
  std::vector<std::wstring> Closes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return closes_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void(Network::IUdpSock*, Datagram const&)> onDatagram;
  std::vector<Datagram> datagrams_;
  std::vector<std::wstring> errors_;
  std::vector<std::wstring> closes_;
};

// A thread that sends to a port over and over until it is destroyed.
class Flooder {
 public:
  explicit Flooder(int port, std::chrono::microseconds pause = std::chrono::microseconds(0))
      : thread_([this, port, pause] {
          RawUdpSender sender;
          while (!stop_.load()) {
            sender.SendTo(port);
            if (pause.count() != 0) std::this_thread::sleep_for(pause);
          }
        }) {}
  ~Flooder() {
    stop_.store(true);
    thread_.join();
  }
  Flooder(Flooder const&) = delete;
  Flooder& operator=(Flooder const&) = delete;

 private:
  // One byte to a loopback port from a socket of its own.
  struct RawUdpSender {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ~RawUdpSender() { ::close(fd); }
    void SendTo(int port) const {
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      to.sin_port = htons(static_cast<std::uint16_t>(port));
      (void)::sendto(fd, "f", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    }
  };

  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A blocking datagram socket bound to 127.0.0.1 (port 0: any).
class RawUdp {
 public:
  explicit RawUdp(int port = 0) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    socklen_t length = sizeof(address);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~RawUdp() { ::close(fd_); }
  RawUdp(RawUdp const&) = delete;
  RawUdp& operator=(RawUdp const&) = delete;

  bool Bound() const { return bound_; }
  int Port() const { return port_; }
  int Fd() const { return fd_; }
  bool SendTo(int port, void const* data, std::size_t size) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    return ::sendto(fd_, data, size, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) ==
           static_cast<ssize_t>(size);
  }
  bool SendTo(int port, std::string const& text) { return SendTo(port, text.data(), text.size()); }
  // The next datagram (whole, up to 64 KiB), or nothing after the limit.
  std::optional<std::vector<std::uint8_t>> Receive(int limitMs = 30000) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, limitMs) <= 0) return std::nullopt;
    std::vector<std::uint8_t> buffer(65536);
    ssize_t const n = ::recv(fd_, buffer.data(), buffer.size(), 0);
    if (n < 0) return std::nullopt;
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  bool bound_ = false;
};

inline int FreeUdpPort() {
  RawUdp probe;
  return probe.Port();
}

// The local port of a socket's descriptor (0 when it has none yet).
inline int LocalPort(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof(address);
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

// A counter of the manager: what it holds now plus what its minute
// statistics records reported (and zeroed) since the log began, so that a
// minute boundary during a test does not cut the figure.
inline std::uint64_t CounterTotal(Network::NetManager& manager, CapturingDebugLog& log,
                                  Network::INetManagerImpl::NetStatCounters index) {
  std::wstring const head = L"STATISTICS: " + manager.Name() + L": IoStat: ";
  std::wstring const label = Network::NetStatistics::CounterLabel(index);
  for (;;) {
    auto reports = [&] {
      std::vector<std::wstring> found;
      for (auto const& text : log.Texts())
        if (text.starts_with(head)) found.push_back(text);
      return found;
    };
    auto const before = reports();
    std::uint64_t total = manager.GetStatCounter(index);
    auto const after = reports();
    if (after.size() != before.size()) continue;  // a record was written meanwhile
    for (auto const& text : after) {
      std::size_t const at = text.find(label);
      if (at != std::wstring::npos) total += std::stoull(text.substr(at + label.size()));
    }
    return total;
  }
}

// Waits until a datagram socket is bound to the port (without sending to it).
inline bool WaitUdpBound(int port) {
  char wanted[8];
  std::snprintf(wanted, sizeof(wanted), ":%04X", port);
  return Eventually([&] {
    std::ifstream table("/proc/net/udp");
    std::string line;
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      std::string slot, local;
      fields >> slot >> local;
      if (local.size() > 5 && local.substr(local.size() - 5) == wanted) return true;
    }
    return false;
  });
}

// CPU time the process has used, in seconds.
inline double ProcessCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

inline Network::UdpSockInfo ReceiveInfo(int port, std::shared_ptr<Network::IUdpReceiver> receiver) {
  Network::UdpSockInfo info;
  info.RecvAddr = Loopback(port);
  info.Receiver = std::move(receiver);
  return info;
}

// A send-only socket whose sends go to the loopback port.
inline Network::UdpSockInfo SendInfo(int port, bool sync = true) {
  Network::UdpSockInfo info;
  info.SendAddr = Loopback(port);
  info.SyncSend = sync;
  return info;
}

}  // namespace net_test
