#include "net/sockets/udp_sock.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>

#include "base/core/environment.h"
#include "base/stats/error_state.h"
#include "base/thread/realtime_notes.h"
#include "base/time/hrt.h"
#include "net/sockets/datagram_packet.h"

#ifndef IP_BIND_ADDRESS_NO_PORT
#define IP_BIND_ADDRESS_NO_PORT 24
#endif

namespace Network {

namespace {

// The send state's name in its records.
constexpr wchar_t kSendErrStateInfo[] = L"UdpSock::Send";

// An address in one word, so that the sending thread reads the default
// destination without the socket lock.
std::uint64_t Pack(SockAddr const& addr) {
  return (std::uint64_t{addr.sin_addr.s_addr} << 16) | addr.sin_port;
}

SockAddr Unpack(std::uint64_t word) {
  SockAddr addr;
  addr.sin_addr.s_addr = static_cast<std::uint32_t>(word >> 16);
  addr.sin_port = static_cast<std::uint16_t>(word & 0xFFFF);
  return addr;
}

std::wstring TextOrEmpty(SockAddr const& addr) {
  return addr.IsSet() ? addr.ToString() : std::wstring(L"empty");
}

bool WouldBlock(int code) { return code == EAGAIN || code == EWOULDBLOCK; }

// What a failed send's record says.
ErrInfo& MakeSendError(ErrInfo& err, UdpSock::SendFailure failure, std::uint32_t code) {
  switch (failure) {
    case UdpSock::SendFailure::kInvalidSocket:
      return err.StrError("Invalid socket");
    case UdpSock::SendFailure::kNoAddress:
      return err.StrError("UDP socket: send address undefined");
    case UdpSock::SendFailure::kBufferFull:
      return err.StrError("UDP socket: send buffer full for 100 ms; datagram dropped");
    case UdpSock::SendFailure::kSendTo:
      return err.ApiError(code, "UDP socket: sendto() failed");
    case UdpSock::SendFailure::kQueueFull:
      return err.StrError("UDP socket: Send buffer overflow");
  }
  return err;
}

// The socket's line under a send failure that is written.
void AddSendErrorLine(ErrInfo& err, std::wstring_view prefix, int fd, unsigned identity,
                      SockAddr const& self, SockAddr const& dest) {
  if (err.IsOk() || err.IsSilent()) return;
  err.AddError(wstring_format(L"%ls: UDP socket %d (%08X); self = '%ls', dest = '%ls'",
                              std::wstring(prefix).c_str(), fd, identity, TextOrEmpty(self).c_str(),
                              TextOrEmpty(dest).c_str()));
}

}  // namespace

void UdpSock::SendPacketData::Clear() {
  packet.reset();
  sharedPacket.reset();
  destAddr.Clear();
}

std::shared_ptr<UdpSock> UdpSock::Create(INetManagerImpl& manager) {
  return std::make_shared<UdpSock>(Key{}, manager);
}

UdpSock::UdpSock(Key, INetManagerImpl& manager)
    : BaseSock(manager, L"UdpSock"),
      sendQueue_(1),
      sendErrState_(std::make_unique<ErrorState>(kSendErrStateInfo)),
      sendAddr_(Pack(SockAddr())) {
  Trace(0, L"%ls: UDP socket created (%08X)", LogPrefix().c_str(), Identity());
}

UdpSock::~UdpSock() {
  UdpSock::Close();
  Trace(0, L"%ls: UDP socket destroyed (%08X)", LogPrefix().c_str(), Identity());
}

std::shared_ptr<BaseSock> UdpSock::SharedFromThis() {
  return std::static_pointer_cast<BaseSock>(shared_from_this());
}

unsigned UdpSock::GetHandlerEventMask() const {
  return syncSend_.load() ? FD_READ : (FD_READ | FD_WRITE);
}

bool UdpSock::IsReadyToSend() {
  if (syncSend_.load()) return false;
  return readIndex_.load() != writeIndex_.load() || inFlightHeld_.load();
}

void UdpSock::PublishSendAddr(SockAddr const& addr) { sendAddr_.store(Pack(addr)); }

SockAddr UdpSock::DefaultSendAddr() const { return Unpack(sendAddr_.load()); }

void UdpSock::EmptyInFlight() {
  inFlight_.Clear();
  inFlightHeld_.store(false);
}

void UdpSock::LeaveService() {
  if (GetServiceIndex() != -1) Manager().NotifySocketClosed(*this);
}

ErrInfo UdpSock::Open(UdpSockInfo const& info) {
  ErrInfo err("Open", __FILE__, __LINE__);
  SockLock lock(GetSockMutex(), kLockReportMs, L"Open");
  // A second system socket would leave the first one open and watched.
  if (BaseSock::IsHandleValid()) return err.StrError("UDP socket: socket is already open");
  info_ = info;
  syncSend_.store(info_.SyncSend);
  sendOnly_.store(info_.SendOnly && info_.SyncSend);
  waitForLock_.store(info_.WaitWhenBlocked);
  connected_ = false;
  PublishSendAddr(info_.SendAddr);
  EmptyInFlight();
  for (auto& slot : sendQueue_) slot.Clear();
  sendQueue_.resize(info_.SyncSend ? 1 : std::size_t{info_.QueueSize} + 1);
  writeIndex_.store(0);
  readIndex_.store(0);
  // A socket closed before comes back into service, so that every failure
  // below can take it out again.
  if (GetServiceIndex() == -1) Manager().AddSocketToService(SharedFromThis());
  return OpenSystemSocket(err);
}

ErrInfo UdpSock::OpenSystemSocket(ErrInfo& err) {
  int const fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd == -1) {
    int const code = errno;
    // Never watched, so nothing else would take it out of service.
    LeaveService();
    return err.ApiError(static_cast<std::uint32_t>(code), "UDP socket: create failed");
  }
  SetSystemHandle(fd);
  int const one = 1;
  if (info_.Broadcast && ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof(one)) != 0)
    return OpenFailed(err, errno, "UDP socket: setsockopt SO_BROADCAST failed");
  if (info_.Multicast && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) != 0)
    return OpenFailed(err, errno, "UDP socket: setsockopt SO_MULTICAST failed");
  GrowReceiveBuffer(fd);
  in_addr multicastIf{};
  multicastIf.s_addr = info_.MulticastIfAddr.IsSet() ? info_.MulticastIfAddr.sin_addr.s_addr
                                                     : htonl(INADDR_LOOPBACK);
  if (!info_.RecvAddr.IsSet()) {
    if (info_.Multicast &&
        ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &multicastIf, sizeof(multicastIf)) != 0)
      return OpenFailed(err, errno, "UDP socket: setsockopt SO_MULTICAST failed");
    Trace(0, L"%ls: UDP socket %d (%08X) has been opened (unbound)", LogPrefix().c_str(), fd,
          Identity());
  } else {
    std::wstring const where = info_.RecvAddr.ToString();
    if (info_.RecvAddr.sin_port == 0 &&
        ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof(one)) != 0) {
      int const code = errno;
      return OpenFailed(
          err, code,
          wstring_format(L"%ls: UDP socket %d (%08X) setsockopt(IP_BIND_ADDRESS_NO_PORT) has "
                         L"failed (addr=\"%ls\"); Error: %ls",
                         LogPrefix().c_str(), fd, Identity(), where.c_str(),
                         os::SystemErrCodeTextW(code).c_str()));
    }
    SockAddr local = info_.RecvAddr;
    if (info_.Multicast) local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, local.AsSockaddr(), sizeof(sockaddr_in)) != 0) {
      int const code = errno;
      return OpenFailed(err, code,
                        wstring_format(L"%ls: UDP socket %d (%08X) bind() has failed to \"%ls\"; "
                                       L"Error: %ls",
                                       LogPrefix().c_str(), fd, Identity(), where.c_str(),
                                       os::SystemErrCodeTextW(code).c_str()));
    }
    if (info_.Multicast) {
      ip_mreq membership{};
      membership.imr_multiaddr = info_.RecvAddr.sin_addr;
      membership.imr_interface = multicastIf;
      if (::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof(membership)) != 0)
        return OpenFailed(err, errno, "UDP socket: setsockopt SO_MULTICAST failed");
    }
    Trace(0, L"%ls: UDP socket %d (%08X) has been opened and bound to \"%ls\"", LogPrefix().c_str(),
          fd, Identity(), where.c_str());
  }
  // Without a route yet (a link still down) the socket sends as one that
  // is not connected, looking the route up per datagram.
  if (sendOnly_.load() && info_.SendAddr.IsAddressAndPortSet())
    connected_ = ::connect(fd, info_.SendAddr.AsSockaddr(), sizeof(sockaddr_in)) == 0;
  if (!Manager().NotifySocketOpened(*this))
    return OpenFailed(err, errno, "UDP socket: post-open in netmanager failed");
  return err;
}

