// The server JSON client beside the bare JSON connection, in one run: 200-byte
// server messages ("server_mode", padded) written by an in-process peer over
// loopback TCP, read by the socket thread, framed, parsed and made by the
// catalogue's factory;
// - ClientAndFilter: then dropped or passed by the duplicate filter and
//   posted as event 2 to a sender that counts it;
// - ClientAndFilterToEventCore: the same, posted to a running event core
//   whose handler counts it on the queue thread;
// - BareConnection: handed straight to a receiver that counts them.
// The argument is the number of connections: 1 (the filter is off), or 2
// (server A over both networks, every message sent over each, so the filter
// drops every second copy). Items are the units read; the last unit of each
// connection has an id of its own, so that it arrives whatever the filter
// does and ends the iteration.

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "brain_bench_support.h"
#include "device/jsonclient/abonent_json_client.h"
#include "device/jsonclient/server_tcp_events.h"
#include "messages/factory/json_msg_factory.h"
#include "net/json/json_tcp_manager.h"
#include "net/manager/net_factory.h"
#include "net_bench_support.h"

namespace {

constexpr int kMessages = 20000;
constexpr std::size_t kMessageSize = 200;

void AddUnit(std::vector<char>& out, std::uint64_t msgId) {
  char head[96];
  std::snprintf(head, sizeof(head),
                "{\"msg\":\"server_mode\",\"msg_id\":%llu,\"Mode\":2,\"RedundancyRole\":0,"
                "\"pad\":\"",
                static_cast<unsigned long long>(msgId));
  std::string text = head;
  text.append(kMessageSize - 1 - text.size() - 2, 'x');
  text += "\"}";
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
}

// What the peer writes on connection `c` in iteration `round`: the same
// kMessages ids on every connection, then an id of the connection's own.
std::vector<char> Stream(int round, int c) {
  std::vector<char> out;
  out.reserve((kMessages + 1) * kMessageSize);
  const std::uint64_t base = static_cast<std::uint64_t>(round) * (kMessages + 8) + 1;
  for (int i = 0; i < kMessages; ++i) AddUnit(out, base + static_cast<std::uint64_t>(i));
  AddUnit(out, base + kMessages + 1 + static_cast<std::uint64_t>(c));
  return out;
}

std::vector<std::vector<char>> RoundStreams(int round, int connections) {
  std::vector<std::vector<char>> streams;
  for (int c = 0; c < connections; ++c) streams.push_back(Stream(round, c));
  return streams;
}

// Writes one iteration's streams, one thread per connection.
void WriteRound(const std::vector<int>& peers, const std::vector<std::vector<char>>& streams) {
  std::vector<std::thread> writers;
  for (std::size_t c = 0; c < peers.size(); ++c)
    writers.emplace_back([&, c] { bench::WriteAll(peers[c], streams[c]); });
  for (std::thread& writer : writers) writer.join();
}

// CPU time of the whole process (every thread), in seconds.
double ProcessCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The process's CPU time per unit read: on a loaded machine steadier than
// the wall-clock rate, since waiting for a processor does not count.
void ReportCpu(benchmark::State& state, double cpuSeconds, int connections) {
  const double units = static_cast<double>(state.iterations()) * (kMessages + 1) * connections;
  state.counters["cpu_ns_per_unit"] = cpuSeconds * 1e9 / units;
}

// Loopback addresses of the first and the second network.
const wchar_t* const kSelf[] = {L"127.0.0.1", L"127.0.0.2"};

// Where the client's events go, and how many of them came.
struct EventCounts {
  bench::Completion received;     // event 2
  std::atomic<int> connected{0};  // event 3
};

// Events counted on the posting thread and dropped: what the client itself
// costs, the event's making included.
class CountingSender : public Sync::IEventSender {
 public:
  explicit CountingSender(EventCounts& counts) : counts_(counts) {}
  void FireSyncEvent(const std::shared_ptr<Sync::Event>& event) override { FireAsyncEvent(event); }
  void FireAsyncEvent(const std::shared_ptr<Sync::Event>& event) override {
    if (event->GetEventId() == VelClient::ServerTcpMessageEvent::kEventId)
      counts_.received.JobDone();
    else if (event->GetEventId() == VelClient::ServerTcpConnectEvent::kEventId)
      counts_.connected.fetch_add(1);
  }

