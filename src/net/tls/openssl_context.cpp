// The process-wide layer of the TLS engine: OpenSSL's start-up, the client
// and server contexts with their fixed cipher list and options, and the
// server's certificate files. The server context, the only one that loads
// certificate files, is made when the first accepted connection needs it:
// a process that only connects as a client never looks for them, and so
// never reports them missing.

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509err.h>

#include "base/core/environment.h"
#include "base/fs/paths.h"
#include "base/text/text.h"
#include "net/tls/openssl_session.h"

namespace Network {

namespace {

// Accepts an empty log, so the start-up steps report without checking for one; progress goes out
// at level 4, failures at level 0.
void Progress(std::shared_ptr<IDebugLog> const& log, wchar_t const* text) {
  if (log) log->LogRecord(text, 4);
}

void Failure(std::shared_ptr<IDebugLog> const& log, std::wstring const& text) {
  if (log) log->LogRecord(std::wstring_view(text), 0);
}

wchar_t const* RoleName(SSLRole role) { return role == SSLRoleServer ? L"server" : L"client"; }

}  // namespace

// Guards both contexts and the tried flag, and serialises start-up, cleanup and the taking of the
// index. CreateCTX and ServerContext do not lock it themselves: they are called here with it
// already held.
os::Mutex OpenSSLSessionImpl::OpenSSLInitializeMutex;
OpenSSLSessionImpl::ContextPtr OpenSSLSessionImpl::_CTXSSL_Client;
OpenSSLSessionImpl::ContextPtr OpenSSLSessionImpl::_CTXSSL_Server;
bool OpenSSLSessionImpl::_serverContextTried = false;
std::atomic<bool> OpenSSLSessionImpl::OpenSSLInitialized{false};
// -1 stands for "not taken yet". It is also what OpenSSL returns on failure, so a failed attempt
// is simply repeated by the next SockIndex call.
std::atomic<int> OpenSSLSessionImpl::_SSLSockIndex{-1};

// Drops only the reference the process holds. SSL_new gives a connection its own reference, so a
// context released here stays alive until the last connection made from it is freed.
void OpenSSLSessionImpl::ContextDeleter::operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }

OpenSSLSessionImpl::SSLGlobalInitializer* OpenSSLSessionImpl::SSLGlobalInitializer::Instance(
    std::shared_ptr<IDebugLog> log) {
  // Construction of a function-local static is thread-safe and happens once, so only the first
  // caller's log receives the start-up messages; later logs are ignored.
  static SSLGlobalInitializer instance(log);
  return &instance;
}

OpenSSLSessionImpl::SSLGlobalInitializer::SSLGlobalInitializer(
    std::shared_ptr<IDebugLog> const& log) {
  // A failure is logged and not passed on. The client context then stays null, which a later
  // CreateSSL for a client reports as its own error.
  ErrInfo const err = InitializeSSL(log);
  if (err.IsOk()) {
    Progress(log, L"OpenSSL successfully initialized");
  } else {
    Failure(log, err.GetErrorStr());
    err.Silent();
  }
}

OpenSSLSessionImpl::SSLGlobalInitializer::~SSLGlobalInitializer() { (void)CleanupSSL(); }

