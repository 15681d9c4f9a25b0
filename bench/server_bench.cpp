// The server-message controller in a running event core with its real JSON
// client, fed over loopback TCP by a peer socket of this process:
//  - a full 17-channel "connect" from the socket to the "DeviceState0" write
//    on the queue thread (read, framed, parsed, made by the catalogue,
//    filtered, posted, applied, stored), in batches, side by side with
//    CPython (embedded here) reading the same text with json.loads and
//    walking every value;
//  - a burst of 10,000 small messages: messages per second, the process's
//    resident memory after each burst against before the first, and whether
//    the connection is still up;
//  - the queue-thread time of a "setup" report (a device-state write that is
//    due to be reported while admitted, report included) and of the
//    per-minute "metrics" (the registry collected, the message built and
//    posted) of a streaming device: its registry holds the families of the
//    stream the stored state describes (receiver, stretch buffers, sender).

#include <benchmark/benchmark.h>

#include <Python.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "core/storage/i_key_storage.h"
#include "core/storage/operation_info.h"
#include "device/brain/core_device_brain.h"
#include "device/jsonclient/abonent_json_client.h"
#include "device/jsonclient/server_tcp_events.h"
#include "device/records/device_values.h"
#include "device/server/server_message_controller.h"
#include "media/format/media_library.h"
#include "message_bench_support.h"
#include "messages/settings/device_messages.h"
#include "metrics/registry.h"
#include "net/manager/net_factory.h"
#include "net/sockets/packet.h"
#include "rtp/io/rtp_io_factory.h"
#include "net_bench_support.h"

