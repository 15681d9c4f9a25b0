// The stretch buffers between two drifting clocks, in simulated time: the
// sender's clock runs fast or slow by 100, 300 or 500 ppm, 1 ms packets
// arrive up to 4 ms late and 1 % of them are lost, the mixer pulls 1 ms
// blocks, at 16 kHz and at 48 kHz. With the rate meter on, every resampling
// kind (pull or push side, a kernel engine or libsoxr, per channel) must
// reach Ready, and after its warm-up never underflow, hold its fill within
// 1 ms of the target and follow the drift with its ratio to within 5 ppm.
// The Bypass buffer follows no drift: it only keeps serving.
//
// CI runs NODE_STRETCH_SIM_SECONDS (default 300) simulated seconds per
// drift; scripts/stretch_soak.sh runs them long: the lines printed are the
// drift table.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "metrics/registry.h"
#include "stretch/channels_stretch_buffer.h"
#include "stretch/soxr_stretch_buffer.h"
#include "stretch/stretch_buffer_factory.h"
#include "stretch_test_support.h"
#include "support/test_environment.h"
#include "two_clock_sim.h"

namespace stretch_test {
namespace {

double SimSeconds() { return EnvNumber("NODE_STRETCH_SIM_SECONDS", 300.0); }
// What counts as warm-up: the rate meter's median has taken in ten seconds
// of measurements more than once by then, however often the fill ran out
// while the ratio was still wrong.
constexpr double kWarmupSeconds = 120;

struct Kind {
  const char* name;
  ContextShape wanted;
};

// The working state of the buffer, of its slowest channel for a
// per-channel buffer.
bool IsReady(const Media::ISyncStretchBuffer& buffer) {
  if (auto* soxr = dynamic_cast<const Media::SoxrStretchBuffer*>(&buffer))
    return soxr->GetWorkingState() == Media::SoxrStretchBuffer::Ready;
  if (auto* channels = dynamic_cast<const Media::RtpChannelsStretchBuffer*>(&buffer)) {
    for (unsigned c = 0;; ++c) {
      auto channel = channels->GetChannelBuffer(c);
      if (!channel) return c > 0;
      if (!IsReady(*channel)) return false;
    }
  }
  return buffer.GetNumElems() > 0;
}

// The resampling ratio in force: of channel 0 for a per-channel buffer.
double RatioOf(const Media::ISyncStretchBuffer& buffer) {
  if (auto* channels = dynamic_cast<const Media::RtpChannelsStretchBuffer*>(&buffer))
    return channels->GetChannelBuffer(0)->GetIoRatio();
  return buffer.GetIoRatio();
}

std::shared_ptr<Media::ISyncStretchBuffer> Make(metrics::Registry& registry,
                                                const ContextShape& wanted) {
  const auto context = Context(wanted);
  if (wanted.type == Network::StretchBufferType::Channels)
    return Media::StretchBufferFactory::CreateAndInitAsyncStretchBuffer(registry, context);
  return Media::StretchBufferFactory::CreateAndInitSyncStretchBuffer(registry, context);
}

struct Figures {
  double readySecond = -1;
  std::uint64_t warmupUnderflows = 0;  // failed pulls once Ready, before the warm-up ended
  std::uint64_t underflows = 0;        // failed pulls after the warm-up
  double lastUnderflowSecond = 0;
  double worstFillMs = 0;    // of the per-second mean fill deviation, after the warm-up
  double worstRatioPpm = 0;  // of the ratio from the true one, after the warm-up
  double lowestFillMs = 1e9;  // fill after a pull, after the warm-up
};

Figures Simulate(const Kind& kind, double ppm, double seconds) {
  metrics::Registry registry;
  auto buffer = Make(registry, kind.wanted);
  EXPECT_TRUE(buffer);
  Figures f;
  if (!buffer) return f;

  const unsigned channels = kind.wanted.channels;
  const double rate = kind.wanted.rate;
  const unsigned block = kind.wanted.rate / 1000;  // 1 ms packets and blocks
  const auto blocksPerSecond = std::uint64_t(rate / block);
  const double targetMs = kind.wanted.targetMs;
  std::vector<float> packet(std::size_t(block) * channels), pulled(packet.size());
  double fillSum = 0;
  unsigned fillCount = 0;
  bool ready = false;
  TwoClockRun run(TwoClocks{rate, ppm, block, block, 0.004, 0.01, 20240611});
  run.Run(
      std::uint64_t(seconds * blocksPerSecond),
      [&](std::uint64_t k, bool lost) {
        for (unsigned c = 0; c < channels; ++c)
          for (unsigned i = 0; i < block; ++i)
            packet[c * block + i] =
                lost ? 0.0f : float(0.5 * std::sin(0.39 * double(k * block + i)));
        (void)buffer->PushData(packet.data(), block);
      },
      [&](std::uint64_t b) {
        const bool ok = buffer->PullData(pulled.data(), block);
        const double second = double(b + 1) / double(blocksPerSecond);
        if (!ready && IsReady(*buffer)) {
          ready = true;
          f.readySecond = second;
        }
        if (!ready) return;
        const bool warm = second > kWarmupSeconds;
        if (!ok) {
          ++(warm ? f.underflows : f.warmupUnderflows);
          f.lastUnderflowSecond = second;
        }
        if (!warm) return;
        const double fillMs = double(buffer->GetNumElems()) * 1000 / rate;
        f.lowestFillMs = std::min(f.lowestFillMs, fillMs);
        fillSum += fillMs - targetMs;
        ++fillCount;
        if ((b + 1) % blocksPerSecond != 0) return;
        f.worstFillMs = std::max(f.worstFillMs, std::fabs(fillSum / fillCount));
        fillSum = 0;
        fillCount = 0;
        const double ratioPpm = (RatioOf(*buffer) - (1 + ppm * 1e-6)) * 1e6;
        f.worstRatioPpm = std::max(f.worstRatioPpm, std::fabs(ratioPpm));
      });
  return f;
}

ContextShape Shape(Network::StretchBufferType type, bool onPull, unsigned rate,
                   dsp::AudioResamplerType engine = dsp::AudioResamplerType::Bez6,
                   unsigned channels = 1) {
  ContextShape wanted;
  wanted.type = type;
  wanted.onPull = onPull;
  wanted.rate = rate;
  wanted.resampler = engine;
  wanted.channels = channels;
  wanted.measureIoRate = true;
  return wanted;
}

struct DriftCase {
  const char* name;  // of the test
  Kind kind;
};

std::vector<DriftCase> DriftCases() {
  using Type = Network::StretchBufferType;
  using Engine = dsp::AudioResamplerType;
  std::vector<DriftCase> cases;
  for (const unsigned rate : {16000u, 48000u}) {
    const bool low = rate == 16000;
    cases.push_back({low ? "SoxrOnPull_16kHz" : "SoxrOnPull_48kHz",
                     {"Soxr on pull", Shape(Type::Soxr, true, rate)}});
    cases.push_back({low ? "SoxrOnPush_16kHz" : "SoxrOnPush_48kHz",
                     {"Soxr on push", Shape(Type::Soxr, false, rate)}});
    cases.push_back({low ? "SoxrOnPullLibsoxr_16kHz" : "SoxrOnPullLibsoxr_48kHz",
                     {"Soxr on pull, libsoxr", Shape(Type::Soxr, true, rate, Engine::Soxr)}});
    cases.push_back({low ? "SoxrOnPushLin_16kHz" : "SoxrOnPushLin_48kHz",
                     {"Soxr on push, Lin", Shape(Type::Soxr, false, rate, Engine::Lin)}});
    cases.push_back({low ? "Channels_16kHz" : "Channels_48kHz",
                     {"Channels (2)", Shape(Type::Channels, true, rate, Engine::Bez6, 2)}});
  }
  return cases;
}

void PrintTo(const DriftCase& c, std::ostream* out) { *out << c.name; }

class TwoClockDrift : public ::testing::TestWithParam<DriftCase> {};

// One line of the drift table per drift.
TEST_P(TwoClockDrift, IsFollowedWithoutUnderflowAfterTheWarmUp) {
  const Kind& kind = GetParam().kind;
  ScopedTestEnvironment env;
  const double seconds = std::max(SimSeconds(), kWarmupSeconds + 60);
  for (const double ppm : {-500.0, -300.0, -100.0, 100.0, 300.0, 500.0}) {
    SCOPED_TRACE(std::to_string(int(ppm)) + " ppm");
    const Figures f = Simulate(kind, ppm, seconds);
    std::printf(
        "%-22s %5u Hz %+4.0f ppm, %.0f s: ready %.3f s; after %.0f s: underflows %llu, "
        "|mean fill - target| <= %.3f ms, |ratio - true| <= %.2f ppm, lowest fill %.2f ms; "
        "before: %llu underflows, the last at %.1f s\n",
        kind.name, kind.wanted.rate, ppm, seconds, f.readySecond, kWarmupSeconds,
        (unsigned long long)f.underflows, f.worstFillMs, f.worstRatioPpm, f.lowestFillMs,
        (unsigned long long)f.warmupUnderflows, f.lastUnderflowSecond);
    EXPECT_GE(f.readySecond, 0);
    EXPECT_LT(f.readySecond, 1.0);
    EXPECT_EQ(f.underflows, 0u);
    EXPECT_LE(f.worstFillMs, 1.0);
    EXPECT_LE(f.worstRatioPpm, 5.0);
  }
}

INSTANTIATE_TEST_SUITE_P(ResamplingKinds, TwoClockDrift, ::testing::ValuesIn(DriftCases()),
                         [](const ::testing::TestParamInfo<DriftCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(TwoClockSimulation, BypassKeepsServingWithoutFollowingTheDrift) {
  ScopedTestEnvironment env;
  const double seconds = SimSeconds();
  const Kind bypass{"Bypass", Shape(Network::StretchBufferType::Bypass, true, 16000)};
  const Figures f = Simulate(bypass, 100, seconds);
  std::printf("%-13s %.0f s: lowest fill %.2f ms, %llu underflows after %.0f s\n", bypass.name,
              seconds, f.lowestFillMs, (unsigned long long)f.underflows, kWarmupSeconds);
  EXPECT_EQ(f.readySecond, double(kBlock) / 16000);
}

}  // namespace
}  // namespace stretch_test
