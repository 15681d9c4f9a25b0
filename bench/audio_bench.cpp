// The audio engine beside its baselines:
//  - one mixer cycle of 17 channels at a 16 kHz network rate (DMA block in,
//    gains, 48 -> 16 -> 48 kHz, meters, network exchange, DMA block out),
//    run every 1 ms on a thread of its own that asks for the realtime class
//    as the DMA thread does: p50, p99 and max per cycle over
//    AUDIO_BENCH_SECONDS (default 10) against the 1000 us budget, with the
//    network side an in-process loopback (transport:0) or the program's
//    transceiver sending over 127.0.0.1 to its own receive port
//    (transport:1), cyclictest waking every 1 ms beside it; and the cycle's
//    mean beside copying the same two DMA blocks;
//  - the DMA block conversions (48 x 32 words in and out) beside a memcpy of
//    the 6 KB block;
//  - the gain ramp at a fixed gain and at unity beside a plain multiply loop;
//  - the DMA thread's idle poll (a 100 us relative sleep on the realtime
//    class it asks for) beside cyclictest run at the same time with the same
//    interval: p50, p99 and max wake-up latency of each, and the scheduling
//    class the poll got.

#include <benchmark/benchmark.h>
#include <sched.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/dma/dma_frame.h"
#include "audio/gain/gain_adjuster.h"
#include "audio/manager/audio_manager.h"
#include "base/text/text.h"
#include "base/thread/my_thread.h"
#include "bench_support.h"
#include "core/brain/base_brain.h"
#include "cyclictest.h"
#include "intercom/rtp/rtp_io.h"
#include "media/buffer/audio_buffer.h"
#include "metrics/registry.h"
#include "support/audio/network_side.h"

namespace {

namespace dma = VelClient::dma;
using Clock = std::chrono::steady_clock;

// What is sent comes back on the next block, as the loopback I/O does.
class LoopbackRtpIo : public Network::IRtpIo {
 public:
  ErrInfo Init(const Network::RtpIoInfo& info) override {
    info_ = info;
    return ErrInfo();
  }
  void Deinit() override {}
  ErrInfo Start() override {
    started_ = true;
    return ErrInfo();
  }
  void Stop() override { started_ = false; }
  bool IsStarted() const override { return started_; }
  const Network::RtpIoInfo& GetInfo() const override { return info_; }
  bool RecvAudio(media::AudioBuffer& buffer) override {
    std::memcpy(buffer.GetMemoryPtr(), loop_.data(),
                std::min<std::size_t>(buffer.GetDataSize(), sizeof(float) * loop_.size()));
    return true;
  }
  void RecvAudio(const std::vector<float*>&, const media::SampleCounter&) override {}
  void RecvAudioChan(float*, const media::SampleCounter&, unsigned int) override {}
  bool SendAudio(const media::AudioBuffer& buffer) override {
    std::memcpy(loop_.data(), buffer.GetMemoryPtr(),
                std::min<std::size_t>(buffer.GetDataSize(), sizeof(float) * loop_.size()));
    return true;
  }
  void SendAudio(const std::vector<float*>&, const media::SampleCounter&) override {}
  void SendAudioChan(const float*, const media::SampleCounter&, unsigned int) override {}
  bool IsStreamOk() const override { return true; }
  void SetRtpInputEventHandler(const std::function<void(Network::RtpInputEvent)>&) override {}
  bool CollectStatistics(std::wostringstream&) override { return false; }

 private:
  Network::RtpIoInfo info_;
  bool started_ = false;
  std::vector<float> loop_ = std::vector<float>(17 * 48, 0.0f);
};

std::vector<std::int32_t> ToneBlock() {
  std::vector<std::int32_t> block(dma::kBlockWords);
  for (unsigned i = 0; i < block.size(); ++i)
    block[i] = static_cast<std::int32_t>(1e9 * std::sin(0.13 * i));
  return block;
}

double Percentile(std::vector<double>& values, double p) {
  if (values.empty()) return 0;
  std::size_t const at = std::min(values.size() - 1, std::size_t(p * double(values.size())));
  std::nth_element(values.begin(), values.begin() + static_cast<long>(at), values.end());
  return values[at];
}

double BenchSeconds() {
  char const* const text = std::getenv("AUDIO_BENCH_SECONDS");
  return text ? std::atof(text) : 10.0;
}

// Durations (us) of one cycle every 1 ms for `seconds`, on a thread that
// asks for the realtime class as the DMA thread does.
std::vector<double> PacedCycles(VelClient::AudioManager& audio, double seconds,
                                std::vector<std::int32_t>& received,
                                std::vector<std::int32_t>& transmit, int* realtime) {
  std::vector<double> cycles;
  cycles.reserve(std::size_t(seconds * 1000) + 1);
  std::thread paced([&] {
    *realtime = os::MyThread::MakeCurrentThreadRealtime(os::DispatchClass::Fifo, 0);
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    auto const end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
      next.tv_nsec += 1000000;
      if (next.tv_nsec >= 1000000000) {
        next.tv_nsec -= 1000000000;
        ++next.tv_sec;
      }
      while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
      }
      auto const t0 = Clock::now();
      audio.PerformMixerCycle(received.data(), transmit.data());
      cycles.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
  });
  paced.join();
  return cycles;
}

