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

#include <benchmark/benchmark.h>
#include <stdlib.h>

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
#include "support/audio/network_side.h"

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
    test_support::RtpSink sink(5);
    auto const store = brain.GetDirectStorage();
    auto const write = [&](wchar_t const* key, auto value) {
      store->SetAnyTypeValue(key, value, Storage::OperationInfo::CreateSystem(L"Bench"));
    };
    test_support::StreamRecords records;
    records.OverLoopback(test_support::FreeUdpPort(), sink.Port());
    write(VelClient::ConnectionInfoStorageKey, records.info);
    write(VelClient::ConnectionStateStorageKey, records.state);
    write(VelClient::DeviceInfoStorageKey, records.device);
    write(VelClient::DeviceStateStorageKey, records.deviceState);

    VelClient::AudioManager audio(brain, Velmora::Core::DeviceType::QN24,
                                  test_support::ProgramTransceiver(registry));
    (void)audio.Init();
    VelClient::AudioController controller(brain, audio, &pipes);
    (void)audio.Start();
    (void)controller.ReconfigureAudioMan(nullptr);

    // A device state like the stored one with this receive delay.
    auto const stateWith = [&](std::uint32_t delay, std::uint32_t gpo) {
      auto next = records.NextState();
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
