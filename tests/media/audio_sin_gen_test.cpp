// The sine test tone: its table against numpy, its 16-bit tone against
// sox's, phase continuity, the channel mask, the limits and the phase
// arithmetic of odd arguments.

#include "media/transfer/audio_sin_gen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "support/allocation_counter.h"
#include "support/child_process.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace {

// The table entries 0 .. quarter, read through the generator: at a step of
// 1 the k-th value is entry k.
std::vector<double> Table(unsigned rate) {
  AUDIO_SIN_GEN gen;
  gen.SetFrequency(rate, 1);
  std::vector<double> out;
  for (unsigned k = 0; k <= rate / 4; ++k) out.push_back(gen.implGetNextSinValue());
  return out;
}

TEST(AudioSinGen, TheQuarterTableAgreesWithNumpy) {
  const std::vector<unsigned> rates = {48000, 44100, 44101, 8000, 96000, 7};
  test_support::TempDir dir;
  std::ostringstream tables;
  tables.precision(17);
  for (const unsigned rate : rates) {
    const std::vector<double> table = Table(rate);
    ASSERT_EQ(table.front(), 0.0);
    ASSERT_EQ(table.back(), 1.0);
    tables << rate / 4;
    for (const double v : table) tables << ' ' << v;
    tables << '\n';
  }
  const std::string input = dir.Write("tables.txt", tables.str());
  // The system interpreter, whose numpy comes with python3-numpy.
  const auto result = test_support::RunCommand(
      "/usr/bin/python3 " NODE_TEST_DATA_DIR "/sine_table_check.py < " + input);
  ASSERT_EQ(result.status, 0) << result.out;
  std::istringstream lines(result.out);
  for (const unsigned rate : rates) {
    unsigned quarter = 0;
    double difference = 1;
    ASSERT_TRUE(lines >> quarter >> difference) << result.out;
    EXPECT_EQ(quarter, rate / 4);
    EXPECT_LE(difference, 1e-15) << "rate " << rate;
  }
}

TEST(AudioSinGen, A1kHzToneMatchesSoxWithinOneStep) {
  test_support::TempDir dir;
  const std::string file = dir / "sine.raw";
  // No dither, so that sox's samples are its rounded sine.
  const auto made =
      test_support::RunCommand("sox -D -n -r 48000 -c 1 -b 16 -e signed-integer -t raw '" + file +
                               "' synth 0.1 sine 1000 2>&1");
  ASSERT_EQ(made.status, 0) << made.out;
  const std::string bytes = test_support::ReadAll(file);
  ASSERT_EQ(bytes.size(), 4800u * 2);
  std::vector<short> sox(4800);
  std::memcpy(sox.data(), bytes.data(), bytes.size());

  AUDIO_SIN_GEN gen;
  gen.SetFrequency(48000, 1000);
  std::vector<short> ours(4800);
  gen.GetSinusData(ours.data(), 4800, 1, 16, false, ~0u);
  int largest = 0;
  for (std::size_t i = 0; i < ours.size(); ++i)
    largest = std::max(largest, std::abs(int(ours[i]) - int(sox[i])));
  EXPECT_LE(largest, 1);
  EXPECT_EQ(ours[12], 32767);
  EXPECT_EQ(ours[36], -32768);
}

TEST(AudioSinGen, ThePhaseCarriesOnAcrossCalls) {
  for (const auto& [bits, isFloat, size] : std::vector<std::tuple<unsigned, bool, unsigned>>{
           {32, true, 4}, {16, false, 2}, {24, false, 3}}) {
    AUDIO_SIN_GEN whole;
    AUDIO_SIN_GEN pieces;
    whole.SetFrequency(44100, 997);
    pieces.SetFrequency(44100, 997);
    std::vector<unsigned char> once(1000 * 2 * size);
    std::vector<unsigned char> parts(once.size());
    whole.GetSinusData(once.data(), 1000, 2, bits, isFloat, 3);
    std::size_t frame = 0;
    for (const unsigned n : {7u, 93u, 1u, 0u, 400u, 499u}) {
      pieces.GetSinusData(parts.data() + frame * 2 * size, n, 2, bits, isFloat, 3);
      frame += n;
    }
    ASSERT_EQ(frame, 1000u);
    EXPECT_EQ(parts, once) << bits;
  }
}