// transport 0: the in-process loopback; 1: the program's transceiver over
// 127.0.0.1, sending to its own receive port.
void BM_MixerCycle17x16k(benchmark::State& state) {
  bench::QuietLog();
  bool const udp = state.range(0) != 0;
  char folder[] = "/tmp/audio_bench_XXXXXX";
  if (::mkdtemp(folder) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  Core::BaseBrainInfo info;
  info.storageRootFolder = text::UTF8_UTF16(folder);
  info.suppressTicks = true;
  {
    metrics::Registry registry;
    Core::BaseBrain brain(info);
    (void)brain.Init();
    auto loopback = std::make_shared<LoopbackRtpIo>();
    VelClient::AudioManager::RtpIoFactory factory = [loopback](auto const&) { return loopback; };
    if (udp) factory = test_support::ProgramTransceiver(registry);
    VelClient::AudioManager audio(brain, Velmora::Core::DeviceType::QN24, factory);
    (void)audio.Init();
    if (udp) {
      test_support::StreamRecords records;
      std::uint16_t const port = test_support::FreeUdpPort();
      records.OverLoopback(port, port);
      (void)audio.Reconfigure(*records.info, *records.state, *records.device, *records.deviceState,
                              *records.deviceState, nullptr);
    } else {
      (void)loopback->Start();
    }
    if (!audio.GetRtpIo() || !audio.GetRtpIo()->IsStarted()) {
      state.SkipWithError("the network side did not start");
      return;
    }
    for (unsigned c = 0; c < 17; ++c) audio.InputGain(c).SetGain(-3.0f);
    auto received = ToneBlock();
    std::vector<std::int32_t> transmit(dma::kBlockWords);
    std::vector<std::int32_t> copyIn(dma::kBlockWords), copyOut(dma::kBlockWords);
    std::vector<double> cycles, theirs;
    int realtime = -1;
    // The stream's own start (the receiver's delay filling) is left out.
    (void)PacedCycles(audio, 1.0, received, transmit, &realtime);
    for (auto _ : state) {
      double const seconds = BenchSeconds();
      auto peer = std::async(std::launch::async, [seconds] {
        return bench::CyclictestLatencies(1000, unsigned(seconds * 1000));
      });
      cycles = PacedCycles(audio, seconds, received, transmit, &realtime);
      theirs = peer.get();
    }
    // The mean beside copying the two blocks, paired.
    double subject = 0, peer = 0;
    for (int round = 0; round < 2000; ++round) {
      auto const a = Clock::now();
      audio.PerformMixerCycle(received.data(), transmit.data());
      auto const b = Clock::now();
      std::memcpy(copyIn.data(), received.data(), dma::kBlockWords * 4);
      std::memcpy(transmit.data(), copyOut.data(), dma::kBlockWords * 4);
      benchmark::ClobberMemory();
      auto const c = Clock::now();
      subject += std::chrono::duration<double, std::micro>(b - a).count();
      peer += std::chrono::duration<double, std::micro>(c - b).count();
    }
    state.counters["fifo_granted"] = realtime == 0 ? 1 : 0;
    state.counters["stream_ok"] = audio.GetRtpIo()->IsStreamOk() ? 1 : 0;
    state.counters["cycles"] = double(cycles.size());
    state.counters["p50_us"] = Percentile(cycles, 0.50);
    state.counters["p99_us"] = Percentile(cycles, 0.99);
    state.counters["max_us"] = *std::max_element(cycles.begin(), cycles.end());
    state.counters["budget_us"] = 1000;
    state.counters["mean_us"] = subject / 2000;
    state.counters["copy_2_blocks_us"] = peer / 2000;
    if (!theirs.empty()) {
      state.counters["cyclictest_p50_us"] = Percentile(theirs, 0.50);
      state.counters["cyclictest_p99_us"] = Percentile(theirs, 0.99);
      state.counters["cyclictest_max_us"] = *std::max_element(theirs.begin(), theirs.end());
    }
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_MixerCycle17x16k)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("transport")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_DmaConversion(benchmark::State& state) {
  auto const layout = dma::FrameLayout::ForChannels(17);
  std::vector<std::vector<float>> channels(17, std::vector<float>(48));
  std::vector<float*> pointers;
  for (auto& c : channels) pointers.push_back(c.data());
  auto received = ToneBlock();
  std::vector<std::int32_t> transmit(dma::kBlockWords), copy(dma::kBlockWords);
  dma::OutputSettings settings;
  auto const times = bench::RunPaired(
      state,
      [&] {
        dma::ReadBlock(layout, received.data(), 48, pointers.data(), -1);
        dma::WriteBlock(layout, transmit.data(), 48, pointers.data(), settings);
      },
      [&] { std::memcpy(copy.data(), received.data(), dma::kBlockWords * 4); });
  state.counters["in_out_ns"] = times.subjectNs;
  state.counters["memcpy_6KB_ns"] = times.peerNs;
  state.counters["ratio"] = times.subjectNs / times.peerNs;
}
BENCHMARK(BM_DmaConversion);

void BM_GainAdjuster(benchmark::State& state) {
  bool const unity = state.range(0) != 0;
  constexpr unsigned kSamples = 17 * 48;
  std::vector<float> samples(kSamples, 0.5f);
  VelClient::GainAdjuster gain;
  if (!unity) {
    gain.SetGain(-0.0001f);  // a fixed gain just below unity: no ramp to run
    std::vector<float> settle(48000);
    gain.Process(settle.data(), 48000);
  }
  float const factor = 0.99999f;
  auto const times = bench::RunPaired(
      state, [&] { gain.Process(samples.data(), kSamples); },
      [&] {
        for (unsigned i = 0; i < kSamples; ++i) samples[i] *= factor;
      });
  state.counters["gain_Gsamples_per_s"] = kSamples / times.subjectNs;
  state.counters["multiply_Gsamples_per_s"] = kSamples / times.peerNs;
  state.counters["ratio"] = times.subjectNs / times.peerNs;
}
BENCHMARK(BM_GainAdjuster)->Arg(0)->Arg(1)->ArgName("unity");

// Wake-up lateness of 100 us relative sleeps, in us.
std::vector<double> PollLatencies(unsigned loops, int* realtime) {
  *realtime = os::MyThread::MakeCurrentThreadRealtime(os::DispatchClass::Fifo, 0);
  std::vector<double> late;
  late.reserve(loops);
  timespec const pause{0, 100 * 1000};
  for (unsigned i = 0; i < loops; ++i) {
    auto const t0 = Clock::now();
    clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, nullptr);
    late.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count() - 100.0);
  }
  return late;
}

