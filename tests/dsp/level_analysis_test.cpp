// Level analysis: decibels and time constants, the sample readers and the
// peak search, the peak detector (down to its silent tail), the noise gate
// and the peak-and-silence analyser with its JSON thresholds.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/json/json_value.h"
#include "dsp/analysis/level.h"
#include "dsp/analysis/noise_gate.h"
#include "dsp/analysis/peak_detector.h"
#include "dsp/analysis/peak_silence_analyzer.h"

namespace dsp::test {
namespace {

TEST(Level, DecibelsAndTimeConstants) {
  EXPECT_EQ(ValueToDb(0.0f), -740.0f);
  EXPECT_EQ(ValueToDb(-1.0f), -740.0f);
  EXPECT_EQ(ValueToDb(0.0), -6140.0);
  EXPECT_EQ(ValueToDb(std::nan("")), -6140.0);
  EXPECT_NEAR(ValueToDb(0.1), -20.0, 1e-12);
  EXPECT_NEAR(ValueToDb(0.5f), -6.0206f, 1e-4f);
  EXPECT_NEAR(DbToValue(-6.0), 0.501187, 1e-6);
  EXPECT_NEAR(DbToValue(-6.0f), 0.501187f, 1e-6f);
  EXPECT_EQ(DbToValue(0.0), 1.0);

  EXPECT_NEAR(SampleStepFactorByTimeConst(1.0, 48000), 1.0 - std::exp(-1.0 / 48.0), 1e-15);
  EXPECT_NEAR(SampleStepFactorByTimeConst(1.0, 48000), 0.0206, 1e-4);
  EXPECT_EQ(SampleStepFactorByTimeConst(0.0, 48000), 1.0);
  EXPECT_EQ(SampleStepFactorByTimeConst(1.0, 0), 1.0);
  EXPECT_EQ(SampleStepFactorByTimeConst(1e-9, 48000), 0.9999999999999978);  // e underflows

  // Steps to 1 % left at 0.0206 per step: log(0.01) / log(0.9794).
  EXPECT_EQ(NumExponentialSampleSteps(0.0206, 0.01), 221u);
  for (double bad : {0.0, 1.0}) EXPECT_EQ(NumExponentialSampleSteps(bad, 0.01), 1u);
  for (double bad : {0.0, 0.6}) EXPECT_EQ(NumExponentialSampleSteps(0.1, bad), 1u);
}

template <class T>
std::vector<unsigned char> Bytes(T v) {
  std::vector<unsigned char> b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}

TEST(Level, SampleReaders) {
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
    unsigned bits;
    bool isFloat;
    short asShort;
    double asDouble;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"u8 0", {0}, 8, false, -32768, -1.0},
      {"u8 255", {255}, 8, false, 127 * 256, 127 / 128.0},
      {"s16", Bytes<std::int16_t>(-12345), 16, false, -12345, -12345 / 32768.0},
      {"s24 positive", {0x56, 0x34, 0x12}, 24, false, 0x1234, 0x123456 / 8388608.0},
      {"s24 negative", {0x00, 0x00, 0x80}, 24, false, -32768, -1.0},
      {"s32", Bytes<std::int32_t>(-0x12345678), 32, false, short(-0x1235),
       -0x12345678 / 2147483648.0},
      {"f32", Bytes<float>(0.5f), 32, true, 16383, 0.5},
      {"f64", Bytes<double>(-0.25), 64, true, -8191, -0.25},
      // Beyond full scale the 16-bit reading saturates instead of wrapping
      // (1.5 x 32767 would wrap to -16386), and NaN reads as 0.
      {"f32 over", Bytes<float>(1.5f), 32, true, 32767, 1.5},
      {"f32 under", Bytes<float>(-3e9f), 32, true, -32768, -3e9},
      {"f64 huge", Bytes<double>(1e300), 64, true, 32767, 1e300},
      {"f32 inf", Bytes<float>(-std::numeric_limits<float>::infinity()), 32, true, -32768,
       -std::numeric_limits<double>::infinity()},
      {"f32 nan", Bytes<float>(nan), 32, true, 0, std::nan("")},
      {"unsupported", {1, 2, 3, 4, 5, 6, 7, 8}, 12, false, 0, 0.0},
      {"unsupported float", {1, 2, 3, 4, 5, 6, 7, 8}, 16, true, 0, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetSampleAsShort(c.bytes.data(), c.bits, c.isFloat), c.asShort) << c.name;
    const double d = GetSampleAsDouble(c.bytes.data(), c.bits, c.isFloat);
    const float f = GetSampleAsFloat(c.bytes.data(), c.bits, c.isFloat);
    if (std::isnan(c.asDouble)) {
      EXPECT_TRUE(std::isnan(d) && std::isnan(f)) << c.name;
    } else {
      EXPECT_EQ(d, c.asDouble) << c.name;
      EXPECT_EQ(f, float(c.asDouble)) << c.name;
    }
  }
}

