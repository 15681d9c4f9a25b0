#pragma once
// The TLS engine under a TLS socket. Process-wide: one client and one server
// context (SSL_CTX), made once by the initializer when the first TLS socket
// is built; the server context loads "certs/json/server.pem" and
// "certs/json/server.key" under the working folder, and a process without
// them keeps a working client context. Per socket: one session holding the
// OpenSSL connection with its two memory BIOs (network bytes in, network
// bytes out), the handshake state and the peer's text. The session does no
// I/O: its socket feeds and drains the BIOs and drives SSL_connect,
// SSL_accept, SSL_read and SSL_write itself.
//
// Peers are not verified: certificate problems are only recorded (the
// peers of the device rely on it), and the cipher list is fixed.
//
// Thread contract: the static operations any thread; a session only under its socket's lock
// or on its manager's service thread, GetSSLState and HasConnection any thread.

#include <openssl/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "base/core/err_info.h"
#include "base/core/thread_annotations.h"
#include "base/thread/annotated_mutex.h"
#include "net/tls/ssl_types.h"

class IDebugLog;

// Declared by <openssl/ssl.h>, which is too heavy for this header.
typedef struct ssl_session_st SSL_SESSION;

namespace Network {

class INetManagerImpl;
class OpenSSLSessionCache;
class TcpSecureSock;

class OpenSSLSessionImpl {
 public:
  // Built once per process (a function-local static); its constructor runs
  // InitializeSSL and logs the outcome, its destructor frees the contexts.
  class SSLGlobalInitializer {
   public:
    static SSLGlobalInitializer* Instance(std::shared_ptr<IDebugLog> log);
    ~SSLGlobalInitializer();
    SSLGlobalInitializer(SSLGlobalInitializer const&) = delete;
    SSLGlobalInitializer& operator=(SSLGlobalInitializer const&) = delete;

   private:
    explicit SSLGlobalInitializer(std::shared_ptr<IDebugLog> const& log);
  };

  static constexpr char kCipherList[] = "ALL:!LOW:!EXP:!MD5:@STRENGTH";
  // SSL_OP_ALL of OpenSSL 3 plus SSL_OP_NO_SSLv3.
  static constexpr std::uint64_t kContextOptions = 0x82000850;
  // Bits of the certificate-problem flags.
  static constexpr std::uint32_t kCertNoIssuer = 0x1;
  static constexpr std::uint32_t kCertSelfSigned = 0x2;
  static constexpr std::uint32_t kCertExpired = 0x4;
  static constexpr std::uint32_t kCertBadFields = 0x8;
  static constexpr std::uint32_t kCertBadPurpose = 0x10;
  static constexpr std::uint32_t kCertBadSignature = 0x20;
  static constexpr std::uint32_t kCertCrl = 0x40;
  static constexpr std::uint32_t kCertRevoked = 0x80;
  static constexpr std::uint32_t kCertChainLength = 0x100;
  static constexpr std::uint32_t kCertOther = 0x80000000;

  OpenSSLSessionImpl(TcpSecureSock* owner, INetManagerImpl& manager,
                     std::shared_ptr<IDebugLog> log);
  virtual ~OpenSSLSessionImpl();
  OpenSSLSessionImpl(OpenSSLSessionImpl const&) = delete;
  OpenSSLSessionImpl& operator=(OpenSSLSessionImpl const&) = delete;

  // Frees the connection (and both BIOs) and sets the state to 0; repeatable.
  virtual void Cleanup();
  virtual void SetIgnoreBadCert(bool ignore) { ignoreBadCert_ = ignore; }
  virtual void SetSSLMode(SSLMode mode) { mode_ = mode; }
  virtual void SetSSLRole(SSLRole role) { role_ = role; }
  virtual SSLMode GetSSLMode() const { return mode_; }
  virtual SSLRole GetSSLRole() const { return role_; }
  virtual int GetSSLState() const { return state_.load(std::memory_order_acquire); }

