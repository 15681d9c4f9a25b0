#include "net/tls/tcp_secure_sock.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <climits>
#include <mutex>

#include "base/core/environment.h"
#include "base/text/string_format.h"
#include "base/text/text.h"
#include "base/thread/priority_inheritance.h"
#include "base/time/hrt.h"

namespace Network {

namespace {

// Clears the flag it set when the scope ends.
class FlagScope {
 public:
  explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~FlagScope() { flag_ = false; }
  FlagScope(FlagScope const&) = delete;
  FlagScope& operator=(FlagScope const&) = delete;

 private:
  bool& flag_;
};

}  // namespace

TcpSecureSock::TcpSecureSock(INetManagerImpl& manager)
    : TcpSock(manager), session_(this, manager, ProcessDebugLog()) {
  os::InheritPriority(ringMutex_);
  {
    os::MutexLock lock(ringMutex_);
    ring_.resize(kRingSlots);
  }
  session_.InitContext(SSLRoleClient);
}

TcpSecureSock::TcpSecureSock(INetManagerImpl& manager, int fd, TcpSockInfo const& info)
    : TcpSock(manager, fd, info), session_(this, manager, ProcessDebugLog()) {
  os::InheritPriority(ringMutex_);
  {
    os::MutexLock lock(ringMutex_);
    ring_.resize(kRingSlots);
  }
  session_.InitContext(SSLRoleServer);
}

TcpSecureSock::~TcpSecureSock() {
  Trace(2, L"%ls: TCP secure socket destroyed (%08X)", LogPrefix().c_str(), Identity());
  session_.Cleanup();
}

bool TcpSecureSock::Usable() const { return IsHandleValid() && session_.GetSSL() != nullptr; }

int TcpSecureSock::GetConnectState() const {
  int const tcp = TcpSock::GetConnectState();
  if (tcp == kConnected && session_.GetSSLState() != kSSLStateConnected) return kConnecting;
  return tcp;
}

unsigned TcpSecureSock::GetQueueSize() const {
  unsigned const queued = TcpSock::GetQueueSize();
  os::MutexLock lock(ringMutex_);
  return queued + ringCount_;
}

bool TcpSecureSock::IsReadyToProtect() const {
  os::MutexLock lock(ringMutex_);
  return ringCount_ != 0;
}

bool TcpSecureSock::IsReadyToSend() {
  if (TcpSock::IsReadyToSend()) return true;
  return session_.GetSSLState() == kSSLStateConnected && IsReadyToProtect();
}

void TcpSecureSock::Cleanup() {
  SockLock lock(GetSockMutex(), kLockReportMs, L"Cleanup");
  session_.Cleanup();
}

bool TcpSecureSock::HandshakeStart(std::wstring const& host) {
  SockLock lock(GetSockMutex(), kLockReportMs, L"HandshakeStart");
  if (session_.GetSSLState() != kSSLStateIdle) return false;
  handshakeStart_.store(hrt::GetClock());
  session_.SetHost(text::UTF16_UTF8(host));
  session_.SetSSLState(kSSLStateHandshake);
  ErrInfo created = session_.CreateSSL();
  if (!created.IsOk()) {
    Trace(0,
          L"%ls: TCP secure socket %d (%08X): OpenSSL session can't be created; Error [%ls]; "
          L"sstate = Disconnected",
          LogPrefix().c_str(), GetSystemHandle(), Identity(), created.GetErrorStr().c_str());
    // The user hears why before the socket closes.
    created.Silent();
    OnError(created);
    Close();
    return false;
  }
  (void)Manager().SetTimerEvent(*this, kHandshakeTimeoutMs);  // false only without a descriptor
  if (IsServer()) return true;  // the client speaks first
  return DoHandshake() != 2;
}

ErrInfo TcpSecureSock::OnTcpConnectCompleted() {
  ErrInfo err("OnTcpConnectCompleted", __FILE__, __LINE__);
  int const fd = GetSystemHandle();
  std::wstring const peer = GetTcpSockInfo().PeerAddr.ToString();
  if (HandshakeStart(peer)) return err;
  Close();
  session_.LogSSLErrors(L"HandshakeStart");
  return err.StrError(wstring_format(
      L"%ls: TCPSecure socket %d (%08X) start SSL/TLS handshaking has failed : host = \"%ls\"",
      LogPrefix().c_str(), fd, Identity(), peer.c_str()));
}

bool TcpSecureSock::OnAcceptEvent() { return HandshakeStart(GetTcpSockInfo().PeerAddr.ToString()); }

void TcpSecureSock::OnTimerEvent() {
  SockLock lock(GetSockMutex(), kLockReportMs, L"OnTimerEvent");
  if (!IsHandleValid() || session_.GetSSLState() == kSSLStateConnected) return;
  Trace(2,
        L"%ls: TCP secure socket %d (%08X): Close() invoked after handshake timeout (3 sec) has "
        L"expired; state = Disconnected",
        LogPrefix().c_str(), GetSystemHandle(), Identity());
  ErrInfo err("OnTimerEvent", __FILE__, __LINE__);
  err.StrError("SSL/TLS handshake timeout (3 sec) has expired").Silent();
  OnClose(err);
  Close();
}

namespace {

// Ciphertext that keeps the plaintext it was made from: the plaintext
// counts as unsent (a JSON connection's send cap sees it) until the kernel
// has taken the ciphertext, not only until it was encrypted.
class CipherPacket : public Packet {
 public:
  CipherPacket(std::uint32_t capacity, std::shared_ptr<Packet> plain)
      : Packet(capacity), plain_(std::move(plain)) {}

