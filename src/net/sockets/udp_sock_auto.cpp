#include "net/sockets/udp_sock_auto.h"

#include "base/time/hrt.h"

#include <cstdint>

#include "base/core/environment.h"
#include "base/process/debug_log.h"
#include "base/stats/error_state.h"
#include "base/text/string_format.h"
#include "base/thread/realtime_notes.h"
#include "net/sockets/net_manager_interfaces.h"
#include "net/sockets/udp_sock.h"
#include "net/sockets/udp_sock_auto_opener.h"

namespace Network {

namespace {

constexpr char kNotOpened[] = "Send() - socket not opened";

unsigned AddressOf(void const* object) {
  return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(object));
}

}  // namespace

std::shared_ptr<UdpSockAuto> UdpSockAuto::Create(INetManager& manager) {
  return std::make_shared<UdpSockAuto>(Key{}, manager);
}

std::shared_ptr<IUdpSock> CreateUdpSockAuto(INetManager& manager) {
  return UdpSockAuto::Create(manager);
}

UdpSockAuto::UdpSockAuto(Key, INetManager& manager)
    : log_(ProcessDebugLog()),
      logPrefix_(wstring_format(L"UdpSockAuto(%08X): ", AddressOf(this))),
      netManager_(manager) {
  if (log_)
    logOn_ = log_->GetLogLevel() > 1 &&
             (log_->IsLogEnabled(L"NetManager") || log_->IsLogEnabled(L"UdpSockAuto"));
  os::MutexLock lock(mutex_);
  sendErrState_ = std::make_unique<ErrorState>(logPrefix_ + L"SendErrState");
  openErrState_ = std::make_unique<ErrorState>(logPrefix_ + L"OpenErrState");
  if (logOn_) Log(logPrefix_ + L"Socket created");
}

UdpSockAuto::~UdpSockAuto() {
  UdpSockAuto::Close();
  if (logOn_) {
    os::MutexLock lock(mutex_);
    Log(logPrefix_ + L"Socket destroyed");
  }
}

void UdpSockAuto::Log(std::wstring&& text) const {
  if (log_) log_->LogRecord(std::move(text));
}

INetManager& UdpSockAuto::GetNetManager() const {
  std::shared_ptr<IUdpSock> const plain = Current();
  return plain ? plain->GetNetManager() : netManager_;
}

UdpSock* UdpSockAuto::GetUdpSockPtr() {
  std::shared_ptr<IUdpSock> const plain = Current();
  return plain ? plain->GetUdpSockPtr() : nullptr;
}

bool UdpSockAuto::IsReopenPending() {
  os::MutexLock lock(mutex_);
  return reopenPending_;
}

ErrInfo UdpSockAuto::OpenPlain(UdpSockInfo const& info, std::wstring const& prefix,
                               std::shared_ptr<IUdpSock>& plain) {
  plain = netManager_.CreateUdpSock();
  if (!plain) {
    ErrInfo err("Open", __FILE__, __LINE__);
    return err.StrError(prefix + L"the socket manager made no socket");
  }
  // Without the receiver: nothing reaches it before the socket is in use
  // here, so a Close meanwhile leaves nothing delivered after it.
  UdpSockInfo withoutReceiver = info;
  withoutReceiver.Receiver.reset();
  return plain->Open(withoutReceiver);
}

void UdpSockAuto::PutInUse(std::shared_ptr<IUdpSock> const& plain,
                           std::weak_ptr<IUdpReceiver> receiver) {
  // A Close since the socket went in use has closed it: then nothing happens.
  if (UdpSock* udp = plain->GetUdpSockPtr()) udp->AttachReceiver(std::move(receiver));
}

