#pragma once
// A socket manager whose UDP sockets open no system socket: each keeps what
// it was opened with, and the test hands datagrams to a socket's receiver as
// the socket's service thread would, but on the calling thread. A hook runs
// inside every Open, for a datagram that arrives the moment a socket opens.
//
//   test_support::FakeUdpNet net;
//   auto rx = std::make_shared<Network::RtpStretchReceiver>(registry, {}, {L"Rx"}, net);
//   rx->Init(info);                              // opens net.sockets[0]
//   net.sockets[0]->Deliver(std::move(datagram));
//
// Thread contract: one thread (the test's).

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "net/sockets/net_manager_interfaces.h"
#include "net/sockets/packet.h"
#include "net/sockets/sock_addr.h"
#include "net/sockets/udp_sock_interfaces.h"

namespace test_support {

class FakeUdpNet : public Network::INetManager {
 public:
  class Sock : public Network::IUdpSock {
   public:
    explicit Sock(FakeUdpNet& net) : net_(net) {}
    Network::INetManager& GetNetManager() const override { return net_; }
    ErrInfo Open(Network::UdpSockInfo const& info) override {
      info_ = info;
      open_ = true;
      if (net_.onOpen) net_.onOpen(*this);
      return ErrInfo("Open", __FILE__, __LINE__);
    }
    void Close() override {
      open_ = false;
      info_.Receiver.reset();
    }
    ErrInfo SetSendAddr(Network::SockAddr const&) override { return ErrInfo(); }
    ErrInfo Send(char const*, unsigned int, Network::SockAddr const&) override { return ErrInfo(); }
    ErrInfo Send(std::shared_ptr<Network::Packet>, Network::SockAddr const&) override {
      return ErrInfo();
    }
    ErrInfo Send(std::unique_ptr<Network::Packet>, Network::SockAddr const&) override {
      return ErrInfo();
    }
    Network::UdpSockInfo const& GetUdpSockInfo() const override { return info_; }
    Network::UdpSock* GetUdpSockPtr() override { return nullptr; }

    bool IsOpen() const { return open_; }
    // To the receiver the socket was opened with, if it is still there.
    void Deliver(std::unique_ptr<Network::Packet> datagram) {
      if (auto receiver = info_.Receiver.lock())
        receiver->OnDatagramReceived(nullptr, std::move(datagram), Network::SockAddr());
    }

   private:
    FakeUdpNet& net_;
    Network::UdpSockInfo info_;
    bool open_ = false;
  };

  bool Start() override { return true; }
  void Stop() override {}
  bool IsStarted() override { return true; }
  std::shared_ptr<Network::IUdpSock> CreateUdpSock() override {
    sockets.push_back(std::make_shared<Sock>(*this));
    return sockets.back();
  }
  std::shared_ptr<Network::ITcpSock> CreateTcpSock() override { return nullptr; }
  std::shared_ptr<Network::ITcpSock> CreateTcpSecureSock() override { return nullptr; }
  std::shared_ptr<Network::ITcpListenSock> CreateTcpListenSock() override { return nullptr; }
  bool IsLogOn() override { return false; }
  unsigned GetNumSockets() override { return unsigned(sockets.size()); }
  std::uint64_t GetLoadFactor() override { return 0; }

  // Runs inside each socket's Open, after it took its settings.
  std::function<void(Sock&)> onOpen;
  // Every socket made, in order.
  std::vector<std::shared_ptr<Sock>> sockets;
};

}  // namespace test_support