 private:
  std::shared_ptr<Packet> plain_;
};

}  // namespace

ErrInfo TcpSecureSock::DrainOutput(std::shared_ptr<Packet> const& plain) {
  ErrInfo err("DrainOutput", __FILE__, __LINE__);
  BIO* out = session_.GetBioOut();
  if (out == nullptr) return err;
  for (;;) {
    // Straight from the BIO into the packet the TCP queue keeps.
    std::size_t const pending = BIO_ctrl_pending(out);
    if (pending == 0) return err;
    auto const size = static_cast<std::uint32_t>(std::min<std::size_t>(pending, INT_MAX));
    std::shared_ptr<Packet> cipher = std::make_shared<CipherPacket>(size, plain);
    int const n = BIO_read(out, cipher->GetDataPtr(), static_cast<int>(size));
    if (n <= 0) return err;
    cipher->MarkFilled(static_cast<std::uint32_t>(n));
    ErrInfo sent = TcpSock::Send(std::move(cipher));
    if (!sent.IsOk()) return sent;
  }
}

void TcpSecureSock::Fail(std::wstring const& text, int ret) {
  if (!Usable()) return;
  // The alert OpenSSL made goes out before the close, as far as the kernel
  // takes it now.
  ErrInfo drained = DrainOutput();
  drained.Silent();
  (void)OnWriteEvent();  // a failed write has reported and closed by itself
  if (!Usable()) return;
  session_.Error(text, ret, true);
  Close();
}

int TcpSecureSock::DoHandshake() {
  SSL* ssl = session_.GetSSL();
  if (ssl == nullptr) return 2;
  // An error left in this thread's queue by another connection would turn
  // this call's result into a failure.
  ERR_clear_error();
  int const ret = IsServer() ? SSL_accept(ssl) : SSL_connect(ssl);
  int const code = ret == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl, ret);
  switch (code) {
    case SSL_ERROR_NONE:
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE: {
      // The flight this step made (and after the last step the client's
      // Finished or the server's tickets) goes out now.
      ErrInfo drained = DrainOutput();
      if (!drained.IsOk()) {
        drained.Silent();
        Fail(L"Hanshake failed", ret);
        return 2;
      }
      if (code != SSL_ERROR_NONE) return 1;
      if (!SSL_is_init_finished(ssl) || session_.GetSSLState() != kSSLStateHandshake) return 0;
      // Nothing touches the connection after this: the user may close the
      // socket in OnConnect or in the accept job.
      return OnHandshakeComplete() ? 0 : 2;
    }
    case SSL_ERROR_SYSCALL:
    case SSL_ERROR_ZERO_RETURN:
    case SSL_ERROR_SSL:
      // A protocol error is final: the peer gets the alert now, not after
      // the handshake timer.
      Fail(L"Hanshake failed", ret);
      return 2;
    default:
      return 1;
  }
}