// Brings up the library, then builds the client context, all under the mutex. Only a failed first
// OPENSSL_init_ssl or a missing client context is returned as an error; trouble with the strings
// or the random pool is at most logged. The exit handler sits in a static, so running this again
// after CleanupSSL does not register it twice.
ErrInfo OpenSSLSessionImpl::InitializeSSL(std::shared_ptr<IDebugLog> log) {
  ErrInfo err("InitializeSSL", __FILE__, __LINE__);
  os::MutexLock lock(OpenSSLInitializeMutex);
  if (OpenSSLInitialized.load()) return err;
  if (OPENSSL_init_ssl(0, nullptr) != 1) return err.StrError("Can't initialize OpenSSL");
  Progress(log, L"OPENSSL_init_ssl completed successfully");
  if (OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr) ==
      1)
    Progress(log, L"OpenSSL error strings loaded successfully");
  else
    Failure(log, L"OpenSSL error strings loading failed");
  // The BIO strings come with the crypto strings in OpenSSL 3.
  (void)OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
  Progress(log, L"ERR_load_BIO_strings passed successfully");
  (void)OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
  Progress(log, L"OpenSSL_add_all_algorithms passed successfully");
  if (RAND_poll() == 1)
    Progress(log, L"OpenSSL random pool initialization passed successfully");
  else
    Failure(log,
            L"OpenSSL random numbers pool initialization failed. The reason is there is not enough "
            L"enthropy in the system.");
  // OpenSSL tears itself down at exit; the contexts go first, whoever owns
  // them then.
  static bool const freedAtExit = OPENSSL_atexit([] { (void)CleanupSSL(); }) == 1;
  (void)freedAtExit;

  _CTXSSL_Client.reset(CreateCTX(SSLRoleClient, false, log));
  if (!_CTXSSL_Client) return err.StrError("Can't create global client SSL context");
  Progress(log, L"Global client SSL context created successfully");
  // Set last: if the client context could not be made the flag is still false, and a later call
  // goes through the whole start-up again instead of returning early.
  OpenSSLInitialized.store(true);
  return err;
}

SSL_CTX* OpenSSLSessionImpl::ServerContext(std::shared_ptr<IDebugLog> const& log) {
  // Tried once: without the certificate files the process keeps no server
  // context, and says so once.
  if (_serverContextTried) return _CTXSSL_Server.get();
  // Set before the attempt, so a failure counts as tried too. Only CleanupSSL clears it, so
  // certificate files installed later are not picked up until then.
  _serverContextTried = true;
  _CTXSSL_Server.reset(CreateCTX(SSLRoleServer, false, log));
  if (_CTXSSL_Server)
    Progress(log, L"Global server SSL context created successfully");
  else
    Failure(log, L"Can't create global server SSL context");
  return _CTXSSL_Server.get();
}

// Returns a context the caller owns, or null; every failure after SSL_CTX_new frees it first. Both
// callers here hand the result straight to a ContextPtr and leave the client session cache off.
SSL_CTX* OpenSSLSessionImpl::CreateCTX(SSLRole role, bool clientSessionCache,
                                       std::shared_ptr<IDebugLog> log) {
  Progress(log, L"OpenSSLSessionImpl::CreateCTX: Starting OpenSSLSessionImpl::CreateCTX");
  SSL_CTX* ctx =
      SSL_CTX_new(role == SSLRoleServer ? TLS_server_method() : TLS_client_method());
  Progress(log, L"OpenSSLSessionImpl::CreateCTX: SSL_CTX_new passed");
  if (ctx == nullptr) {
    Failure(log, std::wstring(L"OpenSSLSessionImpl::CreateCTX: Can't create SSL context for ") +
                     RoleName(role));
    return nullptr;
  }
  Progress(log, L"OpenSSLSessionImpl::CreateCTX: SSL_CTX_set_cipher_list loading");
  // Returns 0 only when the list selects no cipher at all. The list governs TLS 1.2 and below;
  // OpenSSL configures the TLS 1.3 suites separately.
  if (SSL_CTX_set_cipher_list(ctx, kCipherList) == 0) {
    Failure(log, std::wstring(L"Can't set SSL cipher list for ") + RoleName(role));
    SSL_CTX_free(ctx);
    Progress(log, L"OpenSSLSessionImpl::CreateCTX: SSL_CTX_free passed successfully");
    return nullptr;
  }
  Progress(log, L"OpenSSLSessionImpl::CreateCTX: SSL_CTX_set_cipher_list passed successfully");
  std::string const folder = text::UTF16_UTF8(Environment()->GetWorkingPath());
  std::string const certFile = fs::JoinPaths(folder, std::string("certs"), std::string("json"),
                                             std::string("server.pem"));
  std::string const keyFile = fs::JoinPaths(folder, std::string("certs"), std::string("json"),
                                            std::string("server.key"));
  Progress(log, L"OpenSSLSessionImpl::CreateCTX: loading certificates");
  // A client passes empty paths, which LoadCertificates accepts as nothing to load, so missing
  // files can fail only the server context.
  ErrInfo const loaded = role == SSLRoleServer ? LoadCertificates(ctx, certFile, keyFile)
                                               : LoadCertificates(ctx, {}, {});
  if (!loaded.IsOk()) {
    Failure(log, loaded.GetErrorStr());
    loaded.Silent();
    SSL_CTX_free(ctx);
    return nullptr;
  }
  Progress(log, L"OpenSSLSessionImpl::CreateCTX: certificates are loaded successfully");
  if (clientSessionCache) {
    SSL_CTX_ctrl(ctx, SSL_CTRL_SET_SESS_CACHE_MODE, SSL_SESS_CACHE_CLIENT, nullptr);
    SSL_CTX_sess_set_new_cb(ctx, SSLNewSessionCallback);
  }
  // Adds these bits to the options the new context already has; it does not replace them.
  SSL_CTX_set_options(ctx, kContextOptions);
  return ctx;
}

