// The resampling stretch buffer: its parameter checks, the warm-up protocol
// of both variants, the control step's dead band, and how each fault puts
// it into Error or Warming and how it comes back. Most cases run without a
// resampler engine (kind None), so that frame counts are exact.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "metrics/registry.h"
#include "stretch/soxr_stretch_buffer.h"
#include "stretch/soxr_stretch_buffer_on_pull.h"
#include "stretch/soxr_stretch_buffer_on_push.h"
#include "stretch_test_support.h"
#include "support/test_environment.h"
#include "two_clock_sim.h"

namespace stretch_test {
namespace {

using Media::SoxrStretchBuffer;

std::shared_ptr<SoxrStretchBuffer> MakeSoxr(metrics::Registry& registry, bool onPull,
                                            ContextShape wanted = {}) {
  wanted.onPull = onPull;
  if (wanted.resampler == dsp::AudioResamplerType::Bez6)
    wanted.resampler = dsp::AudioResamplerType::None;
  return SoxrStretchBuffer::Create(registry, {}, wanted.name, Context(wanted));
}

std::vector<float> Filled(float value, unsigned frames = kBlock) {
  return std::vector<float>(frames, value);
}

TEST(SoxrValidation, EachBadParameterIsCorrectedLoggedAndNamed) {
  struct Params {
    unsigned rate, channels;
    std::uint32_t target, size;
    double ratio;
  };
  struct Row {
    const char* what;
    Params given, want;
    std::uint32_t periodMs;
    double maxChange;
    std::vector<std::wstring> lines;
  };
  const std::wstring bad = L"In.Soxr: Bad init parameter: ";
  const std::wstring heed = L"In.Soxr: Your attention is needed to the following parameters: ";
  // clang-format off
  const Row rows[] = {
      {"size below 10 ms", {16000, 1, 5, 9, 1}, {16000, 1, 5, 20, 1}, 500, 5.0,
       {bad + L"Stretch buffer size changed to 20 ms.", heed + L"buffer size."}},
      {"target below 5 ms", {16000, 1, 2, 40, 1}, {16000, 1, 5, 40, 1}, 500, 5.0,
       {bad + L"Stretch buffer target size changed.", heed + L"buffer target."}},
      {"target above size - 5", {16000, 1, 50, 40, 1}, {16000, 1, 35, 40, 1}, 500, 5.0,
       {bad + L"Stretch buffer target size changed.", heed + L"buffer target."}},
      {"rate not whole kHz", {44100, 1, 5, 20, 1}, {44100, 1, 5, 20, 1}, 500, 5.0,
       {L"In.Soxr: Frequency is not a multiplier of 1000.", heed + L"frequency."}},
      {"no rate, no channels", {0, 0, 5, 20, 1}, {16000, 1, 5, 20, 1}, 500, 5.0,
       {bad + L"Stretch buffer frequency is changed from 0 to 16000",
        bad + L"Stretch buffer channels amount is changed from 0 to 1.",
        heed + L"frequency, channels amount."}},
      {"ratio and ratio control", {16000, 2, 5, 20, 2.5}, {16000, 2, 5, 20, 1}, 0, 0.05,
       {bad + L"Initial io ratio is changed to 1.",
        bad + L"Real io ratio update period is changed to 500.",
        bad + L"Max io ratio change is changed to 5%.",
        heed + L"initial io ratio, real io ratio update period, max io ratio change."}},
      {"a ratio that is not a number", {16000, 1, 5, 20, std::nan("")}, {16000, 1, 5, 20, 1},
       500, 5.0, {bad + L"Initial io ratio is changed to 1.", heed + L"initial io ratio."}},
      {"an infinite ratio", {16000, 1, 5, 20, HUGE_VAL}, {16000, 1, 5, 20, 1}, 500, 5.0,
       {bad + L"Initial io ratio is changed to 1.", heed + L"initial io ratio."}},
      {"all good", {48000, 17, 5, 20, 1.0001}, {48000, 17, 5, 20, 1.0001}, 500, 5.0, {}},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ScopedTestEnvironment env;
    metrics::Registry registry;
    Media::SoxrStretchBufferOnPull buffer(registry, {}, L"In");
    ContextShape wanted;
    wanted.rate = row.given.rate;
    wanted.channels = row.given.channels;
    wanted.targetMs = row.given.target;
    wanted.sizeMs = row.given.size;
    Network::StretchBufferSoxrContext info(Context(wanted));
    info.InitialIoRatio = row.given.ratio;
    info.IoRatioUpdatePeriodMs = row.periodMs;
    info.MaxIoRatioChangePercent = row.maxChange;
    const auto valid = buffer.ValidateInfo(info);
    EXPECT_EQ(valid.Format().GetSampleFrequency(), row.want.rate);
    EXPECT_EQ(valid.Format().GetNumberOfChannels(), row.want.channels);
    EXPECT_EQ(valid.TargetDelayMs(), row.want.target);
    EXPECT_EQ(valid.BufferSizeMs(), row.want.size);
    EXPECT_EQ(valid.InitialIoRatio, row.want.ratio);
    EXPECT_EQ(valid.IoRatioUpdatePeriodMs, 500u);
    EXPECT_EQ(valid.MaxIoRatioChangePercent, 5.0);
    EXPECT_EQ(env.Log().Texts(), row.lines);
    for (const auto& record : env.Log().Records()) EXPECT_EQ(record.level, 0);
  }
}

// Pushes before the first pull have nowhere to go; pulls before the first
// push deliver silence. Once both sides ran, the buffer warms up to its
// target of 80 frames (5 ms at 16 kHz, the size of 9 ms corrected to 20) and
// then serves the oldest audio first. While warming, the push side's pull
// reports false, the pull side's true.
TEST(SoxrStretchBuffer, WarmsUpToItsTargetAndServesTheOldestAudioFirst) {
  for (const bool onPull : {false, true}) {
    SCOPED_TRACE(onPull ? "on pull" : "on push");
    ScopedTestEnvironment env;
    metrics::Registry registry;
    ContextShape wanted;
    wanted.sizeMs = 9;
    auto early = MakeSoxr(registry, onPull, wanted);
    EXPECT_TRUE(early->PushData(Filled(0.5f).data(), kBlock));
    EXPECT_EQ(early->GetNumElems(), 0);

    auto buffer = MakeSoxr(registry, onPull, wanted);
    std::vector<float> out = Filled(7.0f);
    EXPECT_TRUE(buffer->PullData(out.data(), kBlock));
    EXPECT_EQ(out, Filled(0.0f));
    for (int cycle = 1; cycle <= 5; ++cycle) {
      ASSERT_TRUE(buffer->PushData(Filled(float(cycle)).data(), kBlock));
      out = Filled(7.0f);
      EXPECT_EQ(buffer->PullData(out.data(), kBlock), onPull) << cycle;
      EXPECT_EQ(out, Filled(0.0f)) << cycle;
      EXPECT_EQ(buffer->GetWorkingState(), SoxrStretchBuffer::Warming);
    }
    EXPECT_EQ(buffer->GetNumElems(), 80);
    ASSERT_TRUE(buffer->PushData(Filled(6.0f).data(), kBlock));
    EXPECT_TRUE(buffer->PullData(out.data(), kBlock));
    EXPECT_EQ(out, Filled(1.0f));
    EXPECT_EQ(buffer->GetWorkingState(), SoxrStretchBuffer::Ready);
    EXPECT_EQ(buffer->GetNumElems(), 80);
  }
}

// The fill the control starts from is the target: packets of 41 frames
// against blocks of 48 (a 17-channel stream at 48 kHz) cross the target by
// up to a packet and a block, and that excess, never played, is dropped
// when the buffer starts serving. Kept, it put the fill 0.6 ms over a 20 ms
// target at every start (more with the drift of the first seconds), which
// the control takes minutes to work off inside its 1 ms band.
TEST(SoxrStretchBuffer, ServingStartsAtTheTargetFill) {
  struct Row {
    unsigned packetFrames, pullFrames;
  };
  const Row rows[] = {{41, 48}, {16, 48}, {60, 48}, {96, 48}, {41, 32}};
  constexpr unsigned kRate = 48000;
  constexpr unsigned kTarget = 960;  // 20 ms
  for (const bool onPull : {true, false}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(::testing::Message() << (onPull ? "on pull, " : "on push, ") << row.packetFrames
                                        << "-frame packets, " << row.pullFrames << "-frame blocks");
      ScopedTestEnvironment env;
      metrics::Registry registry;
      ContextShape wanted;
      wanted.rate = kRate;
      wanted.targetMs = 20;
      wanted.sizeMs = 60;
      wanted.resampler = dsp::AudioResamplerType::None;
      auto buffer = MakeSoxr(registry, onPull, wanted);
      std::vector<float> packet(row.packetFrames, 0.25f);
      std::vector<float> out(row.pullFrames);
      // The fill after each block of the first 2000 served, against the
      // target; the control works from the same figure.
      double sum = 0;
      unsigned served = 0;
      TwoClockRun(TwoClocks{kRate, 0.0, row.packetFrames, row.pullFrames, 0.0, 0.0, 1})
          .Run(
              3000,
              [&](std::uint64_t, bool) { (void)buffer->PushData(packet.data(), row.packetFrames); },
              [&](std::uint64_t) {
                (void)buffer->PullData(out.data(), row.pullFrames);
                if (buffer->GetWorkingState() != SoxrStretchBuffer::Ready || served >= 2000) return;
                sum += double(buffer->GetNumElems()) - kTarget;
                ++served;
              });
      ASSERT_EQ(served, 2000u);
      // Where a packet lands between blocks decides the rest: at most half a packet.
      const double mean = sum / served;
      EXPECT_LE(std::fabs(mean), row.packetFrames / 2.0)
          << "the fill started " << mean << " frames off its target";
    }
  }
}

// Runs push and pull cycles of one block until the buffer serves.
void WarmUp(SoxrStretchBuffer& buffer) {
  std::vector<float> out(kBlock);
  (void)buffer.PullData(out.data(), kBlock);
  for (int i = 0; i < 20 && buffer.GetWorkingState() != SoxrStretchBuffer::Ready; ++i) {
    (void)buffer.PushData(Filled(0.25f).data(), kBlock);
    (void)buffer.PullData(out.data(), kBlock);
  }
  ASSERT_EQ(buffer.GetWorkingState(), SoxrStretchBuffer::Ready);
}

// Beyond 1 ms from the target the deviation is worked off over a minute:
// ratio 1 + d / (60 x rate); within it gently, 3 ppm at 1 ms. The initial
// ratio holds until the first whole second has been measured.
TEST(SoxrStretchBuffer, TheRatioWorksOffDeviationsOverAMinuteBeyondOneMillisecond) {
  struct Row {
    int deviation;
    double ratio;
  };
  const Row rows[] = {{0, 1.0},
                      {8, 1.0 + 1.5e-6},
                      {16, 1.0 + 3e-6},
                      {17, 1.0 + 17.0 / (60 * 16000)},
                      {-16, 1.0 - 3e-6},
                      {-17, 1.0 - 17.0 / (60 * 16000)}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.deviation);
    ScopedTestEnvironment env;
    metrics::Registry registry;
    ContextShape wanted;
    auto context = Context(wanted);
    context.resamplerType = dsp::AudioResamplerType::None;
    context.InitialIoRatio = 1.25;
    auto buffer = SoxrStretchBuffer::Create(registry, {}, L"In", context);
    WarmUp(*buffer);
    std::vector<float> out(64);
    if (row.deviation > 0) {
      ASSERT_TRUE(buffer->PushData(Filled(0.25f, unsigned(row.deviation)).data(), row.deviation));
    } else if (row.deviation < 0) {
      ASSERT_TRUE(buffer->PullData(out.data(), -row.deviation));
    }
    for (int cycle = 0; cycle < 25000; ++cycle) {
      if (cycle == 990) {
        EXPECT_EQ(buffer->GetIoRatio(), 1.25);
      }
      ASSERT_TRUE(buffer->PushData(Filled(0.25f).data(), kBlock));
      ASSERT_TRUE(buffer->PullData(out.data(), kBlock));
    }
    EXPECT_EQ(buffer->GetNumElems(), 80 + row.deviation);
    EXPECT_NEAR(buffer->GetIoRatio(), row.ratio, 1e-12);
  }
}