bool TcpSecureSock::OnHandshakeComplete() {
  session_.SetSSLState(kSSLStateConnected);
  Manager().NotifyHandshakeCompleted(*this);
  if (IsServer()) {
    std::function<bool()> job = std::move(AcceptCompletionJob());
    AcceptCompletionJob() = nullptr;
    if (!job) {
      Report(0,
             L"%ls: Incoming TCP connection socket %d (%08X) - TLS handshake completed but Json "
             L"manager callback is missing",
             LogPrefix().c_str(), GetSystemHandle(), Identity());
      Close();
      return false;
    }
    int const fd = GetSystemHandle();
    if (!job()) {
      Close();
      return false;
    }
    Trace(2, L"%ls: Incoming TCP connection socket %d (%08X) added OK", LogPrefix().c_str(), fd,
          Identity());
    return true;
  }
  if (auto user = GetTcpSockInfo().SockManager.lock()) user->OnConnect(this);
  return true;
}

ErrInfo TcpSecureSock::ProcessInboundData(std::shared_ptr<Packet> packet) {
  if (!packet) return ProcessInboundData(nullptr, 0);
  return ProcessInboundData(reinterpret_cast<char*>(packet->GetDataPtr()), packet->GetDataSize());
}

ErrInfo TcpSecureSock::ProcessInboundData(char* data, unsigned int size) {
  ErrInfo err("ProcessInboundData", __FILE__, __LINE__);
  if (data == nullptr || size == 0) return err.StrError("Trying to process empty packet");
  std::uint32_t const capacity =
      GetTcpSockInfo().RecvBufferSize == 0 ? 8192 : GetTcpSockInfo().RecvBufferSize;
  unsigned offset = 0;
  int code = SSL_ERROR_NONE;
  int lastRet = 0;
  while (offset < size) {
    if (!Usable()) return err;
    int const written = BIO_write(session_.GetBioIn(), data + offset, static_cast<int>(size - offset));
    if (written < 1) {
      Fail(L"Unrecoverable bio write failure", written);
      err.StrError("Unrecoverable bio write failure").Silent();
      return err;
    }
    offset += static_cast<unsigned>(written);
    if (!SSL_is_init_finished(session_.GetSSL())) {
      if (DoHandshake() == 2) {
        err.StrError("SSL/TLS handshake failed").Silent();  // told and closed already
        return err;
      }
      // A user that closed the socket in OnConnect or in the accept job
      // left nothing to read with.
      if (!Usable()) return err;
      if (!SSL_is_init_finished(session_.GetSSL())) continue;
    }
    SSL* ssl = session_.GetSSL();
    for (;;) {
      std::shared_ptr<Packet> packet = RecvPackets().Take(capacity);
      ERR_clear_error();
      int const n = SSL_read(ssl, packet->GetDataPtr(), static_cast<int>(capacity));
      if (n <= 0) {
        lastRet = n;
        RecvPackets().Give(std::move(packet));
        break;
      }
      packet->MarkFilled(static_cast<std::uint32_t>(n));
      decrypted_.push_back(std::move(packet));
    }
    code = SSL_get_error(ssl, lastRet);
    if (code != SSL_ERROR_WANT_READ && code != SSL_ERROR_WANT_WRITE) break;
    // TLS 1.3 answers some records (key updates, tickets) at once.
    ErrInfo drained = DrainOutput();
    if (!drained.IsOk()) {
      DeliverDecrypted();
      return drained;
    }
  }
  // What decrypted before a close or a bad record is the peer's and is
  // delivered first.
  DeliverDecrypted();
  if (code == SSL_ERROR_NONE || code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE ||
      !Usable())
    return err;
  if (code == SSL_ERROR_ZERO_RETURN) {
    ErrInfo closed("ProcessInboundData", __FILE__, __LINE__);
    closed.StrError("SSL/TLS connection closed by the peer (close_notify)").Silent();
    ReportClose(closed);
    Close();
  } else {
    Fail(L"ProcessReceivedBytes failed with SSL", lastRet);
  }
  err.StrError("ProcessReceivedBytes failed with SSL").Silent();
  return err;
}

void TcpSecureSock::DeliverDecrypted() {
  // The list keeps its room from pass to pass.
  delivering_.swap(decrypted_);
  for (auto& packet : delivering_) {
    if (!IsHandleValid()) break;  // a callback closed the socket
    // A refusal (no user) is logged by the result itself.
    ErrInfo const delivered = TcpSock::ProcessInboundData(packet);
    RecvPackets().Give(std::move(packet));
  }
  delivering_.clear();
}