TEST(Level, PlainPeakSearch) {
  // Two channels: -16384 and 32767 on the left, 0 on the right.
  const std::int16_t s16[] = {-16384, 0, 32767, 0};
  std::vector<double> peaks;
  ASSERT_TRUE(PlainPeakSearch(peaks, s16, 2, 2, 16, false, false));
  ASSERT_EQ(peaks.size(), 2u);
  EXPECT_NEAR(peaks[0], 20 * std::log10(32767 / 32768.0), 1e-12);
  EXPECT_EQ(peaks[1], -6140.0);
  // Keep maximum never lowers an entry.
  const std::int16_t quiet[] = {100, 200, -100, 50};
  ASSERT_TRUE(PlainPeakSearch(peaks, quiet, 2, 2, 16, false, true));
  EXPECT_NEAR(peaks[0], 20 * std::log10(32767 / 32768.0), 1e-12);
  EXPECT_NEAR(peaks[1], 20 * std::log10(200 / 32768.0), 1e-12);
  ASSERT_TRUE(PlainPeakSearch(peaks, quiet, 2, 2, 16, false, false));
  EXPECT_NEAR(peaks[0], 20 * std::log10(100 / 32768.0), 1e-12);

  // The most negative 32-bit sample is full scale (no overflow), the most
  // negative 24-bit one a step below it, 8-bit around 128.
  const std::int32_t s32[] = {std::numeric_limits<std::int32_t>::min()};
  ASSERT_TRUE(PlainPeakSearch(peaks, s32, 1, 1, 32, false, false));
  EXPECT_EQ(peaks.size(), 1u);
  EXPECT_EQ(peaks[0], 0.0);
  const unsigned char s24[] = {0x00, 0x00, 0x80};
  ASSERT_TRUE(PlainPeakSearch(peaks, s24, 1, 1, 24, false, false));
  EXPECT_NEAR(peaks[0], 20 * std::log10(8388607 / 8388608.0), 1e-12);
  const unsigned char u8[] = {128, 64};
  ASSERT_TRUE(PlainPeakSearch(peaks, u8, 2, 1, 8, false, false));
  EXPECT_NEAR(peaks[0], 20 * std::log10(0.5), 1e-12);
  const double f64[] = {0.0, -0.5};
  ASSERT_TRUE(PlainPeakSearch(peaks, f64, 2, 1, 64, true, false));
  EXPECT_NEAR(peaks[0], 20 * std::log10(0.5), 1e-12);
  ASSERT_TRUE(PlainPeakSearch(peaks, f64, 0, 1, 64, true, false));
  EXPECT_EQ(peaks[0], -6140.0);  // no frames

  peaks.assign(1, 0.0);
  EXPECT_FALSE(PlainPeakSearch(peaks, s16, 2, 3, 12, false, false));
  EXPECT_EQ(peaks, (std::vector<double>{0.0, -6140.0, -6140.0}));  // resized all the same
}

