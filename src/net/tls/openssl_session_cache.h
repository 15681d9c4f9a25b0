#pragma once
// A client session cache: the last TLS session per host, so a client could
// resume it. Nothing in the device attaches one to a session.
//
// Thread contract: owner thread.

#include <openssl/types.h>

#include <map>
#include <string>

#include "net/tls/ssl_types.h"

// Declared by <openssl/ssl.h>, which is too heavy for this header.
typedef struct ssl_session_st SSL_SESSION;

namespace Network {

class OpenSSLSessionCache {
 public:
  // Takes a reference of the context.
  OpenSSLSessionCache(SSLMode mode, SSL_CTX* ctx);
  // Frees every stored session, then the context reference.
  ~OpenSSLSessionCache();
  OpenSSLSessionCache(OpenSSLSessionCache const&) = delete;
  OpenSSLSessionCache& operator=(OpenSSLSessionCache const&) = delete;

  // Keeps the session (and the reference the caller hands over) for the
  // host, freeing the one stored before.
  void AddSession(std::string const& host, SSL_SESSION* session);
  // The stored session or null; no reference is taken.
  SSL_SESSION* Lookup(std::string const& host) const;
  SSL_CTX* GetSSLContext() const { return ctx_; }
  SSLMode GetSSLMode() const { return mode_; }

 private:
  SSLMode mode_;
  SSL_CTX* ctx_;
  std::map<std::string, SSL_SESSION*> sessions_;
};

}  // namespace Network