// A buffer made with an initial ratio resamples at it from the first
// block: at 1.25 every 16 frames pushed give about 12.8 frames, and the fill
// falls. Before, the resampler stayed at 1 while the buffer reported 1.25.
TEST(SoxrStretchBuffer, TheResamplerStartsAtTheInitialRatio) {
  for (const bool onPull : {true, false}) {
    SCOPED_TRACE(onPull ? "on pull" : "on push");
    ScopedTestEnvironment env;
    metrics::Registry registry;
    ContextShape wanted;
    wanted.onPull = onPull;
    wanted.targetMs = 15;  // 240 frames: still warming after 160 pushed
    wanted.sizeMs = 40;
    auto context = Context(wanted);
    context.resamplerType = dsp::AudioResamplerType::Lin;
    context.InitialIoRatio = 1.25;
    auto buffer = SoxrStretchBuffer::Create(registry, {}, L"In", context);
    std::vector<float> out(kBlock);
    (void)buffer->PullData(out.data(), kBlock);
    media::SampleCounter pushed = 0;
    for (int i = 0; i < 10; ++i) {
      ASSERT_TRUE(buffer->PushData(Filled(0.25f).data(), kBlock));
      pushed += kBlock;
      (void)buffer->PullData(out.data(), kBlock);
    }
    EXPECT_EQ(buffer->GetIoRatio(), 1.25);
    // Warming: nothing pulled out yet, so the FIFO holds what was made of
    // the 160 frames pushed.
    EXPECT_NEAR(double(buffer->GetNumElems()), double(pushed) / 1.25, 4.0);
  }
}

