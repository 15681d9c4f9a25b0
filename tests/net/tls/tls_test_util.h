#pragma once
// Helpers of the TLS tests: a working folder with a server certificate and
// key made by the openssl command line, a test environment around it with
// the process-wide TLS contexts built from it, a listening user that counts
// and echoes, and TLS peers (openssl s_server, socat) started by the test.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <memory>
#include <string>

#include "../net_test_util.h"
#include "base/core/environment.h"
#include "base/text/text.h"
#include "net/sockets/tcp_listen_sock_interfaces.h"
#include "net/tls/openssl_session.h"
#include "net/tls/tcp_secure_sock.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace tls_test {

using namespace net_test;

// Makes a self-signed certificate and its key (EC P-256) as PEM files.
inline bool MakeCertificate(
    std::string const& certFile, std::string const& keyFile,
    std::string const& keyType = "ec -pkeyopt ec_paramgen_curve:prime256v1") {
  auto const made = test_support::RunCommand("openssl req -x509 -newkey " + keyType +
                                             " -nodes -keyout '" + keyFile + "' -out '" + certFile +
                                             "' -days 2 -subj /CN=localhost 2>&1");
  return made.status == 0;
}

// A working folder whose certs/json holds what the test asks for, with the
// test environment (capturing log) pointing at it and the TLS contexts
// built from it.
class TlsFolder {
 public:
  // A mismatched key is of the certificate's type, or of another type.
  enum class Certs { Valid, None, MismatchedKey, MismatchedKeyType };

  explicit TlsFolder(Certs certs = Certs::Valid) {
    std::filesystem::create_directories(dir_ / "certs/json");
    if (certs == Certs::Valid) made_ = MakeCertificate(CertFile(), KeyFile());
    if (certs == Certs::MismatchedKey)
      made_ = MakeCertificate(CertFile(), dir_ / "other.key") &&
              MakeCertificate(dir_ / "other.pem", KeyFile());
    if (certs == Certs::MismatchedKeyType)
      made_ = MakeCertificate(CertFile(), dir_ / "other.key") &&
              MakeCertificate(dir_ / "other.pem", KeyFile(), "rsa:2048");
    env_ = std::make_unique<ScopedTestEnvironment>(ScopedTestEnvironment::WithLog::Yes,
                                                   text::UTF8_UTF16(dir_.path()));
    (void)Network::OpenSSLSessionImpl::CleanupSSL();
    initialized_ = Network::OpenSSLSessionImpl::InitializeSSL(ProcessDebugLog());
    initialized_.Silent();
  }
  ~TlsFolder() { (void)Network::OpenSSLSessionImpl::CleanupSSL(); }
  TlsFolder(TlsFolder const&) = delete;
  TlsFolder& operator=(TlsFolder const&) = delete;

  bool Made() const { return made_; }
  std::string Path() const { return dir_.path(); }
  std::string CertFile() const { return dir_ / "certs/json/server.pem"; }
  std::string KeyFile() const { return dir_ / "certs/json/server.key"; }
  ErrInfo const& Initialized() const { return initialized_; }
  CapturingDebugLog& Log() { return env_->Log(); }

 private:
  test_support::TempDir dir_;
  bool made_ = true;
  std::unique_ptr<ScopedTestEnvironment> env_;
  ErrInfo initialized_;
};

// Writes every received packet back on the same connection, from the
// callback (the manager's service thread).
class EchoUser : public RecordingUser {
 public:
  EchoUser() {
    keepData = false;
    onData = [](Network::ITcpSock* sock, std::shared_ptr<Network::Packet> const& packet) {
      ErrInfo sent = sock->Send(packet);
      sent.Silent();
    };
  }
};

