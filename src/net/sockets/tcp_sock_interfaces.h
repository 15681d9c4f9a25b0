#pragma once
// What a TCP (or TLS) connection's user works with: the connection's
// parameters (TcpSockInfo), the connection itself (ITcpSock, made by a
// socket manager) and the callbacks the user implements (ITcpSockManager).
//
//   struct Client : Network::ITcpSockManager { ...OnConnect, OnDataReceived... };
//   auto sock = manager->CreateTcpSock();
//   Network::TcpSockInfo info;
//   info.PeerAddr.Set(L"127.0.0.1:15351");
//   info.SockManager = client;              // held weakly
//   ErrInfo err = sock->Open(info);         // OnConnect follows on the service thread
//
// Thread contract: ITcpSock any thread; the ITcpSockManager callbacks come on the manager's
// service thread (or its post-processing thread for data), never after Close.

#include <cstdint>
#include <memory>

#include "base/core/err_info.h"
#include "net/sockets/packet.h"
#include "net/sockets/sock_addr.h"

namespace Network {

class INetManager;
class ITcpSock;

class ITcpSockManager {
 public:
  virtual ~ITcpSockManager() = default;
  // An outgoing connect completed.
  virtual void OnConnect(ITcpSock* sock) = 0;
  // Each received chunk, in arrival order (TLS: decrypted).
  virtual void OnDataReceived(ITcpSock* sock, std::shared_ptr<Packet> const& packet) = 0;
  virtual void OnError(ITcpSock* sock, ErrInfo const& error) = 0;
  // The peer or the system ended the connection; by default an error.
  virtual void OnClose(ITcpSock* sock, ErrInfo const& error) { OnError(sock, error); }
};

struct TcpSockInfo {
  SockAddr LocalAddr;                   // bound before connecting when set
  SockAddr PeerAddr;                    // connected to (accepted: the remote peer)
  std::uint32_t SendPacketSize = 8192;  // largest packet Send(data, size) builds
  std::uint32_t RecvBufferSize = 8192;  // capacity of each receive packet
  std::uint32_t LoadFactor = 1000;      // weight in the manager's load
  std::weak_ptr<ITcpSockManager> SockManager;
  bool IsSecure = false;  // TLS
};

class ITcpSock {
 public:
  virtual ~ITcpSock() = default;
  virtual INetManager& GetNetManager() const = 0;
  // Starts a connect; OK means under way (OnConnect follows). Fails without
  // touching anything on a socket that is still open.
  virtual ErrInfo Open(TcpSockInfo const& info) = 0;
  // Drops the queue and forgets the user; any thread, also inside a callback.
  virtual void Close() = 0;
  // Copies the bytes into packets of at most SendPacketSize.
  virtual ErrInfo Send(void const* data, unsigned int size) = 0;
  // Queues the packets in order, under one hold of the queue lock.
  virtual ErrInfo Send(std::shared_ptr<Packet>* packets, unsigned int count) = 0;
  // Queues the packet; it is sent as it is and never changed, so one packet
  // may be queued on several sockets.
  virtual ErrInfo Send(std::shared_ptr<Packet> packet) = 0;
  // How SendFrame ended.
  enum class FrameSend : std::uint8_t {
    kQueued,
    kDropped,       // no room in the queue, or no header: counted (TcpSendDrops)
    kNotConnected,  // not open, or not (yet) connected
  };
  // Queues a binary frame, its header and then its body, as the two
  // packets Send would queue, but only where the send queue has room for
  // both as it is: it never grows the queue, waits for nothing but the
  // queue's own lock, formats nothing and allocates nothing, so that a
  // realtime thread sends this way (RTP over a server link). A frame that
  // finds no room, or comes without a header, is dropped and counted in the
  // manager's statistics.
  virtual FrameSend SendFrame(std::shared_ptr<Packet> const& header,
                              std::shared_ptr<Packet> const& body) = 0;
  virtual TcpSockInfo const& GetTcpSockInfo() const = 0;
  // 0 without a descriptor, 1 while connecting, 2 connected.
  virtual int GetConnectState() const = 0;
  virtual void LogRecord(wchar_t const* text) = 0;
  // Packets waiting to be written.
  virtual unsigned GetQueueSize() const = 0;
  virtual bool IsHandleValid() const = 0;
};

}  // namespace Network
