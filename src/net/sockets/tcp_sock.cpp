/*
 * Drives one TCP connection from descriptor creation to teardown, with the kernel calls made here
 * and the event bits coming from the manager. Open starts a non-blocking connect and registers the
 * socket; the connection counts as Connected only when HandleLocked later sees FD_CONNECT. Senders
 * append to queue_, and OnWriteEvent drains it on the service thread, while ReadAvailable pulls
 * bytes in and passes them to ProcessInboundData. writeReady_ and readReady_ remember across
 * passes whether the kernel may still take or give bytes. Endings go through Close, which forgets
 * the user, so the user has to be told before it runs.
 */
#include "net/sockets/tcp_sock.h"

#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/core/environment.h"
#include "base/thread/priority_inheritance.h"
#include "base/time/hrt.h"

#ifndef IP_BIND_ADDRESS_NO_PORT
// Linux's number for the option, for C library headers that do not define the name. Open sets it
// when the local port is 0.
#define IP_BIND_ADDRESS_NO_PORT 24
#endif

namespace Network {

namespace {

// No Nagle delay: the links carry requests and RTP frames that are due now,
// and a small unit held back until the peer acknowledges the one before
// (which a delayed acknowledgement stretches to tens of milliseconds)
// would make audio late and uneven. Bulk data loses nothing by it: the
// write path hands the kernel everything queued in one call.
void SetNoDelay(int fd) {
  int const one = 1;
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));  // only a delay is lost
}

}  // namespace

TcpSock::TcpSock(INetManagerImpl& manager) : BaseSock(manager, L"TcpSock") {
  os::InheritPriority(queueMutex_);
  Trace(2, L"%ls: TCP socket created (%08X) (outgoing)", LogPrefix().c_str(), Identity());
}

// The connection is already established, so the state starts as Connected and no FD_CONNECT is
// asked for. Send works as soon as the constructor returns.
TcpSock::TcpSock(INetManagerImpl& manager, int fd, TcpSockInfo const& info)
    : BaseSock(manager, L"TcpSock"), info_(info) {
  os::InheritPriority(queueMutex_);
  SetSystemHandle(fd);
  SetNoDelay(fd);
  state_.store(kConnected);
  Trace(2, L"%ls: TCP socket created %d (%08X) (incoming); state = Connected", LogPrefix().c_str(),
        fd, Identity());
}

TcpSock::~TcpSock() {
  TcpSock::Close();
  Trace(2, L"%ls: TCP socket destroyed (%08X)", LogPrefix().c_str(), Identity());
}

// The socket must already be owned by a shared_ptr: shared_from_this throws otherwise, so this
// cannot be used from a constructor.
std::shared_ptr<BaseSock> TcpSock::SharedFromThis() {
  return std::static_pointer_cast<BaseSock>(shared_from_this());
}

// The descriptor overrules the stored state: without one the answer is Disconnected, whatever
// state_ holds.
int TcpSock::GetConnectState() const {
  return BaseSock::IsHandleValid() ? state_.load() : kDisconnected;
}

// FD_CONNECT is wanted only while connecting. With the bits of socket_codes.h the mask is 0x1E
// once connected and 0x5E before that.
unsigned TcpSock::GetHandlerEventMask() const {
  unsigned const mask = FD_READ | FD_WRITE | FD_OOB | FD_CLOSE;
  return state_.load() == kConnecting ? (mask | FD_CONNECT) : mask;
}

unsigned TcpSock::GetQueueSize() const {
  os::MutexLock lock(queueMutex_);
  return static_cast<unsigned>(queue_.Size());
}

bool TcpSock::IsReadyToSend() {
  os::MutexLock lock(queueMutex_);
  return !queue_.Empty();
}

// Takes the socket lock because the event handlers read info_.SockManager under it; the user
// therefore changes between two passes, not in the middle of one.
void TcpSock::SetSockManager(std::weak_ptr<ITcpSockManager> user) {
  SockLock lock(GetSockMutex(), kLockReportMs, L"SetSockManager");
  info_.SockManager = std::move(user);
}

