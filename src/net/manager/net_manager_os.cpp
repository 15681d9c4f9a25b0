// The manager's operating-system side: the wake-up pipe, the epoll instance
// and each socket's registration, and the process-wide SIGUSR1 handler that
// lets a signal cut a service thread's wait short.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "base/core/environment.h"
#include "base/text/string_format.h"
#include "net/manager/net_manager.h"

namespace Network {

namespace {

std::mutex signalMutex;
int managerCount = 0;
struct sigaction previousUsr1 {};

void EmptySignalHandler(int) {}

void InstallSignalHandler() {
  std::lock_guard<std::mutex> lock(signalMutex);
  if (managerCount++ != 0) return;
  struct sigaction action {};
  action.sa_handler = EmptySignalHandler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  (void)::sigaction(SIGUSR1, &action, &previousUsr1);  // without it a SIGUSR1 only ends the process
}

void RestoreSignalHandler() {
  std::lock_guard<std::mutex> lock(signalMutex);
  if (--managerCount != 0) return;
  (void)::sigaction(SIGUSR1, &previousUsr1, nullptr);  // nothing to do when it fails
}

wchar_t const* OpName(int op) {
  switch (op) {
    case EPOLL_CTL_ADD:
      return L"EPOLL_CTL_ADD";
    case EPOLL_CTL_MOD:
      return L"EPOLL_CTL_MOD";
    case EPOLL_CTL_DEL:
      return L"EPOLL_CTL_DEL";
    default:
      return L"EPOLL_CTL_UNDEFINED";
  }
}

std::uint64_t EventData(BaseSock const& sock) {
  return (std::uint64_t{sock.GetRegistration()} << 32) |
         static_cast<std::uint32_t>(sock.GetServiceIndex());
}

}  // namespace

bool InitWinSocks() { return true; }

std::wstring EpollMaskToStr(unsigned int mask) {
  static constexpr struct {
    unsigned bit;
    wchar_t const* name;
  } kNames[] = {{EPOLLIN, L":EPOLLIN"},           {EPOLLPRI, L":EPOLLPRI"},
                {EPOLLOUT, L":EPOLLOUT"},         {EPOLLERR, L":EPOLLERR"},
                {EPOLLHUP, L":EPOLLHUP"},         {EPOLLRDNORM, L":EPOLLRDNORM"},
                {EPOLLRDBAND, L":EPOLLRDBAND"},   {EPOLLWRNORM, L":EPOLLWRNORM"},
                {EPOLLWRBAND, L":EPOLLWRBAND"},   {EPOLLMSG, L":EPOLLMSG"},
                {EPOLLRDHUP, L":EPOLLRDHUP"},     {EPOLLWAKEUP, L":EPOLLWAKEUP"},
                {EPOLLONESHOT, L":EPOLLONESHOT"}, {static_cast<unsigned>(EPOLLET), L":EPOLLET"}};
  std::wstring names;
  for (auto const& entry : kNames)
    if ((mask & entry.bit) != 0) names += entry.name;
  return names;
}

std::uint32_t EpollMaskForHandlerMask(unsigned handlerMask, bool writeWatched) {
  std::uint32_t mask = 0;
  if ((handlerMask & (FD_ACCEPT | FD_READ)) != 0) mask |= EPOLLIN;
  if ((handlerMask & FD_WRITE) != 0 && writeWatched) mask |= EPOLLOUT;
  if ((handlerMask & FD_CONNECT) != 0) mask |= EPOLLOUT;
  if ((handlerMask & FD_CLOSE) != 0) mask |= EPOLLHUP | EPOLLRDHUP;
  if ((handlerMask & FD_OOB) != 0) mask |= EPOLLPRI;
  return mask;
}

unsigned HandlerBitsForEpollEvents(std::uint32_t events, int sockType) {
  unsigned bits = 0;
  if ((events & (EPOLLIN | EPOLLRDNORM)) != 0) bits |= FD_READ;
  if ((events & (EPOLLOUT | EPOLLWRNORM)) != 0) bits |= FD_WRITE;
  // Urgent data is announced by EPOLLPRI alone while it is the only byte
  // waiting: a socket that never heard of it would be woken again at once.
  if ((events & (EPOLLPRI | EPOLLRDBAND | EPOLLWRBAND)) != 0) bits |= FD_OOB;
  if ((events & (EPOLLHUP | EPOLLRDHUP)) != 0) bits |= FD_CLOSE;
  if ((events & EPOLLERR) != 0) bits |= SOCK_ERR;
  if ((bits & FD_READ) != 0 && sockType == kSockTypeListen) bits |= FD_ACCEPT;
  return bits;
}

bool NetManager::MakeNonBlocking(int fd) {
  int const flags = ::fcntl(fd, F_GETFL, 0);
  if (flags == -1) {
    ErrInfo err("SetNonBlockingMode", __FILE__, __LINE__);
    err.ApiLastError("NetManager::SetNonBlockingMode() failure; F_GETFL operation failed");
    return false;
  }
  if (::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == -1) {
    ErrInfo err("SetNonBlockingMode", __FILE__, __LINE__);
    err.ApiLastError("NetManager::SetNonBlockingMode() failure; F_SETFL operation failed");
    return false;
  }
  return true;
}

void NetManager::SetUpOs() {
  InstallSignalHandler();
  int fds[2];
  // Close-on-exec like every descriptor of the manager: a child process
  // (the reboot command) inherits none of them.
  if (::pipe2(fds, O_CLOEXEC) == 0) {
    wakeRead_ = fds[0];
    wakeWrite_ = fds[1];
    (void)MakeNonBlocking(wakeRead_);  // each failure logs itself
    (void)MakeNonBlocking(wakeWrite_);
  } else {
    Log(0, wstring_format(L"%ls Can not create pipe", name_.c_str()));
  }
  epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  if (epoll_ < 0) {
    ErrInfo err("NetManager", __FILE__, __LINE__);
    err.ApiLastError("Can not setup socket epoll engine");
    return;
  }
  if (wakeRead_ < 0) return;
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = kWakeMarker;
  if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, wakeRead_, &event) != 0) {
    ErrInfo err("NetManager", __FILE__, __LINE__);
    err.ApiLastError("EPOLL_CTL_ADD pipe handling failed");
  }
}

