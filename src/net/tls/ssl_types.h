#pragma once
// The small vocabulary of the TLS layer: a session's role and mode, its
// states, the certificate settings it carries, and the interface through
// which a TLS socket starts and ends its session.
//
// Thread contract: any thread (value types and an interface).

#include <string>

namespace Network {

// Every test checks for the server; any other value counts as client.
enum SSLRole : int {
  SSLRoleNotSet = 0,
  SSLRoleClient = 1,  // client context, SSL_connect
  SSLRoleServer = 2,  // server context, SSL_accept
};

// Only stored; the sockets always set 0.
enum SSLMode : int {
  SSLModeDefault = 0,
};

// The session state (GetSSLState).
enum SSLState : int {
  kSSLStateIdle = 0,        // no handshake started, or the session cleaned
  kSSLStateStarting = 1,    // never set; counts as a handshake in progress
  kSSLStateHandshake = 2,   // handshake in progress
  kSSLStateConnected = 3,   // handshake complete, data may flow
  kSSLStateFailed = 4,
  kSSLStateClosing = 5,     // inside Close, right before Cleanup
};

// Certificate settings, eight texts in a fixed order; the contexts build
// their own paths and do not read them.
struct SSLCertInfo {
  std::string reserved1;
  std::string reserved2;
  std::string certificateFile = "certs/json/server.pem";
  std::string privateKeyFile = "certs/json/server.key";
  std::string privateKeyPassword;  // what the password callback hands out
  std::string reserved6;
  std::string reserved7;
  std::string reserved8;
};

class ISSLSession {
 public:
  // Creates the OpenSSL connection and starts the handshake; false when a
  // handshake was started before or the start failed.
  virtual bool HandshakeStart(std::wstring const& host) = 0;
  virtual void Cleanup() = 0;

 protected:
  ~ISSLSession() = default;
};

}  // namespace Network
