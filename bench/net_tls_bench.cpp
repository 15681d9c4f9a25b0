// TLS connections side by side with OpenSSL's own figures, over loopback, in
// one process:
//  - bulk throughput: 16 MiB per iteration sent in 16 KiB packets (one full
//    TLS record each) by a client TcpSecureSock and decrypted by a connection
//    of a secure listener on a second manager, against a raw OpenSSL pair on
//    blocking loopback sockets (SSL_write of the same records on the
//    benchmark thread, SSL_read into 64 KiB on a reader thread) made from
//    the very same client and server contexts, so both negotiate the same
//    version and suite (the label names it);
//  - handshakes: a client TcpSecureSock connecting to `openssl s_server` until
//    OnConnect and closing, against `openssl s_time -new` doing the same to
//    the same server.
// The server certificate (EC P-256, self-signed) is made by the openssl
// command line in a temporary working folder.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/core/environment.h"
#include "base/text/text.h"
#include "bench_support.h"
#include "net/manager/net_manager.h"
#include "net/sockets/tcp_listen_sock_interfaces.h"
#include "net/sockets/tcp_sock_interfaces.h"
#include "net/tls/openssl_session.h"
#include "net_bench_support.h"
#include "support/free_port.h"

extern char** environ;

namespace {

constexpr std::size_t kBulkBytes = 16u << 20;
constexpr std::uint32_t kRecord = 16384;

bool Accepts(int port) {
  int const fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  bool const ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return ok;
}

// The working folder with certs/json/server.pem and server.key; the process
// environment is built on it before anything reads the environment.
class CertFolder {
 public:
  CertFolder() {
    char pattern[] = "/tmp/tls_bench_XXXXXX";
    path_ = ::mkdtemp(pattern);
    std::string const certs = path_ + "/certs/json";
    std::string const command =
        "mkdir -p '" + certs +
        "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout '" +
        certs + "/server.key' -out '" + certs +
        "/server.pem' -days 2 -subj /CN=localhost >/dev/null 2>&1";
    made_ = std::system(command.c_str()) == 0;
    Environment environment;
    (void)environment.InitWithWorkingPath(text::UTF8_UTF16(path_).c_str());
    bench::QuietLog();
  }
  ~CertFolder() { (void)std::system(("rm -rf '" + path_ + "'").c_str()); }
  CertFolder(CertFolder const&) = delete;
  CertFolder& operator=(CertFolder const&) = delete;

  bool Made() const { return made_; }
  std::string Cert() const { return path_ + "/certs/json/server.pem"; }
  std::string Key() const { return path_ + "/certs/json/server.key"; }

 private:
  std::string path_;
  bool made_ = false;
};

CertFolder& Folder() {
  static CertFolder folder;
  return folder;
}

// An `openssl s_server` answering handshakes on a port of its own.
class OpensslServer {
 public:
  OpensslServer() : port_(test_support::FreePort()) {
    std::string const accept = "127.0.0.1:" + std::to_string(port_);
    std::vector<std::string> args = {"openssl", "s_server",    "-quiet", "-www",
                                     "-accept", accept,        "-cert",  Folder().Cert(),
                                     "-key",    Folder().Key()};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, "openssl", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; i < 500 && pid_ > 0 && !Accepts(port_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~OpensslServer() {
    if (pid_ <= 0) return;
    // The process environment blocks the stop signals, and the server
    // inherited that mask.
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  OpensslServer(OpensslServer const&) = delete;
  OpensslServer& operator=(OpensslServer const&) = delete;

  bool Running() const { return pid_ > 0; }
  int Port() const { return port_; }

 private:
  int port_;
  pid_t pid_ = -1;
};

// Counts received bytes and connects, and wakes the benchmark thread.
// (Bytes through the same arrival counter as the raw pair's reader.)
class CountingUser : public Network::ITcpSockManager {
 public:
  void OnConnect(Network::ITcpSock*) override { Bump(connects_, 1); }
  void OnDataReceived(Network::ITcpSock*, std::shared_ptr<Network::Packet> const& packet) override {
    bytes_.Add(packet->GetDataSize());
  }
  void OnError(Network::ITcpSock*, ErrInfo const&) override {}
  void OnClose(Network::ITcpSock*, ErrInfo const&) override { Bump(closes_, 1); }

  void WaitBytes(std::size_t n) { bytes_.WaitFor(n); }
  void WaitConnects(std::size_t n) { Wait(connects_, n); }
  std::size_t Closes() const { return closes_.load(); }

 private:
  void Bump(std::atomic<std::size_t>& counter, std::size_t n) {
    counter.fetch_add(n);
    std::lock_guard<std::mutex> lock(mutex_);
    changed_.notify_all();
  }
  void Wait(std::atomic<std::size_t>& counter, std::size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return counter.load() >= n || closes_.load() != 0; });
  }

  bench::ArrivalCounter bytes_;
  std::atomic<std::size_t> connects_{0};
  std::atomic<std::size_t> closes_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
};

class Acceptor : public Network::ITcpListenSockManager {
 public:
  explicit Acceptor(std::shared_ptr<CountingUser> user) : user_(std::move(user)) {}
  std::weak_ptr<Network::ITcpSockManager> OnAccept(
      Network::ITcpListenSock*, std::shared_ptr<Network::ITcpSock> const& sock) override {
    std::lock_guard<std::mutex> lock(mutex_);
    accepted_.push_back(sock);
    return user_;
  }
  void OnError(Network::ITcpListenSock*, ErrInfo const&) override {}