// A ratio that is no finite positive number never reaches the resampler,
// neither as the initial ratio nor later: libsoxr (kind Soxr) crashed on
// the first pull after a NaN.
TEST(SoxrStretchBuffer, RatiosThatAreNoFinitePositiveNumberNeverReachTheResampler) {
  for (const double ratio : {std::nan(""), HUGE_VAL, 0.0}) {
    for (const bool onPull : {true, false}) {
      SCOPED_TRACE(std::to_string(ratio) + (onPull ? " on pull" : " on push"));
      ScopedTestEnvironment env;
      metrics::Registry registry;
      ContextShape wanted;
      wanted.onPull = onPull;
      wanted.resampler = dsp::AudioResamplerType::Soxr;
      auto context = Context(wanted);
      context.InitialIoRatio = ratio;
      auto buffer = SoxrStretchBuffer::Create(registry, {}, L"In", context);
      ASSERT_TRUE(buffer);
      EXPECT_EQ(buffer->GetIoRatio(), 1.0);
      EXPECT_EQ(buffer->SetIoRatio(ratio), 1.0);
      EXPECT_EQ(buffer->GetIoRatio(), 1.0);
      std::vector<float> out(kBlock);
      for (int i = 0; i < 40; ++i) {
        (void)buffer->PushData(Filled(0.25f).data(), kBlock);
        (void)buffer->PullData(out.data(), kBlock);
      }
      EXPECT_NEAR(out[kBlock - 1], 0.25f, 0.01f) << "the stream must come through";
    }
  }
}