TEST(PeakDetector, FollowsWithAttackAndRelease) {
  PeakDetector d(1.0, 10.0, 48000);
  EXPECT_EQ(d.AttackFactor(), SampleStepFactorByTimeConst(1.0, 48000));
  EXPECT_EQ(d.ReleaseFactor(), SampleStepFactorByTimeConst(10.0, 48000));
  EXPECT_DOUBLE_EQ(d.HighPassCoefficient(), 1.0 - 10.0 * std::numbers::pi / 48000);
  // Pure: the envelope of |x| rises by the attack share.
  EXPECT_DOUBLE_EQ(d.ProcessSamplePure(-1.0), d.AttackFactor());
  d.Reset();
  // The high-pass passes a step at first: y = x - 0 + c x 0.
  EXPECT_DOUBLE_EQ(d.ProcessSampleAbs(0.5), 0.5 * d.AttackFactor());
  const double e = d.Envelope();
  const double y = 0.5 - 0.5 + d.HighPassCoefficient() * 0.5;  // constant input: decaying
  EXPECT_DOUBLE_EQ(d.ProcessSampleAbs(0.5),
                   e + (y - e) * (y >= e ? d.AttackFactor() : d.ReleaseFactor()));
  // Sign keeps the sign and goes below 0.
  d.Reset();
  EXPECT_LT(d.ProcessSampleSign(-0.5), 0.0);
  // A planar block of several channels goes through as their mean.
  PeakDetector one(1.0, 10.0, 48000), two(1.0, 10.0, 48000);
  const float block[6] = {0.2f, 0.4f, 0.6f, 0.0f, 0.2f, -0.6f};
  for (int i = 0; i < 3; ++i) one.ProcessSampleAbs((double(block[i]) + double(block[3 + i])) * 0.5);
  EXPECT_DOUBLE_EQ(two.ProcessSampleBlockAbs(block, 3, 2), one.Envelope());
}

// A tone that stops: the high-pass and the envelope decay for ever, and
// would reach the subnormal range (the envelope gets stuck there). They end
// in exact zeros instead.
TEST(PeakDetector, SilentTailEndsInZerosNotDenormals) {
  PeakDetector d(0.016927, 28.953, 48000);
  for (int i = 0; i < 480; ++i) d.ProcessSampleAbs(std::sin(i * 0.3));
  bool zero = false;
  for (int i = 0; i < 400000 && !zero; ++i) {
    const double e = d.ProcessSampleAbs(0.0);
    ASSERT_NE(std::fpclassify(e), FP_SUBNORMAL) << i;
    zero = e == 0.0;
  }
  EXPECT_TRUE(zero);
  PeakDetector s(0.016927, 28.953, 48000);
  s.ProcessSampleSign(1.0);
  zero = false;
  for (int i = 0; i < 400000 && !zero; ++i) {
    const double e = s.ProcessSampleSign(0.0);
    ASSERT_NE(std::fpclassify(e), FP_SUBNORMAL) << i;
    zero = e == 0.0;
  }
  EXPECT_TRUE(zero);
}

