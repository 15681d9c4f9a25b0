#pragma once
// A TCP connection with TLS: the client kind, made by a socket manager's
// CreateTcpSecureSock for a server link marked secure, and the server kind,
// made by a secure listening socket for each accepted connection. Users see
// the plain connection's interface: they Send plaintext and get plaintext
// in OnDataReceived; a client's OnConnect comes only once the handshake is
// done (the server kind is reported by the listener's accept job then).
//
// Inside: outbound plaintext waits in a ring of 1000 packets until the
// service thread encrypts it into the TCP send queue; received bytes go into
// the session's input memory BIO and come out as plaintext packets; a
// 3000 ms socket timer bounds the handshake. A handshake that fails, a peer's
// close_notify and any record that does not decrypt end the connection at
// once: the user hears of it (OnClose, and OnError for a failure) before the
// socket closes, and the alert OpenSSL made is sent first.
//
// Locks, outermost first: the socket lock (Close and the encryption pass
// hold it throughout, the TCP base while it handles events), the ring mutex
// (single ring operations only), the TCP send-queue mutex. Send takes only
// the ring mutex; with the ring full it encrypts itself when the socket lock
// is free or already its own (so a Send from a callback on the service thread
// never waits for itself), else it polls every 10 us. SendFrame takes the
// ring mutex and never waits for room. The ring mutex, like the send-queue
// mutex, lends its priority to its holder (os::InheritPriority): the
// realtime audio thread stores RTP frames beside the service thread's
// encryption pass and other threads' sends.
//
// Thread contract: any thread; the handshake, decryption, encryption pass and timer on the
// manager's service thread (or under the socket lock).

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/core/thread_annotations.h"
#include "base/thread/annotated_mutex.h"
#include "net/sockets/tcp_sock.h"
#include "net/tls/openssl_session.h"
#include "net/tls/ssl_types.h"

namespace Network {

class TcpSecureSock : public TcpSock, public ISSLSession {
 public:
  static constexpr unsigned kRingSlots = 1000;
  static constexpr unsigned kHandshakeTimeoutMs = 3000;

  // Client: outgoing, not yet connected.
  explicit TcpSecureSock(INetManagerImpl& manager);
  // Server: an accepted descriptor; the handshake starts with OnAcceptEvent.
  TcpSecureSock(INetManagerImpl& manager, int fd, TcpSockInfo const& info);
  ~TcpSecureSock() override;

  // ITcpSock.
  void Close() override;
  // Copies the bytes into packets of at most SendPacketSize; only after the
  // handshake.
  ErrInfo Send(void const* data, unsigned int size) override;
  // Queues the packets in order; a batch above the ring's size goes in
  // pieces as the ring empties.
  ErrInfo Send(std::shared_ptr<Packet>* packets, unsigned int count) override;
  ErrInfo Send(std::shared_ptr<Packet> packet) override;
  // Into the plaintext ring where it has room for both packets; never
  // waits for the ring to empty.
  FrameSend SendFrame(std::shared_ptr<Packet> const& header,
                      std::shared_ptr<Packet> const& body) override;
  // Connected (2) only once the handshake is done; 1 while it runs.
  int GetConnectState() const override;
  unsigned GetQueueSize() const override;

  // BaseSock and the TCP hooks.
  bool IsReadyToSend() override;
  int GetType() const override { return kSockTypeTls; }
  ErrInfo OnTcpConnectCompleted() override;
  ErrInfo ProcessInboundData(std::shared_ptr<Packet> packet) override;
  ErrInfo PreprocessOutboundData() override;
  bool OnAcceptEvent() override;
  // The handshake did not complete in time.
  void OnTimerEvent() override;

  // ISSLSession.
  bool HandshakeStart(std::wstring const& host) override;
  void Cleanup() override;

  // Feeds received bytes to the session and delivers what decrypts.
  virtual ErrInfo ProcessInboundData(char* data, unsigned int size);
  // Plaintext waits to be encrypted.
  virtual bool IsReadyToProtect() const;

  bool IsServer() const { return session_.GetSSLRole() == SSLRoleServer; }
  int GetSSLState() const { return session_.GetSSLState(); }
  // When the last handshake started (monotonic clock ticks; 0: never).
  std::uint64_t GetHandshakeStartTime() const { return handshakeStart_.load(); }
  // What the peer's certificates showed (never fatal).
  std::uint32_t GetCertProblems() const { return session_.GetCertProblems(); }

 private:
  // 0 done or nothing to do, 1 in progress, 2 failed (the socket is closed).
  int DoHandshake();
  bool OnHandshakeComplete();
  // `plain` is the packet the data belongs to: its ciphertext keeps it.
  bool DoProtectAndWrite(char* data, unsigned int size, unsigned int& accepted,
                         std::shared_ptr<Packet> const& plain);
  // The session is still there to be used: a callback may have closed the
  // socket.
  bool Usable() const;
  // Moves what OpenSSL wrote into the TCP send queue; the ciphertext keeps
  // `plain` (when given) until it has been written.
  ErrInfo DrainOutput(std::shared_ptr<Packet> const& plain = nullptr);
  // Reports through the session (a close, then the error), sends what
  // OpenSSL still has (its alert) and closes.
  void Fail(std::wstring const& text, int ret);
  // Delivers the decrypted packets of this pass, in order.
  void DeliverDecrypted();
  // Stores up to `count` packets when they fit; the number stored, -1 when
  // the socket is closed.
  int StoreInRing(std::shared_ptr<Packet>* packets, unsigned count) EXCLUDES(ringMutex_);
  // The encryption pass when the socket lock can be had without waiting.
  bool EncryptIfLockFree();
  ErrInfo EncryptRing();
  ErrInfo NotOpen();
  ErrInfo CheckSendable();

  std::vector<std::shared_ptr<Packet>> decrypted_;
  std::vector<std::shared_ptr<Packet>> delivering_;
  mutable os::Mutex ringMutex_;
  std::vector<std::shared_ptr<Packet>> ring_ GUARDED_BY(ringMutex_);
  unsigned ringHead_ GUARDED_BY(ringMutex_) = 0;
  unsigned ringCount_ GUARDED_BY(ringMutex_) = 0;
  // Bytes of the head packet already encrypted: a packet OpenSSL takes in
  // part is finished from here in a later pass.
  unsigned headOffset_ GUARDED_BY(ringMutex_) = 0;
  OpenSSLSessionImpl session_;
  std::atomic<std::uint64_t> handshakeStart_{0};
  bool encrypting_ = false;  // under the socket lock
};

}  // namespace Network