// Certificate first, then key: the key can be compared only with a certificate that is already in
// the context. One empty path is enough to skip both files and return success.
ErrInfo OpenSSLSessionImpl::LoadCertificates(SSL_CTX* ctx, std::string const& certFile,
                                             std::string const& keyFile) {
  ErrInfo err("LoadCertificates", __FILE__, __LINE__);
  if (certFile.empty() || keyFile.empty()) return err;
  if (SSL_CTX_use_certificate_file(ctx, certFile.c_str(), SSL_FILETYPE_PEM) != 1)
    return err.StrError("SSL_CTX_use_certificate_file failed to load " + certFile);
  char const* const mismatch =
      "SSL_CTX_check_private_key failed. The public key doesn't match to certificate";
  // The error queue belongs to the thread and may hold older entries; emptied here, its last entry
  // after a failed load is sure to come from the key.
  ERR_clear_error();
  if (SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    // OpenSSL 3 compares a key with the certificate of its type while it
    // loads it: that refusal is the mismatch, not a file it cannot read.
    if (ERR_GET_REASON(ERR_peek_last_error()) == X509_R_KEY_VALUES_MISMATCH)
      return err.StrError(mismatch);
    return err.StrError("SSL_CTX_use_PrivateKey_file failed to load " + keyFile);
  }
  // Catches what the load lets through, such as an EC key beside an RSA certificate, where there
  // was no certificate of the key's type to compare with.
  if (SSL_CTX_check_private_key(ctx) != 1) return err.StrError(mismatch);
  return err;
}

// Repeatable: the exit handler and the initializer's destructor both call it, and the second call
// finds null contexts. Afterwards client sessions cannot be created until InitializeSSL runs
// again. The connection index is kept.
ErrInfo OpenSSLSessionImpl::CleanupSSL() {
  ErrInfo err("CleanupSSL", __FILE__, __LINE__);
  os::MutexLock lock(OpenSSLInitializeMutex);
  _CTXSSL_Client.reset();
  _CTXSSL_Server.reset();
  _serverContextTried = false;
  OpenSSLInitialized.store(false);
  return err;
}

int OpenSSLSessionImpl::SockIndex() {
  int const index = _SSLSockIndex.load();
  if (index != -1) return index;
  os::MutexLock lock(OpenSSLInitializeMutex);
  // Checked again under the mutex, since another thread may have taken the index after the
  // unlocked load; a second index would hide sessions stored under the first.
  if (_SSLSockIndex.load() == -1) {
    static char name[] = "SSL socket";  // OpenSSL keeps the pointer
    _SSLSockIndex.store(CRYPTO_get_ex_new_index(CRYPTO_EX_INDEX_SSL, 0, name, nullptr, nullptr,
                                                nullptr));
  }
  return _SSLSockIndex.load();
}

}  // namespace Network