enum class Fault { Underflow, PushOverflow, SyncError };

// Every fault leaves the buffer in a state the next call resets, logs its
// line once, and the buffer serves again afterwards.
TEST(SoxrStretchBuffer, EachFaultIsLoggedOnceAndTheBufferComesBack) {
  struct Row {
    const char* what;
    bool onPull;
    Fault fault;
    bool faultResult;
    SoxrStretchBuffer::EWorkingState after;
    std::vector<std::wstring> lines;
  };
  const Row rows[] = {
      {"push side underflow",
       false,
       Fault::Underflow,
       false,
       SoxrStretchBuffer::Error,
       {L"In.Soxr: Total underflow", L"In.Soxr: Reinited"}},
      {"pull side underflow",
       true,
       Fault::Underflow,
       false,
       SoxrStretchBuffer::Warming,
       {L"In.Soxr: Reinited", L"In.Soxr: Total underflow"}},
      {"pull side double buffer overflow",
       true,
       Fault::PushOverflow,
       false,
       SoxrStretchBuffer::Error,
       {L"In.Soxr: Total overflow (push)", L"In.Soxr: Reinited"}},
      {"push side sync error",
       false,
       Fault::SyncError,
       true,
       SoxrStretchBuffer::Error,
       {L"In.Soxr: OnSyncError", L"In.Soxr: Reinited"}},
      {"pull side sync error",
       true,
       Fault::SyncError,
       true,
       SoxrStretchBuffer::Error,
       {L"In.Soxr: OnSyncError", L"In.Soxr: Reinited"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ScopedTestEnvironment env;
    metrics::Registry registry;
    ContextShape wanted;
    wanted.onPull = row.onPull;
    wanted.resampler = dsp::AudioResamplerType::None;
    auto context = Context(wanted);
    context.LogEnabled = true;
    auto buffer = SoxrStretchBuffer::Create(registry, {}, L"In", context);
    WarmUp(*buffer);
    env.Log().Clear();
    std::vector<float> out(400);
    bool result = true;
    switch (row.fault) {
      case Fault::Underflow:
        result = buffer->PullData(out.data(), 200);
        EXPECT_EQ(std::count(out.begin(), out.begin() + 200, 0.0f), 200);
        break;
      case Fault::PushOverflow:
        for (int i = 0; i < 20; ++i) ASSERT_TRUE(buffer->PushData(Filled(0.25f).data(), kBlock));
        result = buffer->PushData(Filled(0.25f).data(), kBlock);
        EXPECT_FALSE(buffer->PushData(Filled(0.25f).data(), kBlock));  // refused while in Error
        break;
      case Fault::SyncError:
        buffer->OnSyncError();
        break;
    }
    EXPECT_EQ(result, row.faultResult);
    EXPECT_EQ(buffer->GetWorkingState(), row.after);
    // The next calls reset the buffer; it warms up and serves again.
    bool served = false;
    for (int i = 0; i < 20 && !served; ++i) {
      (void)buffer->PushData(Filled(0.5f).data(), kBlock);
      served = buffer->PullData(out.data(), kBlock) && out[0] == 0.5f;
    }
    EXPECT_TRUE(served);
    EXPECT_EQ(env.Log().Texts(), row.lines);
  }
}

// What the rate meter learnt of a drift outlives an underflow, an overflow
// and a sync error: the buffer starts again at the ratio it had measured,
// where it started again at 1 and, 500 ppm slow, drained again within
// seconds while the meter learnt anew. A sync error may mean another clock:
// after it the meter measures afresh, and a sender on another clock is
// followed within seconds.
TEST(SoxrStretchBuffer, EveryResetStartsAtTheDriftLearntAndASyncErrorMeasuresAfresh) {
  struct Row {
    const char* what;
    bool onPull;
    Fault fault;
  };
  const Row rows[] = {
      {"pull side underflow", true, Fault::Underflow},
      {"push side underflow", false, Fault::Underflow},
      {"pull side double buffer overflow", true, Fault::PushOverflow},
      {"pull side sync error", true, Fault::SyncError},
      {"push side sync error", false, Fault::SyncError},
  };
  constexpr double kPpm = -500;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ScopedTestEnvironment env;
    metrics::Registry registry;
    ContextShape wanted;
    wanted.onPull = row.onPull;
    wanted.resampler = dsp::AudioResamplerType::Lin;
    wanted.measureIoRate = true;
    auto context = Context(wanted);
    context.LogEnabled = true;
    auto buffer = SoxrStretchBuffer::Create(registry, {}, L"In", context);
    std::vector<float> out(400);
    // 30 s of a sender 500 ppm slow, without jitter.
    TwoClockRun(TwoClocks{16000, kPpm, kBlock, kBlock, 0.0, 0.0, 1})
        .Run(
            30000, [&](std::uint64_t, bool) { (void)buffer->PushData(Filled(0.25f).data(), kBlock); },
            [&](std::uint64_t) { (void)buffer->PullData(out.data(), kBlock); });
    ASSERT_EQ(buffer->GetWorkingState(), SoxrStretchBuffer::Ready);
    const double learnt = buffer->GetRateRatio();
    ASSERT_NEAR((learnt - 1) * 1e6, kPpm, 25.0);
    env.Log().Clear();
    switch (row.fault) {
      case Fault::Underflow:
        EXPECT_FALSE(buffer->PullData(out.data(), 200));
        break;
      case Fault::PushOverflow:
        for (int i = 0; i < 40; ++i) (void)buffer->PushData(Filled(0.25f).data(), kBlock);
        break;
      case Fault::SyncError:
        buffer->OnSyncError();
        break;
    }
    // The next calls reset the buffer.
    for (int i = 0; i < 3; ++i) {
      (void)buffer->PushData(Filled(0.25f).data(), kBlock);
      (void)buffer->PullData(out.data(), kBlock);
    }
    const auto texts = env.Log().Texts();
    ASSERT_NE(std::find(texts.begin(), texts.end(), L"In.Soxr: Reinited"), texts.end())
        << "no reset seen; log: " << ::testing::PrintToString(texts);
    EXPECT_EQ(buffer->GetIoRatio(), learnt);
    EXPECT_EQ(buffer->GetRateRatio(), learnt);
    if (row.fault != Fault::SyncError) continue;
    // The new stream's sender runs 300 ppm fast: 30 s later its drift is
    // the one followed, not the old stream's.
    constexpr double kNewPpm = 300;
    TwoClockRun(TwoClocks{16000, kNewPpm, kBlock, kBlock, 0.0, 0.0, 1})
        .Run(
            30000, [&](std::uint64_t, bool) { (void)buffer->PushData(Filled(0.25f).data(), kBlock); },
            [&](std::uint64_t) { (void)buffer->PullData(out.data(), kBlock); });
    EXPECT_NEAR((buffer->GetRateRatio() - 1) * 1e6, kNewPpm, 25.0)
        << "after a sync error the meter still follows the old stream's "
        << (learnt - 1) * 1e6 << " ppm";
  }
}

TEST(SoxrStretchBuffer, ABufferWithoutInitRefusesEveryCallAndASecondInitIsRefused) {
  ScopedTestEnvironment env;
  metrics::Registry registry;
  Media::SoxrStretchBufferOnPull idle(registry, {}, L"In");
  std::vector<float> out = Filled(7.0f);
  EXPECT_FALSE(idle.PushData(Filled(0.5f).data(), kBlock));
  EXPECT_FALSE(idle.PullData(out.data(), kBlock));
  EXPECT_EQ(out, Filled(7.0f));
  auto block = Block(media::AudioCodecType::PCM32Float, 1, kBlock, 3.0f);
  EXPECT_FALSE(idle.PullData(*block));
  EXPECT_EQ(reinterpret_cast<float*>(block->GetMemoryPtr())[0], 3.0f);

  ASSERT_TRUE(idle.Init(Context({})).IsOk());
  const ErrInfo again = idle.Init(Context({}));
  EXPECT_FALSE(again.IsOk());
  EXPECT_EQ(again.GetErrorStr(), L"SoxrStretchBuffer is already Initialized");
  again.Silent();
}

TEST(SoxrStretchBuffer, WorkingStateNames) {
  EXPECT_EQ(SoxrStretchBuffer::WorkingStateToStr(SoxrStretchBuffer::Warming), L"Warming");
  EXPECT_EQ(SoxrStretchBuffer::WorkingStateToStr(SoxrStretchBuffer::Ready), L"Ready");
  EXPECT_EQ(SoxrStretchBuffer::WorkingStateToStr(SoxrStretchBuffer::Error), L"Error");
  EXPECT_EQ(SoxrStretchBuffer::WorkingStateToStr(SoxrStretchBuffer::EWorkingState(3)), L"");
}

}  // namespace
}  // namespace stretch_test
