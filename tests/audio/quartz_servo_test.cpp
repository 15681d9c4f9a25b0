// The clock servo on the simulated board's sample clock, with time made by
// the test: it pulls a fast and a slow oscillator in, it counts across the
// counter's wrap, it keeps its DAC code in range whatever the estimate, and
// it acts only once a period, also for periods past 32 bits of
// nanoseconds. The DAC codes a step hands over are written as the manager's
// writer thread writes them (WritePendingCode), here after every step.
//
// AUDIO_SERVO_TRACE=<file> writes the convergence runs' trajectories as
// "run,step,ppm,code" lines (scripts/servo-plot.sh plots them).

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "audio/servo/quartz_servo_controller.h"
#include "board/api/qn24_api.h"
#include "board/platform/platform.h"
#include "board/sim/sim_board.h"

namespace audio_test {
namespace {

using VelClient::QuartzServoController;

constexpr std::int64_t kSecond = 1000000000;

class QuartzServoTest : public testing::Test {
 protected:
  // The board with the oscillator off by `ppm`, a trim DAC that reaches
  // +-`range` ppm, and the test's clock.
  void Bring(double ppm, double range = 20.0) {
    board::sim::Settings settings;
    settings.realSleeps = false;
    settings.clockOffsetPpm = ppm;
    settings.trimPpmPerCode = range / 2048.0;
    settings.clock = [this] { return now_.load(); };
    Install(settings);
  }
  void Install(board::sim::Settings const& settings) {
    now_.store(0);
    sim_ = &board::sim::Install(settings);
    qn24_init();
    up_ = true;
    servo_ = std::make_unique<QuartzServoController>(nullptr, [this] { return now_.load(); });
  }
  void TearDown() override {
    servo_.reset();
    if (!up_) return;
    up_ = false;
    qn24_deinit();
    board::InstallPlatform(nullptr);
  }
  void Advance(std::int64_t ns) { now_.fetch_add(ns); }

