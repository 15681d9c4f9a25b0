/*
 * Listens on a local address and turns each waiting connection into a socket object served by a
 * manager. Open binds the descriptor and registers it; HandleSocketEvents then accepts one
 * connection under the socket lock, releases the lock to build the object, and passes it to Serve,
 * which locks again. Serve gives a plain connection to the user at once and leaves a secure one
 * with a job to run after its handshake. The flag paused_ links a failed accept, the event mask
 * and the timer that resumes accepting. Where both locks are held, the socket lock is taken before
 * userMutex_.
 */
#include "net/tls/tcp_listen_sock.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "base/core/environment.h"
#include "base/core/err_info.h"
#include "base/text/string_format.h"
#include "net/tls/tcp_secure_sock.h"

namespace Network {

TcpListenSock::TcpListenSock(INetManagerImpl& manager)
    : BaseSock(manager, L"TcpListenSock"),
      acceptState_(L"TCP server socket of " + manager.Name() + L": accept") {
  Trace(0, L"%ls: TCP server socket created (%08X)", LogPrefix().c_str(), Identity());
}

TcpListenSock::~TcpListenSock() {
  TcpListenSock::Close();
  Trace(0, L"%ls: TCP server socket destroyed (%08X)", LogPrefix().c_str(), Identity());
}

std::shared_ptr<BaseSock> TcpListenSock::SharedFromThis() {
  // Shares ownership with the existing shared_ptr; a listener not owned by one throws
  // std::bad_weak_ptr here.
  return std::static_pointer_cast<BaseSock>(shared_from_this());
}

unsigned TcpListenSock::GetHandlerEventMask() const { return paused_.load() ? 0u : FD_ACCEPT; }

// Returns a copy, so userMutex_ is already released when the caller calls into the user.
std::weak_ptr<ITcpListenSockManager> TcpListenSock::ListenManager() const {
  os::MutexLock lock(userMutex_);
  return info_.ListenManager;
}

std::wstring TcpListenSock::SocketFailureText(wchar_t const* call, int code) const {
  return wstring_format(L"%ls: TCP server socket %d (%08X) %ls has failed; host = \"%ls\"; Error: %ls",
                        LogPrefix().c_str(), GetSystemHandle(), Identity(), call,
                        info_.LocalAddr.ToString().c_str(), os::SystemErrCodeTextW(code).c_str());
}

// Takes the code by value, since the system calls made while closing may overwrite errno. Close
// locks the socket mutex that Open already holds, so that mutex has to be recursive. It also drops
// the listen manager, which the next Open has to supply again.
ErrInfo TcpListenSock::OpenFailed(ErrInfo& err, int code, std::wstring text) {
  Close();
  return err.ApiError(static_cast<std::uint32_t>(code), std::move(text));
}

ErrInfo TcpListenSock::Open(TcpListenSockInfo const& info) {
  ErrInfo err("Open", __FILE__, __LINE__);
  SockLock lock(GetSockMutex(), kLockReportMs, L"Open");
  // Listening again replaces the first descriptor rather than leaking it
  // (it would stay bound and watched with nobody to close it).
  if (IsHandleValid()) {
    Trace(0, L"%ls: TCP server socket %d (%08X): opened again; the first descriptor is closed",
          LogPrefix().c_str(), GetSystemHandle(), Identity());
    (void)doClose();
  }
  {
    os::MutexLock userLock(userMutex_);
    info_ = info;
  }
  // By now the old descriptor is closed and info_ replaced, so a call without an address leaves
  // the listener closed.
  if (!info_.LocalAddr.IsSet())
    return err.StrError("server socket: undefined local address for listening");
  int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd == -1) return err.ApiLastError("server socket: create failed");
  // Stored before the steps that can fail, so that Close in OpenFailed finds the descriptor to
  // close.
  SetSystemHandle(fd);
  int const one = 1;
  // Lets bind succeed while connections of an earlier listener on this port still linger in
  // TIME_WAIT.
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) != 0)
    return OpenFailed(err, errno, L"server socket: setsockopt SO_REUSEADDR failed");
  if (::bind(fd, info_.LocalAddr.AsSockaddr(), sizeof(sockaddr_in)) != 0) {
    // Saved first, because building the message may itself change errno.
    int const code = errno;
    return OpenFailed(err, code, SocketFailureText(L"bind()", code));
  }
  Trace(0, L"%ls: open TCP server socket %d (%08X): host = %ls", LogPrefix().c_str(), fd,
        Identity(), info_.LocalAddr.ToString().c_str());
  if (::listen(fd, kBacklog) != 0) {
    int const code = errno;
    return OpenFailed(err, code, SocketFailureText(L"listen()", code));
  }
  // Cleared before registration, so that a pause left from an earlier descriptor does not keep the
  // event mask at 0.
  paused_.store(false);
  if (!Manager().NotifySocketOpened(*this))
    return OpenFailed(err, errno, L"server socket: post-open in netmanager failed");
  return err;
}