void TcpSock::SetAcceptCompletionJob(std::function<bool()> job) {
  SockLock lock(GetSockMutex(), kLockReportMs, L"SetAcceptCompletionJob");
  acceptJob_ = std::move(job);
}

void TcpSock::ClearQueue() {
  {
    // The ring stays for the next connection: a sender that must not
    // allocate finds it as long as it was.
    os::MutexLock lock(queueMutex_);
    queue_.Clear();
  }
  // The offset belongs to the packet that was at the front. Left as it was, it would cut the
  // opening bytes off the first packet of the next connection.
  frontOffset_ = 0;
}

void TcpSock::LogOpenStep(int level, wchar_t const* what) {
  Trace(level, L"%ls: TCP socket %d (%08X) : host = \"%ls\" : %ls", LogPrefix().c_str(),
        GetSystemHandle(), Identity(), info_.PeerAddr.ToString().c_str(), what);
}

// Common exit for the failing steps of Open. The text is built before Close because it names the
// descriptor that Close gives up. Close also drops the user, so the caller learns of the failure
// from the returned error.
ErrInfo TcpSock::OpenFailed(ErrInfo& err, int code, wchar_t const* what, SockAddr const& host) {
  std::wstring const hostText = host.ToString();
  std::wstring const text = wstring_format(
      L"%ls: TCP socket %d (%08X) %ls has failed : host = \"%ls\"; Error: %ls", LogPrefix().c_str(),
      GetSystemHandle(), Identity(), what, hostText.c_str(), os::SystemErrCodeTextW(code).c_str());
  Close();
  return err.ApiError(static_cast<std::uint32_t>(code), text);
}

