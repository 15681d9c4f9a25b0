#pragma once
// What a listening socket's user works with: the listening parameters
// (TcpListenSockInfo), the listener itself (ITcpListenSock, made by a socket
// manager's CreateTcpListenSock) and the callbacks the user implements
// (ITcpListenSockManager).
//
//   struct Server : Network::ITcpListenSockManager { ...OnAccept, OnError... };
//   auto listener = manager->CreateTcpListenSock();
//   Network::TcpListenSockInfo info;
//   info.LocalAddr.Set(L"0.0.0.0:15352");
//   info.IsSecure = true;                     // accepted connections run TLS
//   info.ListenManager = server;              // held weakly
//   ErrInfo err = listener->Open(info);
//
// Thread contract: ITcpListenSock any thread; the ITcpListenSockManager callbacks come on the
// manager's service thread, never after Close.

#include <cstdint>
#include <memory>

#include "base/core/err_info.h"
#include "net/sockets/sock_addr.h"
#include "net/sockets/tcp_sock_interfaces.h"

namespace Network {

class INetManagerImpl;
class ITcpListenSock;

class ITcpListenSockManager {
 public:
  virtual ~ITcpListenSockManager() = default;
  // A new connection (a TLS one once its handshake is done). The answer
  // receives the connection's callbacks; an empty or expired one refuses it
  // and the connection is closed.
  virtual std::weak_ptr<ITcpSockManager> OnAccept(ITcpListenSock* listener,
                                                  std::shared_ptr<ITcpSock> const& socket) = 0;
  virtual void OnError(ITcpListenSock* listener, ErrInfo const& error) = 0;
};

// The first seven fields are those of TcpSockInfo and are handed to every
// accepted connection (PeerAddr replaced by the peer's address).
struct TcpListenSockInfo {
  SockAddr LocalAddr;  // bound and listened on; must be set
  SockAddr PeerAddr;
  std::uint32_t SendPacketSize = 8192;
  std::uint32_t RecvBufferSize = 8192;
  std::uint32_t LoadFactor = 1000;  // the listener's and each connection's weight
  std::weak_ptr<ITcpSockManager> SockManager;
  bool IsSecure = false;  // accepted connections are TLS server connections
  std::weak_ptr<ITcpListenSockManager> ListenManager;
};

class ITcpListenSock {
 public:
  virtual ~ITcpListenSock() = default;
  virtual INetManagerImpl& GetNetManager() const = 0;
  // Binds, listens and enters the manager's service; on failure the
  // listener is left without a descriptor. One Open per listener.
  virtual ErrInfo Open(TcpListenSockInfo const& info) = 0;
  // Stops listening and forgets the user; any thread.
  virtual void Close() = 0;
};

}  // namespace Network
