// The socket manager and its TCP connection side by side with raw sockets,
// over loopback, in one process:
//  - bulk throughput: 16 MiB per iteration sent through a TcpSock (packets
//    queued from the benchmark thread, written by the service thread) and
//    received by a TcpSock (data callbacks on the service thread), each
//    against a raw blocking socket pair doing the same;
//  - round trip of a 64-byte message through an echo served by a TcpSock on
//    the manager's thread, against an echo served by a bare epoll loop.

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "net/manager/net_manager.h"
#include "net/sockets/tcp_sock.h"
#include "net_bench_support.h"

namespace {

constexpr std::size_t kBulkBytes = 16u << 20;
constexpr std::size_t kChunk = 64u << 10;
constexpr std::size_t kMessage = 64;

// A connected loopback pair of blocking descriptors.
struct Pair {
  int a = -1;
  int b = -1;
  Pair() {
    int const listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::listen(listener, 1);
    socklen_t length = sizeof(address);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    a = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(a, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    b = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    int const one = 1;
    ::setsockopt(a, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    ::setsockopt(b, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  }
  ~Pair() {
    if (a >= 0) ::close(a);
    if (b >= 0) ::close(b);
  }
};

bool WriteAll(int fd, void const* data, std::size_t size) {
  auto const* bytes = static_cast<char const*>(data);
  while (size != 0) {
    ssize_t const n = ::send(fd, bytes, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool ReadExactly(int fd, void* data, std::size_t size) {
  auto* bytes = static_cast<char*>(data);
  while (size != 0) {
    ssize_t const n = ::recv(fd, bytes, size, 0);
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

using Counter = bench::ArrivalCounter;

// A raw blocking reader thread that counts bytes until its socket closes.
class RawReader {
 public:
  explicit RawReader(int fd)
      : thread_([this, fd] {
          std::vector<char> buffer(kChunk);
          for (;;) {
            ssize_t const n = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (n <= 0) break;
            counter.Add(static_cast<std::size_t>(n));
          }
        }) {}
  ~RawReader() { thread_.join(); }
  Counter counter;

 private:
  std::thread thread_;
};

class CountingUser : public Network::ITcpSockManager {
 public:
  void OnConnect(Network::ITcpSock*) override {}
  void OnDataReceived(Network::ITcpSock* sock,
                      std::shared_ptr<Network::Packet> const& packet) override {
    if (echo) {
      (void)sock->Send(packet);  // a refused send shows as a stalled benchmark
      return;
    }
    counter.Add(packet->GetDataSize());
  }
  void OnError(Network::ITcpSock*, ErrInfo const&) override {}
  bool echo = false;
  Counter counter;
};

std::shared_ptr<Network::TcpSock> Serve(Network::NetManager& manager, int fd,
                                        std::shared_ptr<CountingUser> const& user) {
  Network::TcpSockInfo info;
  info.RecvBufferSize = 65536;
  auto sock = std::make_shared<Network::TcpSock>(manager, fd, info);
  manager.AddSocketToService(sock);
  sock->SetSockManager(user);
  (void)manager.NotifySocketOpened(*sock);  // a failure leaves the benchmark waiting
  return sock;
}

void BM_BulkSend_TcpSock(benchmark::State& state) {
  bench::QuietLog();
  Network::NetManager manager(L"bench", true, false);
  Pair pair;
  auto user = std::make_shared<CountingUser>();
  auto sock = Serve(manager, pair.a, user);
  pair.a = -1;
  RawReader reader(pair.b);
  auto chunk = std::make_shared<Network::Packet>(kChunk);
  chunk->SetDataSize(kChunk);
  std::size_t sent = 0;
  for (auto _ : state) {
    // One shared packet, queued again and again: it is never changed.
    for (std::size_t done = 0; done < kBulkBytes; done += kChunk) (void)sock->Send(chunk);
    sent += kBulkBytes;
    reader.counter.WaitFor(sent);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(sent));
  sock->Close();
  ::shutdown(pair.b, SHUT_RD);
}

void BM_BulkSend_RawBlocking(benchmark::State& state) {
  Pair pair;
  RawReader reader(pair.b);
  std::vector<char> chunk(kChunk);
  std::size_t sent = 0;
  for (auto _ : state) {
    for (std::size_t done = 0; done < kBulkBytes; done += kChunk)
      WriteAll(pair.a, chunk.data(), kChunk);
    sent += kBulkBytes;
    reader.counter.WaitFor(sent);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(sent));
  ::shutdown(pair.a, SHUT_WR);
}

void BM_BulkReceive_TcpSock(benchmark::State& state) {
  bench::QuietLog();
  Network::NetManager manager(L"bench", true, false);
  Pair pair;
  auto user = std::make_shared<CountingUser>();
  auto sock = Serve(manager, pair.b, user);
  pair.b = -1;
  std::vector<char> chunk(kChunk);
  std::size_t sent = 0;
  for (auto _ : state) {
    for (std::size_t done = 0; done < kBulkBytes; done += kChunk)
      WriteAll(pair.a, chunk.data(), kChunk);
    sent += kBulkBytes;
    user->counter.WaitFor(sent);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(sent));
  sock->Close();
}

// A raw blocking pair both writes and reads, so it is the baseline of
// either direction; it stands beside each under that direction's name.
void BM_BulkReceive_RawBlocking(benchmark::State& state) { BM_BulkSend_RawBlocking(state); }

void RoundTrips(benchmark::State& state, int client) {
  char message[kMessage];
  std::memset(message, 'm', sizeof(message));
  char reply[kMessage];
  for (auto _ : state) {
    WriteAll(client, message, sizeof(message));
    if (!ReadExactly(client, reply, sizeof(reply))) state.SkipWithError("echo lost");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_RoundTrip_TcpSockEcho(benchmark::State& state) {
  bench::QuietLog();
  Network::NetManager manager(L"bench", true, false);
  Pair pair;
  auto user = std::make_shared<CountingUser>();
  user->echo = true;
  auto sock = Serve(manager, pair.b, user);
  pair.b = -1;
  RoundTrips(state, pair.a);
  sock->Close();
}

void BM_RoundTrip_RawEpollEcho(benchmark::State& state) {
  Pair pair;
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) state.SkipWithError("pipe");
  std::thread echo([&] {
    int const epoll = ::epoll_create1(0);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = pair.b;
    ::epoll_ctl(epoll, EPOLL_CTL_ADD, pair.b, &event);
    event.data.fd = pipeFds[0];
    ::epoll_ctl(epoll, EPOLL_CTL_ADD, pipeFds[0], &event);
    std::vector<char> buffer(kChunk);
    epoll_event events[16];
    for (bool run = true; run;) {
      int const n = ::epoll_wait(epoll, events, 16, 1000);
      for (int i = 0; i < n; ++i) {
        if (events[i].data.fd == pipeFds[0]) {
          run = false;
          continue;
        }
        ssize_t const got = ::recv(pair.b, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (got > 0) WriteAll(pair.b, buffer.data(), static_cast<std::size_t>(got));
      }
    }
    ::close(epoll);
  });
  RoundTrips(state, pair.a);
  (void)!::write(pipeFds[1], "x", 1);
  echo.join();
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

}  // namespace

BENCHMARK(BM_BulkSend_TcpSock)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BulkSend_RawBlocking)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BulkReceive_TcpSock)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BulkReceive_RawBlocking)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RoundTrip_TcpSockEcho)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RoundTrip_RawEpollEcho)->Unit(benchmark::kMicrosecond)->UseRealTime();