 private:
  std::shared_ptr<CountingUser> user_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<Network::ITcpSock>> accepted_;
};

std::shared_ptr<Network::ITcpSock> Connect(Network::NetManager& manager, int port,
                                           std::shared_ptr<Network::ITcpSockManager> const& user) {
  auto sock = manager.CreateTcpSecureSock();
  Network::TcpSockInfo info;
  info.PeerAddr = Network::SockAddr(L"127.0.0.1", port);
  info.SockManager = user;
  info.IsSecure = true;
  (void)sock->Open(info);  // a failure shows as a stalled benchmark
  return sock;
}

void BM_TlsBulk_TcpSecureSockPair(benchmark::State& state) {
  if (!Folder().Made()) return state.SkipWithError("no certificate");
  Network::NetManager server(L"tls-server", true, false);
  Network::NetManager client(L"tls-client", true, false);
  auto received = std::make_shared<CountingUser>();
  auto acceptor = std::make_shared<Acceptor>(received);
  auto listener = server.CreateTcpListenSock();
  Network::TcpListenSockInfo listenInfo;
  int const port = test_support::FreePort();
  listenInfo.LocalAddr = Network::SockAddr(L"127.0.0.1", port);
  listenInfo.IsSecure = true;
  listenInfo.RecvBufferSize = 65536;
  listenInfo.ListenManager = acceptor;
  if (!listener->Open(listenInfo).IsOk()) return state.SkipWithError("listen failed");
  auto sender = std::make_shared<CountingUser>();
  auto sock = Connect(client, port, sender);
  sender->WaitConnects(1);
  if (sender->Closes() != 0) return state.SkipWithError("handshake failed");
  std::vector<std::uint8_t> const record(kRecord, 0x5a);
  std::size_t total = 0;
  for (auto _ : state) {
    for (std::size_t sent = 0; sent < kBulkBytes; sent += kRecord) {
      auto packet = std::make_shared<Network::Packet>(kRecord);
      packet->Append(record.data(), kRecord);
      if (!sock->Send(std::move(packet)).IsOk()) return state.SkipWithError("send failed");
    }
    total += kBulkBytes;
    received->WaitBytes(total);
    if (received->Closes() != 0) return state.SkipWithError("closed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(total));
  sock->Close();
  listener->Close();
}

// One blocking loopback TCP connection, both ends.
struct RawLoopback {
  int client = -1;
  int server = -1;
  RawLoopback() {
    int const listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::listen(listener, 1);
    socklen_t length = sizeof(address);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    client = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
      server = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    int const one = 1;  // as our connections have it
    for (int fd : {client, server}) ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  }
  ~RawLoopback() {
    if (client >= 0) ::close(client);
    if (server >= 0) ::close(server);
  }
};

struct SslDeleter {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};
struct CtxDeleter {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};

// The raw pair: the process's own client and server contexts (cipher list,
// options, certificate), SSL objects on the blocking descriptors.
void BM_TlsBulk_RawOpensslPair(benchmark::State& state) {
  if (!Folder().Made()) return state.SkipWithError("no certificate");
  auto log = ProcessDebugLog();
  std::unique_ptr<SSL_CTX, CtxDeleter> clientCtx(
      Network::OpenSSLSessionImpl::CreateCTX(Network::SSLRoleClient, false, log));
  std::unique_ptr<SSL_CTX, CtxDeleter> serverCtx(
      Network::OpenSSLSessionImpl::CreateCTX(Network::SSLRoleServer, false, log));
  if (!clientCtx || !serverCtx) return state.SkipWithError("no contexts");
  ErrInfo loaded = Network::OpenSSLSessionImpl::LoadCertificates(serverCtx.get(), Folder().Cert(),
                                                                 Folder().Key());
  if (!loaded.IsOk()) return state.SkipWithError("no certificate loaded");
  RawLoopback link;
  if (link.server < 0) return state.SkipWithError("no loopback connection");
  std::unique_ptr<SSL, SslDeleter> client(SSL_new(clientCtx.get()));
  std::unique_ptr<SSL, SslDeleter> server(SSL_new(serverCtx.get()));
  SSL_set_fd(client.get(), link.client);
  SSL_set_fd(server.get(), link.server);
  bench::ArrivalCounter received;
  std::thread reader([&] {
    if (SSL_accept(server.get()) != 1) return;
    std::vector<unsigned char> buffer(65536);
    for (;;) {
      int const n = SSL_read(server.get(), buffer.data(), static_cast<int>(buffer.size()));
      if (n <= 0) return;
      received.Add(static_cast<std::size_t>(n));
    }
  });
  if (SSL_connect(client.get()) != 1) {
    ::shutdown(link.client, SHUT_RDWR);
    reader.join();
    return state.SkipWithError("handshake failed");
  }
  state.SetLabel(std::string(SSL_get_version(client.get())) + " " +
                 SSL_get_cipher_name(client.get()));
  std::vector<std::uint8_t> const record(kRecord, 0x5a);
  std::size_t total = 0;
  for (auto _ : state) {
    for (std::size_t sent = 0; sent < kBulkBytes; sent += kRecord)
      if (SSL_write(client.get(), record.data(), static_cast<int>(kRecord)) <= 0)
        return state.SkipWithError("write failed");
    total += kBulkBytes;
    received.WaitFor(total);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(total));
  ::shutdown(link.client, SHUT_RDWR);
  reader.join();
}

void BM_TlsHandshake_TcpSecureSock(benchmark::State& state) {
  if (!Folder().Made()) return state.SkipWithError("no certificate");
  OpensslServer peer;
  if (!peer.Running()) return state.SkipWithError("no openssl s_server");
  Network::NetManager manager(L"tls-handshake", true, false);
  for (auto _ : state) {
    auto user = std::make_shared<CountingUser>();
    auto sock = Connect(manager, peer.Port(), user);
    user->WaitConnects(1);
    if (user->Closes() != 0) return state.SkipWithError("handshake failed");
    sock->Close();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// One `openssl s_time -new` run of two seconds per iteration: its own count
// of connections over the wall time of the run (s_time's own real time is
// whole seconds only).
void BM_TlsHandshake_OpensslSTime(benchmark::State& state) {
  if (!Folder().Made()) return state.SkipWithError("no certificate");
  OpensslServer peer;
  if (!peer.Running()) return state.SkipWithError("no openssl s_server");
  std::string const command =
      "openssl s_time -new -time 2 -connect 127.0.0.1:" + std::to_string(peer.Port()) +
      " 2>/dev/null";
  std::int64_t connections = 0;
  for (auto _ : state) {
    auto const start = std::chrono::steady_clock::now();
    long count = 0;
    {
      std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), pclose);
      if (!pipe) return state.SkipWithError("no openssl s_time");
      char line[512];
      while (std::fgets(line, sizeof(line), pipe.get()) != nullptr) {
        long c = 0;
        double s = 0;
        // "N connections in T real seconds, B bytes read per connection"
        if (std::sscanf(line, "%ld connections in %lf real seconds", &c, &s) == 2) count = c;
      }
    }
    if (count == 0) return state.SkipWithError("no s_time figures");
    connections += count;
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetItemsProcessed(connections);
}

}  // namespace

BENCHMARK(BM_TlsBulk_TcpSecureSockPair)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TlsBulk_RawOpensslPair)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TlsHandshake_TcpSecureSock)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_TlsHandshake_OpensslSTime)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
