#include "net/sockets/udp_sock_auto.h"

#include <cstdint>

#include "base/core/environment.h"
#include "base/process/debug_log.h"
#include "base/stats/error_state.h"
#include "base/text/string_format.h"
#include "net/sockets/net_manager_interfaces.h"
#include "net/sockets/udp_sock_auto_opener.h"

namespace Network {

namespace {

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
  std::shared_ptr<IUdpSock> const plain = sock_.load();
  return plain ? plain->GetNetManager() : netManager_;
}

UdpSock* UdpSockAuto::GetUdpSockPtr() {
  std::shared_ptr<IUdpSock> const plain = sock_.load();
  return plain ? plain->GetUdpSockPtr() : nullptr;
}

bool UdpSockAuto::IsReopenPending() {
  os::MutexLock lock(mutex_);
  return reopenPending_;
}

ErrInfo UdpSockAuto::OpenPlain(std::shared_ptr<IUdpSock>& plain) {
  plain = netManager_.CreateUdpSock();
  if (!plain) {
    ErrInfo err("Open", __FILE__, __LINE__);
    return err.StrError(logPrefix_ + L"the socket manager made no socket");
  }
  return plain->Open(info_);
}

ErrInfo UdpSockAuto::Open(UdpSockInfo const& info) {
  std::shared_ptr<UdpSockAuto> self;
  ErrInfo result("Open", __FILE__, __LINE__);
  {
    os::MutexLock lock(mutex_);
    if (reopenPending_) return result.StrError(logPrefix_ + L"Open() - Reopen already requested");
    if (sock_.load()) return result.StrError(logPrefix_ + L"Open() - Socket already opened");
    logPrefix_ = wstring_format(L"UdpSockAuto(%08X): RecvAddr=\"%ls\": ", AddressOf(this),
                                info.RecvAddr.ToString().c_str());
    openErrState_->SetInfoStr(logPrefix_ + L"OpenErrState");
    sendErrState_->SetInfoStr(logPrefix_ + L"SendErrState");
    info_ = info;
    std::shared_ptr<IUdpSock> plain;
    result = OpenPlain(plain);
    openErrState_->SetState(result);
    if (result.IsOk()) {
      sock_.store(std::move(plain));
      if (logOn_) Log(logPrefix_ + L"Socket opened");
      return result;
    }
    if (logOn_)
      Log(wstring_format(L"%ls UDP auto socket init auto due to open fault; Error: %ls",
                         logPrefix_.c_str(), result.GetErrorTextShort().c_str()));
    // Set before the registration, so that an attempt that succeeds at once
    // is never followed by a stale mark.
    reopenPending_ = true;
    self = shared_from_this();
    // The failed plain socket has left its manager and goes here.
  }
  // Without the socket's mutex: the re-opener takes its own mutex first.
  IUdpSockAutoOpenerPtrBase<IUdpSockAutoOpener>()->TakeCareOfOpeningFor(std::move(self));
  return result;
}

bool UdpSockAuto::TryOpen() {
  os::MutexLock lock(mutex_);
  if (sock_.load()) return true;
  // Closed while waiting: the attempts end.
  if (!reopenPending_) return true;
  attempts_.fetch_add(1);
  std::shared_ptr<IUdpSock> plain;
  ErrInfo result = OpenPlain(plain);
  openErrState_->SetState(result);
  if (logOn_)
    Log(wstring_format(L"%ls UDP auto socket re-open attempt done, Result: %ls", logPrefix_.c_str(),
                       result.GetErrorTextShort().c_str()));
  if (!result.IsOk()) return false;
  sock_.store(std::move(plain));
  reopenPending_ = false;
  return true;
}

void UdpSockAuto::Close() {
  std::shared_ptr<IUdpSock> plain;
  std::wstring prefix;
  {
    os::MutexLock lock(mutex_);
    // Ends a pending re-open: the re-opener drops the entry in its next pass.
    reopenPending_ = false;
    plain = sock_.exchange(nullptr);
    if (plain && logOn_) prefix = logPrefix_;
  }
  if (!plain) return;
  // Outside the mutex: a receiver may call this under the plain socket's lock.
  plain->Close();
  if (logOn_) Log(prefix + L"Socket closed ");
}

ErrInfo UdpSockAuto::SetSendAddr(SockAddr const& addr) {
  std::shared_ptr<IUdpSock> const plain = sock_.load();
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

ErrInfo UdpSockAuto::NotOpenForSend() {
  ErrInfo err("Send", __FILE__, __LINE__);
  err.StrError("Send() - socket not opened");
  sendErrState_->SetState(err);
  return err;
}

ErrInfo UdpSockAuto::Send(char const* data, unsigned int size, SockAddr const& addr) {
  std::shared_ptr<IUdpSock> const plain = sock_.load();
  if (!plain) return NotOpenForSend();
  ErrInfo ok("Send", __FILE__, __LINE__);
  sendErrState_->SetState(ok);
  return plain->Send(data, size, addr);
}

ErrInfo UdpSockAuto::Send(std::shared_ptr<Packet> packet, SockAddr const& addr) {
  std::shared_ptr<IUdpSock> const plain = sock_.load();
  if (!plain) return NotOpenForSend();
  ErrInfo ok("Send", __FILE__, __LINE__);
  sendErrState_->SetState(ok);
  return plain->Send(std::move(packet), addr);
}

ErrInfo UdpSockAuto::Send(std::unique_ptr<Packet> packet, SockAddr const& addr) {
  std::shared_ptr<IUdpSock> const plain = sock_.load();
  if (!plain) return NotOpenForSend();
  ErrInfo ok("Send", __FILE__, __LINE__);
  sendErrState_->SetState(ok);
  return plain->Send(std::move(packet), addr);
}

}  // namespace Network