void UdpSock::GrowReceiveBuffer(int fd) {
  if (info_.ReceiveBufferBytes == 0) return;
  // Linux reports twice what was asked (its own accounting included).
  int held = 0;
  socklen_t length = sizeof(held);
  if (::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &held, &length) == 0 &&
      std::uint64_t(held) >= 2 * std::uint64_t(info_.ReceiveBufferBytes))
    return;
  int const asked = static_cast<int>(std::min<std::uint32_t>(info_.ReceiveBufferBytes, INT32_MAX / 2));
  // Past the system's ceiling only with the right to administer the
  // network; without it the ceiling is what the socket gets.
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &asked, sizeof(asked)) != 0 &&
      ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &asked, sizeof(asked)) != 0) {
    int const code = errno;
    Trace(0, L"%ls: UDP socket %d (%08X) setsockopt(SO_RCVBUF, %d) has failed; Error: %ls",
          LogPrefix().c_str(), fd, Identity(), asked, os::SystemErrCodeTextW(code).c_str());
  }
}

template <class Text>
ErrInfo UdpSock::OpenFailed(ErrInfo& err, int code, Text&& text) {
  Close();  // takes the socket out of service
  return err.ApiError(static_cast<std::uint32_t>(code), std::forward<Text>(text));
}

class UdpSock::LockTurn {
 public:
  explicit LockTurn(UdpSock& sock) : waiters_(sock.lockWaiters_) { waiters_.fetch_add(1); }
  ~LockTurn() { Taken(); }
  LockTurn(LockTurn const&) = delete;
  LockTurn& operator=(LockTurn const&) = delete;
  void Taken() {
    if (taken_) return;
    taken_ = true;
    if (waiters_.fetch_sub(1) == 1) waiters_.notify_all();
  }

