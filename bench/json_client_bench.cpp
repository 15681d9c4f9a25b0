// The server JSON client beside the bare JSON connection, paired in one run:
// batches of 200-byte server messages ("server_mode", padded) written by an
// in-process peer over loopback TCP, read by the socket thread, framed,
// parsed and made by the catalogue's factory, then
// - subject: passed or dropped by the duplicate filter and posted as event 2,
//   to a sender that counts it (event_core 0) or to a running event core
//   whose handler counts it on the queue thread (event_core 1);
// - peer: handed by the bare connection straight to a receiver that counts it.
// The two sides take turns batch by batch, so a busy machine weighs on both
// alike. `connections` 1: the filter is off; 2: server A over both networks,
// every message sent over each, the filter dropping every second copy. The
// last unit of a batch on each connection has an id of its own, so that it
// arrives whatever the filter does.
//
// Counters: units read per second by each side (both read the same bytes),
// the client's extra time per unit in percent, and each side's CPU time per
// unit (every thread of the process; steadier than wall time on a loaded
// machine, since waiting for a processor does not count).

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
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

constexpr int kBatch = 2000;
constexpr std::size_t kMessageSize = 200;
// Ids of ten digits from here on keep every unit the same size, so a
// batch's ids are written over the last batch's in place.
constexpr std::uint32_t kFirstId = 1000000000;
constexpr char kIdKey[] = "\"msg_id\":";

// Loopback addresses of the first and the second network.
const wchar_t* const kSelf[] = {L"127.0.0.1", L"127.0.0.2"};

// The bytes of one batch for each connection: the same kBatch ids on every
// connection, then an id of the connection's own; fresh ids every batch,
// since the filter remembers the unmatched ones for 10 s.
class Batches {
 public:
  explicit Batches(int connections) {
    std::string unit =
        std::string("{\"msg\":\"server_mode\",") + kIdKey + std::to_string(kFirstId) +
        ",\"Mode\":2,\"RedundancyRole\":0,\"pad\":\"";
    unit.append(kMessageSize - 1 - unit.size() - 2, 'x');
    unit += "\"}";
    unit.push_back('\0');
    idOffset_ = unit.find(kIdKey) + std::strlen(kIdKey);
    streams_.assign(static_cast<std::size_t>(connections), {});
    for (std::vector<char>& stream : streams_)
      for (int i = 0; i <= kBatch; ++i) stream.insert(stream.end(), unit.begin(), unit.end());
  }

  int Connections() const { return static_cast<int>(streams_.size()); }
  std::size_t UnitsPerBatch() const { return streams_.size() * (kBatch + 1); }

  const std::vector<std::vector<char>>& Next() {
    for (std::size_t c = 0; c < streams_.size(); ++c) {
      for (int i = 0; i < kBatch; ++i) SetId(streams_[c], i, next_ + static_cast<std::uint32_t>(i));
      SetId(streams_[c], kBatch, next_ + kBatch + static_cast<std::uint32_t>(c));
    }
    next_ += kBatch + static_cast<std::uint32_t>(streams_.size());
    return streams_;
  }

 private:
  void SetId(std::vector<char>& stream, int unit, std::uint32_t id) const {
    char* digit = stream.data() + static_cast<std::size_t>(unit) * kMessageSize + idOffset_ + 10;
    for (int i = 0; i < 10; ++i, id /= 10) *--digit = static_cast<char>('0' + id % 10);
  }

  std::vector<std::vector<char>> streams_;
  std::size_t idOffset_ = 0;
  std::uint32_t next_ = kFirstId;
};

// Writes one batch, one thread per connection.
void WriteBatch(const std::vector<int>& peers, const std::vector<std::vector<char>>& streams) {
  std::vector<std::thread> writers;
  for (std::size_t c = 0; c < peers.size(); ++c)
    writers.emplace_back([&, c] { bench::WriteAll(peers[c], streams[c]); });
  for (std::thread& writer : writers) writer.join();
}

double ProcessCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// One side: the server ends of its connections and the count of what
// arrived at its far end.
struct Side {
  std::vector<int> peers;
  bench::Completion received;
  std::atomic<int> connected{0};
  double cpuSeconds = 0;
  long batches = 0;

  // Writes a batch and waits until `expected` units have arrived.
  void Run(Batches& batches_, long expected) {
    const std::vector<std::vector<char>>& streams = batches_.Next();
    received.Reset(expected);
    const double before = ProcessCpuSeconds();
    WriteBatch(peers, streams);
    received.Wait();
    cpuSeconds += ProcessCpuSeconds() - before;
    ++batches;
  }
  void AwaitConnected(int count) const {
    while (connected.load() < count) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Side() {
    for (int peer : peers) ::close(peer);
  }
};

// Events counted on the posting thread and dropped: what the client itself
// costs, the event's making included.
class CountingSender : public Sync::IEventSender {
 public:
  explicit CountingSender(Side& side) : side_(side) {}
  void FireSyncEvent(const std::shared_ptr<Sync::Event>& event) override { FireAsyncEvent(event); }
  void FireAsyncEvent(const std::shared_ptr<Sync::Event>& event) override {
    if (event->GetEventId() == VelClient::ServerTcpMessageEvent::kEventId)
      side_.received.JobDone();
    else if (event->GetEventId() == VelClient::ServerTcpConnectEvent::kEventId)
      side_.connected.fetch_add(1);
  }