ErrInfo TcpSock::Open(TcpSockInfo const& info) {
  ErrInfo err("Open", __FILE__, __LINE__);
  SockLock lock(GetSockMutex(), kLockReportMs, L"outgoing TCP connection: Open");
  // An open connection keeps its parameters, its user and its queue.
  if (BaseSock::IsHandleValid())
    return err.StrError("outgoing TCP connection: can not open socket");
  info_ = info;
  // Send tests the state without the socket lock, so a packet can slip into the queue just after
  // Close has emptied it. Clearing again here keeps such a packet from going to the new peer.
  ClearQueue();
  if (!info_.PeerAddr.IsSet())
    return err.ApiLastError("outgoing TCP connection: undefined address");

  // Close-on-exec: a child (the reboot command) must not keep the link open.
  int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd == -1) {
    state_.store(kDisconnected);
    return err.ApiLastError("outgoing TCP connection: create socket failed (INVALID_SOCKET)");
  }
  // Stored before any further step, so that Close can release the descriptor on each failure path
  // below.
  SetSystemHandle(fd);
  SetNoDelay(fd);
  std::uint64_t const now = hrt::GetClock();
  // Start and end are equal until OnTcpConnectCompleted puts in the real end time.
  SetConnectStartTime(now);
  SetConnectEndTime(now);
  // Must be set before NotifySocketOpened: GetHandlerEventMask asks for FD_CONNECT only in this
  // state, and without that event the connection would never become Connected.
  state_.store(kConnecting);
  Trace(2, L"%ls: TCP socket %d (%08X) : non-blocking connect; state = Connecting",
        LogPrefix().c_str(), fd, Identity());
  (void)SetSocketBlockingMode(false);  // the manager sets it again and reports a failure

  if (info_.LocalAddr.IsSet()) {
    // With port 0 the kernel is told to leave the choice of port to connect(). The peer is known
    // by then, so a local port already in use towards other peers can serve again, where bind()
    // alone would have to reserve one.
    if (info_.LocalAddr.sin_port == 0) {
      int const one = 1;
      if (::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof(one)) != 0) {
        // Saved first, since the calls inside Close may overwrite errno.
        int const code = errno;
        Close();
        return err.ApiError(static_cast<std::uint32_t>(code),
                            "TCP socket: setsockopt IP_BIND_ADDRESS_NO_PORT failed");
      }
    }
    if (::bind(fd, info_.LocalAddr.AsSockaddr(), sizeof(sockaddr_in)) != 0)
      return OpenFailed(err, errno, L"bind()", info_.LocalAddr);
    Trace(2, L"%ls: TCP socket %d (%08X) has been bound : host = \"%ls\"", LogPrefix().c_str(), fd,
          Identity(), info_.LocalAddr.ToString().c_str());
  }

  LogOpenStep(4, L"Invoke CONNECT");
  int const rc = ::connect(fd, info_.PeerAddr.AsSockaddr(), sizeof(sockaddr_in));
  int const code = rc == 0 ? 0 : errno;
  if (rc == 0) {
    // Even an immediate success leaves the state at Connecting. HandleLocked makes the change on
    // the service thread, so OnConnect does not run inside Open, and Send is refused until then.
    Manager().NotifySocketConnected(*this);
    LogOpenStep(4,
                L"connect() returned OK; state = Connecting. OnConnect will come from NetManager "
                L"thread later");
  } else if (code == EINPROGRESS) {
    LogOpenStep(4, L"connect() not completed; errno = EINPROGRESS; state = Connecting");
  } else if (code == 0) {
    Manager().NotifySocketConnected(*this);
    LogOpenStep(4,
                L"connect() completed; errno = NOERROR; state = Connected; OnConnect will come "
                L"from NetManager thread later");
  } else {
    state_.store(kDisconnected);
    if (TraceOn())
      LogOpenStep(4, wstring_format(L"connect() returned = %d ; errno = %d (%ls); state = "
                                    L"Disconnected",
                                    rc, code, os::SystemErrCodeTextW(code).c_str())
                         .c_str());
    return OpenFailed(err, code, L"connect()", info_.PeerAddr);
  }

  // The socket lock is still held here, so an event the service thread receives right after
  // registration waits in HandleSocketEvents until Open has returned.
  if (!Manager().NotifySocketOpened(*this))
    return OpenFailed(err, errno, L"netmanager handling", info_.PeerAddr);
  Trace(2, L"%ls: TCP socket %d (%08X) %ls: peer = \"%ls\"", LogPrefix().c_str(), fd, Identity(),
        state_.load() == kConnecting ? L"connection in progress" : L"has been connected",
        info_.PeerAddr.ToString().c_str());
  return err;
}

// The socket lock makes a Close from another thread wait until the running pass or callback is
// over. From inside a callback it goes straight through, because the lock is recursive; the
// handlers therefore test the descriptor again after each call that can reach the user.
void TcpSock::Close() {
  Trace(2, L"%ls: TCP socket %d (%08X): Close() invoked; state = Disconnected", LogPrefix().c_str(),
        GetSystemHandle(), Identity());
  SockLock lock(GetSockMutex(), kLockReportMs, L"CloseTCP");
  state_.store(kDisconnected);
  ClearQueue();
  info_.SockManager.reset();
  (void)doClose();  // false only when there was no descriptor left to close
}

// Copies the bytes into packets of at most SendPacketSize, or 8192 when that is 0: 20000 bytes
// become 8192, 8192 and 3616. Each chunk is queued by its own call, so packets of other threads
// can land between them, and an error part way leaves the earlier chunks queued. The qualified
// call keeps a subclass's override of Send out of the path.
ErrInfo TcpSock::Send(void const* data, unsigned int size) {
  ErrInfo err("Send", __FILE__, __LINE__);
  auto const* bytes = static_cast<std::uint8_t const*>(data);
  std::uint32_t const step = info_.SendPacketSize == 0 ? 8192 : info_.SendPacketSize;
  while (size != 0) {
    std::uint32_t const chunk = size < step ? size : step;
    std::shared_ptr<Packet> packet = AllocateUdpPacket(chunk);
    packet->Append(bytes, chunk);
    ErrInfo const sent = TcpSock::Send(std::move(packet));
    if (!sent.IsOk()) return sent;
    bytes += chunk;
    size -= chunk;
  }
  return err;
}