TEST(NoiseGate, SetupRules) {
  NoiseGateControl gate;
  EXPECT_EQ(gate.GetSampleFreq(), 48000u);
  EXPECT_NEAR(gate.GetGateThresholdDB(), -50.0, 1e-9);
  EXPECT_EQ(gate.MuteDelaySamples(), 48000u);
  EXPECT_FALSE(gate.IsOpen());
  const NoiseGateControlPars good{16000, -40.0, 250.0, 0.016927, 28.912};
  ASSERT_TRUE(gate.Setup(good));
  EXPECT_EQ(gate.MuteDelaySamples(), 4000u);
  EXPECT_DOUBLE_EQ(gate.GetGateMuteDelay(), 250.0);
  struct Bad {
    const char* name;
    NoiseGateControlPars pars;
  };
  const Bad bad[] = {{"rate 0", {0, -40, 250, 1, 1}},
                     {"threshold -5", {16000, -5, 250, 1, 1}},
                     {"threshold -131", {16000, -131, 250, 1, 1}},
                     {"threshold NaN", {16000, std::nan(""), 250, 1, 1}},
                     {"attack 0", {16000, -40, 250, 0, 1}},
                     {"release 0", {16000, -40, 250, 1, 0}},
                     {"negative delay", {16000, -40, -1, 1, 1}}};
  for (const Bad& b : bad) {
    EXPECT_FALSE(gate.Setup(b.pars)) << b.name;
    EXPECT_EQ(gate.GetSampleFreq(), 16000u) << b.name;  // kept
    EXPECT_EQ(gate.MuteDelaySamples(), 4000u) << b.name;
  }
  // Mute delays: at least one sample (a count of 0 would wrap), at most 2^32 - 1.
  ASSERT_TRUE(gate.Setup({48000, -40, 0.0, 1, 1}));
  EXPECT_EQ(gate.MuteDelaySamples(), 1u);
  ASSERT_TRUE(gate.Setup({48000, -40, 0.01, 1, 1}));
  EXPECT_EQ(gate.MuteDelaySamples(), 1u);
  ASSERT_TRUE(gate.Setup({48000, -40, 1e12, 1, 1}));
  EXPECT_EQ(gate.MuteDelaySamples(), 4294967295u);
}

// Opened by a loud envelope, the gate closes once the envelope has been at
// or below the threshold for the mute delay's count of samples, louder
// samples on the way or not (they neither count nor restart the count). A
// detector of the same dynamics beside it tells which samples count.
TEST(NoiseGate, ClosesAfterTheMuteDelay) {
  const NoiseGateControlPars pars{48000, -50.0, 100.0, 0.016927, 28.912};
  const double threshold = DbToValue(-50.0);
  for (unsigned burstEvery : {0u, 700u}) {
    NoiseGateControl gate;
    ASSERT_TRUE(gate.Setup(pars));
    PeakDetector envelope(pars.attackMs, pars.releaseMs, pars.sampleRate);
    unsigned counted = 0;
    bool opened = false;
    for (unsigned i = 0; i < 200000; ++i) {
      const double x = i == 0 || (burstEvery != 0 && i % burstEvery == 0 && i < 20000) ? 0.5 : 0.0;
      const bool open = gate.ProcessSample(x);
      const double e = envelope.ProcessSampleAbs(x);
      if (i == 0) opened = open;
      if (!open) break;
      if (e <= threshold) ++counted;
    }
    EXPECT_TRUE(opened);
    EXPECT_FALSE(gate.IsOpen()) << burstEvery;
    EXPECT_EQ(counted, 4800u - 1) << burstEvery;  // the 4800th closes it
  }
  // The block form counts a block's samples at once, by the envelope at its end.
  NoiseGateControl gate;
  ASSERT_TRUE(gate.Setup({48000, -50.0, 1.0, 0.016927, 28.912}));  // 48 samples
  PeakDetector envelope(0.016927, 28.912, 48000);
  std::vector<float> loud(16, 0.9f), quiet(16, 0.0f);
  EXPECT_TRUE(gate.ProcessSampleBlock(loud.data(), 16, 1));
  envelope.ProcessSampleBlockAbs(loud.data(), 16, 1);
  unsigned quietSamples = 0;
  while (gate.IsOpen()) {
    gate.ProcessSampleBlock(quiet.data(), 16, 1);
    if (envelope.ProcessSampleBlockAbs(quiet.data(), 16, 1) <= threshold) quietSamples += 16;
    ASSERT_LT(quietSamples, 1000u);
  }
  EXPECT_EQ(quietSamples, 48u);
}

