/*
 * Runs one TLS connection for its owning socket: it builds the OpenSSL object, reports failures
 * and answers OpenSSL's callbacks. CreateSSL takes a reference of the process-wide context for the
 * role, attaches two memory BIOs and stores the session's pointer in the connection, and the
 * static callbacks use that pointer to find their way back. The owner then moves the bytes through
 * the BIOs and calls Error when an operation fails. The role must be set before CreateSSL, and
 * Cleanup returns the session to idle.
 */
#include "net/tls/openssl_session.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <cstring>

#include "base/core/environment.h"
#include "base/text/string_format.h"
#include "base/text/text.h"
#include "net/tls/openssl_session_cache.h"
#include "net/tls/openssl_util.h"
#include "net/tls/tcp_secure_sock.h"

namespace Network {

// The initializer gets log_, not the parameter, which has been moved from by then; this relies on
// log_ being declared before initializer_. logOn_ is read once here, so a later change of the
// manager's logging does not reach this session.
OpenSSLSessionImpl::OpenSSLSessionImpl(TcpSecureSock* owner, INetManagerImpl& manager,
                                       std::shared_ptr<IDebugLog> log)
    : owner_(owner),
      log_(std::move(log)),
      manager_(manager),
      logOn_(manager.LogIsOn()),
      initializer_(SSLGlobalInitializer::Instance(log_)) {}

// The qualified name makes the call plainly non-virtual: an override in a derived class could not
// run from here anyway.
OpenSSLSessionImpl::~OpenSSLSessionImpl() { OpenSSLSessionImpl::Cleanup(); }

void OpenSSLSessionImpl::Cleanup() {
  // State and flag change before the connection is freed, so threads that only read them stop
  // seeing a connection before it goes.
  state_.store(kSSLStateIdle, std::memory_order_release);
  hasConnection_.store(false, std::memory_order_release);
  if (ssl_ != nullptr) SSL_free(ssl_);  // frees both BIOs with it
  ssl_ = nullptr;
  bioIn_ = nullptr;
  bioOut_ = nullptr;
}

void OpenSSLSessionImpl::InitContext(SSLRole role) {
  SetSSLMode(SSLModeDefault);
  SetSSLRole(role);
}

void OpenSSLSessionImpl::SetCertInfo(SSLCertInfo const& info) {
  // GetCertInfo hands out a reference to this very member, so it may come back as the argument.
  if (&info != &certInfo_) certInfo_ = info;
}

void OpenSSLSessionImpl::LogNarrow(int level, std::string const& text) const {
  if (log_) log_->LogRecord(std::string_view(text), level);
}

// Builds the new connection in a local and stores it in the members only when complete. Without a
// context it returns early and leaves an earlier connection in place; past that point the earlier
// one is freed, so a later failure leaves the session with none.
ErrInfo OpenSSLSessionImpl::CreateSSL() {
  ErrInfo err("CreateSSL", __FILE__, __LINE__);
  bool const server = role_ == SSLRoleServer;
  SSL* ssl = nullptr;
  {
    // Held across SSL_new so that CleanupSSL cannot free the context between the lookup and the
    // taking of the reference. The block ends before SockIndex, which may lock the same mutex.
    os::MutexLock lock(OpenSSLInitializeMutex);
    SSL_CTX* ctx = server ? ServerContext(log_) : _CTXSSL_Client.get();
    if (ctx == nullptr) {
      std::wstring text = wstring_format(
          L"Predefined SSL context is empty for %ls TCP socket. Most likely valid certificates are "
          L"not installed",
          server ? L"server" : L"client");
      if (logOn_ && log_) log_->LogRecord(std::wstring_view(text), 0);
      return err.StrError(std::move(text));
    }
    // Leaves only the errors of SSL_new in this thread's queue for LogSSLErrors below.
    ERR_clear_error();
    ssl = SSL_new(ctx);  // holds its own reference of the context
  }
  if (ssl_ != nullptr) {
    // A connection made before is replaced; the state is the socket's.
    hasConnection_.store(false, std::memory_order_release);
    SSL_free(ssl_);
    ssl_ = nullptr;
    bioIn_ = nullptr;
    bioOut_ = nullptr;
  }
  if (ssl == nullptr) {
    LogSSLErrors(L"CreateSSL");
    return err.StrError("Can't create OpenSSL session");
  }
  int const index = SockIndex();
  if (index == -1) {
    std::wstring text =
        L"Init socket fatal error: failed to get application data index for new SSL socket. "
        L"Error: " +
        openssl::GetOpenSSLErrorStr(ERR_get_error());
    if (logOn_ && log_) log_->LogRecord(std::wstring_view(text), 0);
    SSL_free(ssl);
    return err.StrError(std::move(text));
  }
  SSL_set_ex_data(ssl, index, this);
  // OpenSSL heeds SSL_VERIFY_FAIL_IF_NO_PEER_CERT only together with SSL_VERIFY_PEER, so
  // requirePeerCert_ has no effect while verifyPeer_ is false.
  int mode = verifyPeer_ ? SSL_VERIFY_PEER : SSL_VERIFY_NONE;
  if (server) {
    if (requirePeerCert_) mode |= SSL_VERIFY_FAIL_IF_NO_PEER_CERT;
    SSL_set_verify(ssl, mode, SSLCertVerifyCallback);
    SSL_set_accept_state(ssl);
  } else {
    SSL_set_verify(ssl, mode, SSLCertVerifyCallback);
    SSL_set_connect_state(ssl);
  }
  BIO* in = BIO_new(BIO_s_mem());
  if (in == nullptr) {
    SSL_free(ssl);
    return err.StrError("Can't create BioIn buffer");
  }
  BIO* out = BIO_new(BIO_s_mem());
  if (out == nullptr) {
    BIO_free(in);
    SSL_free(ssl);
    return err.StrError("Can't create BioOut buffer");
  }
  // From here the connection owns both BIOs. Before this call they have to be freed by hand, as
  // the failure path above does with the first.
  SSL_set_bio(ssl, in, out);
  // Slot 0 is the one SSLNewSessionCallback and TlsSessionInfoCallback read; SSLCertVerifyCallback
  // uses the index from SockIndex.
  SSL_set_ex_data(ssl, 0, this);
  // SSL_write may return after only part of the data, and a repeated write may pass the same bytes
  // from another address, as happens when a send buffer is reallocated.
  SSL_set_mode(ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  ssl_ = ssl;
  bioIn_ = in;
  bioOut_ = out;
  // Stored last with release order: a thread that sees true through HasConnection also sees the
  // three pointers set.
  hasConnection_.store(true, std::memory_order_release);
  return err;
}

// Expects ret from the OpenSSL call that just failed, on the same thread, because SSL_get_error
// also looks at that thread's error queue. The state is already failed when the owner is told.
// After OnClose the session still uses its owner for OnError, so OnClose must not destroy either.
void OpenSSLSessionImpl::Error(std::wstring const& text, int ret, bool close) {
  state_.store(kSSLStateFailed, std::memory_order_release);
  int const code = ssl_ != nullptr ? SSL_get_error(ssl_, ret) : SSL_ERROR_SSL;
  std::wstring const line =
      wstring_format(L"%ls: SSL Session %d (%08X): OpenSSL error %d [%ls]",
                     owner_->LogPrefix().c_str(), owner_->GetSystemHandle(), owner_->Identity(),
                     code, text.c_str());
  if (logOn_ && log_) log_->LogRecord(std::wstring_view(line), 0);
  if (close) {
    ErrInfo closed("Error", __FILE__, __LINE__);
    closed.StrError(std::wstring(line)).Silent();
    owner_->OnClose(closed);
  }
  ErrInfo failed("Error", __FILE__, __LINE__);
  failed.StrError(std::wstring(text)).Silent();
  owner_->OnError(failed);
}

void OpenSSLSessionImpl::LogSSLErrors(std::wstring const& where) {
  if (!logOn_) return;
  while (unsigned long const code = ERR_get_error()) {
    char buffer[200] = {};
    ERR_error_string_n(code, buffer, sizeof(buffer));
    if (log_) log_->LogRecord(where + L": " + text::UTF8_UTF16(buffer), 0);
  }
}

// Folds OpenSSL's many verification codes into a few flags that can be combined; a code without a
// group of its own becomes kCertOther, so no problem is lost as 0.
std::uint32_t OpenSSLSessionImpl::CertProblemBit(int verifyError) {
  switch (verifyError) {
    case X509_V_OK:
      return 0;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
      return kCertNoIssuer;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_CERT_UNTRUSTED:
      return kCertSelfSigned;
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return kCertExpired;
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
      return kCertBadFields;
    case X509_V_ERR_INVALID_PURPOSE:
    case X509_V_ERR_CERT_REJECTED:
    case X509_V_ERR_INVALID_CA:
      return kCertBadPurpose;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_SUBJECT_ISSUER_MISMATCH:
    case X509_V_ERR_AKID_SKID_MISMATCH:
    case X509_V_ERR_AKID_ISSUER_SERIAL_MISMATCH:
    case X509_V_ERR_KEYUSAGE_NO_CERTSIGN:
      return kCertBadSignature;
    case X509_V_ERR_UNABLE_TO_GET_CRL:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CRL_SIGNATURE:
    case X509_V_ERR_CRL_SIGNATURE_FAILURE:
    case X509_V_ERR_CRL_NOT_YET_VALID:
    case X509_V_ERR_CRL_HAS_EXPIRED:
    case X509_V_ERR_ERROR_IN_CRL_LAST_UPDATE_FIELD:
    case X509_V_ERR_ERROR_IN_CRL_NEXT_UPDATE_FIELD:
      return kCertCrl;
    case X509_V_ERR_CERT_REVOKED:
      return kCertRevoked;
    case X509_V_ERR_CERT_CHAIN_TOO_LONG:
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
      return kCertChainLength;
    default:
      return kCertOther;
  }
}

// OpenSSL calls this during chain verification, possibly several times for one chain, also for
// certificates that pass. Without a session to record into, OpenSSL's own verdict stands.
int OpenSSLSessionImpl::SSLCertVerifyCallback(int preverified, X509_STORE_CTX* store) {
  auto* ssl =
      static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  int const index = _SSLSockIndex.load();
  if (ssl == nullptr || index == -1) return preverified;
  auto* session = static_cast<OpenSSLSessionImpl*>(SSL_get_ex_data(ssl, index));
  if (session == nullptr) return preverified;
  // Bits add up over the calls: a self-signed certificate (0x2) that has also expired (0x4) leaves
  // 0x6, and X509_V_OK adds 0.
  session->certProblems_.fetch_or(CertProblemBit(X509_STORE_CTX_get_error(store)));
  // Problems are recorded, never fatal, unless the peer is to be verified.
  return session->verifyPeer_ ? preverified : 1;
}

// The result decides who owns the session reference: 1 means the cache has taken it over and must
// release it, 0 leaves it with OpenSSL.
int OpenSSLSessionImpl::SSLNewSessionCallback(SSL* ssl, SSL_SESSION* session) {
  auto* self = static_cast<OpenSSLSessionImpl*>(SSL_get_ex_data(ssl, 0));
  if (self == nullptr || self->cache_ == nullptr) return 0;  // OpenSSL keeps its reference
  if (self->logOn_)
    self->LogNarrow(2, string_format("Caching SSL session for %s", self->host_.c_str()));
  self->cache_->AddSession(self->host_, session);
  return 1;
}

void OpenSSLSessionImpl::TlsSessionInfoCallback(SSL const* ssl, int where, int ret) {
  auto const* self = static_cast<OpenSSLSessionImpl const*>(SSL_get_ex_data(ssl, 0));
  if (self == nullptr || !self->logOn_) return;
  char const* prefix = (where & SSL_ST_CONNECT) != 0  ? "Client "
                       : (where & SSL_ST_ACCEPT) != 0 ? "Server "
                                                      : "";
  char const* longState = SSL_state_string_long(ssl);
  if (longState == nullptr) longState = "<INVALID>";
  if ((where & (SSL_CB_LOOP | SSL_CB_HANDSHAKE_START | SSL_CB_HANDSHAKE_DONE)) != 0)
    self->LogNarrow(2, string_format("Handshake state [%s]: %s - %s", SSL_state_string(ssl), prefix,
                                     longState));
  // For an alert, ret carries the level in its high byte and the description in the low one: 0x230
  // is level 2 (fatal), description 48. Description 0, close_notify, is an ordinary end and is not
  // logged.
  if ((where & SSL_CB_ALERT) != 0 && (ret & 0xFF) != 0) {
    int const description = ret & 0xFF;
    char const* type = SSL_alert_type_string_long(ret);
    char const* text = SSL_alert_desc_string_long(ret);
    if ((where & SSL_CB_READ) != 0) {
      std::string const line =
          string_format("Client sent %s TLS alert(%d) - %s", type, description, text);
      self->LogNarrow(2, line);
      if (description == 48)
        self->LogNarrow(2, line + " Verify the client has a copy of the server's Certificate "
                                  "Authority (CA) installed, and trusts that CA");
    } else {
      self->LogNarrow(
          2, string_format("Sending client %s TLS alert(%d) - %s", type, description, text));
      if (description == 70)
        self->LogNarrow(
            2, "Client requested a TLS protocol version that is not enabled or not supported.");
    }
  }
  // Only 0 is logged; a negative result is common with memory BIOs, where the handshake merely
  // waits for more bytes.
  if ((where & SSL_CB_EXIT) != 0 && ret == 0)
    self->LogNarrow(2, string_format("Handshake exit state: %s - %s", prefix, longState));
}

// userdata must point to the SSLCertInfo holding the password. OpenSSL takes the length from the
// result, so no terminating zero is written.
int OpenSSLSessionImpl::SSLPasswordCallback(char* buf, int size, int, void* userdata) {
  auto const* info = static_cast<SSLCertInfo const*>(userdata);
  if (info == nullptr || buf == nullptr || size < 0) return 0;
  std::string const& password = info->privateKeyPassword;
  // A password that does not fit is refused, not cut: with size 4, four characters are copied and
  // five give 0.
  if (password.size() > static_cast<std::size_t>(size)) return 0;
  std::memcpy(buf, password.data(), password.size());
  return static_cast<int>(password.size());
}

// Has the signature of a callback that replaces the whole chain verification, unlike
// SSLCertVerifyCallback, which hears its single steps; 1 reports success whatever the arguments.
int OpenSSLSessionImpl::SSLDummyTrueCallback(X509_STORE_CTX*, void*) { return 1; }

}  // namespace Network