ErrInfo TcpSock::Send(std::shared_ptr<Packet> packet) { return TcpSock::Send(&packet, 1); }

ErrInfo TcpSock::Send(std::shared_ptr<Packet>* packets, unsigned int count) {
  ErrInfo err("Send", __FILE__, __LINE__);
  if (!BaseSock::IsHandleValid()) {
    Trace(0, L"%ls: TCP socket: %d (%08X) : send failure; socket is not open", LogPrefix().c_str(),
          GetSystemHandle(), Identity());
    err.StrError("TCP send failure : Socket is not open").Silent();
    return err;
  }
  if (state_.load() != kConnected) {
    Trace(0, L"%ls: TCP socket: %d (%08X) : send failure; socket is not connected yet",
          LogPrefix().c_str(), GetSystemHandle(), Identity());
    err.StrError("TCP send failure : Socket is not connected yet").Silent();
    return err;
  }
  if (count == 0) return err;
  {
    // The whole array goes in under one lock, so its packets stay adjacent in the stream. Null
    // entries are skipped.
    os::MutexLock lock(queueMutex_);
    for (unsigned int i = 0; i < count; ++i)
      if (packets[i]) queue_.PushBack(packets[i]);
  }
  Manager().NotifyPacketsReadyToSend(*this);
  return err;
}

// Queues header and body together or not at all, since half a frame would leave the peer unable to
// follow the stream. A null part is counted as a drop, just like a full ring.
ITcpSock::FrameSend TcpSock::SendFrame(std::shared_ptr<Packet> const& header,
                                       std::shared_ptr<Packet> const& body) {
  if (!BaseSock::IsHandleValid() || state_.load() != kConnected) return FrameSend::kNotConnected;
  bool queued = false;
  if (header && body) {
    os::MutexLock lock(queueMutex_);
    // Asking for two free slots before the first push is what keeps the ring from growing. With a
    // single slot left the frame is dropped and the queue stays unchanged.
    if (queue_.Room() >= 2) {
      queue_.PushBack(header);
      queue_.PushBack(body);
      queued = true;
    }
  }
  if (!queued) {
    Manager().NotifyStatCounter(INetManagerImpl::TcpSendDrops, 1);
    return FrameSend::kDropped;
  }
  Manager().NotifyPacketsReadyToSend(*this);
  return FrameSend::kQueued;
}

int TcpSock::HandleSocketEvents(unsigned bits) {
  doLogSocketEvents(L"TCP", bits);
  if (bits == 0 || !BaseSock::IsHandleValid()) return 0;
  int result = 0;
  std::vector<std::shared_ptr<ICallbackJob>> jobs;
  {
    SockLock lock(GetSockMutex(), kLockReportMs, L"OnConnect");
    result = HandleLocked(bits);
    // Taken out under the lock and handed on after it: NotifyPacketReceived may wait for room, and
    // the consumer needs this same lock in CallbackJob::Run to make room.
    jobs.swap(pendingJobs_);
  }
  for (auto& job : jobs) Manager().NotifyPacketReceived(std::move(job));
  return result;
}

