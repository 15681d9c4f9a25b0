#pragma once
// The server link of the sender tests: a raw peer that plays the server
// (reads the stream's binary frames, may stop reading, may send frames) and
// a real JSON connection to it whose send pipe the sender uses.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/json/json_tcp_manager.h"
#include "net/sockets/base_sock.h"
#include "net/sockets/packet_pipe.h"
#include "support/log_test_support.h"
#include "support/net/silent_json_receiver.h"
#include "support/patience.h"

namespace rtp_test {

// A listening socket at `host` on a port of the system's choice (`port`),
// with room for `backlog` connections the system accepts for it and, unless
// 0, a system receive buffer of `receiveBuffer` for the connections.
inline int ListenOn(in_addr_t host, int backlog, std::uint16_t& port, int receiveBuffer = 0) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  if (receiveBuffer != 0)
    ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = host;
  ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener, backlog);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return listener;
}

// A server on 127.0.0.1 (or `host`) that accepts one connection and reads
// its stream on a thread of its own, keeping the binary frames (JSON units
// are skipped); it may stop reading for a while, as a server that no longer
// reads does. Its sockets and thread are in the network namespace of the
// thread that makes it.
class RawLinkPeer {
 public:
  // `receiveBuffer`: the system receive buffer of the connection it accepts
  // (0: the system's own).
  explicit RawLinkPeer(int receiveBuffer = 0, in_addr_t host = htonl(INADDR_LOOPBACK))
      : listener_(ListenOn(host, 1, port_, receiveBuffer)) {
    reader_ = std::thread([this] { Read(); });
  }
  ~RawLinkPeer() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    ::shutdown(listener_, SHUT_RDWR);
    if (const int fd = peer_.load(); fd >= 0) ::shutdown(fd, SHUT_RDWR);
    reader_.join();
    ::close(listener_);
    if (const int fd = peer_.load(); fd >= 0) ::close(fd);
  }
  std::uint16_t Port() const { return port_; }
  // Waits (bounded) until `count` frames have arrived; answers how many did.
  std::size_t WaitForFrames(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, test_support::kPatience, [&] { return frames_.size() >= count; });
    return frames_.size();
  }
  std::vector<std::vector<std::uint8_t>> Frames() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
  }
  // Writes one binary frame of `body` to the device; false when it could
  // not.
  bool SendFrame(const std::vector<std::uint8_t>& body) {
    const int fd = Accepted();
    if (fd < 0) return false;
    std::vector<std::uint8_t> frame = {0xFF, 0x00, std::uint8_t(body.size() & 0xFF),
                                       std::uint8_t(body.size() >> 8)};
    frame.insert(frame.end(), body.begin(), body.end());
    return ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == ssize_t(frame.size());
  }
  // The accepted connection, once the reader has taken it (bounded wait: the
  // link is up as soon as the system has queued it); -1 when it did not.
  int Accepted() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, test_support::kPatience, [&] { return peer_.load() >= 0 || stop_; });
    return peer_.load();
  }
  // Stops reading; true once the reader has stopped (bounded wait).
  bool Pause() {
    std::unique_lock<std::mutex> lock(mutex_);
    paused_ = true;
    return changed_.wait_for(lock, test_support::kPatience, [&] { return idle_; });
  }
  void Resume() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      paused_ = false;
    }
    changed_.notify_all();
  }

 private:
  void Read() {
    const int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      peer_.store(fd);
    }
    changed_.notify_all();
    std::vector<std::uint8_t> stream;
    std::uint8_t buffer[65536];
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        idle_ = paused_;
        if (idle_) changed_.notify_all();
        changed_.wait(lock, [&] { return !paused_ || stop_; });
        idle_ = false;
        if (stop_) return;
      }
      // A pause is seen within this wait.
      pollfd ready{fd, POLLIN, 0};
      if (::poll(&ready, 1, 10) <= 0) continue;
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      stream.insert(stream.end(), buffer, buffer + n);
      std::size_t used = 0;
      for (;;) {
        const std::size_t left = stream.size() - used;
        if (left == 0) break;
        const std::uint8_t* unit = stream.data() + used;
        if (unit[0] != 0xFF) {  // a JSON unit up to its 0 byte
          const void* end = std::memchr(unit, 0, left);
          if (end == nullptr) break;
          used += std::size_t(static_cast<const std::uint8_t*>(end) - unit) + 1;
          continue;
        }
        if (left < 4) break;
        const std::size_t body = std::size_t(unit[2]) | std::size_t(unit[3]) << 8;
        if (left < 4 + body) break;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          frames_.emplace_back(unit + 4, unit + 4 + body);
        }
        changed_.notify_all();
        used += 4 + body;
      }
      stream.erase(stream.begin(), stream.begin() + std::ptrdiff_t(used));
    }
  }

  // Before the listener, which sets it as it is made.
  std::uint16_t port_ = 0;
  int listener_ = -1;
  std::atomic<int> peer_{-1};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
  bool paused_ = false;
  bool idle_ = false;
  std::vector<std::vector<std::uint8_t>> frames_;
  std::thread reader_;
};

