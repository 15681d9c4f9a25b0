// The UDP socket side by side with raw datagram sockets, over loopback, in
// one process:
//  - synchronous sends of 200 and 1472 bytes through UdpSock::Send against
//    a bare sendto loop, each into a drained receiver;
//  - the receive rate of a UdpSock (the service thread reads, allocates the
//    packet and calls the receiver) against a bare recvfrom thread, on an
//    ordinary thread and at the service thread's realtime class, all fed by
//    a sender that never stops;
//  - the time one Send takes on the calling thread, synchronous and queued,
//    at one datagram every 100 us, against a bare sendto: median, p99,
//    p99.9 and maximum in microseconds.

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/thread/my_thread.h"
#include "bench_support.h"
#include "net/manager/net_manager.h"
#include "net/sockets/udp_sock.h"
#include "net_bench_support.h"

namespace {

constexpr std::size_t kReceiveBatch = 20000;

// A datagram socket on 127.0.0.1 with a port of its own.
struct Endpoint {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  Endpoint() {
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    int size = 4 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
  }
  ~Endpoint() { ::close(fd); }
  int Port() const { return ntohs(address.sin_port); }
};

using Counter = bench::ArrivalCounter;

// Reads and counts datagrams on a thread of its own until destroyed; with
// `serviceClass`, at the realtime class and priority of a manager's
// service thread.
class RawReader {
 public:
  explicit RawReader(bool serviceClass = false)
      : thread_([this, serviceClass] {
          if (serviceClass)
            (void)os::MyThread::MakeCurrentThreadRealtime(
                os::DispatchClass::Fifo, Network::NetManager::kServicePriorityOffset);
          char buffer[2048];
          while (!stop_.load()) {
            pollfd p{endpoint.fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            while (::recv(endpoint.fd, buffer, sizeof(buffer), MSG_DONTWAIT) >= 0) counter.Add(1);
          }
        }) {}
  ~RawReader() {
    stop_.store(true);
    thread_.join();
  }
  Endpoint endpoint;
  Counter counter;

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Sends 200-byte datagrams to a port as fast as it can until destroyed.
class Blaster {
 public:
  explicit Blaster(int port)
      : thread_([this, port] {
          Endpoint from;
          sockaddr_in to{};
          to.sin_family = AF_INET;
          to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
          to.sin_port = htons(static_cast<std::uint16_t>(port));
          char data[200] = {};
          while (!stop_.load())
            (void)::sendto(from.fd, data, sizeof(data), 0, reinterpret_cast<sockaddr*>(&to),
                           sizeof(to));
        }) {}
  ~Blaster() {
    stop_.store(true);
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class CountingReceiver : public Network::IUdpReceiver {
 public:
  void OnDatagramReceived(Network::IUdpSock*, std::unique_ptr<Network::Packet>,
                          Network::SockAddr const&) override {
    counter.Add(1);
  }
  void OnError(Network::IUdpSock*, ErrInfo) override {}
  Counter counter;
};

std::shared_ptr<Network::IUdpSock> OpenSender(Network::NetManager& manager, int port, bool sync) {
  auto sock = manager.CreateUdpSock();
  Network::UdpSockInfo info;
  info.SendAddr = Network::SockAddr(L"127.0.0.1", port);
  info.SyncSend = sync;
  info.QueueSize = 1000;
  info.WaitWhenBlocked = false;
  ErrInfo const opened = sock->Open(info);
  return opened.IsOk() ? sock : nullptr;
}

void BM_SyncSend_UdpSock(benchmark::State& state) {
  bench::QuietLog();
  Network::NetManager manager(L"bench", true, false);
  RawReader reader;
  auto sock = OpenSender(manager, reader.endpoint.Port(), true);
  if (!sock) return state.SkipWithError("open failed");
  auto const size = static_cast<std::uint32_t>(state.range(0));
  auto packet = std::make_shared<Network::Packet>(size);
  packet->SetDataSize(size);
  Network::SockAddr const none;
  for (auto _ : state) benchmark::DoNotOptimize(sock->Send(packet, none));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  sock->Close();
}

void BM_SyncSend_RawSendto(benchmark::State& state) {
  RawReader reader;
  Endpoint from;
  auto const size = static_cast<std::size_t>(state.range(0));
  std::vector<char> data(size);
  sockaddr_in const to = reader.endpoint.address;
  for (auto _ : state)
    benchmark::DoNotOptimize(::sendto(from.fd, data.data(), size, 0,
                                      reinterpret_cast<sockaddr const*>(&to), sizeof(to)));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void BM_Receive_UdpSock(benchmark::State& state) {
  bench::QuietLog();
  Network::NetManager manager(L"bench", true, false);
  auto receiver = std::make_shared<CountingReceiver>();
  Endpoint probe;
  int const port = probe.Port();
  ::close(probe.fd);
  probe.fd = -1;
  auto sock = manager.CreateUdpSock();
  Network::UdpSockInfo info;
  info.RecvAddr = Network::SockAddr(L"127.0.0.1", port);
  info.Receiver = receiver;
  if (!sock->Open(info).IsOk()) return state.SkipWithError("open failed");
  int size = 4 << 20;
  (void)::setsockopt(sock->GetUdpSockPtr()->GetSystemHandle(), SOL_SOCKET, SO_RCVBUF, &size,
                     sizeof(size));
  Blaster blaster(port);
  std::size_t target = receiver->counter.Count();
  for (auto _ : state) {
    target += kReceiveBatch;
    receiver->counter.WaitFor(target);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kReceiveBatch));
  sock->Close();
}

void BM_Receive_RawRecvfrom(benchmark::State& state) {
  RawReader reader(state.range(0) != 0);
  Blaster blaster(reader.endpoint.Port());
  std::size_t target = reader.counter.Count();
  for (auto _ : state) {
    target += kReceiveBatch;
    reader.counter.WaitFor(target);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kReceiveBatch));
}

// Times each of `count` calls, one every 100 us, and reports the spread.
template <class Call>
void SendTimes(benchmark::State& state, Call&& call) {
  constexpr int kCount = 10000;
  std::vector<double> micros;
  micros.reserve(kCount);
  for (auto _ : state) {
    micros.clear();
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < kCount; ++i) {
      next += std::chrono::microseconds(100);
      while (std::chrono::steady_clock::now() < next) {
      }
      auto const start = std::chrono::steady_clock::now();
      call();
      micros.push_back(
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
              .count());
    }
  }
  std::sort(micros.begin(), micros.end());
  auto at = [&](double q) {
    return micros[std::min(micros.size() - 1, static_cast<std::size_t>(q * micros.size()))];
  };
  state.counters["p50_us"] = at(0.5);
  state.counters["p99_us"] = at(0.99);
  state.counters["p99.9_us"] = at(0.999);
  state.counters["max_us"] = micros.back();
}

void BM_SendTime_UdpSock(benchmark::State& state) {
  bench::QuietLog();
  Network::NetManager manager(L"bench", true, false);
  RawReader reader;
  bool const sync = state.range(0) != 0;
  auto sock = OpenSender(manager, reader.endpoint.Port(), sync);
  if (!sock) return state.SkipWithError("open failed");
  auto packet = std::make_shared<Network::Packet>(200);
  packet->SetDataSize(200);
  Network::SockAddr const none;
  SendTimes(state, [&] { benchmark::DoNotOptimize(sock->Send(packet, none)); });
  sock->Close();
}

void BM_SendTime_RawSendto(benchmark::State& state) {
  RawReader reader;
  Endpoint from;
  char data[200] = {};
  sockaddr_in const to = reader.endpoint.address;
  SendTimes(state, [&] {
    benchmark::DoNotOptimize(::sendto(from.fd, data, sizeof(data), 0,
                                      reinterpret_cast<sockaddr const*>(&to), sizeof(to)));
  });
}

}  // namespace

BENCHMARK(BM_SyncSend_UdpSock)->Arg(200)->Arg(1472)->UseRealTime();
BENCHMARK(BM_SyncSend_RawSendto)->Arg(200)->Arg(1472)->UseRealTime();
BENCHMARK(BM_Receive_UdpSock)->Unit(benchmark::kMillisecond)->UseRealTime();
// The bare loop on an ordinary thread, and at the service thread's class.
BENCHMARK(BM_Receive_RawRecvfrom)
    ->ArgName("fifo")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_SendTime_UdpSock)->ArgName("sync")->Arg(1)->Arg(0)->Iterations(1)->UseRealTime();
BENCHMARK(BM_SendTime_RawSendto)->Iterations(1)->UseRealTime();