// Runs one pass in a fixed order: hang-up, error, urgent data, connect, write, read. Hang-up and
// error end the pass. Otherwise the result is that of the last handler that ran, so a read
// overrides the outcome of the write before it.
int TcpSock::HandleLocked(unsigned bits) {
  int const fd = GetSystemHandle();
  // Checked again under the lock, because Close may have run on another thread after the first
  // test in HandleSocketEvents.
  if (fd == -1) return 0;
  if ((bits & FD_CLOSE) != 0) {
    Trace(2, L"%ls: TCP socket %d (%08X): event = CLOSE", LogPrefix().c_str(), fd, Identity());
    // What the peer sent before it hung up is delivered before the close.
    readReady_ = true;
    (void)ReadAvailable(true);
    // The read above may already have met the end of the stream, reported the close and closed the
    // socket. Only a descriptor that is still open needs OnCloseEvent, so the user hears of the
    // close once.
    return BaseSock::IsHandleValid() ? OnCloseEvent() : 0;
  }
  if ((bits & SOCK_ERR) != 0) {
    Trace(0, L"%ls: TCP socket %d (%08X): event = SOCK_ERR", LogPrefix().c_str(), fd, Identity());
    ErrInfo err("HandleSocketEvents", __FILE__, __LINE__);
    err.StrError("TCP connection broken").Silent();
    OnError(err);
    Close();
    return 0;
  }
  if ((bits & FD_OOB) != 0) DiscardUrgentData();
  bool ran = false;
  int result = 0;
  if ((bits & FD_CONNECT) != 0) {
    // Set before the callback so that the user can call Send from OnConnect. It also lets an
    // FD_WRITE in the same bits count just below.
    state_.store(kConnected);
    result = OnConnectEvent() ? 1 : 0;
    ran = true;
    if (!BaseSock::IsHandleValid()) return 0;
  }
  if ((bits & FD_WRITE) != 0 && state_.load() == kConnected) {
    writeReady_ = true;
    Trace(4, L"%ls: TCP socket %d (%08X): event = WRITE", LogPrefix().c_str(), fd, Identity());
  }
  // Comes before the write so that whatever a subclass queues here leaves in the same pass. A
  // failure is traced, and the pass goes on.
  ErrInfo prepared = PreprocessOutboundData();
  if (!prepared.IsOk()) {
    Trace(0,
          L"%ls: TCP socket %d (%08X): event = READ; error of preprocessing application data [%ls]",
          LogPrefix().c_str(), fd, Identity(), prepared.GetErrorTextShort().c_str());
    prepared.Silent();
  }
  // Tests the remembered flag and not the FD_WRITE bit. After a Send on an idle connection any
  // event, such as IDLE, is enough to write at once; only after the kernel has refused bytes does
  // it take a new FD_WRITE.
  if (writeReady_) {
    result = OnWriteEvent() ? 1 : 0;
    ran = true;
    if (!BaseSock::IsHandleValid()) return 0;
  }
  if ((bits & FD_READ) != 0) {
    readReady_ = true;
    Trace(4, L"%ls: TCP socket %d (%08X): event = READ", LogPrefix().c_str(), fd, Identity());
  }
  if (readReady_) {
    result = OnReadEvent() ? 1 : 0;
    ran = true;
  }
  if (!ran && state_.load() == kConnecting) return 1;
  return result;
}

void TcpSock::DiscardUrgentData() {
  // Nothing here uses urgent data, but while its byte waits unread the
  // descriptor stays ready and the service thread would be woken at once.
  char byte = 0;
  ssize_t const n = ::recv(GetSystemHandle(), &byte, 1, MSG_OOB);
  Trace(2, L"%ls: TCP socket %d (%08X): urgent data discarded (%d)", LogPrefix().c_str(),
        GetSystemHandle(), Identity(), static_cast<int>(n));
}

// Closes the connection when the hook reports an error, which lets a subclass reject it at this
// point. The hook of this class returns no error.
bool TcpSock::OnConnectEvent() {
  Trace(4, L"%ls: TCP socket %d (%08X): CONNECT event; state = Connected", LogPrefix().c_str(),
        GetSystemHandle(), Identity());
  ErrInfo err = OnTcpConnectCompleted();
  if (err.IsOk()) return true;
  Trace(0, L"%ls: TCP socket %d (%08X): Error %ls", LogPrefix().c_str(), GetSystemHandle(),
        Identity(), err.GetErrorTextShort().c_str());
  Close();
  return false;
}

ErrInfo TcpSock::OnTcpConnectCompleted() {
  ErrInfo err("OnTcpConnectCompleted", __FILE__, __LINE__);
  SetConnectEndTime(hrt::GetClock());
  if (auto user = info_.SockManager.lock()) user->OnConnect(this);
  return err;
}