 private:
  std::atomic<unsigned>& waiters_;
  bool taken_ = false;
};

// The socket lock of a thread that the reading threads let go first.
class UdpSock::TurnLock {
 public:
  TurnLock(UdpSock& sock, wchar_t const* label)
      : turn_(sock), lock_(sock.GetSockMutex(), kLockReportMs, label) {
    turn_.Taken();
  }

 private:
  LockTurn turn_;  // before lock_: counted while the lock is awaited
  SockLock lock_;
};

void UdpSock::LetLockWaitersFirst() {
  for (unsigned n = lockWaiters_.load(); n != 0; n = lockWaiters_.load()) lockWaiters_.wait(n);
}

void UdpSock::Close() {
  Trace(0, L"%ls: close UDP socket %d (%08X)", LogPrefix().c_str(), GetSystemHandle(), Identity());
  TurnLock lock(*this, L"CloseUDP");
  info_.Receiver.reset();
  // A socket that was never opened leaves the manager too, so that one
  // its users dropped is not kept until the manager is cleared.
  if (!doClose()) LeaveService();
}

void UdpSock::AttachReceiver(std::weak_ptr<IUdpReceiver> receiver) {
  TurnLock lock(*this, L"AttachReceiver");
  if (BaseSock::IsHandleValid()) info_.Receiver = std::move(receiver);
}