ErrInfo TcpSecureSock::NotOpen() {
  ErrInfo err("Send", __FILE__, __LINE__);
  Trace(0, L"%ls: TCP secure socket: %d (%08X) : send failure; socket is not open",
        LogPrefix().c_str(), GetSystemHandle(), Identity());
  err.StrError("TCP send failure : Socket is not open").Silent();
  return err;
}

ErrInfo TcpSecureSock::CheckSendable() {
  if (!IsHandleValid()) return NotOpen();
  ErrInfo err("Send", __FILE__, __LINE__);
  if (GetConnectState() != kConnected) {
    Trace(0, L"%ls: TCP secure socket: %d (%08X) : send failure; socket is not connected yet",
          LogPrefix().c_str(), GetSystemHandle(), Identity());
    err.StrError(
           "TCP send failure : Socket is not connected or SSL/TLS handshake is not completed yet")
        .Silent();
  }
  return err;
}

int TcpSecureSock::StoreInRing(std::shared_ptr<Packet>* packets, unsigned count) {
  unsigned const wanted = count < kRingSlots ? count : kRingSlots;
  os::MutexLock lock(ringMutex_);
  // Close empties the ring after the descriptor is gone: a packet stored
  // after that would be accepted and silently lost.
  if (!IsHandleValid()) return -1;
  if (kRingSlots - ringCount_ < wanted) return 0;
  for (unsigned i = 0; i < wanted; ++i) {
    ring_[(ringHead_ + ringCount_) % kRingSlots] = packets[i];
    ++ringCount_;
  }
  return static_cast<int>(wanted);
}

ErrInfo TcpSecureSock::Send(std::shared_ptr<Packet> packet) { return TcpSecureSock::Send(&packet, 1); }

ErrInfo TcpSecureSock::Send(std::shared_ptr<Packet>* packets, unsigned int count) {
  ErrInfo err = CheckSendable();
  if (!err.IsOk()) return err;
  if (count == 0) {
    Manager().NotifyPacketsReadyToSend(*this);
    return err;
  }
  unsigned done = 0;
  while (done < count) {
    int const stored = StoreInRing(packets + done, count - done);
    if (stored < 0) return NotOpen();  // closed meanwhile
    if (stored != 0) {
      done += static_cast<unsigned>(stored);
      Manager().NotifyPacketsReadyToSend(*this);
      continue;
    }
    if (!EncryptIfLockFree()) (void)SleepMicrosec(10);
  }
  return err;
}

ITcpSock::FrameSend TcpSecureSock::SendFrame(std::shared_ptr<Packet> const& header,
                                             std::shared_ptr<Packet> const& body) {
  if (!IsHandleValid() || GetConnectState() != kConnected) return FrameSend::kNotConnected;
  std::shared_ptr<Packet> frame[2] = {header, body};
  int const stored = header && body ? StoreInRing(frame, 2) : 0;
  if (stored < 0) return FrameSend::kNotConnected;  // closed meanwhile
  if (stored == 0) {
    Manager().NotifyStatCounter(INetManagerImpl::TcpSendDrops, 1);
    return FrameSend::kDropped;
  }
  Manager().NotifyPacketsReadyToSend(*this);
  return FrameSend::kQueued;
}

ErrInfo TcpSecureSock::Send(void const* data, unsigned int size) {
  ErrInfo err("Send", __FILE__, __LINE__);
  if (!session_.HasConnection()) {
    err.StrError("Secure socket can't send data - SSL/TLS session is not initialized").Silent();
    return err;
  }
  if (session_.GetSSLState() != kSSLStateConnected) {
    err.StrError("Secure socket can't send data - SSL/TLS handshake is not completed.").Silent();
    return err;
  }
  auto const* bytes = static_cast<std::uint8_t const*>(data);
  std::uint32_t const step =
      GetTcpSockInfo().SendPacketSize == 0 ? 8192 : GetTcpSockInfo().SendPacketSize;
  while (size != 0) {
    std::uint32_t const chunk = size < step ? size : step;
    std::shared_ptr<Packet> packet = AllocateUdpPacket(chunk);
    packet->Append(bytes, chunk);
    ErrInfo sent = TcpSecureSock::Send(std::move(packet));
    if (!sent.IsOk()) return sent;
    bytes += chunk;
    size -= chunk;
  }
  return err;
}

