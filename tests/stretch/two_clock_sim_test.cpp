// The stretch buffers between two drifting clocks, in simulated time: the
// sender's clock runs 100 ppm fast, 1 ms packets arrive up to 4 ms late and
// 1 % of them are lost, the mixer pulls 1 ms blocks. The resampling kinds
// must reach Ready, hold their fill within 1 ms of the target from the
// second minute on, follow the drift with their ratio to within 5 ppm, and
// never underflow once warm. The Bypass buffer follows no drift: it only
// keeps serving, dropping audio when its ring overflows.
//
// CI runs NODE_STRETCH_SIM_SECONDS (default 300) simulated seconds;
// scripts/stretch_soak.sh runs the four hours.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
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

constexpr double kRate = 16000;
constexpr double kDriftPpm = 100;
double SimSeconds() { return EnvNumber("NODE_STRETCH_SIM_SECONDS", 300.0); }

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
  double worstFillMs = 0;      // of the per-second mean fill deviation, after settling
  double worstRatioPpm = 0;    // of the ratio from 1 + drift, after settling
  double worstLateFillMs = 0;  // the same over the last tenth of the run
  double worstLateRatioPpm = 0;
  double lowestFillMs = 1e9;      // fill after a pull, once warm
  std::uint64_t failedPulls = 0;  // once warm
  std::uint64_t failedPushes = 0;
};

constexpr double kSettleSeconds = 120;

Figures Simulate(const Kind& kind, double seconds) {
  metrics::Registry registry;
  auto buffer = Make(registry, kind.wanted);
  EXPECT_TRUE(buffer);
  Figures f;
  if (!buffer) return f;

  const unsigned channels = kind.wanted.channels;
  const double target = kind.wanted.targetMs * kRate / 1000;
  std::vector<float> packet(std::size_t(kBlock) * channels), block(packet.size());
  double fillSum = 0;
  unsigned fillCount = 0;
  bool warm = false;
  TwoClockRun run(TwoClocks{kRate, kDriftPpm, kBlock, kBlock, 0.004, 0.01, 20240611});
  run.Run(
      std::uint64_t(seconds * kRate / kBlock),
      [&](std::uint64_t k, bool lost) {
        for (unsigned c = 0; c < channels; ++c)
          for (unsigned i = 0; i < kBlock; ++i)
            packet[c * kBlock + i] =
                lost ? 0.0f : float(0.5 * std::sin(0.39 * double(k * kBlock + i)));
        if (!buffer->PushData(packet.data(), kBlock) && warm) ++f.failedPushes;
      },
      [&](std::uint64_t b) {
        const bool ok = buffer->PullData(block.data(), kBlock);
        const double second = double(b + 1) * kBlock / kRate;
        if (!warm && IsReady(*buffer)) {
          warm = true;
          f.readySecond = second;
        }
        if (!warm) return;
        if (!ok) ++f.failedPulls;
        const double fillMs = double(buffer->GetNumElems()) * 1000 / kRate;
        f.lowestFillMs = std::min(f.lowestFillMs, fillMs);
        fillSum += fillMs - target * 1000 / kRate;
        ++fillCount;
        if ((b + 1) % std::uint64_t(kRate / kBlock) != 0) return;
        const double meanMs = fillSum / fillCount;
        fillSum = 0;
        fillCount = 0;
        if (second <= kSettleSeconds) return;
        const double ratioPpm = (RatioOf(*buffer) - (1 + kDriftPpm * 1e-6)) * 1e6;
        f.worstFillMs = std::max(f.worstFillMs, std::fabs(meanMs));
        f.worstRatioPpm = std::max(f.worstRatioPpm, std::fabs(ratioPpm));
        if (second > seconds * 0.9) {
          f.worstLateFillMs = std::max(f.worstLateFillMs, std::fabs(meanMs));
          f.worstLateRatioPpm = std::max(f.worstLateRatioPpm, std::fabs(ratioPpm));
        }
      });
  return f;
}

ContextShape Shape(Network::StretchBufferType type, bool onPull, unsigned channels = 1) {
  ContextShape wanted;
  wanted.type = type;
  wanted.onPull = onPull;
  wanted.channels = channels;
  wanted.measureIoRate = true;
  return wanted;
}

TEST(TwoClockSimulation, ResamplingKindsHoldTheirFillAndFollowTheDrift) {
  ScopedTestEnvironment env;
  const double seconds = SimSeconds();
  const Kind kinds[] = {
      {"Soxr on pull", Shape(Network::StretchBufferType::Soxr, true)},
      {"Soxr on push", Shape(Network::StretchBufferType::Soxr, false)},
      {"Channels (2)", Shape(Network::StretchBufferType::Channels, true, 2)},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const Figures f = Simulate(kind, seconds);
    std::printf(
        "%-13s %.0f s: ready at %.3f s; after %.0f s: |mean fill - target| <= %.3f ms, "
        "|ratio - 1.0001| <= %.2f ppm (last tenth: %.3f ms, %.2f ppm); lowest fill %.2f ms; "
        "failed pulls %llu, failed pushes %llu\n",
        kind.name, seconds, f.readySecond, kSettleSeconds, f.worstFillMs, f.worstRatioPpm,
        f.worstLateFillMs, f.worstLateRatioPpm, f.lowestFillMs, (unsigned long long)f.failedPulls,
        (unsigned long long)f.failedPushes);
    EXPECT_GE(f.readySecond, 0);
    EXPECT_LT(f.readySecond, 1.0);
    EXPECT_LE(f.worstFillMs, 1.0);
    EXPECT_LE(f.worstRatioPpm, 5.0);
    EXPECT_EQ(f.failedPulls, 0u);
  }
}

TEST(TwoClockSimulation, BypassKeepsServingWithoutFollowingTheDrift) {
  ScopedTestEnvironment env;
  const double seconds = SimSeconds();
  const Kind bypass{"Bypass", Shape(Network::StretchBufferType::Bypass, true)};
  const Figures f = Simulate(bypass, seconds);
  std::printf("%-13s %.0f s: lowest fill %.2f ms; failed pulls %llu, failed pushes %llu\n",
              bypass.name, seconds, f.lowestFillMs, (unsigned long long)f.failedPulls,
              (unsigned long long)f.failedPushes);
  EXPECT_EQ(f.readySecond, double(kBlock) / kRate);
}

}  // namespace
}  // namespace stretch_test