ErrInfo UdpSock::SetSendAddr(SockAddr const& addr) {
  ErrInfo err("SetSendAddr", __FILE__, __LINE__);
  TurnLock lock(*this, L"UDP socket: SetSendAddr");
  if (!BaseSock::IsHandleValid()) return err.StrError("UDP socket: Invalid socket");
  if (sendOnly_.load()) {
    // A send-only socket follows its new destination; where it cannot, it
    // sends as one that is not connected.
    int const fd = GetSystemHandle();
    connected_ =
        addr.IsAddressAndPortSet() && ::connect(fd, addr.AsSockaddr(), sizeof(sockaddr_in)) == 0;
    if (!connected_) {
      sockaddr none{};
      none.sa_family = AF_UNSPEC;
      (void)::connect(fd, &none, sizeof none);  // dissolves an earlier connection
    }
  }
  info_.SendAddr = addr;
  PublishSendAddr(addr);
  return err;
}

ErrInfo UdpSock::Send(char const* data, unsigned int size, SockAddr const& addr) {
  if (syncSend_.load()) return SendSync(data, size, addr);
  SendPacketData item;
  item.packet = AllocateUdpPacket(size);
  item.packet->Append(data, size);
  item.destAddr = addr;
  return SendAsync(item);
}

ErrInfo UdpSock::Send(std::shared_ptr<Packet> packet, SockAddr const& addr) {
  SendPacketData item;
  item.sharedPacket = std::move(packet);
  item.destAddr = addr;
  return SendItem(item);
}

ErrInfo UdpSock::Send(std::unique_ptr<Packet> packet, SockAddr const& addr) {
  SendPacketData item;
  item.packet = std::move(packet);
  item.destAddr = addr;
  return SendItem(item);
}

ErrInfo UdpSock::SendItem(SendPacketData& item) {
  if (!syncSend_.load()) return SendAsync(item);
  Packet const* const packet = item.Get();
  if (packet == nullptr) return SendSync(nullptr, 0, item.destAddr);
  return SendSync(reinterpret_cast<char const*>(packet->GetDataPtr()), packet->GetDataSize(),
                  item.destAddr);
}