// A listening user: counts accepted connections, keeps them, and gives each
// the user the factory makes (an echo by default).
class ListenUser : public Network::ITcpListenSockManager {
 public:
  std::weak_ptr<Network::ITcpSockManager> OnAccept(
      Network::ITcpListenSock*, std::shared_ptr<Network::ITcpSock> const& socket) override {
    std::shared_ptr<RecordingUser> user = makeUser ? makeUser() : std::make_shared<EchoUser>();
    int const state = socket->GetConnectState();
    if (onAccept) onAccept(socket);
    std::lock_guard<std::mutex> lock(mutex_);
    statesAtAccept.push_back(state);
    sockets.push_back(socket);
    users.push_back(user);
    return refuse ? std::weak_ptr<Network::ITcpSockManager>() : user;
  }
  void OnError(Network::ITcpListenSock*, ErrInfo const& error) override {
    std::lock_guard<std::mutex> lock(mutex_);
    errors.push_back(error.GetErrorStr());
  }

  std::size_t Accepted() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sockets.size();
  }
  template <class F>
  auto Read(F f) {
    std::lock_guard<std::mutex> lock(mutex_);
    return f();
  }

  std::function<std::shared_ptr<RecordingUser>()> makeUser;
  std::function<void(std::shared_ptr<Network::ITcpSock> const&)> onAccept;
  bool refuse = false;

  // Guarded by the mutex (Read).
  std::vector<int> statesAtAccept;
  std::vector<std::shared_ptr<Network::ITcpSock>> sockets;
  std::vector<std::shared_ptr<RecordingUser>> users;
  std::vector<std::wstring> errors;

 private:
  std::mutex mutex_;
};

// A listener of the manager on a loopback port of its own. `first`, when
// given, is the user an accepted connection starts with: a TLS connection
// keeps it until its handshake has handed it to the listening user.
inline std::shared_ptr<Network::ITcpListenSock> Listen(
    Network::NetManager& manager, std::shared_ptr<ListenUser> const& user, bool secure, int& port,
    std::shared_ptr<Network::ITcpSockManager> const& first = nullptr) {
  auto listener = manager.CreateTcpListenSock();
  Network::TcpListenSockInfo info;
  port = FreePort();
  info.LocalAddr = Loopback(port);
  info.IsSecure = secure;
  info.ListenManager = user;
  info.SockManager = first;
  ErrInfo const opened = listener->Open(info);
  EXPECT_TRUE(opened.IsOk()) << opened.GetErrorStr();
  return listener;
}

// A TLS client of the manager connecting to the port, from `from` when it
// is set (a loopback address of the client's own, any port).
inline std::shared_ptr<Network::ITcpSock> SecureConnect(
    Network::NetManager& manager, int port, std::shared_ptr<Network::ITcpSockManager> const& user,
    Network::SockAddr const& from = Network::SockAddr()) {
  auto sock = manager.CreateTcpSecureSock();
  Network::TcpSockInfo info;
  info.LocalAddr = from;
  info.PeerAddr = Loopback(port);
  info.SockManager = user;
  info.IsSecure = true;
  ErrInfo const opened = sock->Open(info);
  EXPECT_TRUE(opened.IsOk()) << opened.GetErrorStr();
  return sock;
}

inline std::shared_ptr<Network::TcpSecureSock> AsSecure(std::shared_ptr<Network::ITcpSock> sock) {
  return std::dynamic_pointer_cast<Network::TcpSecureSock>(sock);
}

// A socat TLS server on the port (any client certificate, none asked
// for) whose connections run the command; returns once it listens.
inline std::unique_ptr<Peer> SocatTlsServer(int port, std::string const& cert,
                                            std::string const& key, std::string const& command) {
  auto peer = std::make_unique<Peer>(std::vector<std::string>{
      "socat",
      "OPENSSL-LISTEN:" + std::to_string(port) + ",reuseaddr,bind=127.0.0.1,verify=0,cert=" + cert +
          ",key=" + key,
      command});
  EXPECT_TRUE(WaitListening(port));
  return peer;
}

inline std::shared_ptr<Network::Packet> MakePacket(std::vector<std::uint8_t> const& bytes) {
  auto packet = std::make_shared<Network::Packet>(static_cast<std::uint32_t>(bytes.size()));
  packet->Append(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  return packet;
}

// A shell command as a peer process (its own process group is not needed:
// the shell execs the last program).
inline std::unique_ptr<Peer> Shell(std::string const& command) {
  return std::make_unique<Peer>(std::vector<std::string>{"sh", "-c", command});
}

}  // namespace tls_test