void BM_DmaThreadWakeUp(benchmark::State& state) {
  unsigned const loops = unsigned(BenchSeconds() * 5000);  // about half the time asleep
  for (auto _ : state) {
    auto peer =
        std::async(std::launch::async, [loops] { return bench::CyclictestLatencies(100, loops); });
    int realtime = -1;
    std::vector<double> ours;
    std::thread poller([&] { ours = PollLatencies(loops, &realtime); });
    poller.join();
    std::vector<double> theirs = peer.get();
    state.counters["fifo_granted"] = realtime == 0 ? 1 : 0;
    state.counters["p50_us"] = Percentile(ours, 0.5);
    state.counters["p99_us"] = Percentile(ours, 0.99);
    state.counters["max_us"] = ours.empty() ? 0 : *std::max_element(ours.begin(), ours.end());
    if (theirs.empty()) {
      state.SkipWithError("cyclictest did not run (rt-tests)");
      continue;
    }
    state.counters["cyclictest_p50_us"] = Percentile(theirs, 0.5);
    state.counters["cyclictest_p99_us"] = Percentile(theirs, 0.99);
    state.counters["cyclictest_max_us"] = *std::max_element(theirs.begin(), theirs.end());
    state.counters["p99_ratio"] = Percentile(ours, 0.99) / std::max(1.0, Percentile(theirs, 0.99));
  }
}
BENCHMARK(BM_DmaThreadWakeUp)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