ErrInfo TcpSock::PreprocessOutboundData() {
  return ErrInfo("PreprocessOutboundData", __FILE__, __LINE__);
}

// Writes until the queue is empty, the kernel would block or an error ends the connection. Each
// round gathers up to 64 packets from the front, sends them with one call and takes off what was
// accepted, so a partial write is simply continued by the next round.
bool TcpSock::OnWriteEvent() {
  if (!writeReady_) return false;
  bool sent = false;
  for (;;) {
    // The front packets stay where they are while this runs: only this
    // thread takes packets off the queue, and Open and Close, which empty
    // it, need the socket lock it holds. Send only adds at the back.
    iovec pieces[kGatherPackets];
    std::size_t count = 0;
    std::size_t bytes = 0;
    {
      os::MutexLock lock(queueMutex_);
      if (queue_.Empty()) return sent;
      // The byte limit is tested before a packet is added, so the last one may carry the total
      // past kGatherBytes; packets are not split to fit.
      for (std::size_t i = 0; i < queue_.Size() && count < kGatherPackets && bytes < kGatherBytes;
           ++i) {
        Packet& packet = *queue_[i];
        // Only the front packet can have been written in part.
        std::uint32_t const offset = i == 0 ? frontOffset_ : 0;
        std::uint32_t const size = packet.GetDataSize();
        if (offset >= size) continue;  // nothing (left) to write
        pieces[count++] = iovec{packet.GetDataPtr() + offset, size - offset};
        bytes += size - offset;
      }
    }
    if (bytes == 0) {
      ConsumeWritten(0);  // empty packets only
      continue;
    }
    msghdr message{};
    message.msg_iov = pieces;
    message.msg_iovlen = count;
    std::uint64_t const start = hrt::GetClock();
    // One call for what is queued: a binary frame's header and body, or a
    // burst of small units, leave together.
    ssize_t const n = ::sendmsg(GetSystemHandle(), &message, MSG_NOSIGNAL);
    int const code = n < 0 ? errno : 0;
    Manager().NotifyStatistics(INetManagerImpl::TcpSend, start, hrt::GetClock());
    // MSG_NOSIGNAL turns a write to a vanished peer into an EPIPE error here; otherwise SIGPIPE
    // would by default end the process.
    if (n < 0) {
      if (code == EAGAIN || code == EWOULDBLOCK) {
        Manager().NotifySendBlock(*this);
        // Stops further attempts until FD_WRITE sets the flag again. The unsent packets and
        // frontOffset_ stay as they are.
        writeReady_ = false;
        return true;
      }
      if (code == EINTR) continue;
      {
        os::MutexLock lock(queueMutex_);
        queue_.PopFront();
      }
      frontOffset_ = 0;
      if (code == 0) return sent;
      ErrInfo err("OnWriteEvent", __FILE__, __LINE__);
      err.ApiError(static_cast<std::uint32_t>(code), "Can't send TCP data");
      OnError(err);
      Close();
      return false;
    }
    sent = true;
    ConsumeWritten(static_cast<std::size_t>(n));
    Manager().NotifyStatCounter(INetManagerImpl::TcpSendBytes, static_cast<std::uint64_t>(n));
    Trace(4, L"%ls: TCP socket %d (%08X): send %d bytes", LogPrefix().c_str(), GetSystemHandle(),
          Identity(), static_cast<int>(bytes));
  }
}

// Example: packets of 100, 50 and 200 bytes, with 30 of the first already written. For 140 more
// bytes, 70 finish the first packet, 50 the second, and the last 20 become the new frontOffset_ of
// the third. With 0 it removes just the empty packets at the front.
void TcpSock::ConsumeWritten(std::size_t written) {
  // Whole packets leave the queue; a packet the kernel took in part stays
  // at the front with its offset. Empty packets go as they come.
  os::MutexLock lock(queueMutex_);
  while (!queue_.Empty()) {
    std::uint32_t const size = queue_.Front()->GetDataSize();
    std::uint32_t const offset = std::min(frontOffset_, size);
    if (written < size - offset) {
      frontOffset_ = offset + static_cast<std::uint32_t>(written);
      return;
    }
    written -= size - offset;
    queue_.PopFront();
    frontOffset_ = 0;
  }
}