ErrInfo UdpSockAuto::Open(UdpSockInfo const& info) {
  ErrInfo result("Open", __FILE__, __LINE__);
  UdpSockInfo attempt;
  std::wstring prefix;
  std::uint64_t generation = 0;
  {
    os::MutexLock lock(mutex_);
    if (reopenPending_) return result.StrError(logPrefix_ + L"Open() - Reopen already requested");
    if (opening_ || Current())
      return result.StrError(logPrefix_ + L"Open() - Socket already opened");
    logPrefix_ = wstring_format(L"UdpSockAuto(%08X): RecvAddr=\"%ls\": ", AddressOf(this),
                                info.RecvAddr.ToString().c_str());
    openErrState_->SetInfoStr(logPrefix_ + L"OpenErrState");
    sendErrState_->SetInfoStr(logPrefix_ + L"SendErrState");
    info_ = info;
    attempt = info_;
    prefix = logPrefix_;
    generation = generation_;
    opening_ = true;
  }
  // The plain socket is made and opened without the mutex: its lock is never
  // taken under this one (a receiver calls Close under the plain socket's
  // lock, which takes this mutex).
  std::shared_ptr<IUdpSock> plain;
  result = OpenPlain(attempt, prefix, plain);
  std::shared_ptr<UdpSockAuto> self;
  bool closedMeanwhile = false;
  {
    os::MutexLock lock(mutex_);
    opening_ = false;
    closedMeanwhile = generation != generation_;
    if (!closedMeanwhile) {
      openErrState_->SetState(result);
      if (result.IsOk()) {
        SetCurrent(plain);
        if (logOn_) Log(logPrefix_ + L"Socket opened");
      } else {
        if (logOn_)
          Log(wstring_format(L"%ls UDP auto socket init auto due to open fault; Error: %ls",
                             logPrefix_.c_str(), result.GetErrorTextShort().c_str()));
        // Set before the registration, so that an attempt that succeeds at
        // once is never followed by a stale mark.
        reopenPending_ = true;
        self = shared_from_this();
      }
    }
  }
  if (closedMeanwhile) {
    if (!result.IsOk()) return result;
    plain->Close();
    return result.StrError(prefix + L"Open() - closed while opening");
  }
  if (result.IsOk()) {
    PutInUse(plain, attempt.Receiver);
    return result;
  }
  // The failed plain socket has left its manager and goes with `plain`.
  // Without the mutex: the re-opener takes its own mutex first.
  IUdpSockAutoOpenerPtrBase<IUdpSockAutoOpener>()->TakeCareOfOpeningFor(std::move(self));
  return result;
}

bool UdpSockAuto::TryOpen() {
  UdpSockInfo attempt;
  std::wstring prefix;
  std::uint64_t generation = 0;
  {
    os::MutexLock lock(mutex_);
    if (Current()) return true;
    // Closed while waiting: the attempts end.
    if (!reopenPending_) return true;
    attempt = info_;
    prefix = logPrefix_;
    generation = generation_;
  }
  previousAttemptAt_.store(lastAttemptAt_.load());
  lastAttemptAt_.store(hrt::GetClock());
  std::shared_ptr<IUdpSock> plain;
  ErrInfo result = OpenPlain(attempt, prefix, plain);
  attempts_.fetch_add(1);
  {
    os::MutexLock lock(mutex_);
    if (generation == generation_ && reopenPending_) {
      openErrState_->SetState(result);
      if (logOn_)
        Log(wstring_format(L"%ls UDP auto socket re-open attempt done, Result: %ls",
                           logPrefix_.c_str(), result.GetErrorTextShort().c_str()));
      if (!result.IsOk()) return false;
      SetCurrent(plain);
      reopenPending_ = false;
      lock.Unlock();
      PutInUse(plain, attempt.Receiver);
      return true;
    }
  }
  // Closed during the attempt: whatever it gave is let go.
  if (result.IsOk())
    plain->Close();
  else
    result.Silent();
  return true;
}

