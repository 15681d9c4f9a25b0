#pragma once
// A server on 127.0.0.1, in a socket manager of its own, that writes every
// byte a connection sends it back on that connection, over plain TCP or TLS
// (the server context from certs/json under the working folder): a server
// link that returns what the device sends, binary frames and JSON units
// alike, as the loopback onto the device's own receive port does for UDP.
//
//   test_support::ServerCertificate certificate(workingFolder);   // TLS only
//   test_support::ReflectingServer server(true);
//   if (!certificate.Made() || !server.Listening()) ...;
//   links->CreateClientConnect(connect, {}, Network::SockAddr(L"127.0.0.1", server.Port()), ...);
//
// Thread contract: the owner's thread; the echo runs on the server's socket
// thread.

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/core/environment.h"
#include "net/manager/net_factory.h"
#include "net/sockets/net_manager_interfaces.h"
#include "net/sockets/sock_addr.h"
#include "net/sockets/tcp_listen_sock_interfaces.h"
#include "net/sockets/tcp_sock_interfaces.h"
#include "net/tls/openssl_session.h"
#include "support/free_port.h"
#include "support/run_command.h"

namespace test_support {

// A self-signed server certificate and its key (the openssl command line) in
// certs/json under `workingFolder`, the environment's working folder, and the
// process's TLS contexts made anew, so that a TLS server loads them; the
// contexts are let go with it.
class ServerCertificate {
 public:
  explicit ServerCertificate(std::string const& workingFolder) {
    std::string const folder = workingFolder + "/certs/json";
    std::filesystem::create_directories(folder);
    made_ = RunCommand(
                "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 "
                "-nodes -keyout '" +
                folder + "/server.key' -out '" + folder +
                "/server.pem' -days 2 -subj /CN=localhost 2>&1")
                .status == 0;
    (void)Network::OpenSSLSessionImpl::CleanupSSL();  // only frees what was made
    made_ = made_ && Network::OpenSSLSessionImpl::InitializeSSL(ProcessDebugLog()).IsOk();
  }
  ~ServerCertificate() { (void)Network::OpenSSLSessionImpl::CleanupSSL(); }
  ServerCertificate(ServerCertificate const&) = delete;
  ServerCertificate& operator=(ServerCertificate const&) = delete;

  bool Made() const { return made_; }

 private:
  bool made_ = false;
};

class ReflectingServer {
 public:
  explicit ReflectingServer(bool secure)
      : net_(Network::NetFactory::CreateNetManager(L"Test.Reflector", true, 0, false)),
        user_(std::make_shared<User>()) {
    listener_ = net_->CreateTcpListenSock();
    port_ = FreePort();
    Network::TcpListenSockInfo info;
    info.LocalAddr = Network::SockAddr(L"127.0.0.1", static_cast<unsigned short>(port_));
    info.IsSecure = secure;
    info.ListenManager = user_;
    listening_ = listener_->Open(info).IsOk();
  }
  ~ReflectingServer() {
    listener_->Close();
    user_->CloseAll();
    net_->Stop();
  }
  ReflectingServer(ReflectingServer const&) = delete;
  ReflectingServer& operator=(ReflectingServer const&) = delete;

  bool Listening() const { return listening_; }
  int Port() const { return port_; }

 private:
  class User : public Network::ITcpListenSockManager,
               public Network::ITcpSockManager,
               public std::enable_shared_from_this<User> {
   public:
    std::weak_ptr<Network::ITcpSockManager> OnAccept(
        Network::ITcpListenSock*, std::shared_ptr<Network::ITcpSock> const& socket) override {
      std::lock_guard<std::mutex> lock(mutex_);
      sockets_.push_back(socket);
      return shared_from_this();
    }
    void OnError(Network::ITcpListenSock*, ErrInfo const&) override {}
    void OnConnect(Network::ITcpSock*) override {}
    // The received packet itself goes back: the socket's reads take a new
    // one while the queue holds it.
    void OnDataReceived(Network::ITcpSock* sock,
                        std::shared_ptr<Network::Packet> const& packet) override {
      ErrInfo sent = sock->Send(packet);
      sent.Silent();
    }
    void OnError(Network::ITcpSock*, ErrInfo const&) override {}
    void CloseAll() {
      std::vector<std::shared_ptr<Network::ITcpSock>> sockets;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        sockets.swap(sockets_);
      }
      for (auto const& socket : sockets) socket->Close();
    }

   private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<Network::ITcpSock>> sockets_;
  };

  std::unique_ptr<Network::INetManager> net_;
  std::shared_ptr<User> user_;
  std::shared_ptr<Network::ITcpListenSock> listener_;
  int port_ = 0;
  bool listening_ = false;
};

}  // namespace test_support