void NetManager::TearDownOs() {
  if (epoll_ >= 0 && wakeRead_ >= 0) {
    epoll_event event{};
    if (::epoll_ctl(epoll_, EPOLL_CTL_DEL, wakeRead_, &event) != 0) {
      ErrInfo err("~NetManager", __FILE__, __LINE__);
      err.ApiLastError("EPOLL_CTL_DEL pipe handling failed");
    }
  }
  for (int* fd : {&epoll_, &wakeRead_, &wakeWrite_}) {
    if (*fd >= 0) (void)::close(*fd);
    *fd = -1;
  }
  RestoreSignalHandler();
}

void NetManager::KickOutOfWaiting() {
  LogIfOn(0, L"%ls: KickOutOfWaiting", name_.c_str());
  if (!threadRunning_.load() || IsMyThread()) return;
  // Awake, the thread runs the queued sends (and sees Stop) before it waits
  // again: no system call, and no wake-up that preempts the caller.
  if (serviceAwake_.load()) return;
  if (kicks_.fetch_add(1) != 0) return;  // a wake-up is in the pipe already
  char const zero = 0;
  if (wakeWrite_ >= 0) (void)!::write(wakeWrite_, &zero, 1);  // a full pipe wakes anyway
}

void NetManager::DrainWakePipe() {
  char buffer[32];
  while (::read(wakeRead_, buffer, sizeof(buffer)) > 0) {
  }
  // Cleared after the pipe is empty: clearing first would let this drain
  // swallow the byte of a kick made meanwhile and leave the count set with
  // nothing in the pipe, so that no later kick wrote a byte again. A kick
  // that finds the count still set here has counted its send already, and
  // the pass runs the queued sends after this drain.
  kicks_.store(0);
}

bool NetManager::Control(BaseSock& sock, int op, std::uint32_t mask) {
  int const fd = sock.GetSystemHandle();
  if (fd == -1) return false;
  epoll_event event{};
  event.events = mask;
  event.data.u64 = EventData(sock);
  bool const ok = ::epoll_ctl(epoll_, op, fd, &event) == 0;
  int const code = ok ? 0 : errno;
  if (logOn_ || (!ok && op != EPOLL_CTL_DEL)) {
    unsigned const handlerMask = sock.GetHandlerEventMask();
    std::wstring text =
        wstring_format(L"%ls: Socket %3d (%08X): epoll_ctl() %ls: Mask = %08X (%08X%ls) Op = %ls",
                       name_.c_str(), fd, sock.Identity(), ok ? L"OK" : L"FAILURE", mask,
                       handlerMask, EpollMaskToStr(mask).c_str(), OpName(op));
    if (ok) {
      Log(4, std::move(text));
    } else {
      ErrInfo err("Control", __FILE__, __LINE__);
      err.ApiError(static_cast<std::uint32_t>(code), std::move(text));
    }
  }
  errno = code;
  return ok;
}