bool TcpSock::OnReadEvent() { return ReadAvailable(false); }

// Reads until the kernel has nothing more, the stream ends, the burst limit is reached or the
// socket is closed. The answer is true only if the socket is still open and the last packet read
// was accepted by ProcessInboundData.
bool TcpSock::ReadAvailable(bool toTheEnd) {
  if (!readReady_) return true;
  std::uint64_t const start = hrt::GetClock();
  // A size of 0 must not reach recv: it would return 0, which is taken below for the end of the
  // stream.
  std::uint32_t const capacity = info_.RecvBufferSize == 0 ? 8192 : info_.RecvBufferSize;
  bool delivered = false;
  std::uint64_t burst = 0;
  ssize_t n = 0;
  int code = 0;
  for (;;) {
    // With full 8192-byte reads this stops after 32 of them (262144 bytes). readReady_ stays true,
    // so the next pass reads on even without an FD_READ bit.
    if (!toTheEnd && burst >= kReadBurstBytes) break;  // the rest in the next pass
    std::shared_ptr<Packet> packet = recvPackets_.Take(capacity);
    n = ::recv(GetSystemHandle(), packet->GetDataPtr(), capacity, 0);
    if (n < 0) {
      code = errno;
      recvPackets_.Give(std::move(packet));
      if (code == EINTR) continue;
      break;
    }
    Trace(4, L"%ls: TCP socket %d (%08X): receive %d bytes", LogPrefix().c_str(), GetSystemHandle(),
          Identity(), static_cast<int>(n));
    if (n == 0) {
      ErrInfo err("OnReadEvent", __FILE__, __LINE__);
      err.StrError("TCP socket disconnected; read shutdown detected").Silent();
      ReportClose(err);
      Close();
      break;
    }
    packet->MarkFilled(static_cast<std::uint32_t>(n));
    // The packet is passed as a copy of the pointer, which leaves this loop its own reference to
    // give back. A job or the user may still hold another.
    ErrInfo const processed = ProcessInboundData(packet);
    recvPackets_.Give(std::move(packet));
    delivered = processed.IsOk();
    Manager().NotifyStatCounter(INetManagerImpl::TcpRecvBytes, static_cast<std::uint64_t>(n));
    burst += static_cast<std::uint64_t>(n);
    // The user may have closed the connection inside its callback.
    if (!BaseSock::IsHandleValid()) break;
  }
  // A negative n is the result of the last recv; after a break at the burst limit or a delivered
  // packet it is positive, and nothing is reported.
  if (n < 0 && BaseSock::IsHandleValid()) {
    if (code == EAGAIN || code == EWOULDBLOCK) {
      readReady_ = false;
      Trace(4, L"%ls: TCP socket %d (%08X): receive nothing; errno == EWOULDBLOCK",
            LogPrefix().c_str(), GetSystemHandle(), Identity());
    } else {
      Report(0, L"%ls: TCP socket %d (%08X): receive error : errno == %d (%ls)",
             LogPrefix().c_str(), GetSystemHandle(), Identity(), code,
             os::SystemErrCodeTextW(code).c_str());
      Trace(4, L"%ls: TCP socket %d (%08X): read error; errno == %d", LogPrefix().c_str(),
            GetSystemHandle(), Identity(), code);
      ErrInfo err("OnReadEvent", __FILE__, __LINE__);
      err.StrError("TCP socket disconnected; read error detected").Silent();
      ReportClose(err);
      Close();
    }
  }
  Manager().NotifyStatistics(INetManagerImpl::TcpRecv, start, hrt::GetClock());
  return BaseSock::IsHandleValid() && delivered;
}