ErrInfo UdpSock::SendSync(char const* data, unsigned int size, SockAddr const& addr) {
  ErrInfo err("SendSync", __FILE__, __LINE__);
  // A sender that asked not to wait (the realtime DMA thread's) does not
  // wait for the lock either: another thread holds it only to open, close
  // or re-point the socket, and the datagram is dropped and counted.
  std::optional<SockLock> lock;
  if (waitForLock_.load(std::memory_order_relaxed)) {
    lock.emplace(GetSockMutex(), kLockReportMs, L"UDP socket: SendDirect");
  } else {
    lock.emplace(GetSockMutex(), kLockReportMs, L"UDP socket: SendDirect", std::try_to_lock);
    if (!lock->OwnsLock()) {
      Manager().NotifyStatCounter(INetManagerImpl::UdpSendSyncBusy, 1);
      return err;
    }
  }
  SockAddr const dest = addr.IsSet() ? addr : info_.SendAddr;
  int const fd = GetSystemHandle();
  if (fd == -1) return SendFailed(err, SendFailure::kInvalidSocket, 0, dest);
  if (!dest.IsSet()) return SendFailed(err, SendFailure::kNoAddress, 0, dest);
  // The send duration is a statistic of one send in kTimedSendEvery: the
  // clock readings would cost more than the rest of a send's own work.
  bool const timed = (syncSends_++ % kTimedSendEvery) == 0;
  std::uint64_t const start = timed ? hrt::GetClock() : 0;
  std::uint64_t giveUp = 0;  // set when the buffer is first found full
  // A connected socket sends along its kept route.
  bool const toPeer = connected_ && !addr.IsSet();
  bool refused = false;
  for (;;) {
    ssize_t const n = toPeer ? ::send(fd, data, size, 0)
                             : ::sendto(fd, data, size, 0, dest.AsSockaddr(), sizeof(sockaddr_in));
    if (n >= 0) {
      Manager().NotifyStatCounter(INetManagerImpl::UdpSentSyncBytes, size);
      SendWent(err, dest);  // ends a run of failures
      break;
    }
    int const code = errno;
    if (code == EINTR) continue;
    // A connected socket reports at its next send that the destination's
    // port refused the last datagram. This one has not gone yet: it is sent
    // again, as a socket that is not connected would have sent it at once.
    if (code == ECONNREFUSED && toPeer && !refused) {
      refused = true;
      continue;
    }
    if (WouldBlock(code)) {
      Manager().NotifyStatCounter(INetManagerImpl::UdpSendSyncBlocks, 1);
      if (!info_.WaitWhenBlocked) {
        // Dropped on purpose: the caller asked not to wait.
        Manager().NotifyStatCounter(INetManagerImpl::UdpSendSyncDrops, 1);
        break;
      }
      std::uint64_t const before = hrt::GetClock();
      if (giveUp == 0) giveUp = before + hrt::GetClockTicksByMillisecs(kSendBlockLimitMs);
      if (before >= giveUp) {
        // The caller's thread must not hang on a buffer that does not drain.
        Manager().NotifyStatCounter(INetManagerImpl::UdpSendSyncDrops, 1);
        (void)SendFailed(err, SendFailure::kBufferFull, 0, dest);
        break;
      }
      (void)SleepMicrosec(kSendRetryMicros);  // a signal only shortens the pause
      Manager().NotifyStatistics(INetManagerImpl::UdpSendSleep, before, hrt::GetClock());
      continue;
    }
    (void)SendFailed(err, SendFailure::kSendTo, code, dest);
    Manager().NotifyStatCounter(INetManagerImpl::UdpSendSyncDrops, 1);
    break;
  }
  if (timed) Manager().NotifyStatistics(INetManagerImpl::UdpSendSync, start, hrt::GetClock());
  return err;
}

ErrInfo UdpSock::SendAsync(SendPacketData& item) {
  ErrInfo err("SendAsync", __FILE__, __LINE__);
  if (!item.destAddr.IsSet()) item.destAddr = DefaultSendAddr();
  if (!BaseSock::IsHandleValid())
    return SendFailed(err, SendFailure::kInvalidSocket, 0, item.destAddr);
  if (!item.destAddr.IsSet()) return SendFailed(err, SendFailure::kNoAddress, 0, item.destAddr);
  auto const slots = static_cast<unsigned int>(sendQueue_.size());
  unsigned int const write = writeIndex_.load();
  unsigned int const next = write + 1 >= slots ? 0 : write + 1;
  if (next == readIndex_.load()) {
    Manager().NotifyStatCounter(INetManagerImpl::UdpSendAsyncDrops, 1);
    return SendFailed(err, SendFailure::kQueueFull, 0, item.destAddr);
  }
  SendPacketData& slot = sendQueue_[write];
  slot.packet = std::move(item.packet);
  slot.sharedPacket = std::move(item.sharedPacket);
  slot.destAddr = item.destAddr;
  writeIndex_.store(next);
  Manager().NotifyPacketsReadyToSend(*this);
  SendWent(err, item.destAddr);
  return err;
}

ErrInfo& UdpSock::SetSendErrState(ErrInfo& result, SockAddr const& dest) {
  sendErrState_->SetState(result);
  AddSendErrorLine(result, LogPrefix(), GetSystemHandle(), Identity(), info_.RecvAddr, dest);
  return result;
}