void UdpSockAuto::Close() {
  // Called from the receiver's callback, this runs on after its owner has
  // seen the plain socket leave the manager and let go of the socket: it
  // keeps the socket until it returns. Empty in the destructor, whose
  // caller is the last owner.
  std::shared_ptr<UdpSockAuto> const self = weak_from_this().lock();
  std::shared_ptr<IUdpSock> plain;
  std::wstring prefix;
  {
    os::MutexLock lock(mutex_);
    // Ends a pending re-open (the re-opener drops the entry in its next
    // pass) and voids an attempt under way.
    ++generation_;
    reopenPending_ = false;
    plain = TakeCurrent();
    if (plain && logOn_) prefix = logPrefix_;
  }
  if (!plain) return;
  // Outside the mutex: a receiver may call this under the plain socket's lock.
  plain->Close();
  // A send that pinned it before it was taken out may still be on it: the
  // slot then keeps it for a later pass.
  sock_.LetGoIdle();
  if (logOn_) Log(prefix + L"Socket closed ");
}

ErrInfo UdpSockAuto::SetSendAddr(SockAddr const& addr) {
  std::shared_ptr<IUdpSock> const plain = Current();
  {
    os::MutexLock lock(mutex_);
    if (!plain) {
      ErrInfo err("SetSendAddr", __FILE__, __LINE__);
      return err.StrError(logPrefix_ + L"SetSendAddr() - socket not opened");
    }
    if (logOn_)
      Log(wstring_format(L"%ls UDP auto socket SetSendAddr: SendAddr = \"%ls\"", logPrefix_.c_str(),
                         addr.ToString().c_str()));
    info_.SendAddr = addr;
  }
  return plain->SetSendAddr(addr);
}

// The note of a thread with realtime notes carries: numbers [0] the send
// state's change, [1] the line of the send's record; text the state's name;
// narrow the record's method and file.
bool UdpSockAuto::TellSendState(bool open, ErrInfo& err) {
  os::RealtimeNotes* const notes = os::ThreadRealtimeNotes();
  if (notes == nullptr) {
    if (!open) err.StrError(kNotOpened);
    sendErrState_->SetState(err);
    return open;
  }
  ErrorState::Change const change = sendErrState_->Count(open);
  if (change.kind == ErrorState::Change::Kind::kNone) return open;
  os::RealtimeNote note;
  note.format = &WriteSendNote;
  note.SetText(sendErrState_->Info());
  note.narrow[0] = err.GetMethod();
  note.narrow[1] = err.GetFile();
  note.numbers[0] = change.Packed();
  note.numbers[1] = err.GetLine();
  (void)notes->Post(note);
  return open;
}

void UdpSockAuto::WriteSendNote(os::RealtimeNote const& note, std::wstring&) {
  ErrorState::Change const change = ErrorState::Change::Unpacked(note.numbers[0]);
  ErrInfo err(note.narrow[0], note.narrow[1], static_cast<int>(note.numbers[1]));
  if (change.kind != ErrorState::Change::Kind::kRecovered) err.StrError(kNotOpened);
  ErrorState::Describe(change, note.text, err);
  // The record writes itself as it ends here, as it did where the sender
  // dropped it.
}

ErrInfo UdpSockAuto::Send(char const* data, unsigned int size, SockAddr const& addr) {
  ErrInfo err("Send", __FILE__, __LINE__);
  auto const plain = sock_.Pin();
  return TellSendState(static_cast<bool>(plain), err) ? plain->Send(data, size, addr) : err;
}

ErrInfo UdpSockAuto::Send(std::shared_ptr<Packet> packet, SockAddr const& addr) {
  ErrInfo err("Send", __FILE__, __LINE__);
  auto const plain = sock_.Pin();
  return TellSendState(static_cast<bool>(plain), err) ? plain->Send(std::move(packet), addr) : err;
}

ErrInfo UdpSockAuto::Send(std::unique_ptr<Packet> packet, SockAddr const& addr) {
  ErrInfo err("Send", __FILE__, __LINE__);
  auto const plain = sock_.Pin();
  return TellSendState(static_cast<bool>(plain), err) ? plain->Send(std::move(packet), addr) : err;
}

}  // namespace Network