// A server on 127.0.0.1 that never answers: it listens, but accepts
// nothing. A TLS client's connect completes (the system accepts for the
// server) and its handshake goes unanswered until the client gives it up
// (a TLS socket closes when its handshake has not ended in 3 s). With
// `stallConnects`, a first connection of its own fills the listener's
// accept queue, so that the system answers no other connect at all: the
// client's stays in progress.
class SilentServer {
 public:
  explicit SilentServer(bool stallConnects)
      : listener_(ListenOn(htonl(INADDR_LOOPBACK), 0, port_)) {
    if (!stallConnects) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port_);
    filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  ~SilentServer() {
    if (filler_ >= 0) ::close(filler_);
    ::close(listener_);
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  std::uint16_t Port() const { return port_; }

 private:
  // Before the listener, which sets it as it is made.
  std::uint16_t port_ = 0;
  int listener_ = -1;
  int filler_ = -1;
};

// A real JSON connection to `peer` in `net` (at 127.0.0.1, or `host`), its
// send pipe joined: the server link the device sends RTP over. Two links
// of one server (over its two networks) share `pipes`, the send pipe
// "unit.to_tcp.A", each its own receive pipe `receivePipe`.
class ServerLink {
 public:
  // How the link is made: over TLS or plain TCP, and whether it joins the
  // pipes once connected or at once, as the device's links do, whose
  // connect may still be under way.
  struct Way {
    bool secure = false;
    bool joinWhileConnecting = false;
  };

  ServerLink(Network::INetManager& net, RawLinkPeer& peer, const std::wstring& host = L"127.0.0.1",
             Network::PacketPipeManager* pipes = nullptr,
             const std::wstring& receivePipe = L"unit.from_tcp.A")
      : ServerLink(net, peer.Port(), Way{}, host, pipes, receivePipe) {}
  ServerLink(Network::INetManager& net, std::uint16_t port, Way way, const std::wstring& host,
             Network::PacketPipeManager* pipes, const std::wstring& receivePipe)
      : links_(Network::JsonTcpManager::Create({L"Test.Link"}, 0, net, nullptr)),
        pipes_(pipes != nullptr ? *pipes : ownPipes_) {
    Network::JsonTcpManagerInfo info;
    info.receiver = &receiver_;
    if (!links_->Init(info).IsOk() || !links_->Start().IsOk()) return;
    if (!links_
             ->CreateClientConnect(connect_, {}, Network::SockAddr(host.c_str(), port), L"server",
                                   way.secure)
             .IsOk())
      return;
    if (!way.joinWhileConnecting && !logtest::WaitUntil([this] { return Up(); })) return;
    connect_->SetSendBinPipe(pipes_, L"unit.to_tcp.A");
    connect_->SetRecvBinPipe(pipes_, receivePipe);
    received_.Join(pipes_, receivePipe);
  }
  ~ServerLink() {
    if (connect_) connect_->ClearBinPipes();
    links_->Stop();
    received_.Leave();
  }
  bool Up() const { return ConnectState() == 2; }
  // 0 without a connection, 1 while connecting (a TLS one: until its
  // handshake is done), 2 connected.
  int ConnectState() const { return connect_ ? connect_->GetConnectState() : 0; }
  Network::PacketPipeManager& Pipes() { return pipes_; }
  // Waits (bounded) until `count` frames from the server have come through
  // the link's receive pipe; answers how many did.
  std::size_t WaitForReceived(std::size_t count) { return received_.WaitFor(count); }
  // Sends a frame of the test's own on the link, past its send pipe.
  ErrInfo Post(const std::shared_ptr<Network::Packet>& frame) { return connect_->Post(frame); }
  // Packets waiting in the link's send queue (a frame is two: its header
  // and its body).
  unsigned QueuedPackets() const { return connect_->GetTcpSocket()->GetQueueSize(); }
  // The link's system socket.
  int Descriptor() const {
    auto* sock = dynamic_cast<Network::BaseSock*>(connect_->GetTcpSocket().get());
    return sock != nullptr ? sock->GetSystemHandle() : -1;
  }

 private:
  // Counts the frames the link hands on, and frees them (on the socket
  // thread, as the RTP receiver does).
  class Received : public Network::IPacketPipeReceiver {
   public:
    void Join(Network::PacketPipeManager& pipes, const std::wstring& name) {
      pipe_ = pipes.GetPipe(name, 1);
      pipe_->AddReceiver(1, this);
    }
    void Leave() {
      if (pipe_) pipe_->Release(1);
    }
    void OnDataReceived(std::unique_ptr<Network::Packet>& packet) override {
      packet.reset();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++count_;
      }
      changed_.notify_all();
    }
    std::size_t WaitFor(std::size_t count) {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait_for(lock, test_support::kPatience, [&] { return count_ >= count; });
      return count_;
    }

   private:
    std::shared_ptr<Network::PacketPipe> pipe_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t count_ = 0;
  };

  test_support::SilentJsonReceiver receiver_;
  std::shared_ptr<Network::JsonTcpManager> links_;
  std::shared_ptr<Network::IJsonTcpConnect> connect_;
  Network::PacketPipeManager ownPipes_;
  Network::PacketPipeManager& pipes_;
  Received received_;
};

}  // namespace rtp_test