// A note of the sending thread's, carrying what the failed send's record
// (or the end of a run of failures) is made of. numbers: [0] the error
// state's change, [1] the failure, its errno and the line of the send's
// record, [2] the descriptor and the socket's identity, [3] and [4] its own
// address and the destination. text: the socket's log prefix; narrow: the
// send record's method and file.
void UdpSock::NoteSend(ErrorState::Change change, SendFailure failure, int code, ErrInfo const& err,
                       SockAddr const& dest) {
  os::RealtimeNote note;
  note.format = &WriteSendNote;
  note.SetText(LogPrefix());
  note.narrow[0] = err.GetMethod();
  note.narrow[1] = err.GetFile();
  note.numbers[0] = change.Packed();
  note.numbers[1] = static_cast<std::int64_t>(
      static_cast<std::uint64_t>(failure) | std::uint64_t{static_cast<std::uint32_t>(code)} << 8 |
      std::uint64_t{static_cast<std::uint32_t>(err.GetLine()) & 0xFFFFFF} << 40);
  note.numbers[2] = static_cast<std::int64_t>(
      std::uint64_t{static_cast<std::uint32_t>(GetSystemHandle())} << 32 | Identity());
  note.numbers[3] = static_cast<std::int64_t>(Pack(info_.RecvAddr));
  note.numbers[4] = static_cast<std::int64_t>(Pack(dest));
  (void)os::ThreadRealtimeNotes()->Post(note);
}

void UdpSock::WriteSendNote(os::RealtimeNote const& note, std::wstring&) {
  ErrorState::Change const change = ErrorState::Change::Unpacked(note.numbers[0]);
  auto const figures = static_cast<std::uint64_t>(note.numbers[1]);
  auto const handle = static_cast<std::uint64_t>(note.numbers[2]);
  ErrInfo err(note.narrow[0], note.narrow[1], static_cast<int>(figures >> 40));
  if (change.kind != ErrorState::Change::Kind::kRecovered)
    MakeSendError(err, static_cast<SendFailure>(figures & 0xFF),
                  static_cast<std::uint32_t>(figures >> 8));
  ErrorState::Describe(change, kSendErrStateInfo, err);
  AddSendErrorLine(err, note.text, static_cast<int>(static_cast<std::uint32_t>(handle >> 32)),
                   static_cast<unsigned>(handle & 0xFFFFFFFF),
                   Unpack(static_cast<std::uint64_t>(note.numbers[3])),
                   Unpack(static_cast<std::uint64_t>(note.numbers[4])));
  // The record writes itself as it ends here, as it did where the sender
  // dropped it.
}

ErrInfo& UdpSock::SendFailed(ErrInfo& err, SendFailure failure, int code, SockAddr const& dest) {
  if (os::ThreadRealtimeNotes() == nullptr) {
    MakeSendError(err, failure, static_cast<std::uint32_t>(code));
    return SetSendErrState(err, dest);
  }
  // The realtime thread counts the failure; the notes' writer makes the
  // record when the count calls for one (a repeated failure is silent).
  ErrorState::Change const change = sendErrState_->Count(false);
  if (change.kind != ErrorState::Change::Kind::kNone) NoteSend(change, failure, code, err, dest);
  return err;
}

void UdpSock::SendWent(ErrInfo& err, SockAddr const& dest) {
  if (os::ThreadRealtimeNotes() == nullptr) {
    (void)SetSendErrState(err, dest);
    return;
  }
  ErrorState::Change const change = sendErrState_->Count(true);
  if (change.kind != ErrorState::Change::Kind::kNone)
    NoteSend(change, SendFailure::kSendTo, 0, err, dest);
}

int UdpSock::HandleSocketEvents(unsigned bits) {
  doLogSocketEvents(L"UDP", bits);
  if (bits == 0) return 0;
  if ((bits & FD_CLOSE) != 0) {
    Trace(0, L"%ls: UDP socket %d (%08X): event = CLOSE", LogPrefix().c_str(), GetSystemHandle(),
          Identity());
    ErrInfo err("HandleSocketEvents", __FILE__, __LINE__);
    err.StrError("UDP socket closed").Silent();
    OnClose(err);
    Close();
    return 1;
  }
  if (syncSend_.load()) {
    if ((bits & FD_READ) != 0) return ReadPart(0);
    Trace(5, L"%ls: UDP socket %d (%08X): event = %08X", LogPrefix().c_str(), GetSystemHandle(),
          Identity(), bits);
    return 0;
  }
  int result = 0;
  {
    SockLock lock(GetSockMutex(), kLockReportMs, L"UDP socket: HandleSocketEvents(write)");
    if (!BaseSock::IsHandleValid()) return 0;
    if ((bits & FD_WRITE) != 0) {
      readyToWrite_ = true;
      Trace(4, L"%ls: UDP socket %d (%08X): event = WRITE", LogPrefix().c_str(), GetSystemHandle(),
            Identity());
    }
    result = readyToWrite_ && OnWriteEvent() ? 1 : 0;
  }
  return (bits & FD_READ) != 0 ? ReadPart(result) : result;
}

