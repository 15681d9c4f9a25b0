#pragma once
// The server side of TCP: listens on one local IPv4 address and port and
// accepts one connection per accept event, as a plain TcpSock or, for a
// secure listener, a TLS TcpSecureSock whose handshake starts at once. A
// plain connection goes to the user's OnAccept right away; a TLS one only
// when its handshake has completed (the accept job, run by the connection),
// so a peer that never finishes its handshake is never reported.
//
// A listener whose user is gone accepts and closes what waits, and a
// listener that cannot accept (no descriptor left: EMFILE, ENFILE, or no
// memory) stops watching for connections for a short while instead of
// being woken for the same connection again and again.
//
// Thread contract: Open and Close any thread; HandleSocketEvents, the timer and the accept
// job on the service thread of a socket manager.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "base/core/thread_annotations.h"
#include "base/stats/error_state.h"
#include "base/thread/annotated_mutex.h"
#include "net/sockets/base_sock.h"
#include "net/sockets/tcp_listen_sock_interfaces.h"

namespace Network {

class TcpSock;

class TcpListenSock : public ITcpListenSock,
                      public BaseSock,
                      public std::enable_shared_from_this<TcpListenSock> {
 public:
  static constexpr int kBacklog = 128;
  // How long a listener that could not accept leaves its connections waiting.
  static constexpr unsigned kAcceptPauseMs = 200;

  explicit TcpListenSock(INetManagerImpl& manager);
  ~TcpListenSock() override;

  // ITcpListenSock.
  INetManagerImpl& GetNetManager() const override { return Manager(); }
  ErrInfo Open(TcpListenSockInfo const& info) override;
  void Close() override;

  // BaseSock.
  std::shared_ptr<BaseSock> SharedFromThis() override;
  int HandleSocketEvents(unsigned bits) override;
  int GetType() const override { return kSockTypeListen; }
  // FD_ACCEPT; nothing while accepting is paused.
  unsigned GetHandlerEventMask() const override;
  void implOnError(ErrInfo const& error) override;
  void implOnClose(ErrInfo const&) override {}
  unsigned GetLoadFactor() const override { return info_.LoadFactor; }
  // The end of an accept pause.
  void OnTimerEvent() override;

  bool IsAcceptPaused() const { return paused_.load(); }

 private:
  // The user, read under its own small lock: the accept job reads it on a
  // connection's service thread without the listener's lock.
  std::weak_ptr<ITcpListenSockManager> ListenManager() const EXCLUDES(userMutex_);
  ErrInfo OpenFailed(ErrInfo& err, int code, std::wstring text);
  std::wstring SocketFailureText(wchar_t const* call, int code) const;
  void OnAcceptFailure(int code);
  // Hands a new connection to its manager and, when plain, to the user.
  int Serve(std::shared_ptr<TcpSock> const& connection, INetManagerImpl& manager, bool secure);
  std::function<bool()> MakeAcceptJob(std::shared_ptr<TcpSock> const& connection);

  mutable os::Mutex userMutex_;
  // ListenManager under userMutex_ as well; the rest under the socket lock.
  TcpListenSockInfo info_;
  std::atomic<bool> paused_{false};
  ErrorState acceptState_;
};

}  // namespace Network