 private:
  EventCounts& counts_;
};

// The client on `connections` connections to one in-process server, its
// events going to `events`.
void RunClient(benchmark::State& state, Sync::IEventSender& events, EventCounts& counts) {
  const int connections = static_cast<int>(state.range(0));
  std::shared_ptr<Network::INetManager> net =
      Network::NetFactory::CreateNetManager(L"TCP-JSON-Client", true, 0, false);
  int port = 0;
  const int listener = bench::LoopbackListener(port);
  auto client = VelClient::CreateAbonentJsonClient(events, net, nullptr);
  std::vector<VelClient::ConnectInfo> list;
  for (int c = 0; c < connections; ++c) {
    VelClient::ConnectInfo info;
    info.name = L"A";
    info.serverAddr = L"127.0.0.1";
    info.serverPort = static_cast<std::uint32_t>(port);
    info.selfAddr = kSelf[c];
    list.push_back(info);
  }
  client->SetConnectParams(list);
  (void)client->Start();
  std::vector<int> peers;
  for (int c = 0; c < connections; ++c) peers.push_back(::accept(listener, nullptr, nullptr));
  while (counts.connected.load() < connections)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  int round = 0;
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::vector<std::vector<char>> streams = RoundStreams(round++, connections);
    // One event per id the connections share, and one per connection's own.
    counts.received.Reset(kMessages + connections);
    state.ResumeTiming();
    const double before = ProcessCpuSeconds();
    WriteRound(peers, streams);
    counts.received.Wait();
    cpu += ProcessCpuSeconds() - before;
  }
  state.SetItemsProcessed(state.iterations() * (kMessages + 1) * connections);
  ReportCpu(state, cpu, connections);
  (void)client->Stop();
  for (int peer : peers) ::close(peer);
  ::close(listener);
}

// Up to the posted event.
void BM_ServerMessages_ClientAndFilter(benchmark::State& state) {
  bench::QuietLog();
  EventCounts counts;
  CountingSender sender(counts);
  RunClient(state, sender, counts);
}

// On to the handler on the event core's queue thread.
void BM_ServerMessages_ClientAndFilterToEventCore(benchmark::State& state) {
  bench::QuietLog();
  EventCounts counts;
  bench::BenchBrain brain;
  (void)brain.Init();
  brain.AddEventHandler(VelClient::ServerTcpMessageEvent::kEventId,
                        [&](const Sync::Event&) { counts.received.JobDone(); });
  brain.AddEventHandler(VelClient::ServerTcpConnectEvent::kEventId,
                        [&](const Sync::Event&) { counts.connected.fetch_add(1); });
  (void)brain.Start();
  RunClient(state, brain, counts);
  brain.Stop();
  brain.Deinit();
}

class CountingReceiver : public Network::IJsonTcpReceiver {
 public:
  void OnAccept(std::shared_ptr<Network::IJsonTcpConnect>) override {}
  void OnConnect(std::shared_ptr<Network::IJsonTcpConnect>) override { connected.fetch_add(1); }
  void OnDisconnect(std::shared_ptr<Network::IJsonTcpConnect>) override {}
  void OnMsgReceived(std::shared_ptr<Network::IJsonTcpConnect>&,
                     const std::shared_ptr<Network::JsonMsg>&) override {
    received.JobDone();
  }
  void OnError(std::shared_ptr<Network::IJsonTcpConnect>, ErrInfo error) override {
    error.Silent();
  }
  bench::Completion received;
  std::atomic<int> connected{0};
};

void BM_ServerMessages_BareConnection(benchmark::State& state) {
  bench::QuietLog();
  const int connections = static_cast<int>(state.range(0));
  std::shared_ptr<Network::INetManager> net =
      Network::NetFactory::CreateNetManager(L"bench", true, 0, false);
  auto manager = Network::JsonTcpManager::Create({L"bench"}, 0, *net, nullptr);
  CountingReceiver receiver;
  Network::JsonTcpManagerInfo info;
  info.receiver = &receiver;
  info.msgFactory = &Network::Velmora::_globalJsonMsgFactory;
  (void)manager->Init(info);
  (void)manager->Start();
  int port = 0;
  const int listener = bench::LoopbackListener(port);
  std::vector<std::shared_ptr<Network::IJsonTcpConnect>> connects(connections);
  std::vector<int> peers;
  for (int c = 0; c < connections; ++c) {
    (void)manager->CreateClientConnect(connects[c], Network::SockAddr(kSelf[c], 0),
                                       Network::SockAddr(L"127.0.0.1", port), L"A#bench", false);
    peers.push_back(::accept(listener, nullptr, nullptr));
  }
  while (receiver.connected.load() < connections)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  int round = 0;
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::vector<std::vector<char>> streams = RoundStreams(round++, connections);
    receiver.received.Reset((kMessages + 1) * connections);
    state.ResumeTiming();
    const double before = ProcessCpuSeconds();
    WriteRound(peers, streams);
    receiver.received.Wait();
    cpu += ProcessCpuSeconds() - before;
  }
  state.SetItemsProcessed(state.iterations() * (kMessages + 1) * connections);
  ReportCpu(state, cpu, connections);
  manager->Stop();
  for (int peer : peers) ::close(peer);
  ::close(listener);
}

BENCHMARK(BM_ServerMessages_ClientAndFilter)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ServerMessages_ClientAndFilterToEventCore)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ServerMessages_BareConnection)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