bool UdpSock::OnWriteEvent() {
  for (;;) {
    if (!readyToWrite_) return false;
    if (!inFlight_.HoldsPacket()) {
      unsigned int const read = readIndex_.load();
      if (read == writeIndex_.load()) return false;
      SendPacketData& slot = sendQueue_[read];
      inFlight_.packet = std::move(slot.packet);
      inFlight_.sharedPacket = std::move(slot.sharedPacket);
      inFlight_.destAddr = slot.destAddr;
      inFlightHeld_.store(inFlight_.HoldsPacket());
      auto const slots = static_cast<unsigned int>(sendQueue_.size());
      readIndex_.store(read + 1 >= slots ? 0 : read + 1);
    }
    Packet const* const packet = inFlight_.Get();
    std::uint32_t const size = packet != nullptr ? packet->GetDataSize() : 0;
    if (size == 0 || !inFlight_.destAddr.IsSet()) {
      EmptyInFlight();
      continue;
    }
    std::uint64_t const start = hrt::GetClock();
    ssize_t const n = ::sendto(GetSystemHandle(), packet->GetDataPtr(), size, 0,
                               inFlight_.destAddr.AsSockaddr(), sizeof(sockaddr_in));
    int const code = n < 0 ? errno : 0;
    Manager().NotifyStatistics(INetManagerImpl::UdpSendAsync, start, hrt::GetClock());
    if (n < 0 && code == EINTR) continue;
    if (n < 0 && WouldBlock(code)) {
      if (info_.WaitWhenBlocked) {
        readyToWrite_ = false;
        Manager().NotifyStatCounter(INetManagerImpl::UdpSendAsyncBlocks, 1);
        // The next write event resumes: writability is watched until the
        // queue is empty.
        Manager().NotifySendBlock(*this);
        return true;
      }
      // The caller asked not to wait: this datagram is lost, the socket
      // goes on with the next one.
      Manager().NotifyStatCounter(INetManagerImpl::UdpSendAsyncDrops, 1);
      EmptyInFlight();
      continue;
    }
    EmptyInFlight();
    if (n < 0) {
      ErrInfo err("OnWriteEvent", __FILE__, __LINE__);
      err.ApiError(static_cast<std::uint32_t>(code), "Can't send UDP data");
      OnError(err);
      Close();
      return false;
    }
    Manager().NotifyStatCounter(INetManagerImpl::UdpSentAsyncBytes, size);
    Trace(4, L"%ls: UDP socket %d (%08X): send %d bytes", LogPrefix().c_str(), GetSystemHandle(),
          Identity(), static_cast<int>(size));
  }
}