bool TcpSecureSock::EncryptIfLockFree() {
  // Free, or held by this thread further up (a callback on the service
  // thread): either way nobody else can empty the ring meanwhile.
  std::unique_lock<SockMutex> lock(GetSockMutex(), std::try_to_lock);
  if (!lock.owns_lock() || encrypting_) return false;
  ErrInfo encrypted = EncryptRing();
  encrypted.Silent();  // a failure closed the socket and told the user
  return true;
}

ErrInfo TcpSecureSock::PreprocessOutboundData() {
  SockLock lock(GetSockMutex(), kLockReportMs, L"PreprocessOutboundData");
  if (encrypting_) return ErrInfo("PreprocessOutboundData", __FILE__, __LINE__);
  return EncryptRing();
}

ErrInfo TcpSecureSock::EncryptRing() {
  ErrInfo err("PreprocessOutboundData", __FILE__, __LINE__);
  FlagScope scope(encrypting_);
  for (;;) {
    std::shared_ptr<Packet> packet;
    unsigned offset = 0;
    {
      os::MutexLock lock(ringMutex_);
      if (ringCount_ == 0) return err;
      packet = ring_[ringHead_];
      offset = headOffset_;
    }
    unsigned const size = packet ? packet->GetDataSize() : 0;
    unsigned accepted = 0;
    if (offset < size) {
      if (!Usable()) return err;
      bool const ok = DoProtectAndWrite(reinterpret_cast<char*>(packet->GetDataPtr()) + offset,
                                        size - offset, accepted, packet);
      if (!Usable()) return err;  // closed inside: told already
      if (!ok) {
        Fail(L"SSL failed to encrypt and write", -1);
        err.StrError("SSL failed to encrypt and write").Silent();
        return err;
      }
      // Refused for now: the packet keeps its place and its offset.
      if (accepted == 0) return err.StrError("SSL_write couldn't accept data");
    }
    os::MutexLock lock(ringMutex_);
    if (ringCount_ == 0 || ring_[ringHead_] != packet) continue;  // emptied meanwhile
    if (offset + accepted < size) {
      headOffset_ = offset + accepted;
      continue;
    }
    ring_[ringHead_].reset();
    ringHead_ = (ringHead_ + 1) % kRingSlots;
    --ringCount_;
    headOffset_ = 0;
  }
}

bool TcpSecureSock::DoProtectAndWrite(char* data, unsigned int size, unsigned int& accepted,
                                      std::shared_ptr<Packet> const& plain) {
  accepted = 0;
  if (!Usable()) return false;
  if (!SSL_is_init_finished(session_.GetSSL())) {
    if (DoHandshake() == 2) return false;
    if (!Usable() || !SSL_is_init_finished(session_.GetSSL())) return true;
  }
  SSL* ssl = session_.GetSSL();
  int const length = size > static_cast<unsigned>(INT_MAX) ? INT_MAX : static_cast<int>(size);
  ERR_clear_error();
  int const n = SSL_write(ssl, data, length);
  if (n <= 0) {
    int const code = SSL_get_error(ssl, n);
    if (code == SSL_ERROR_SYSCALL || code == SSL_ERROR_ZERO_RETURN || code == SSL_ERROR_SSL)
      return false;
  }
  ErrInfo drained = DrainOutput(plain);
  if (!drained.IsOk()) {
    drained.Silent();
    return false;
  }
  accepted = n > 0 ? static_cast<unsigned>(n) : 0;
  return true;
}

void TcpSecureSock::Close() {
  Trace(2, L"%ls: TCP secure socket %d (%08X): Close() invoked; state = Disconnected",
        LogPrefix().c_str(), GetSystemHandle(), Identity());
  SockLock lock(GetSockMutex(), kLockReportMs, L"CloseTCPSecure");
  session_.SetSSLState(kSSLStateClosing);
  session_.Cleanup();
  decrypted_.clear();
  TcpSock::Close();
  // After the descriptor: a Send that stores now finds the socket closed.
  std::vector<std::shared_ptr<Packet>> dropped(kRingSlots);
  {
    os::MutexLock ringLock(ringMutex_);
    dropped.swap(ring_);  // released after the mutex
    ringHead_ = 0;
    ringCount_ = 0;
    headOffset_ = 0;
  }
}

}  // namespace Network
