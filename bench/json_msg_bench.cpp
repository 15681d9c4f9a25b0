// JSON messaging beside its baselines, in one run:
// - 200-byte messages over loopback TCP, parsed and handed to the receiver,
//   beside a raw blocking reader of the same bytes;
// - binary frames pipe -> JSON connection -> TCP -> demultiplexer -> pipe,
//   beside raw writers of the same frames (one send per frame, header and
//   body together) and a raw reader that cuts them apart again; the counter
//   "us_per_packet" is the time the sending thread spends per packet. The
//   sender keeps at most a few hundred frames in flight, waiting for the
//   receive pipe's count (not spinning) when it is ahead.

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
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
#include "net_bench_support.h"

namespace {

constexpr int kMessages = 20000;
constexpr std::size_t kMessageSize = 200;
constexpr int kFrames = 20000;
constexpr std::uint32_t kFrameSize = 1400;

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
  int const listener = bench::LoopbackListener(port);
  std::shared_ptr<Network::IJsonTcpConnect> connect;
  (void)manager->CreateClientConnect(connect, {}, Network::SockAddr(L"127.0.0.1", port), L"b",
                                     false);
  int const peer = ::accept(listener, nullptr, nullptr);
  std::vector<char> const stream = MessageStream();
  for (auto _ : state) {
    receiver.done.Reset(kMessages);
    bench::WriteAll(peer, stream);
    receiver.done.Wait();
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
  manager->Stop();
  ::close(peer);
  ::close(listener);
}

void BM_Messages_RawReader(benchmark::State& state) {
  int port = 0;
  int const listener = bench::LoopbackListener(port);
  int const writer = Connect(port);
  int const reader = ::accept(listener, nullptr, nullptr);
  std::vector<char> const stream = MessageStream();
  for (auto _ : state) {
    std::thread write([&] { bench::WriteAll(writer, stream); });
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
    arrived.Add(1);
  }
  bench::ArrivalCounter arrived;
};

// Frames the sender may have sent that have not arrived yet: the socket's
// queue (two packets a frame) stays below the connection's 1000.
constexpr std::size_t kInFlight = 300;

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
  ::close(bench::LoopbackListener(port));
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
  std::size_t sent = 0;
  for (auto _ : state) {
    for (int i = 0; i < kFrames; ++i) {
      if (sent - counter.arrived.Count() >= kInFlight)
        counter.arrived.WaitFor(sent - kInFlight / 2);
      auto packet = Network::AllocateUdpPacket(kFrameSize);
      packet->SetDataSize(kFrameSize);
      std::uint64_t const start = hrt::GetClock();
      tx->Send(std::move(packet));
      callingTicks += hrt::GetClock() - start;
      ++sent;
    }
    packets += kFrames;
    counter.arrived.WaitFor(sent);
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

// The same frames written raw, one send each (header and body in one
// buffer), and read by a raw reader that finds each frame's header.
void BM_Frames_RawWriterReader(benchmark::State& state) {
  int port = 0;
  int const listener = bench::LoopbackListener(port);
  int const writer = Connect(port);
  int const reader = ::accept(listener, nullptr, nullptr);
  ::close(listener);
  int const one = 1;  // as our connections have it
  for (int fd : {writer, reader}) ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  std::vector<char> frame(kFrameSize + 4, 'y');
  frame[0] = static_cast<char>(0xFF);
  frame[1] = 0;
  frame[2] = static_cast<char>(kFrameSize & 0xFF);
  frame[3] = static_cast<char>(kFrameSize >> 8);
  for (auto _ : state) {
    std::thread write([&] {
      for (int i = 0; i < kFrames; ++i) bench::WriteAll(writer, frame);
    });
    // Walks the stream frame by frame, as the demultiplexer does.
    std::vector<char> buffer(65536);
    int frames = 0;
    std::size_t needed = 4;  // bytes to the end of the current header or body
    bool inHeader = true;
    std::uint8_t header[4];
    std::size_t headerFill = 0;
    while (frames < kFrames) {
      ssize_t const n = ::recv(reader, buffer.data(), buffer.size(), 0);
      if (n <= 0) break;
      std::size_t pos = 0;
      while (pos < static_cast<std::size_t>(n)) {
        std::size_t const take = std::min(needed, static_cast<std::size_t>(n) - pos);
        if (inHeader) std::memcpy(header + headerFill, buffer.data() + pos, take);
        headerFill += inHeader ? take : 0;
        pos += take;
        needed -= take;
        if (needed != 0) continue;
        if (inHeader) {
          needed = static_cast<std::size_t>(header[2] | (header[3] << 8));
          inHeader = false;
        } else {
          ++frames;
          needed = 4;
          headerFill = 0;
          inHeader = true;
        }
      }
    }
    benchmark::DoNotOptimize(frames);
    write.join();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFrames * kFrameSize);
  ::close(writer);
  ::close(reader);
}

}  // namespace

BENCHMARK(BM_Messages_JsonConnection)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Messages_RawReader)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Frames_PipeTcpDemuxPipe)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Frames_RawWriterReader)->Unit(benchmark::kMillisecond)->UseRealTime();