void TcpListenSock::Close() {
  Trace(0, L"%ls: close TCP server socket %d (%08X)", LogPrefix().c_str(), GetSystemHandle(),
        Identity());
  SockLock lock(GetSockMutex(), kLockReportMs, L"CloseListeningTCP");
  {
    os::MutexLock userLock(userMutex_);
    // Connections still in their handshake are affected too: their accept job finds no user
    // afterwards and closes them.
    info_.ListenManager.reset();
  }
  paused_.store(false);
  (void)doClose();  // false when it was closed already
}

void TcpListenSock::implOnError(ErrInfo const& error) {
  if (auto user = ListenManager().lock()) user->OnError(this, error);
}

// Returns 0 when no connection gets as far as Serve, otherwise Serve's result. FD_CLOSE is only
// logged, and an FD_ACCEPT in the same bits is still handled.
int TcpListenSock::HandleSocketEvents(unsigned bits) {
  doLogSocketEvents(L"TCP listening", bits);
  if (bits == 0) return 0;
  if ((bits & FD_CLOSE) != 0)
    Trace(0, L"%ls: TCP server socket %d (%08X): event = CLOSE", LogPrefix().c_str(),
          GetSystemHandle(), Identity());
  if ((bits & FD_ACCEPT) == 0) {
    Trace(0, L"%ls: TCP server socket %d (%08X): event = %08X", LogPrefix().c_str(),
          GetSystemHandle(), Identity(), bits);
    return 0;
  }
  Trace(0, L"%ls: TCP server socket %d (%08X): event = ACCEPT", LogPrefix().c_str(),
        GetSystemHandle(), Identity());
  TcpSockInfo connectionInfo;
  bool userGone = false;
  int accepted = -1;
  {
    SockLock lock(GetSockMutex(), kLockReportMs, L"server socket: HandleSocketEvents");
    // Checked again under the lock, since a Close or a pause may have come between the event and
    // this call.
    if (!IsHandleValid() || !info_.LocalAddr.IsSet() || paused_.load()) return 0;
    // Only noted here: the connection has to be accepted even without a user, to take it out of
    // the backlog. A user that goes away later is caught in Serve or in the accept job.
    userGone = ListenManager().expired();
    connectionInfo.LocalAddr = info_.LocalAddr;
    connectionInfo.SendPacketSize = info_.SendPacketSize;
    connectionInfo.RecvBufferSize = info_.RecvBufferSize;
    connectionInfo.LoadFactor = info_.LoadFactor;
    connectionInfo.SockManager = info_.SockManager;
    connectionInfo.IsSecure = info_.IsSecure;
    // Under the lock, so a Close on another thread cannot hand this call a
    // descriptor number that meanwhile belongs to something else.
    socklen_t length = sizeof(sockaddr_in);
    accepted = ::accept4(GetSystemHandle(), connectionInfo.PeerAddr.AsSockaddr(), &length,
                         SOCK_CLOEXEC);
    if (accepted == -1) {
      OnAcceptFailure(errno);
      return 0;
    }
  }
  // Back to OK after a success, so that the state reflects the latest accept.
  if (!acceptState_.IsOk()) {
    ErrInfo ok("HandleSocketEvents", __FILE__, __LINE__);
    acceptState_.SetState(ok);
  }
  if (userGone) {
    // Nobody takes connections any more; left waiting, each would wake the
    // service thread again at once.
    Trace(0, L"%ls: TCP server socket %d (%08X): connection from %ls closed: no listen manager",
          LogPrefix().c_str(), GetSystemHandle(), Identity(),
          connectionInfo.PeerAddr.ToString().c_str());
    (void)::close(accepted);  // nothing to do when it fails: the descriptor is gone
    return 0;
  }
  Trace(0, L"%ls: TCP server socket %d (%08X): incoming connection from %ls", LogPrefix().c_str(),
        GetSystemHandle(), Identity(), connectionInfo.PeerAddr.ToString().c_str());
  // In a pool the least loaded member serves the connection; without a pool, or when the cast
  // gives null, the listener's own manager does.
  INetManagerImpl* target = &Manager();
  if (INetManagerMulti* multi = Manager().GetParentMultiManager())
    if (auto* least = dynamic_cast<INetManagerImpl*>(multi->GetLeastLoadedNetManager()))
      target = least;
  std::shared_ptr<TcpSock> connection;
  if (connectionInfo.IsSecure)
    connection = std::make_shared<TcpSecureSock>(*target, accepted, connectionInfo);
  else
    connection = std::make_shared<TcpSock>(*target, accepted, connectionInfo);
  return Serve(connection, *target, connectionInfo.IsSecure);
}