 private:
  Side& side_;
};

class CountingReceiver : public Network::IJsonTcpReceiver {
 public:
  explicit CountingReceiver(Side& side) : side_(side) {}
  void OnAccept(std::shared_ptr<Network::IJsonTcpConnect>) override {}
  void OnConnect(std::shared_ptr<Network::IJsonTcpConnect>) override {
    side_.connected.fetch_add(1);
  }
  void OnDisconnect(std::shared_ptr<Network::IJsonTcpConnect>) override {}
  void OnMsgReceived(std::shared_ptr<Network::IJsonTcpConnect>&,
                     const std::shared_ptr<Network::JsonMsg>&) override {
    side_.received.JobDone();
  }
  void OnError(std::shared_ptr<Network::IJsonTcpConnect>, ErrInfo error) override {
    error.Silent();
  }

 private:
  Side& side_;
};

void BM_ServerMessages_ClientAndFilterVsBareConnection(benchmark::State& state) {
  bench::QuietLog();
  const int connections = static_cast<int>(state.range(0));
  const bool toEventCore = state.range(1) != 0;
  Batches batches(connections);
  int port = 0;
  const int listener = bench::LoopbackListener(port);

  // Subject: the client, its events to a counting sender or to the event core.
  Side client;
  CountingSender sender(client);
  bench::BenchBrain brain;
  Sync::IEventSender* events = &sender;
  if (toEventCore) {
    (void)brain.Init();
    brain.AddEventHandler(VelClient::ServerTcpMessageEvent::kEventId,
                          [&](const Sync::Event&) { client.received.JobDone(); });
    brain.AddEventHandler(VelClient::ServerTcpConnectEvent::kEventId,
                          [&](const Sync::Event&) { client.connected.fetch_add(1); });
    (void)brain.Start();
    events = &brain;
  }
  std::shared_ptr<Network::INetManager> clientNet =
      Network::NetFactory::CreateNetManager(L"TCP-JSON-Client", true, 0, false);
  auto jsonClient = VelClient::CreateAbonentJsonClient(*events, clientNet, nullptr);
  std::vector<VelClient::ConnectInfo> list;
  for (int c = 0; c < connections; ++c) {
    VelClient::ConnectInfo info;
    info.name = L"A";
    info.serverAddr = L"127.0.0.1";
    info.serverPort = static_cast<std::uint32_t>(port);
    info.selfAddr = kSelf[c];
    list.push_back(info);
  }
  jsonClient->SetConnectParams(list);
  (void)jsonClient->Start();
  for (int c = 0; c < connections; ++c) client.peers.push_back(::accept(listener, nullptr, nullptr));
  client.AwaitConnected(connections);

  // Peer: the bare connection on a socket manager of its own.
  Side bare;
  CountingReceiver receiver(bare);
  std::shared_ptr<Network::INetManager> bareNet =
      Network::NetFactory::CreateNetManager(L"bench", true, 0, false);
  auto manager = Network::JsonTcpManager::Create({L"bench"}, 0, *bareNet, nullptr);
  Network::JsonTcpManagerInfo info;
  info.receiver = &receiver;
  info.msgFactory = &Network::Velmora::_globalJsonMsgFactory;
  (void)manager->Init(info);
  (void)manager->Start();
  std::vector<std::shared_ptr<Network::IJsonTcpConnect>> connects(
      static_cast<std::size_t>(connections));
  for (int c = 0; c < connections; ++c) {
    (void)manager->CreateClientConnect(connects[static_cast<std::size_t>(c)],
                                       Network::SockAddr(kSelf[c], 0),
                                       Network::SockAddr(L"127.0.0.1", port), L"A#bench", false);
    bare.peers.push_back(::accept(listener, nullptr, nullptr));
  }
  bare.AwaitConnected(connections);

  // Events: one per id the connections share and one per connection's own.
  const long clientEvents = kBatch + connections;
  const long bareUnits = static_cast<long>(batches.UnitsPerBatch());
  const bench::PairedTimes t = bench::RunPaired(
      state, [&] { client.Run(batches, clientEvents); }, [&] { bare.Run(batches, bareUnits); }, 1);

  const double units = static_cast<double>(batches.UnitsPerBatch());
  state.counters["client_units_per_s"] = units * 1e9 / t.subjectNs;
  state.counters["bare_units_per_s"] = units * 1e9 / t.peerNs;
  state.counters["client_extra_%"] = 100 * (t.subjectNs / t.peerNs - 1);
  state.counters["client_cpu_ns_per_unit"] =
      client.cpuSeconds * 1e9 / (units * static_cast<double>(client.batches));
  state.counters["bare_cpu_ns_per_unit"] =
      bare.cpuSeconds * 1e9 / (units * static_cast<double>(bare.batches));

  (void)jsonClient->Stop();
  jsonClient.reset();
  manager->Stop();
  if (toEventCore) {
    brain.Stop();
    brain.Deinit();
  }
  ::close(listener);
}

BENCHMARK(BM_ServerMessages_ClientAndFilterVsBareConnection)
    ->ArgNames({"connections", "event_core"})
    ->ArgsProduct({{1, 2}, {0, 1}})
    ->MinTime(1.0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