  std::atomic<std::int64_t> now_{0};
  board::sim::SimBoard* sim_ = nullptr;
  bool up_ = false;
  std::unique_ptr<QuartzServoController> servo_;
};

TEST_F(QuartzServoTest, AFastAndASlowOscillatorArePulledIn) {
  std::ofstream trace;
  if (char const* path = std::getenv("AUDIO_SERVO_TRACE")) trace.open(path);
  for (double const ppm : {20.0, -50.0}) {
    Bring(ppm, 80.0);
    servo_->SetApply(true);
    servo_->Start();
    EXPECT_TRUE(servo_->IsEnabled());
    double worstLate = 0.0;
    constexpr int kSteps = 1800;  // half an hour of one-second steps
    for (int step = 1; step <= kSteps; ++step) {
      Advance(kSecond);
      servo_->AdjustClockFreq();
      servo_->WritePendingCode();
      double const error = sim_->ClockErrorPpm();
      if (trace.is_open())
        trace << ppm << ',' << step << ',' << error << ',' << servo_->GetDacCode() << '\n';
      if (step > kSteps - 300) worstLate = std::max(worstLate, std::fabs(error));
    }
    SCOPED_TRACE(ppm);
    // The last five minutes stay within 1 ppm of the system clock (one
    // sample in a second is 21 ppm: the filter averages that away).
    EXPECT_LT(worstLate, 1.0);
    EXPECT_EQ(sim_->TrimCode(), static_cast<unsigned>(servo_->GetDacCode()));
    std::printf(
        "servo: oscillator %+.0f ppm, after %d s: %+.3f ppm, worst of the last 300 s %.3f\n", ppm,
        kSteps, sim_->ClockErrorPpm(), worstLate);
    TearDown();
  }
}

TEST_F(QuartzServoTest, TheCounterIsReadAcrossItsWrap) {
  Bring(0.0);
  // 0xFFFFFFF0 sample periods after the board came up.
  now_.store(static_cast<std::int64_t>(0xFFFFFFF0ull * kSecond / 48000));
  servo_->Start();
  Advance(kSecond);
  servo_->AdjustClockFreq();
  EXPECT_EQ(servo_->GetCounterWraps(), 1u);
  // 48000 periods in the second, not minus 2^32 of them.
  EXPECT_LT(std::fabs(servo_->GetDriftEstimate()), 25.0f);
  EXPECT_NEAR(servo_->GetDacCode(), 2048, 100);
}

TEST_F(QuartzServoTest, TheDacCodeStaysInRangeWhateverTheEstimate) {
  struct Case {
    char const* what;
    double ppm;
    float gain;
    std::int32_t from;
    std::int32_t expected;  // -1: unchanged
  };
  // A gain of 1e30 makes a correction no integer holds: the code is held
  // to the DAC's range before it becomes one.
  for (Case const c : {Case{"fast near the bottom", 500.0, 0.05f, 10, 0},
                       Case{"slow near the top", -500.0, 0.05f, 4090, 4095},
                       Case{"no integer holds it, fast", 50.0, 1e30f, 2048, 0},
                       Case{"no integer holds it, slow", -50.0, 1e30f, 2048, 4095},
                       Case{"gain 0 holds the code", 300.0, 0.0f, 1234, 1234}}) {
    SCOPED_TRACE(c.what);
    Bring(c.ppm);
    servo_->SetApply(true);
    servo_->SetGain(c.gain);
    servo_->SetDacCode(c.from);
    servo_->Start();
    Advance(kSecond);
    servo_->AdjustClockFreq();
    EXPECT_TRUE(servo_->WritePendingCode());
    EXPECT_FALSE(servo_->WritePendingCode());  // handed over once
    EXPECT_EQ(servo_->GetDacCode(), c.expected);
    EXPECT_EQ(sim_->TrimCode(), static_cast<unsigned>(c.expected));
    TearDown();
  }
}

TEST_F(QuartzServoTest, ItStepsOncePerPeriodAndOnlyWritesTheDacWhenAsked) {
  Bring(100.0);
  servo_->SetPeriodMs(5000);  // past 4294 ms: 32 bits of nanoseconds wrap
  servo_->Start();
  Advance(4 * kSecond);
  servo_->AdjustClockFreq();
  EXPECT_EQ(servo_->GetDacCode(), 2048);
  EXPECT_EQ(servo_->GetDriftEstimate(), 0.0f);
  Advance(kSecond);
  servo_->AdjustClockFreq();
  // Fast by 100 ppm over 5 s: the filter's first step takes half of 500 us.
  EXPECT_NEAR(servo_->GetDriftEstimate(), 250.0f, 30.0f);
  EXPECT_LT(servo_->GetDacCode(), 2048);
  EXPECT_FALSE(servo_->WritePendingCode());  // not applied
  EXPECT_EQ(sim_->TrimCode(), 2048u);

  // A period of 0 with no time passed has nothing to measure: no step, no
  // division by a zero interval.
  std::int32_t const code = servo_->GetDacCode();
  float const drift = servo_->GetDriftEstimate();
  servo_->SetPeriodMs(0);
  servo_->AdjustClockFreq();
  EXPECT_EQ(servo_->GetDacCode(), code);
  EXPECT_EQ(servo_->GetDriftEstimate(), drift);
}

TEST_F(QuartzServoTest, WithoutTheClockBoardNothingHappens) {
  board::sim::Settings settings;
  settings.realSleeps = false;
  settings.clockBoard = false;
  settings.clock = [this] { return now_.load(); };
  Install(settings);
  EXPECT_FALSE(servo_->IsEnabled());
  servo_->Start();
  Advance(10 * kSecond);
  servo_->AdjustClockFreq();
  EXPECT_EQ(servo_->GetDacCode(), 2048);
}

}  // namespace
}  // namespace audio_test