bool NetManager::NotifySocketOpened(BaseSock& sock) {
  LogIfOn(2, L"%ls: Socket %d (%08X) : Install event handling (EPOLL/Linux)", name_.c_str(),
          sock.GetSystemHandle(), sock.Identity());
  BaseSock::SockLock lock(sock.GetSockMutex(), BaseSock::kLockReportMs, L"NotifySocketOpened");
  if (!sock.IsHandleValid() || !sock.SetSocketBlockingMode(false)) {
    int const code = sock.IsHandleValid() ? errno : EBADF;
    ErrInfo err("NotifySocketOpened", __FILE__, __LINE__);
    err.StrError("NetManager::SetSocketNonBlockingMode() failure; socket invalid?");
    errno = code;
    return false;
  }
  // A socket closed before is out of service; opened again, it comes back.
  if (sock.GetServiceIndex() == -1) AddSocketToService(sock.SharedFromThis());
  std::uint32_t registration = nextRegistration_.fetch_add(1) + 1;
  if (registration == 0 || registration == ~std::uint32_t{0})
    registration = nextRegistration_.fetch_add(2) + 2;
  sock.SetRegistration(registration);
  // Nothing to watch: the kernel then has nobody to wake when the socket's
  // buffer drains (a send-only socket would wake this thread per datagram).
  if (!sock.NeedsWatching()) return true;
  sock.SetWriteWatched(true);
  if (Control(sock, EPOLL_CTL_ADD, EpollMaskForHandlerMask(sock.GetHandlerEventMask(), true)))
    return true;
  int const code = errno;
  sock.SetRegistration(0);
  errno = code;
  return false;
}

void NetManager::NotifySocketClosed(BaseSock& sock) {
  (void)ClearTimerEvent(sock);  // false when no timer was armed
  if (sock.IsHandleValid()) {
    BaseSock::SockLock lock(sock.GetSockMutex(), BaseSock::kLockReportMs, L"NotifySocketClosed");
    // A failed removal ends with the descriptor anyway.
    if (sock.NeedsWatching()) (void)Control(sock, EPOLL_CTL_DEL, 0);
    sock.SetRegistration(0);
    sock.SetWriteWatched(false);
  }
  RemoveFromService(sock);
}

void NetManager::NotifySendBlock(BaseSock& sock) {
  BaseSock::SockLock lock(sock.GetSockMutex(), BaseSock::kLockReportMs, L"NotifySendBlock");
  if (!sock.IsHandleValid() || sock.IsWriteWatched()) return;
  sock.SetWriteWatched(true);
  (void)Control(sock, EPOLL_CTL_MOD, EpollMaskForHandlerMask(sock.GetHandlerEventMask(), true));
}

void NetManager::NotifyEventMaskChanged(BaseSock& sock) {
  BaseSock::SockLock lock(sock.GetSockMutex(), BaseSock::kLockReportMs, L"NotifyEventMaskChanged");
  if (!sock.IsHandleValid() || sock.GetRegistration() == 0 || !sock.NeedsWatching()) return;
  (void)Control(sock, EPOLL_CTL_MOD,
                EpollMaskForHandlerMask(sock.GetHandlerEventMask(), sock.IsWriteWatched()));
}

void NetManager::StopWriteWatching(BaseSock& sock) {
  BaseSock::SockLock lock(sock.GetSockMutex(), BaseSock::kLockReportMs, L"StopWriteWatching");
  if (!sock.IsWriteWatched() || !sock.IsHandleValid() || sock.IsConnectInProgress() ||
      sock.IsReadyToSend())
    return;
  sock.SetWriteWatched(false);
  (void)Control(sock, EPOLL_CTL_MOD, EpollMaskForHandlerMask(sock.GetHandlerEventMask(), false));
}

}  // namespace Network
