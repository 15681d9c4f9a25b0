// JSON messaging beside its baselines, in one run:
// - 200-byte messages over loopback TCP, parsed and handed to the receiver,
//   beside a raw blocking reader of the same bytes;
// - binary frames pipe -> JSON connection -> TCP -> demultiplexer -> pipe,
//   beside the same bytes relayed by socat over loopback; the counter
//   "us_per_packet" is the time the sending thread spends per packet.

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/time/hrt.h"
#include "bench_support.h"
#include "net/json/json_base_msgs.h"
#include "net/json/json_tcp_connect.h"
#include "net/json/json_tcp_manager.h"
#include "net/manager/net_factory.h"
#include "net/sockets/packet_pipe.h"

extern char** environ;

namespace {

constexpr int kMessages = 20000;
constexpr std::size_t kMessageSize = 200;
constexpr int kFrames = 20000;
constexpr std::uint32_t kFrameSize = 1400;

int Listener(int& port) {
  int const fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int const one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  ::listen(fd, 4);
  socklen_t length = sizeof(address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

int Connect(int port) {
  int const fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  for (int i = 0; i < 500; ++i) {
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) return fd;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

void WriteAll(int fd, std::vector<char> const& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t const n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

std::size_t ReadAll(int fd, std::size_t total) {
  std::vector<char> buffer(65536);
  std::size_t got = 0;
  while (got < total) {
    ssize_t const n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// kMessages units of about 200 bytes each.
std::vector<char> MessageStream() {
  std::vector<char> out;
  for (int i = 0; i < kMessages; ++i) {
    std::string text = "{\"msg\":\"ping\",\"msg_id\":" + std::to_string(i + 1) + ",\"pad\":\"";
    text.append(kMessageSize - 1 - text.size() - 2, 'x');
    text += "\"}";
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
  }
  return out;
}

class CountingReceiver : public Network::IJsonTcpReceiver {
 public:
  void OnAccept(std::shared_ptr<Network::IJsonTcpConnect> connect) override {
    std::lock_guard<std::mutex> lock(mutex);
    accepted = std::dynamic_pointer_cast<Network::JsonTcpConnect>(connect);
  }
  std::shared_ptr<Network::JsonTcpConnect> Accepted() {
    std::lock_guard<std::mutex> lock(mutex);
    return accepted;
  }
  std::mutex mutex;
  std::shared_ptr<Network::JsonTcpConnect> accepted;
  void OnConnect(std::shared_ptr<Network::IJsonTcpConnect>) override {}
  void OnDisconnect(std::shared_ptr<Network::IJsonTcpConnect>) override {}
  void OnMsgReceived(std::shared_ptr<Network::IJsonTcpConnect>&,
                     std::shared_ptr<Network::JsonMsg> const&) override {
    done.JobDone();
  }
  void OnError(std::shared_ptr<Network::IJsonTcpConnect>, ErrInfo error) override {
    error.Silent();
  }
  bench::Completion done;
};

void BM_Messages_JsonConnection(benchmark::State& state) {
  bench::QuietLog();
  auto net = Network::NetFactory::CreateNetManager(L"bench", true, 0, false);
  auto manager = Network::JsonTcpManager::Create({L"bench"}, 0, *net, nullptr);
  CountingReceiver receiver;
  Network::JsonTcpManagerInfo info;
  info.receiver = &receiver;
  (void)manager->Init(info);
  (void)manager->Start();
  int port = 0;
  int const listener = Listener(port);
  std::shared_ptr<Network::IJsonTcpConnect> connect;
  (void)manager->CreateClientConnect(connect, {}, Network::SockAddr(L"127.0.0.1", port), L"b",
                                     false);
  int const peer = ::accept(listener, nullptr, nullptr);
  std::vector<char> const stream = MessageStream();
  for (auto _ : state) {
    receiver.done.Reset(kMessages);
    WriteAll(peer, stream);
    receiver.done.Wait();
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
  manager->Stop();
  ::close(peer);
  ::close(listener);
}

void BM_Messages_RawReader(benchmark::State& state) {
  int port = 0;
  int const listener = Listener(port);
  int const writer = Connect(port);
  int const reader = ::accept(listener, nullptr, nullptr);
  std::vector<char> const stream = MessageStream();
  for (auto _ : state) {
    std::thread write([&] { WriteAll(writer, stream); });
    benchmark::DoNotOptimize(ReadAll(reader, stream.size()));
    write.join();
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
  ::close(writer);
  ::close(reader);
  ::close(listener);
}

struct FrameCounter : Network::IPacketPipeReceiver {
  void OnDataReceived(std::unique_ptr<Network::Packet>& packet) override {
    packet.reset();
    done.JobDone();
  }
  bench::Completion done;
};

void BM_Frames_PipeTcpDemuxPipe(benchmark::State& state) {
  bench::QuietLog();
  auto net = Network::NetFactory::CreateNetManager(L"bench", true, 0, false);
  CountingReceiver receiver;
  Network::JsonTcpManagerInfo info;
  info.receiver = &receiver;
  auto server = Network::JsonTcpManager::Create({L"server"}, 0, *net, nullptr);
  auto client = Network::JsonTcpManager::Create({L"client"}, 0, *net, nullptr);
  for (auto* m : {server.get(), client.get()}) {
    (void)m->Init(info);
    (void)m->Start();
  }
  int port = 0;
  ::close(Listener(port));
  (void)server->StartListen(Network::SockAddr(L"127.0.0.1", port), false);
  std::shared_ptr<Network::IJsonTcpConnect> connect;
  (void)client->CreateClientConnect(connect, {}, Network::SockAddr(L"127.0.0.1", port), L"b",
                                    false);
  while (connect->GetConnectState() != 2 || !receiver.Accepted())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  Network::PacketPipeManager pipes;
  FrameCounter counter;
  auto rx = pipes.GetPipe(L"rx", 1);
  rx->AddReceiver(1, &counter);
  // The accepted connection joins the receive pipe.
  std::shared_ptr<Network::JsonTcpConnect> const serverSide = receiver.Accepted();
  serverSide->SetRecvBinPipe(pipes, L"rx");
  connect->SetSendBinPipe(pipes, L"tx");
  auto tx = pipes.GetPipe(L"tx", 2);
  auto sock = connect->GetTcpSocket();
  std::uint64_t callingTicks = 0;
  std::uint64_t packets = 0;
  for (auto _ : state) {
    counter.done.Reset(kFrames);
    for (int i = 0; i < kFrames; ++i) {
      while (sock->GetQueueSize() > 800) std::this_thread::yield();
      auto packet = Network::AllocateUdpPacket(kFrameSize);
      packet->SetDataSize(kFrameSize);
      std::uint64_t const start = hrt::GetClock();
      tx->Send(std::move(packet));
      callingTicks += hrt::GetClock() - start;
    }
    packets += kFrames;
    counter.done.Wait();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFrames * kFrameSize);
  state.counters["us_per_packet"] =
      static_cast<double>(callingTicks) / 1000.0 / static_cast<double>(packets);
  tx->Release(2);
  rx->Release(1);
  connect->ClearBinPipes();
  serverSide->ClearBinPipes();
  client->Stop();
  server->Stop();
}

void BM_Frames_SocatLoopback(benchmark::State& state) {
  int outPort = 0;
  int const listener = Listener(outPort);
  int inPort = 0;
  ::close(Listener(inPort));
  std::string const from = "TCP-LISTEN:" + std::to_string(inPort) + ",reuseaddr,bind=127.0.0.1";
  std::string const to = "TCP:127.0.0.1:" + std::to_string(outPort);
  std::vector<std::string> argv = {"socat", "-u", "-b65536", from, to};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, "socat", nullptr, nullptr, args.data(), environ) != 0) {
    state.SkipWithError("socat not found");
    return;
  }
  int const writer = Connect(inPort);
  int const reader = ::accept(listener, nullptr, nullptr);
  // The same bytes as the frames: header and body.
  std::vector<char> const stream(static_cast<std::size_t>(kFrames) * (kFrameSize + 4), 'y');
  for (auto _ : state) {
    std::thread write([&] { WriteAll(writer, stream); });
    benchmark::DoNotOptimize(ReadAll(reader, stream.size()));
    write.join();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFrames * kFrameSize);
  ::close(writer);
  ::close(reader);
  ::close(listener);
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

}  // namespace

BENCHMARK(BM_Messages_JsonConnection)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Messages_RawReader)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Frames_PipeTcpDemuxPipe)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Frames_SocatLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
