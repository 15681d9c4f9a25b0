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
// drift; scripts/stretch_soak.sh runs them long, with every engine on both
// sides and the whole table of drifts without a rate meter
// (NODE_STRETCH_SIM_ALL_ENGINES=1): the lines printed are the drift table.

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
  // After the warm-up: failed pulls that found the fill above its target
  // (the FIFO ran over); failed pushes into a buffer that held audio (the
  // Bypass buffer cut its fill back) and into an empty one (it put silence
  // before the block); the mean fill deviation over the whole time.
  std::uint64_t overflows = 0;
  std::uint64_t cuts = 0;
  std::uint64_t restarts = 0;
  double meanFillMs = 0;
  // Of the per-second mean fill deviation after the warm-up: the lowest,
  // and the last second that ended outside 1 ms of the target.
  double lowestMeanFillMs = 1e9;
  double lastSecondOffTarget = 0;
};

// The mixer stops pulling for a while at `atSecond` and does not pull the
// missed blocks afterwards (a DMA thread held up past its whole ring): the
// fill steps up by what was missed, and no clock changed.
struct MissedPulls {
  double atSecond = -1;
  double ms = 0;
};

Figures Simulate(const Kind& kind, double ppm, double seconds, MissedPulls missed = {}) {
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
  double allFillSum = 0;
  std::uint64_t allFillCount = 0;
  double warmSince = -1;
  bool ready = false;
  TwoClockRun run(TwoClocks{rate, ppm, block, block, 0.004, 0.01, 20240611});
  run.Run(
      std::uint64_t(seconds * blocksPerSecond),
      [&](std::uint64_t k, bool lost) {
        // Every channel carries the same tone: one sine per frame.
        for (unsigned i = 0; i < block; ++i) {
          const float value = lost ? 0.0f : float(0.5 * std::sin(0.39 * double(k * block + i)));
          for (unsigned c = 0; c < channels; ++c) packet[c * block + i] = value;
        }
        const bool held = buffer->GetNumElems() > 0;
        if (!buffer->PushData(packet.data(), block) && ready && warmSince >= 0)
          ++(held ? f.cuts : f.restarts);
      },
      [&](std::uint64_t b) {
        const double due = double(b) / double(blocksPerSecond);
        if (due >= missed.atSecond && due < missed.atSecond + missed.ms / 1000) return;
        const bool above = double(buffer->GetNumElems()) * 1000 / rate > targetMs;
        const bool ok = buffer->PullData(pulled.data(), block);
        const double second = double(b + 1) / double(blocksPerSecond);
        if (!ready && IsReady(*buffer)) {
          ready = true;
          f.readySecond = second;
        }
        if (!ready) return;
        const bool warm = second > kWarmupSeconds;
        if (warm && warmSince < 0) warmSince = second;
        if (!ok && warm && above) {
          ++f.overflows;
        } else if (!ok) {
          ++(warm ? f.underflows : f.warmupUnderflows);
          f.lastUnderflowSecond = second;
        }
        if (!warm) return;
        const double fillMs = double(buffer->GetNumElems()) * 1000 / rate;
        f.lowestFillMs = std::min(f.lowestFillMs, fillMs);
        fillSum += fillMs - targetMs;
        ++fillCount;
        allFillSum += fillMs - targetMs;
        f.meanFillMs = allFillSum / double(++allFillCount);
        if ((b + 1) % blocksPerSecond != 0) return;
        const double meanMs = fillSum / fillCount;
        f.worstFillMs = std::max(f.worstFillMs, std::fabs(meanMs));
        f.lowestMeanFillMs = std::min(f.lowestMeanFillMs, meanMs);
        if (std::fabs(meanMs) > 1.0) f.lastSecondOffTarget = second;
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

// A drift in a test's name: "minus300ppm", "plus0ppm".
std::string DriftName(double ppm) {
  return (ppm < 0 ? "minus" : "plus") + std::to_string(int(std::fabs(ppm))) + "ppm";
}

struct DriftCase {
  std::string name;  // of the test
  Kind kind;
  double ppm;
};

// Every kind against every drift, each pair a test of its own: a few
// minutes of simulated audio each, which the test program's shards share
// out (one kind's six drifts in one test kept a shard busy for minutes
// under the sanitizers on a loaded machine).
std::vector<DriftCase> DriftCases() {
  using Type = Network::StretchBufferType;
  using Engine = dsp::AudioResamplerType;
  struct Named {
    const char* name;
    Kind kind;
  };
  std::vector<Named> kinds;
  for (const unsigned rate : {16000u, 48000u}) {
    const bool low = rate == 16000;
    kinds.push_back({low ? "SoxrOnPull_16kHz" : "SoxrOnPull_48kHz",
                     {"Soxr on pull", Shape(Type::Soxr, true, rate)}});
    kinds.push_back({low ? "SoxrOnPush_16kHz" : "SoxrOnPush_48kHz",
                     {"Soxr on push", Shape(Type::Soxr, false, rate)}});
    kinds.push_back({low ? "SoxrOnPullLibsoxr_16kHz" : "SoxrOnPullLibsoxr_48kHz",
                     {"Soxr on pull, libsoxr", Shape(Type::Soxr, true, rate, Engine::Soxr)}});
    kinds.push_back({low ? "SoxrOnPushLin_16kHz" : "SoxrOnPushLin_48kHz",
                     {"Soxr on push, Lin", Shape(Type::Soxr, false, rate, Engine::Lin)}});
    kinds.push_back({low ? "Channels_16kHz" : "Channels_48kHz",
                     {"Channels (2)", Shape(Type::Channels, true, rate, Engine::Bez6, 2)}});
  }
  // The long runs take every engine on both sides, at 16 kHz.
  if (EnvNumber("NODE_STRETCH_SIM_ALL_ENGINES", 0) > 0) {
    struct Other {
      Engine engine;
      const char* pull;
      const char* push;
    };
    static const Other others[] = {
        {Engine::Lin, "SoxrOnPullLin_16kHz", nullptr},
        {Engine::Bez2, "SoxrOnPullBez2_16kHz", "SoxrOnPushBez2_16kHz"},
        {Engine::Bez3, "SoxrOnPullBez3_16kHz", "SoxrOnPushBez3_16kHz"},
        {Engine::Chb44, "SoxrOnPullChb44_16kHz", "SoxrOnPushChb44_16kHz"},
        {Engine::Bez3f, "SoxrOnPullBez3f_16kHz", "SoxrOnPushBez3f_16kHz"},
        {Engine::Lg6, "SoxrOnPullLg6_16kHz", "SoxrOnPushLg6_16kHz"},
        {Engine::Soxr, nullptr, "SoxrOnPushLibsoxr_16kHz"},
    };
    for (const Other& o : others) {
      if (o.pull) kinds.push_back({o.pull, {o.pull, Shape(Type::Soxr, true, 16000, o.engine)}});
      if (o.push) kinds.push_back({o.push, {o.push, Shape(Type::Soxr, false, 16000, o.engine)}});
    }
  }
  std::vector<DriftCase> cases;
  for (const Named& named : kinds) {
    for (const double ppm : {-500.0, -300.0, -100.0, 100.0, 300.0, 500.0}) {
      cases.push_back({named.name + std::string("_") + DriftName(ppm), named.kind, ppm});
    }
  }
  return cases;
}

void PrintTo(const DriftCase& c, std::ostream* out) { *out << c.name; }

class TwoClockDrift : public ::testing::TestWithParam<DriftCase> {};

// One line of the drift table.
TEST_P(TwoClockDrift, IsFollowedWithoutUnderflowAfterTheWarmUp) {
  const Kind& kind = GetParam().kind;
  const double ppm = GetParam().ppm;
  ScopedTestEnvironment env;
  const double seconds = std::max(SimSeconds(), kWarmupSeconds + 60);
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
  EXPECT_EQ(f.overflows, 0u);
  EXPECT_LE(f.worstFillMs, 1.0);
  EXPECT_LE(f.worstRatioPpm, 5.0);
}

INSTANTIATE_TEST_SUITE_P(ResamplingKinds, TwoClockDrift, ::testing::ValuesIn(DriftCases()),
                         [](const ::testing::TestParamInfo<DriftCase>& info) {
                           return info.param.name;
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

// Sync schemes 0 and 1 measure no drift: scheme 0 gets the Bypass buffer,
// which follows none, scheme 1 the per-channel buffer, whose ratio comes
// from its fill alone. A fill that must carry the drift waits 60 s of it
// off its target (6 ms per 100 ppm); below the target that is more than a
// 5 ms receive delay holds, and the fill runs out again and again. The
// lines printed (over an hour, from scripts/stretch_soak.sh) are what the
// README says a drift costs there; the device's defaults: 5 ms receive
// delay, 9 ms at most (20 ms for the per-channel buffer, its least). CI
// simulates only the cases it checks, a test per drift; the rest of the
// table (the other drifts and the Bypass buffer, whose figures nothing here
// checks) runs with the long runs' switch.
bool WholeTable() { return EnvNumber("NODE_STRETCH_SIM_ALL_ENGINES", 0) > 0; }

// The per-channel buffer's checked drifts: where its fill has room for them.
bool Checked(double ppm) { return ppm >= 0 && ppm <= 100; }

std::vector<double> DriftsWithoutMeter() {
  std::vector<double> drifts;
  for (const double ppm :
       {0.0, -20.0, 20.0, -50.0, 50.0, -100.0, 100.0, -300.0, 300.0, -500.0, 500.0})
    if (Checked(ppm) || WholeTable()) drifts.push_back(ppm);
  return drifts;
}

class TwoClockWithoutRateMeter : public ::testing::TestWithParam<double> {};

TEST_P(TwoClockWithoutRateMeter, TheFillWaitsAMinuteOfTheDriftOffItsTarget) {
  ScopedTestEnvironment env;
  const double ppm = GetParam();
  const double seconds = std::max(SimSeconds(), kWarmupSeconds + 180);
  Kind channels{"Channels, no meter",
                Shape(Network::StretchBufferType::Channels, true, 16000,
                      dsp::AudioResamplerType::Bez6, 2)};
  Kind bypass{"Bypass", Shape(Network::StretchBufferType::Bypass, true, 16000)};
  for (Kind* kind : {&channels, &bypass}) {
    kind->wanted.measureIoRate = false;
    kind->wanted.sizeMs = 9;
  }
  for (const Kind* kind : {&channels, &bypass}) {
    const bool checked = kind == &channels && Checked(ppm);
    if (!checked && !WholeTable()) continue;
    const Figures f = Simulate(*kind, ppm, seconds);
    const double hours = (seconds - kWarmupSeconds) / 3600;
    std::printf(
        "%-18s %+4.0f ppm, after %.0f s of %.0f s: mean fill - target %+.2f ms; per hour: "
        "%.0f underflows, %.0f overflows, %.0f restarts, %.0f cuts\n",
        kind->name, ppm, kWarmupSeconds, seconds, f.meanFillMs, double(f.underflows) / hours,
        double(f.overflows) / hours, double(f.restarts) / hours, double(f.cuts) / hours);
    // Where the fill has room for it, it carries the drift 60 s of it off
    // its target, within its 1 ms band at 0 ppm.
    if (checked) {
      EXPECT_EQ(f.underflows + f.overflows, 0u);
      EXPECT_NEAR(f.meanFillMs, ppm * 60e-3, ppm == 0 ? 1.0 : 0.3);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Drifts, TwoClockWithoutRateMeter,
                         ::testing::ValuesIn(DriftsWithoutMeter()),
                         [](const ::testing::TestParamInfo<double>& info) {
                           return DriftName(info.param);
                         });

// A mixer held up past its whole DMA ring misses 19 ms of pulls for good:
// the fill steps up by them while both clocks stay as they were. The buffer
// works the step off within three minutes and does not pass its target on
// the way, whether the step comes early in its measurement of the drift or
// late. A rate meter that took the step for drift went on draining: after
// the warm-up the fill fell to 13.6 ms below the target after a step ten
// seconds in, to 3.6 ms below after one at 150 s, and was not back within
// 1 ms by the end.
struct MissedCase {
  double atSecond;
  double ppm;
};

void PrintTo(const MissedCase& c, std::ostream* out) {
  *out << "19 ms at " << c.atSecond << " s, " << c.ppm << " ppm";
}

class TwoClockMissedPulls : public ::testing::TestWithParam<MissedCase> {};

TEST_P(TwoClockMissedPulls, AreWorkedOffWithoutPassingTheTarget) {
  ScopedTestEnvironment env;
  const MissedCase c = GetParam();
  Kind kind{"Soxr on pull", Shape(Network::StretchBufferType::Soxr, true, 48000)};
  kind.wanted.targetMs = 20;
  kind.wanted.sizeMs = 80;
  const Figures f = Simulate(kind, c.ppm, c.atSecond + 400, MissedPulls{c.atSecond, 19});
  EXPECT_EQ(f.underflows + f.overflows, 0u);
  EXPECT_GE(f.lowestMeanFillMs, -1.0);
  EXPECT_LE(f.lastSecondOffTarget, c.atSecond + 180)
      << "the fill was off its target by more than 1 ms until then";
}

INSTANTIATE_TEST_SUITE_P(NineteenMilliseconds, TwoClockMissedPulls,
                         ::testing::Values(MissedCase{10, -500}, MissedCase{150, 500}),
                         [](const ::testing::TestParamInfo<MissedCase>& info) {
                           return "At" + std::to_string(int(info.param.atSecond)) + "s_" +
                                  DriftName(info.param.ppm);
                         });

}  // namespace
}  // namespace stretch_test
