#include "net/tls/openssl_session_cache.h"

#include <openssl/ssl.h>

namespace Network {

OpenSSLSessionCache::OpenSSLSessionCache(SSLMode mode, SSL_CTX* ctx) : mode_(mode), ctx_(ctx) {
  if (ctx_ != nullptr) (void)SSL_CTX_up_ref(ctx_);  // fails only for a null context
}

OpenSSLSessionCache::~OpenSSLSessionCache() {
  for (auto& entry : sessions_) SSL_SESSION_free(entry.second);
  if (ctx_ != nullptr) SSL_CTX_free(ctx_);
}

void OpenSSLSessionCache::AddSession(std::string const& host, SSL_SESSION* session) {
  auto [it, inserted] = sessions_.emplace(host, session);
  if (inserted) return;
  SSL_SESSION_free(it->second);  // one reference per entry, also when it is the same session
  it->second = session;
}

SSL_SESSION* OpenSSLSessionCache::Lookup(std::string const& host) const {
  auto const it = sessions_.find(host);
  return it == sessions_.end() ? nullptr : it->second;
}

}  // namespace Network