// Runs with the socket lock held by HandleSocketEvents. With EMFILE, for example, the error is
// recorded, the mask drops to 0, and after 200 ms OnTimerEvent restores FD_ACCEPT.
void TcpListenSock::OnAcceptFailure(int code) {
  if (code == EAGAIN || code == EWOULDBLOCK || code == EINTR) return;  // nothing waits now
  ErrInfo err("HandleSocketEvents", __FILE__, __LINE__);
  err.ApiError(static_cast<std::uint32_t>(code), "server socket: accept failed");
  acceptState_.SetState(err);  // the first failure is logged, repeats once a minute
  // A connection that went away before it was taken leaves the others fine.
  if (code == ECONNABORTED || code == EPROTO || code == EPERM) return;
  // Out of descriptors or memory: the connection stays in the backlog and a
  // level-triggered wait would report it again at once, so accepting rests
  // a while and the waiting connections get their chance afterwards.
  paused_.store(true);
  // Comes after the store, because GetHandlerEventMask derives the new mask from paused_.
  Manager().NotifyEventMaskChanged(*this);
  (void)Manager().SetTimerEvent(*this, kAcceptPauseMs);  // the descriptor is open here
  Trace(0, L"%ls: TCP server socket %d (%08X): accepting paused for %u ms", LogPrefix().c_str(),
        GetSystemHandle(), Identity(), kAcceptPauseMs);
}

void TcpListenSock::OnTimerEvent() {
  SockLock lock(GetSockMutex(), kLockReportMs, L"server socket: OnTimerEvent");
  // Close and Open both clear paused_, so a timer left over from before them usually finds nothing
  // to resume.
  if (!paused_.load() || !IsHandleValid()) return;
  paused_.store(false);
  Manager().NotifyEventMaskChanged(*this);
}

// Holds the listener's lock through the user's OnAccept, so a Close on another thread waits for
// it. Returns 0 only when the TLS handshake could not be started; a connection that is closed for
// another reason still gives 1.
int TcpListenSock::Serve(std::shared_ptr<TcpSock> const& connection, INetManagerImpl& manager,
                         bool secure) {
  SockLock lock(GetSockMutex(), kLockReportMs, L"");
  manager.AddSocketToService(connection);
  if (!manager.NotifySocketOpened(*connection)) {
    int const code = errno;
    Report(IDebugLog::kNoLevel,
           L"%ls: Incoming TCP connection socket %d (%08X): NetManager failed post-open setup: "
           L"error %d (%ls)",
           LogPrefix().c_str(), connection->GetSystemHandle(), connection->Identity(), code,
           os::SystemErrCodeTextW(code).c_str());
    connection->Close();
    return 1;
  }
  if (secure) {
    // In place before the handshake can complete, which a pool member's
    // thread may bring about at once.
    connection->SetAcceptCompletionJob(MakeAcceptJob(connection));
    // Does not wait for the peer: the server side creates its session, arms the handshake timer
    // and returns.
    if (!connection->OnAcceptEvent()) {
      connection->SetAcceptCompletionJob(nullptr);
      return 0;
    }
    return 1;
  }
  // The strong pointer keeps the user alive during OnAccept.
  std::shared_ptr<ITcpListenSockManager> const user = ListenManager().lock();
  if (!user) {
    connection->Close();
    return 1;
  }
  std::weak_ptr<ITcpSockManager> const receiver = user->OnAccept(this, connection);
  // An expired receiver is how the user refuses a connection.
  if (receiver.expired()) {
    connection->Close();
    return 1;
  }
  // Replaces the SockManager copied from the listener's settings with the receiver chosen for this
  // connection.
  connection->SetSockManager(receiver);
  Trace(2, L"%ls: Incoming TCP connection socket %d (%08X) added OK", LogPrefix().c_str(),
        connection->GetSystemHandle(), connection->Identity());
  return 1;
}

// The connection stores this job, so a strong pointer to it would be a cycle that keeps it alive.
// The weak listener pointer lets the listener go while handshakes are pending.
std::function<bool()> TcpListenSock::MakeAcceptJob(std::shared_ptr<TcpSock> const& connection) {
  std::weak_ptr<TcpListenSock> listener = weak_from_this();
  std::weak_ptr<TcpSock> accepted = connection;
  return [listener, accepted]() -> bool {
    std::shared_ptr<TcpListenSock> const self = listener.lock();
    std::shared_ptr<TcpSock> const sock = accepted.lock();
    // With the listener gone the job closes nothing itself; on false, OnHandshakeComplete closes
    // the connection.
    if (!self || !sock) return false;
    std::shared_ptr<ITcpListenSockManager> const user = self->ListenManager().lock();
    if (!user) {
      sock->Close();
      return false;
    }
    std::weak_ptr<ITcpSockManager> const receiver = user->OnAccept(self.get(), sock);
    if (receiver.expired()) {
      sock->Close();
      return false;
    }
    // Set before returning true, so the receiver is in place before the connection goes on to
    // decrypt data.
    sock->SetSockManager(receiver);
    return true;
  };
}

}  // namespace Network