TEST(PeakAndSilence, ReportsStateChangesWithHysteresis) {
  std::vector<std::pair<std::wstring, bool>> reports;
  PeakAndSilenceAnalyzer a(
      {L"input-7", [&](const std::wstring& id, bool silent) { reports.emplace_back(id, silent); }});
  a.Analyze(0.001f);  // silent as it starts: reported once
  a.Analyze(0.001f);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], std::make_pair(std::wstring(L"input-7"), true));
  a.Analyze(0.01f);  // -40 dB, above -45: active
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_FALSE(reports[1].second);
  for (int i = 0; i < 2999; ++i) a.Analyze(0.00251f);  // at or below -52 dB
  EXPECT_FALSE(a.IsAudioStreamSilent());
  a.Analyze(0.003f);  // above -52 dB: the count starts again
  for (int i = 0; i < 2999; ++i) a.Analyze(0.0f);
  EXPECT_FALSE(a.IsAudioStreamSilent());
  a.Analyze(0.0f);
  EXPECT_TRUE(a.IsAudioStreamSilent());
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_TRUE(reports[2].second);
  // The level is the largest block maximum since the last reading.
  EXPECT_EQ(a.GetAudioLevel(), 0.01f);
  EXPECT_EQ(a.GetAudioLevel(), 0.0f);
  const float block[4] = {0.1f, -0.4f, 0.2f, 0.0f};
  EXPECT_EQ(PeakAndSilenceAnalyzer::GetLocalAbsMax(block, 4, 0.5f), 0.2f);
  a.Analyze(block, 4, 0.5f);
  EXPECT_EQ(a.GetAudioLevel(), 0.2f);
  ASSERT_EQ(reports.size(), 4u);  // 0.2 woke it
  // ClearState: silent again, and the next block reports whatever it is.
  a.ClearState();
  a.Analyze(0.0f);
  ASSERT_EQ(reports.size(), 5u);
  EXPECT_TRUE(reports[4].second);
  // The setters work in dB.
  a.SetSignalActivationLevel(-20.0);
  a.Analyze(0.05f);  // -26 dB: not enough now
  EXPECT_TRUE(a.IsAudioStreamSilent());
  a.SetId(L"renamed");
  a.Analyze(0.2f);
  EXPECT_EQ(reports.back(), std::make_pair(std::wstring(L"renamed"), false));
  a.SetSignalDeactivationCount(1);
  a.SetSignalDeactivationLevel(-10.0);
  a.Analyze(0.2f);  // -14 dB is below -10: silent at once
  EXPECT_TRUE(a.IsAudioStreamSilent());
  float samples[3] = {1, 2, 3};
  PeakAndSilenceAnalyzer::ClearBuffer(samples, 3);
  EXPECT_EQ(samples[2], 0.0f);

  PeakAndSilenceAnalyzerState state;
  EXPECT_FALSE(state.ProcessNewLocalAbsMax(0.001f));
  EXPECT_TRUE(state.ProcessNewLocalAbsMax(0.01f));
  EXPECT_FALSE(state.ProcessNewLocalAbsMax(0.01f));
}

TEST(PeakAndSilence, ThresholdsJson) {
  PeakAndSilenceAnalyzerThresholds t{100, -30.0f, -60.0f};
  JSON::Value json;
  t.GetToJson(json);
  EXPECT_EQ(json.GetString(),
            L"{\"SignalActivationLevel\":-30.0,\"SignalDeactivationCount\":100,"
            L"\"SignalDeactivationLevel\":-60.0}");
  PeakAndSilenceAnalyzerThresholds back;
  EXPECT_TRUE(back.SetFromJson(json));
  EXPECT_EQ(back, t);
  JSON::Value partial;
  ASSERT_TRUE(JSON::Value::Parse(
      std::wstring(L"{\"SignalActivationLevel\":\"loud\",\"SignalDeactivationCount\":7}"),
      partial));
  EXPECT_TRUE(back.SetFromJson(partial));
  EXPECT_EQ(back, (PeakAndSilenceAnalyzerThresholds{7, -45.0f, -52.0f}));
  EXPECT_NE(back, t);
  PeakAndSilenceAnalyzerState state;
  state.SetThresholds(t);
  EXPECT_EQ(state.deactivationCount, 100u);
  EXPECT_EQ(state.activationLevel, DbToValue(-30.0f));
}

}  // namespace
}  // namespace dsp::test