int UdpSock::ReadPart(int result) {
  std::vector<std::shared_ptr<ICallbackJob>> jobs;
  unsigned counted = 0;
  LetLockWaitersFirst();
  {
    SockLock lock(GetSockMutex(), kLockReportMs, L"UDP socket: HandleSocketEvents(read)");
    int const fd = GetSystemHandle();
    if (fd == -1) return result;
    // A socket without a receive address delivers nothing, but what still
    // reaches it must be read: left unread it would keep the descriptor
    // ready and the service thread awake.
    bool const delivers = info_.RecvAddr.IsAddressAndPortSet();
    std::uint32_t const capacity = delivers ? info_.MaxDatagramSize : 0;
    bool const async = Manager().IsAsyncPostProcessing();
    while (counted < kReadBurstDatagrams && lockWaiters_.load(std::memory_order_relaxed) == 0) {
      std::unique_ptr<Packet> packet;
      // Pooled: a steady stream is read without an allocation per datagram.
      if (delivers) packet = DatagramPacket::Make(capacity);
      SockAddr from;
      socklen_t fromLength = sizeof(sockaddr_in);
      std::uint64_t const start = hrt::GetClock();
      // MSG_TRUNC: the result is the datagram's own length, so a cut one is seen.
      ssize_t const n = ::recvfrom(fd, packet ? packet->GetDataPtr() : nullptr, capacity, MSG_TRUNC,
                                   from.AsSockaddr(), &fromLength);
      int const code = n < 0 ? errno : 0;
      Manager().NotifyStatistics(INetManagerImpl::UdpRecv, start, hrt::GetClock());
      if (n < 0) {
        if (code == EINTR) continue;
        if (!WouldBlock(code)) {
          ErrInfo err("HandleSocketEvents", __FILE__, __LINE__);
          err.ApiError(static_cast<std::uint32_t>(code), "UDP socket: recv failed");
          OnError(err);
        }
        break;
      }
      ++counted;
      auto const length = static_cast<std::uint32_t>(
          static_cast<std::uint64_t>(n) < capacity ? static_cast<std::uint64_t>(n) : capacity);
      Manager().NotifyStatCounter(INetManagerImpl::UdpRecvBytes, static_cast<std::uint64_t>(n));
      if (TraceOn())
        Trace(5, L"%ls: UDP socket %d (%08X): event = READ; incoming datagram %d bytes from %ls",
              LogPrefix().c_str(), fd, Identity(), static_cast<int>(n), from.ToString().c_str());
      if (delivers && static_cast<std::uint64_t>(n) > capacity)
        Manager().NotifyStatCounter(INetManagerImpl::UdpRecvTruncated, 1);
      std::shared_ptr<IUdpReceiver> const receiver = info_.Receiver.lock();
      if (!delivers || length == 0 || !receiver) {
        Manager().NotifyStatCounter(INetManagerImpl::UdpRecvDrops, 1);
        continue;
      }
      packet->MarkFilled(length);
      if (async) {
        pendingJobs_.push_back(std::make_shared<CallbackJob>(info_.Receiver, weak_from_this(),
                                                             std::move(packet), from));
        continue;
      }
      std::uint64_t const called = hrt::GetClock();
      receiver->OnDatagramReceived(this, std::move(packet), from);
      Manager().NotifyStatistics(INetManagerImpl::UdpRecvCallback, called, hrt::GetClock());
      // The receiver may have closed the socket.
      if (!BaseSock::IsHandleValid()) break;
    }
    jobs.swap(pendingJobs_);
  }
  // Outside the lock: the post-processing thread takes it to deliver.
  for (auto& job : jobs) Manager().NotifyPacketReceived(std::move(job));
  return counted != 0 ? 1 : result;
}

void UdpSock::implOnError(ErrInfo const& error) {
  if (auto receiver = info_.Receiver.lock()) receiver->OnError(this, error);
}

void UdpSock::implOnClose(ErrInfo const& error) {
  if (auto receiver = info_.Receiver.lock()) receiver->OnClose(this, error);
}

void UdpSock::CallbackJob::Run() {
  std::shared_ptr<IUdpReceiver> const receiver = receiver_.lock();
  std::shared_ptr<UdpSock> const sock = sock_.lock();
  if (!receiver || !sock) return;
  sock->LetLockWaitersFirst();
  SockLock lock(sock->GetSockMutex(), kLockReportMs, L"");
  // Closed meanwhile (Close forgets the receiver): nothing more reaches it.
  if (sock->BaseSock::IsHandleValid() && sock->info_.Receiver.lock() == receiver)
    receiver->OnDatagramReceived(sock.get(), std::move(packet_), fromAddr_);
}

std::shared_ptr<IUdpSock> CreateUdpSock(INetManager& manager) { return manager.CreateUdpSock(); }

}  // namespace Network