  // Mode 0 and the role (1 client, 2 server).
  void InitContext(SSLRole role);
  // Builds the connection for the role from the process-wide context.
  ErrInfo CreateSSL();
  // Marks the session failed, logs (log on) and tells the owner: a close
  // (when asked) and then the error, both silenced.
  void Error(std::wstring const& text, int ret, bool close);
  // Logs and takes every queued OpenSSL error with the log on; leaves the
  // queue alone otherwise.
  void LogSSLErrors(std::wstring const& where);
  void SetCertInfo(SSLCertInfo const& info);
  SSLCertInfo const& GetCertInfo() const { return certInfo_; }

  // For the owning socket.
  void SetSSLState(int state) { state_.store(state, std::memory_order_release); }
  bool HasConnection() const { return hasConnection_.load(std::memory_order_acquire); }
  SSL* GetSSL() const { return ssl_; }
  BIO* GetBioIn() const { return bioIn_; }
  BIO* GetBioOut() const { return bioOut_; }
  void SetHost(std::string host) { host_ = std::move(host); }
  std::string const& GetHost() const { return host_; }
  bool IsLogOn() const { return logOn_; }
  // What the verify callback recorded about the peer's certificates.
  std::uint32_t GetCertProblems() const { return certProblems_.load(); }

  // Process-wide layer. InitializeSSL makes the client context; the server
  // context is made at the first server session (see ServerContext).
  static ErrInfo InitializeSSL(std::shared_ptr<IDebugLog> log);
  static SSL_CTX* CreateCTX(SSLRole role, bool clientSessionCache, std::shared_ptr<IDebugLog> log);
  static ErrInfo LoadCertificates(SSL_CTX* ctx, std::string const& certFile,
                                  std::string const& keyFile);
  // Frees both contexts. Also lets a later InitializeSSL build them anew
  // (tests change the certificates this way).
  static ErrInfo CleanupSSL();
  // The application-data index of every connection's session; -1 before
  // the first connection. Taken once per process.
  static int GetSSLSockIndex() { return _SSLSockIndex.load(); }
  // The certificate-problem bit of a verification error code.
  static std::uint32_t CertProblemBit(int verifyError);

  // Callbacks with OpenSSL's signatures.
  static int SSLCertVerifyCallback(int preverified, X509_STORE_CTX* store);
  static int SSLNewSessionCallback(SSL* ssl, SSL_SESSION* session);
  static void TlsSessionInfoCallback(SSL const* ssl, int where, int ret);
  static int SSLPasswordCallback(char* buf, int size, int rwflag, void* userdata);
  static int SSLDummyTrueCallback(X509_STORE_CTX* store, void* arg);

 private:
  struct ContextDeleter {
    void operator()(SSL_CTX* ctx) const;
  };
  using ContextPtr = std::unique_ptr<SSL_CTX, ContextDeleter>;

  void LogNarrow(int level, std::string const& text) const;
  // The process-wide index, taken at the first call.
  static int SockIndex();
  // The server context, made with the server's certificate files at the
  // first call; null when they do not make one.
  static SSL_CTX* ServerContext(std::shared_ptr<IDebugLog> const& log)
      REQUIRES(OpenSSLInitializeMutex);

  OpenSSLSessionCache* cache_ = nullptr;
  SSLCertInfo certInfo_;
  TcpSecureSock* owner_;
  bool verifyPeer_ = false;
  bool requirePeerCert_ = false;
  std::atomic<std::uint32_t> certProblems_{0};
  std::shared_ptr<IDebugLog> log_;
  INetManagerImpl& manager_;
  bool logOn_;
  SSL* ssl_ = nullptr;
  BIO* bioIn_ = nullptr;
  BIO* bioOut_ = nullptr;
  std::string host_;
  std::atomic<int> state_{kSSLStateIdle};
  SSLMode mode_ = SSLModeDefault;
  SSLRole role_ = SSLRoleNotSet;
  bool ignoreBadCert_ = false;
  SSLGlobalInitializer* initializer_;
  std::atomic<bool> hasConnection_{false};

  static os::Mutex OpenSSLInitializeMutex;
  static ContextPtr _CTXSSL_Client GUARDED_BY(OpenSSLInitializeMutex);
  static ContextPtr _CTXSSL_Server GUARDED_BY(OpenSSLInitializeMutex);
  static bool _serverContextTried GUARDED_BY(OpenSSLInitializeMutex);
  static std::atomic<bool> OpenSSLInitialized;
  static std::atomic<int> _SSLSockIndex;
};

}  // namespace Network