int TcpSock::OnCloseEvent() {
  ErrInfo err("OnCloseEvent", __FILE__, __LINE__);
  err.StrError("TCP socket disconnected").Silent();
  ReportClose(err);
  Close();
  return 0;
}

// Must be called before Close: both ways need info_.SockManager, which Close resets. The job made
// here takes its own weak copy, so it can still reach the user afterwards.
void TcpSock::ReportClose(ErrInfo const& error) {
  if (!Manager().IsAsyncPostProcessing()) {
    OnClose(error);
    return;
  }
  // The data of this pass waits in jobs not yet handed on: told at once,
  // the user would hear of the close before the bytes, which the closed
  // socket would then no longer deliver.
  for (auto& job : pendingJobs_)
    if (auto* tcpJob = dynamic_cast<CallbackJob*>(job.get())) tcpJob->SetBeforePeerClose();
  // The null packet is what marks the job as a close in CallbackJob::Run. Added last, it follows
  // the data jobs of this pass.
  auto closeJob = std::make_shared<CallbackJob>(info_.SockManager, weak_from_this(), nullptr);
  closeJob->SetClose(error);
  pendingJobs_.push_back(std::move(closeJob));
}

ErrInfo TcpSock::ProcessInboundData(std::shared_ptr<Packet> packet) {
  ErrInfo err("ProcessInboundData", __FILE__, __LINE__);
  // Holds the user for the length of the call, even if the callback closes the socket and so
  // clears info_.SockManager.
  std::shared_ptr<ITcpSockManager> const user = info_.SockManager.lock();
  if (!user) {
    Trace(4,
          L"%ls: TCP socket %d (%08X): SockManager is not initialized; can't call "
          L"OnDataReceived()",
          LogPrefix().c_str(), GetSystemHandle(), Identity());
    return err.StrError("SockManager is not initialized; can't call OnDataReceived()");
  }
  Trace(4, L"%ls: TCP socket %d (%08X): callback OnDataReceived()", LogPrefix().c_str(),
        GetSystemHandle(), Identity());
  if (!Manager().IsAsyncPostProcessing()) {
    std::uint64_t const start = hrt::GetClock();
    user->OnDataReceived(this, packet);
    Manager().NotifyStatistics(INetManagerImpl::TcpRecvCallback, start, hrt::GetClock());
  } else {
    // The job keeps only weak references, so waiting data prolongs the life of neither the user
    // nor the socket.
    pendingJobs_.push_back(
        std::make_shared<CallbackJob>(info_.SockManager, weak_from_this(), std::move(packet)));
  }
  return err;
}

// Tells the user first, since the Close below forgets the user. On a connected socket the closing
// is left to the caller, as in HandleLocked and OnWriteEvent.
void TcpSock::implOnError(ErrInfo const& error) {
  if (auto user = info_.SockManager.lock()) user->OnError(this, error);
  // A failed connect leaves nothing to use: closing keeps the descriptor's
  // lingering writability from passing for a completed connect later.
  if (state_.load() == kConnecting) Close();
}

void TcpSock::implOnClose(ErrInfo const& error) {
  if (auto user = info_.SockManager.lock()) user->OnClose(this, error);
}

void TcpSock::CallbackJob::Run() {
  std::shared_ptr<ITcpSockManager> const user = user_.lock();
  std::shared_ptr<TcpSock> const sock = sock_.lock();
  if (!user || !sock) return;
  // Keeps this callback from overlapping those of the service thread. Declared after sock, the
  // lock is released before the reference that may be the last one to the socket owning the mutex.
  SockLock lock(sock->GetSockMutex(), kLockReportMs, L"");
  // After a Close by the user, data still waiting is dropped. Jobs marked by ReportClose pass,
  // because there the peer ended the connection and the user is still owed the bytes and the
  // close.
  if (!sock->BaseSock::IsHandleValid() && !beforePeerClose_) return;
  if (packet_)
    user->OnDataReceived(sock.get(), packet_);
  else
    user->OnClose(sock.get(), close_);
}

}  // namespace Network
