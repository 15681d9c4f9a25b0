#pragma once
// What a datagram user works with: the open parameters (UdpSockInfo), the
// socket (IUdpSock, made by a socket manager; the self-reopening kind keeps
// trying to open in the background) and the callbacks the user implements
// (IUdpReceiver).
//
//   struct Rx : Network::IUdpReceiver { ...OnDatagramReceived, OnError... };
//   auto sock = Network::CreateUdpSock(*manager);
//   Network::UdpSockInfo info;
//   info.RecvAddr.Set(L"127.0.0.1:5004");   // unset: send only
//   info.SendAddr.Set(L"10.0.0.7:5004");    // where Send with an unset address goes
//   info.Receiver = rx;                     // held weakly
//   ErrInfo err = sock->Open(info);
//   sock->Send(packet, Network::SockAddr());
//
// Thread contract: IUdpSock any thread (one sending thread at a time on a socket that sends
// through its queue; Open not while another thread sends); the IUdpReceiver callbacks come on the
// manager's service thread (or its post-processing thread for datagrams), never after Close.

#include <cstdint>
#include <memory>

#include "base/core/err_info.h"
#include "net/sockets/packet.h"
#include "net/sockets/sock_addr.h"

namespace Network {

class INetManager;
class IUdpSock;
class UdpSock;

class IUdpReceiver {
 public:
  virtual ~IUdpReceiver() = default;
  // One datagram (cut to MaxDatagramSize) and its sender.
  virtual void OnDatagramReceived(IUdpSock* sock, std::unique_ptr<Packet> packet,
                                  SockAddr const& from) = 0;
  virtual void OnError(IUdpSock* sock, ErrInfo err) = 0;
  // The system ended the socket; the socket is closed right after.
  virtual void OnClose(IUdpSock*, ErrInfo) {}
};

struct UdpSockInfo {
  SockAddr RecvAddr;  // bound to when set; without address and port nothing is delivered
  SockAddr SendAddr;  // destination of sends whose own address is unset
  bool Broadcast = false;
  // Address reuse, and an outgoing interface (unbound) or the membership of
  // the group RecvAddr (bound).
  bool Multicast = false;
  SockAddr MulticastIfAddr;              // unset: 127.0.0.1
  std::uint32_t MaxDatagramSize = 1472;  // receive capacity; longer datagrams arrive cut
  std::uint32_t LoadFactor = 1000;       // weight in the manager's load
  std::weak_ptr<IUdpReceiver> Receiver;
  bool SyncSend = true;           // sendto on the caller's thread; false: through the queue
  std::uint32_t QueueSize = 100;  // datagrams the queue holds (queued sending only)
  // A full system buffer: wait and retry instead of dropping; off, a
  // synchronous send also drops the datagram rather than wait for the
  // socket lock that another thread holds.
  bool WaitWhenBlocked = true;
  // The system receive buffer asked for (bytes, as SO_RCVBUF takes them);
  // 0, or less than the system gives anyway, keeps the system's.
  std::uint32_t ReceiveBufferBytes = 0;
  // Never receives, and sends synchronously to SendAddr: the system socket
  // is connected to it, so the kernel keeps the route instead of looking it
  // up for every datagram, and the manager does not watch it, so the end of
  // each datagram wakes nobody. Sends to another address still go.
  bool SendOnly = false;
};

class IUdpSock {
 public:
  virtual ~IUdpSock() = default;
  virtual INetManager& GetNetManager() const = 0;
  // Creates, configures, binds and registers the system socket. Fails
  // without touching anything on a socket that is open.
  virtual ErrInfo Open(UdpSockInfo const& info) = 0;
  // Forgets the receiver and closes; any thread, also inside a callback.
  virtual void Close() = 0;
  // The destination of later sends with an unset address (an unset one
  // too); fails on a closed socket.
  virtual ErrInfo SetSendAddr(SockAddr const& addr) = 0;
  // One datagram to addr, or to SendAddr when addr is unset. The packet
  // forms allocate nothing; the data form copies the bytes into a new
  // packet when sending through the queue.
  virtual ErrInfo Send(char const* data, unsigned int size, SockAddr const& addr) = 0;
  virtual ErrInfo Send(std::shared_ptr<Packet> packet, SockAddr const& addr) = 0;
  virtual ErrInfo Send(std::unique_ptr<Packet> packet, SockAddr const& addr) = 0;
  // The parameters of the last Open.
  virtual UdpSockInfo const& GetUdpSockInfo() const = 0;
  // The plain socket doing the work (the one callbacks name); null while a
  // self-reopening socket is not open.
  virtual UdpSock* GetUdpSockPtr() = 0;
};

// A new socket of the manager, in service, not yet open (empty when the
// manager has no member to make it).
std::shared_ptr<IUdpSock> CreateUdpSock(INetManager& manager);
// The same behind a socket that, when Open fails, retries every 5 s from a
// process-wide thread until it opens, is closed or is dropped.
std::shared_ptr<IUdpSock> CreateUdpSockAuto(INetManager& manager);

}  // namespace Network