TEST(AudioSinGen, ValuesPeriodAndTableReuse) {
  AUDIO_SIN_GEN gen;
  gen.SetGain(0.5);
  gen.SetFrequency(48000, 1000);
  EXPECT_EQ(gen.GetSampleRate(), 48000u);
  std::vector<double> values;
  for (int k = 0; k < 49; ++k) values.push_back(gen.implGetNextSinValue());
  EXPECT_EQ(values[0], 0.0);
  EXPECT_EQ(values[12], 0.5);
  EXPECT_EQ(values[36], -0.5);
  EXPECT_EQ(values[48], 0.0);
  EXPECT_DOUBLE_EQ(values[6], 0.5 * std::sin(std::numbers::pi / 4)) << "entry 6000 of 12000";

  gen.SetFrequency(44101, 1000);
  EXPECT_EQ(gen.GetSampleRate(), 44100u);
  gen.SetBegCos();  // phase = quarter 11025: the maximum
  EXPECT_EQ(gen.implGetNextSinValue(), 0.5);

  // The same quarter keeps the table and the phase; another rebuilds.
  gen.SetFrequency(48000, 1000);
  for (int k = 0; k < 3; ++k) gen.implGetNextSinValue();
  gen.SetFrequency(48000, 500);
  EXPECT_EQ(gen.GetFrequency(), 500u);
  EXPECT_EQ(gen.implGetNextSinValue(), values[3]);
  EXPECT_DOUBLE_EQ(gen.implGetNextSinValue(), 0.5 * std::sin(2 * std::numbers::pi * 3500 / 48000));
  gen.SetFrequency(44100, 500);
  EXPECT_EQ(gen.implGetNextSinValue(), 0.0);

  gen.SetFrequency(3, 1);  // below 4: a period of 4
  EXPECT_EQ(gen.GetSampleRate(), 4u);
  EXPECT_EQ(Table(3), (std::vector<double>{0.0}));  // 3 / 4 = 0 entries asked
}

TEST(AudioSinGen, PhaseSetters) {
  AUDIO_SIN_GEN gen;
  gen.SetFrequency(48000, 1000);
  gen.SetBegCos();
  EXPECT_EQ(gen.implGetNextSinValue(), 1.0);
  gen.SetBegPhaseGrd(450);
  EXPECT_EQ(gen.implGetNextSinValue(), 1.0);
  gen.SetBegPhaseGrd(-90);
  EXPECT_EQ(gen.implGetNextSinValue(), 0.0);
  gen.SetBegPhaseRad(std::numbers::pi);  // phase 24000
  EXPECT_EQ(gen.implGetNextSinValue(), 0.0);
  EXPECT_DOUBLE_EQ(gen.implGetNextSinValue(), -std::sin(2 * std::numbers::pi * 1000 / 48000));
  gen.SetBegSin();
  EXPECT_EQ(gen.implGetNextSinValue(), 0.0);
  gen.SetGainDB(-6.0);
  EXPECT_EQ(gen.GetGain(), std::pow(10.0, -0.3));
}

TEST(AudioSinGen, WithoutAPeriodThePhaseSettersReturnAtOnce) {
  // Bringing a phase below a period of 0 by taking the period away would
  // never end: the setters run in a child, so that such a fault fails here
  // at the patience bound rather than hanging the suite. The child takes no
  // lock (no table is made without a frequency): a forked one will do.
  const pid_t child = Fork([](const std::function<void()>& ready) {
    ready();
    AUDIO_SIN_GEN gen;
    gen.SetBegPhaseGrd(450);
    gen.SetBegPhaseRad(1e300);
    gen.SetBegPhaseGrd(std::numeric_limits<double>::quiet_NaN());
    gen.SetBegCos();
    return gen.implGetNextSinValue() == 0.0 && gen.GetSampleRate() == 0 ? 0 : 1;
  });
  ASSERT_GT(child, 0);
  const ChildResult result = WaitChild(child);
  EXPECT_TRUE(result.finished) << "a phase setter did not return";
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exitCode, 0);
}