namespace {

constexpr unsigned kChannels = 17;
constexpr int kConnectBatch = 50;
constexpr int kBurst = 10000;

// A "connect" as a server sends it to a device of 17 channels: every
// per-channel key and the device settings. `gain` tells one from the next,
// so that each one changes the stored state.
std::string ConnectUnit(float gain) {
  Network::Velmora::JsonMsgConnect msg;
  bench::FillChannelSettings(msg, kChannels);
  msg.rtpPort = 5004;
  msg.gainOut[0] = gain;
  Network::Packet packet;
  if (!msg.ToPacket(packet, false, 0).IsOk()) std::abort();
  return std::string(reinterpret_cast<char const*>(packet.GetDataPtr()), packet.GetDataSize());
}

// A small server message with an id of its own.
std::string SmallUnit(std::uint64_t id) {
  return "{\"msg\":\"server_mode\",\"msg_id\":" + std::to_string(id) +
         ",\"Mode\":2,\"RedundancyRole\":0}" + std::string(1, '\0');
}

long ResidentKiB() {
  long pages = 0;
  long resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// The device's server side as the program builds it, without the other
// controllers: event core, records, JSON client, controller 3; and the
// server's end of the one connection, whose input is drained by a thread.
class Device {
 public:
  Device() {
    VelClient::RegisterDeviceValueTypes();
    folder_ = (std::filesystem::temp_directory_path() / "bench_server_XXXXXX").string();
    if (::mkdtemp(folder_.data()) == nullptr) std::abort();
    Core::BaseBrainInfo info;
    info.storageRootFolder = std::filesystem::path(folder_).wstring();
    info.suppressTicks = true;
    brain_ = std::make_unique<VelClient::CoreDeviceBrain>(info);
    if (!brain_->Init().IsOk()) std::abort();
    int port = 0;
    listener_ = bench::LoopbackListener(port);
    Seed(port);
    net_ = Network::NetFactory::CreateNetManager(L"TCP-JSON-Client", true, 0, false);
    client_ = VelClient::CreateAbonentJsonClient(*brain_, net_, nullptr);
    controller_ = brain_->AddController<VelClient::ServerMessageController>(
        VelClient::ControllerId::ServerMessages, *brain_, Velmora::Core::DeviceType::QN24, client_);
    brain_->AddEventHandler(VelClient::ServerTcpMessageEvent::kEventId,
                            [this](Sync::Event const&) { messages_.JobDone(); });
    if (!brain_->Start().IsOk()) std::abort();
    server_ = ::accept(listener_, nullptr, nullptr);
    drain_ = std::thread([this] {
      char buffer[65536];
      while (::read(server_, buffer, sizeof(buffer)) > 0) {
      }
    });
    brain_->DoVoidFuncSync([this] {
      brain_->GetDirectStorage()->SubscribeValueChangedByKey(
          VelClient::DeviceStateStorageKey,
          [this](std::vector<Storage::NotifyStruct> const&) { stateWrites_.JobDone(); });
    });
    // Admitted: the reports of device-state changes are due from now on.
    Write(ConnectUnit(0.5f));
    while (!controller_->IsConnected()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  ~Device() {
    if (stream_) stream_->Deinit();
    stream_.reset();
    rtpNet_.reset();
    ::shutdown(server_, SHUT_RDWR);
    brain_->Stop();
    drain_.join();
    ::close(server_);
    ::close(listener_);
    brain_->Deinit();
    brain_.reset();
    client_.reset();
    net_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    VelClient::UnregisterDeviceValueTypes();
  }

  void Write(std::string const& bytes) {
    bench::WriteAll(server_, std::vector<char>(bytes.begin(), bytes.end()));
  }
  // Writes `bytes` and waits for `writes` stores of "DeviceState0".
  void WriteAwaitingStateWrites(std::vector<char> const& bytes, long writes) {
    stateWrites_.Reset(writes);
    bench::WriteAll(server_, bytes);
    stateWrites_.Wait();
  }
  // Writes `bytes` and waits for `count` server messages on the queue.
  void WriteAwaitingMessages(std::vector<char> const& bytes, long count) {
    messages_.Reset(count);
    bench::WriteAll(server_, bytes);
    messages_.Wait();
  }

  // The stream a streaming device runs, built once as the audio manager
  // builds it from the stored state: its metrics families join the brain's
  // registry as they do on the device.
  void StartStream() {
    if (stream_) return;
    auto const stored = brain_->GetDirectStorage()->GetValue<VelClient::DeviceStateValue>(
        VelClient::DeviceStateStorageKey);
    if (!stored) std::abort();
    rtpNet_ = Network::NetFactory::CreateNetManager(L"RTP", true, 0, false);
    stream_ = Network::RtpIoFactory::CreateRtpStretchTransceiver(brain_->GetMetricsRegistry(),
                                                                 *rtpNet_, L"");
    if (!stream_->Init(StreamOf(*stored)).IsOk() || !stream_->Start().IsOk()) std::abort();
  }

  VelClient::CoreDeviceBrain& Brain() { return *brain_; }
  VelClient::ServerMessageController& Controller() { return *controller_; }
  bool Up() { return client_->GetActiveConnectionsInfo(nullptr) == 1; }

 private:
  void Seed(int port) {
    Storage::IKeyStorage& store = *brain_->GetDirectStorage();
    auto const tag = Storage::OperationInfo::CreateSystem(L"Bench");
    auto device = std::make_shared<VelClient::DeviceInfoValue>();
    device->unique_unit_id = L"bench-unit";
    device->max_rtp_num_chans = kChannels;
    store.SetAnyTypeValue(VelClient::DeviceInfoStorageKey, device, tag);
    auto state = std::make_shared<VelClient::DeviceStateValue>();
    state->Init(kChannels);
    store.SetAnyTypeValue(VelClient::DeviceStateStorageKey, state, tag);
    auto connection = std::make_shared<VelClient::ConnectionInfoValue>();
    connection->InitForNewConnection();
    connection->server_tcp_port = static_cast<std::uint32_t>(port);
    connection->server_b_ip_addr.clear();
    store.SetAnyTypeValue(VelClient::ConnectionInfoStorageKey, connection, tag);
    store.SetAnyTypeValue(VelClient::ConnectionStateStorageKey,
                          std::make_shared<VelClient::ConnectionStateValue>(), tag);
    store.SetAnyTypeValue(VelClient::DeviceDataStorageKey,
                          std::make_shared<VelClient::DeviceDataValue>(), tag);
  }

  // The stream's description as the audio manager makes it (UDP, its
  // receive delays, sync scheme and 1 ms frames), here on loopback: it
  // sends to a port nobody listens on.
  static Network::RtpIoInfo StreamOf(VelClient::DeviceState const& state) {
    Network::RtpIoInfo rtp;
    rtp.audioFormat.Setup(state.rtp_audio_codec_type, state.audio_sampling_rate,
                          static_cast<unsigned>(state.abonents_data.size()),
                          state.RtpAudioCodecParams);
    rtp.streamId = state.unit_name;
    rtp.recvTransport.Init(L"127.0.0.1", L"", static_cast<unsigned>(bench::FreeUdpPort()));
    rtp.sendTransport.Init(L"127.0.0.1", L"", static_cast<unsigned>(bench::FreeUdpPort()));
    rtp.recvTransport.recvDelayMs = state.rtp_queue_params.RecvDelay;
    rtp.recvTransport.recvDelayMaxMs = state.rtp_queue_params.RecvDelayMax;
    rtp.syncScheme = state.rtp_io_sync_params.first;
    rtp.resamplerType = state.rtp_io_sync_params.second;
    rtp.rtpFrameLengthMs = 1;
    rtp.commonFlag = true;
    return rtp;
  }

  std::string folder_;
  std::unique_ptr<VelClient::CoreDeviceBrain> brain_;
  std::shared_ptr<Network::INetManager> net_;
  std::shared_ptr<VelClient::IAbonentJsonClient> client_;
  VelClient::ServerMessageController* controller_ = nullptr;
  int listener_ = -1;
  int server_ = -1;
  std::thread drain_;
  bench::Completion stateWrites_;
  bench::Completion messages_;
  std::shared_ptr<Network::INetManager> rtpNet_;
  std::shared_ptr<Network::IRtpIo> stream_;
};

Device& TheDevice() {
  static Device* device = new Device();
  return *device;
}

void BM_Connect17_SocketToStoreVsCPython(benchmark::State& state) {
  Device& device = TheDevice();
  std::string const text = ConnectUnit(1.0f);

  // The unit's text without its terminating NUL.
  bench::CPythonJsonWalk python({text.data(), text.size() - 1});
  if (!python.Ready()) {
    state.SkipWithError("CPython could not define the decoder");
    return;
  }
  // Each batch needs ids the duplicate filter has not seen: the units are
  // made afresh before each subject run, outside its time.
  std::vector<std::vector<char>> batches;
  auto subject = [&] {
    device.WriteAwaitingStateWrites(batches.back(), kConnectBatch);
    batches.pop_back();
  };
  auto peer = [&] {
    for (int i = 0; i < kConnectBatch; ++i) python.Decode();
  };
  using Clock = std::chrono::steady_clock;
  Clock::duration subjectTime{};
  Clock::duration peerTime{};
  bool subjectFirst = true;
  for (auto _ : state) {
    state.PauseTiming();
    batches.clear();
    std::vector<char> fresh;
    // Alternate gains, so that every "connect" changes the stored state.
    for (int i = 0; i < kConnectBatch; ++i) {
      std::string const unit = ConnectUnit(i % 2 == 0 ? 1.0f : 2.0f);
      fresh.insert(fresh.end(), unit.begin(), unit.end());
    }
    batches.push_back(std::move(fresh));
    state.ResumeTiming();
    auto timed = [](auto& run, Clock::duration& total) {
      auto const start = Clock::now();
      run();
      total += Clock::now() - start;
    };
    if (subjectFirst) {
      timed(subject, subjectTime);
      timed(peer, peerTime);
    } else {
      timed(peer, peerTime);
      timed(subject, subjectTime);
    }
    subjectFirst = !subjectFirst;
  }
  double const units = static_cast<double>(state.iterations()) * kConnectBatch;
  double const subjectUs = std::chrono::duration<double, std::micro>(subjectTime).count() / units;
  double const peerUs = std::chrono::duration<double, std::micro>(peerTime).count() / units;
  state.counters["device_us_per_connect"] = subjectUs;
  state.counters["cpython_us_per_connect"] = peerUs;
  state.counters["cpython_over_device"] = peerUs / subjectUs;
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_Connect17_SocketToStoreVsCPython)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Burst10000SmallMessages(benchmark::State& state) {
  Device& device = TheDevice();
  std::uint64_t nextId = 4000000000ull;
  long const residentBefore = ResidentKiB();
  long residentAfter = residentBefore;
  double seconds = 0;
  bool up = true;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<char> burst;
    burst.reserve(kBurst * 64);
    for (int i = 0; i < kBurst; ++i) {
      std::string const unit = SmallUnit(nextId++);
      burst.insert(burst.end(), unit.begin(), unit.end());
    }
    state.ResumeTiming();
    auto const start = std::chrono::steady_clock::now();
    device.WriteAwaitingMessages(burst, kBurst);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    up = up && device.Up();
    residentAfter = ResidentKiB();
  }
  state.counters["messages_per_s"] = static_cast<double>(state.iterations()) * kBurst / seconds;
  state.counters["resident_kib_growth"] = static_cast<double>(residentAfter - residentBefore);
  state.counters["connection_kept"] = up ? 1 : 0;
}
BENCHMARK(BM_Burst10000SmallMessages)->Unit(benchmark::kMillisecond)->UseRealTime();

// Queue-thread time of `work`, run there `repeat` times per iteration.
template <class Work>
void QueueThreadTime(benchmark::State& state, Device& device, Work&& work) {
  constexpr int kRepeat = 20;
  for (auto _ : state) {
    double seconds = 0;
    device.Brain().DoVoidFuncSync([&] {
      auto const start = std::chrono::steady_clock::now();
      for (int i = 0; i < kRepeat; ++i) work(i);
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
    state.SetIterationTime(seconds / kRepeat);
  }
}

void BM_SetupReportOnTheQueue(benchmark::State& state) {
  Device& device = TheDevice();
  Storage::IKeyStorage& store = *device.Brain().GetDirectStorage();
  QueueThreadTime(state, device, [&](int i) {
    // A renamed device is due to be reported: store write, notification,
    // the report filled and posted.
    auto const stored =
        store.GetValue<VelClient::DeviceStateValue>(VelClient::DeviceStateStorageKey);
    auto copy = std::make_shared<VelClient::DeviceStateValue>();
    static_cast<VelClient::DeviceState&>(*copy) = *stored;
    copy->unit_name = i % 2 == 0 ? L"Studio A" : L"Studio B";
    store.SetAnyTypeValue(VelClient::DeviceStateStorageKey, copy,
                          Storage::OperationInfo::CreateSystem(L"Bench"));
  });
}
BENCHMARK(BM_SetupReportOnTheQueue)->Unit(benchmark::kMicrosecond)->UseManualTime();

// A fixed count: each iteration collects and posts twenty times on the
// queue thread, and the run is timed there, so the library's own search for
// a count would run the whole round trip far longer than it measures.
void BM_MinuteMetricsOnTheQueue(benchmark::State& state) {
  Device& device = TheDevice();
  device.StartStream();
  std::size_t families = 0;
  QueueThreadTime(state, device, [&](int) {
    std::vector<metrics::MetricFamily> const collected =
        device.Brain().GetMetricsRegistry().Collect();
    families = collected.size();
    device.Controller().SendMetrics(collected);
  });
  state.counters["families"] = static_cast<double>(families);
}
BENCHMARK(BM_MinuteMetricsOnTheQueue)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Iterations(200);

}  // namespace

int main(int argc, char** argv) {
  int const status = bench::RunQuietly(argc, argv);
  if (status != 0) return status;
  delete &TheDevice();
  if (Py_IsInitialized()) Py_FinalizeEx();
  return 0;
}
