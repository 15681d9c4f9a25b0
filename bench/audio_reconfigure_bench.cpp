// The audio engine rebuilding its network side while it runs: the program's
// path (simulated board with its DMA engine, the audio manager's realtime
// thread, the stream transceiver sending over 127.0.0.1, the audio
// controller) with a device state written again and again whose receive
// delay alternates, so every write rebuilds the transceiver.
//  - the time from the storage write to the first packet of the new stream
//    at a UDP socket standing in for the server (p50, p99, max), beside a
//    write that changes nothing the stream uses (the same path without the
//    rebuild: to the next packet of the running stream);
//  - what it costs the DMA thread: the largest number of blocks it found
//    ready at one pass (2 = one cycle up to 2 ms late), the cycles that
//    went without the transceiver because its lock was held, and the DMA
//    errors counted.
// rebuild:0 writes the same number of device states without a rebuild:
// the DMA thread's figures there are the machine's, not the rebuild's.
// AUDIO_BENCH_REBUILDS (default 200) rebuilds a repetition.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/manager/audio_controller.h"
#include "audio/manager/audio_manager.h"
#include "base/text/text.h"
#include "bench_support.h"
#include "board/api/qn24_api.h"
#include "board/platform/platform.h"
#include "board/sim/sim_board.h"
#include "core/brain/base_brain.h"
#include "core/storage/operation_info.h"
#include "device/records/device_values.h"
#include "metrics/registry.h"
#include "net/sockets/packet_pipe.h"
#include "rtp/io/rtp_io_factory.h"

namespace {

using Clock = std::chrono::steady_clock;

int Rebuilds() {
  char const* text = std::getenv("AUDIO_BENCH_REBUILDS");
  int const n = text ? std::atoi(text) : 0;
  return n > 0 ? n : 200;
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

// The server's end: the sequence numbers of what the device sends.
class Sink {
 public:
  Sink() : fd_(socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t length = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length);
    port_ = ntohs(addr.sin_port);
    timeval const wait{5, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  }
  ~Sink() { close(fd_); }
  std::uint16_t Port() const { return port_; }
  void Drain() {
    std::uint8_t packet[2048];
    while (recv(fd_, packet, sizeof packet, MSG_DONTWAIT) > 0) {
    }
  }
  // The next packet's sequence number, or -1 after 5 s without one.
  int Next() {
    std::uint8_t packet[2048];
    ssize_t const got = recv(fd_, packet, sizeof packet, 0);
    return got >= 12 ? (packet[2] << 8 | packet[3]) : -1;
  }

 private:
  int const fd_;
  std::uint16_t port_ = 0;
};

void BM_ReconfigureWhileRunning(benchmark::State& state) {
  bench::QuietLog();
  char folder[] = "/tmp/audio_reconfigure_bench_XXXXXX";
  if (::mkdtemp(folder) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  board::sim::Install();
  qn24_init();
  {
    Core::BaseBrainInfo info;
    info.storageRootFolder = text::UTF8_UTF16(folder);
    info.suppressTicks = true;
    Core::BaseBrain brain(info);
    (void)brain.Init();
    metrics::Registry registry;
    Network::PacketPipeManager pipes;
    Sink sink;
    Sink own;  // a free port for the device's receive sockets
    auto const store = brain.GetDirectStorage();
    auto const write = [&](wchar_t const* key, auto value) {
      store->SetAnyTypeValue(key, value, Storage::OperationInfo::CreateSystem(L"Bench"));
    };
    auto connection = std::make_shared<VelClient::ConnectionInfoValue>();
    connection->self_ip_addr = L"127.0.0.1";
    connection->self_rtp_port = own.Port() + 1u;
    connection->server_ip_addr = L"127.0.0.1";
    auto link = std::make_shared<VelClient::ConnectionStateValue>();
    link->server_rtp_port = sink.Port();
    auto device = std::make_shared<VelClient::DeviceInfoValue>();
    device->unique_unit_id = L"bench";
    auto deviceState = std::make_shared<VelClient::DeviceStateValue>();
    deviceState->Init(17);
    write(VelClient::ConnectionInfoStorageKey, connection);
    write(VelClient::ConnectionStateStorageKey, link);
    write(VelClient::DeviceInfoStorageKey, device);
    write(VelClient::DeviceStateStorageKey, deviceState);

    VelClient::AudioManager audio(brain, Velmora::Core::DeviceType::QN24,
                                  [&registry](std::shared_ptr<Network::INetManager> const& net) {
                                    return Network::RtpIoFactory::CreateRtpStretchTransceiver(
                                        registry, *net, L"");
                                  });
    (void)audio.Init();
    VelClient::AudioController controller(brain, audio, &pipes);
    (void)audio.Start();
    (void)controller.ReconfigureAudioMan(nullptr);

    // A device state like the stored one with this receive delay.
    auto const stateWith = [&](std::uint32_t delay, std::uint32_t gpo) {
      auto next = std::make_shared<VelClient::DeviceStateValue>();
      static_cast<VelClient::DeviceState&>(*next) = *deviceState;
      next->rtp_queue_params.RecvDelay = delay;
      next->gpo = gpo;
      return next;
    };
    bool const rebuilding = state.range(0) != 0;
    std::vector<double> rebuild, keep;
    int lost = 0;
    for (auto _ : state) {
      int const n = Rebuilds();
      for (int i = 0; i < n; ++i) {
        // A rebuild: the first packet numbered 0 after the write.
        sink.Drain();
        auto const t0 = Clock::now();
        // Without rebuilds (the baseline of the DMA thread's figures) the
        // delay stays and only the output changes.
        std::uint32_t const delay = rebuilding ? (i % 2 ? 6 : 5) : 5;
        write(VelClient::DeviceStateStorageKey, stateWith(delay, 0));
        int seq = 0;
        if (rebuilding) {
          while ((seq = sink.Next()) > 0) {
          }
        } else {
          seq = sink.Next();
        }
        if (seq < 0) ++lost;
        rebuild.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        // No rebuild: only an output the stream does not use changes.
        sink.Drain();
        auto const t1 = Clock::now();
        write(VelClient::DeviceStateStorageKey, stateWith(delay, 1));
        if (sink.Next() == 0) ++lost;  // a restarted stream would begin at 0 again
        keep.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t1).count());
      }
    }
    audio.Stop();
    state.counters["rebuilds"] = double(rebuild.size());
    state.counters["rebuild_p50_ms"] = Percentile(rebuild, 0.5);
    state.counters["rebuild_p99_ms"] = Percentile(rebuild, 0.99);
    state.counters["rebuild_max_ms"] = *std::max_element(rebuild.begin(), rebuild.end());
    state.counters["keep_p50_ms"] = Percentile(keep, 0.5);
    state.counters["keep_max_ms"] = *std::max_element(keep.begin(), keep.end());
    state.counters["p50_ratio"] = Percentile(rebuild, 0.5) / std::max(1e-3, Percentile(keep, 0.5));
    state.counters["largest_dma_step"] = audio.LargestDmaStep();
    state.counters["rtp_lock_misses"] = double(audio.RtpLockMisses());
    state.counters["dma_errors"] = audio.DmaErrorCount();
    state.counters["cycles"] = double(audio.Cycles());
    state.counters["wrong_or_lost"] = lost;
  }
  qn24_dma_stop();
  qn24_deinit();
  board::InstallPlatform(nullptr);
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ReconfigureWhileRunning)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("rebuild")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