TEST(AudioSinGen, HugeAnglesAndStepsStayInsideThePeriod) {
  AUDIO_SIN_GEN gen;
  gen.SetFrequency(48000, 1000);
  gen.SetBegPhaseGrd(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(gen.implGetNextSinValue(), 0.0);
  // An angle beyond 32 bits of phase is clamped, then reduced: 4294967295
  // mod 48000 = 23295.
  gen.SetBegPhaseGrd(1e15);
  EXPECT_NEAR(gen.implGetNextSinValue(), std::sin(2 * std::numbers::pi * 23295 / 48000), 1e-12);
  gen.SetBegPhaseGrd(-1e15);
  EXPECT_EQ(gen.implGetNextSinValue(), 0.0);

  // A step beyond the period: value k at phase k x step mod the period.
  const unsigned step = std::numeric_limits<unsigned>::max();
  gen.SetFrequency(48000, step);
  gen.SetBegSin();
  for (std::uint64_t k = 0; k < 2000; ++k) {
    const double phase = double(k * step % 48000);
    ASSERT_NEAR(gen.implGetNextSinValue(), std::sin(2 * std::numbers::pi * phase / 48000), 1e-12)
        << k;
  }
}

TEST(AudioSinGen, SampleTypesLimitsAndTheChannelMask) {
  AUDIO_SIN_GEN gen;
  gen.SetFrequency(48000, 1000);
  gen.SetGain(2.0);
  std::vector<short> s16(48);
  gen.GetSinusData(s16.data(), 48, 1, 16, false, 1);
  EXPECT_EQ(s16[12], 32767);
  EXPECT_EQ(s16[36], -32768);
  std::vector<float> f32(48);
  gen.GetSinusData(f32.data(), 48, 1, 32, true, 1);
  EXPECT_EQ(f32[12], 1.0f);
  EXPECT_EQ(f32[36], -1.0f);
  EXPECT_EQ(f32[1], float(2 * std::sin(2 * std::numbers::pi / 48)));

  gen.SetGain(1.0);
  gen.SetBegCos();
  std::vector<unsigned char> u8(3 * 2);
  gen.GetSinusData(u8.data(), 2, 3, 8, false, 5);
  EXPECT_EQ(u8[0], 255);
  EXPECT_EQ(u8[1], 128);
  EXPECT_EQ(u8[2], 255);
  // 8-bit samples are v x 128 + 128 truncated: value 25, sin(2 pi 25 / 48)
  // x 128 = -16.7, gives 111 (truncating -16.7 first would give 112).
  gen.SetBegSin();
  std::vector<unsigned char> u8Period(48);
  gen.GetSinusData(u8Period.data(), 48, 1, 8, false, 1);
  EXPECT_EQ(u8Period[1], 144);
  EXPECT_EQ(u8Period[25], 111);
  EXPECT_EQ(u8Period[36], 0);
  std::vector<unsigned char> s24(3 * 3, 0xEE);
  gen.SetBegCos();
  gen.GetSinusData(s24.data(), 1, 3, 24, false, 5);
  EXPECT_EQ(s24, (std::vector<unsigned char>{0xFF, 0xFF, 0x7F, 0, 0, 0, 0xFF, 0xFF, 0x7F}));
  std::vector<int> s32(2);
  gen.SetBegCos();
  gen.GetSinusData(s32.data(), 1, 2, 32, false, ~0u);
  EXPECT_EQ(s32, (std::vector<int>{2147483647, 2147483647}));
  std::vector<double> f64(34, 7);
  gen.SetBegCos();
  gen.GetSinusData(f64.data(), 1, 34, 64, true, ~0u);  // channels 32 and 33 have no mask bit
  EXPECT_EQ(f64[31], 1.0);
  EXPECT_EQ(f64[32], 0.0);
  EXPECT_EQ(f64[33], 0.0);

  // Nothing for a pair that names no type, 0 frames or 0 channels; the
  // phase stays.
  gen.SetBegCos();
  std::vector<unsigned char> untouched(8, 0xEE);
  gen.GetSinusData(untouched.data(), 2, 1, 12, false, 1);
  gen.GetSinusData(untouched.data(), 0, 1, 16, false, 1);
  gen.GetSinusData(untouched.data(), 2, 0, 16, false, 1);
  gen.GetSinusData(nullptr, 2, 1, 16, false, 1);
  EXPECT_EQ(untouched, std::vector<unsigned char>(8, 0xEE));
  EXPECT_EQ(gen.implGetNextSinValue(), 1.0);
}

TEST(AudioSinGen, WithoutAFrequencyOnlyTheZeroLevelIsWritten) {
  AUDIO_SIN_GEN gen;
  EXPECT_EQ(gen.GetSampleRate(), 0u);
  std::vector<float> f32(4, 7);
  gen.GetSinusData(f32.data(), 4, 1, 32, true, ~0u);
  EXPECT_EQ(f32, std::vector<float>(4, 0.0f));
  std::vector<unsigned char> u8(6, 7);
  gen.GetSinusData(u8.data(), 3, 2, 8, false, 1);
  EXPECT_EQ(u8, std::vector<unsigned char>(6, 128));
  gen.SetFrequency(48000, 1000);
  gen.implFreeMemory();
  EXPECT_EQ(gen.implGetNextSinValue(), 0.0);
}

TEST(AudioSinGen, FillingAllocatesNothing) {
  AUDIO_SIN_GEN gen;
  gen.SetFrequency(48000, 1000);
  std::vector<float> block(480 * 17);
  test_support::AllocationCounter counter;
  for (int i = 0; i < 10; ++i) gen.GetSinusData(block.data(), 480, 17, 32, true, 0x1FFFF);
  EXPECT_EQ(counter.Count(), 0u);
}

}  // namespace
