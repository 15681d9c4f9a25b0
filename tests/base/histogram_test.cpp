/*
 * Checks how a histogram sorts clock intervals into millisecond buckets, which statistics line it
 * writes, and when it writes one. SpacingHistogram joins a captured log, a hand-set wall clock and
 * the histogram under test, so a test feeds tick values, asks for a print and compares the
 * captured text. Tick values passed to BeginTime and EndTime decide what is sampled, while the
 * wall clock decides when a period ends; the two move independently here. Printing needs a log
 * level above 2, so the tests raise it first.
 */
#include "base/stats/histogram.h"

#include <gtest/gtest.h>

#include "support/fake_wall_clock.h"
#include "support/test_environment.h"

namespace {

// One millisecond at the 1,000,000,000 ticks per second that the fixture passes to Setup.
constexpr std::int64_t kMsTicks = 1000000;  // ticks

// The histogram of packet spacing: milliseconds 0 to 50, printed each minute.
struct SpacingHistogram {
  explicit SpacingHistogram(HistogramMode mode = HistogramMode::Full)
      : histogram(L"Net.Recv", clock.Source()) {
    // Level 3 is the lowest that lets a print through; at 2 the captured log would stay empty.
    env.Log().SetLogLevel(3);
    // One-minute period, a billion ticks per second, a thousand units per second, buckets from 0
    // to 50. An interval of 3,000,000 ticks therefore counts as 3.
    histogram.Setup(mode, 1, 1000000000, 1000, 0, 50);
  }
  // Samples each interval (in ticks) between consecutive BeginTime calls.
  void Feed(std::initializer_list<std::int64_t> intervals) {
    // The first BeginTime only sets the mark, so n intervals give n samples from n + 1 calls.
    std::int64_t tick = 1;
    histogram.BeginTime(tick);
    for (std::int64_t interval : intervals) histogram.BeginTime(tick += interval);
  }
  // The time printed beside Max comes from the statistics themselves, so the expected line needs
  // no fixed time of day.
  std::wstring LocalTimeOfMax() const {
    wchar_t text[16];
    histogram.GetStat().maxTime.FormatTime(text, L':');
    return text;
  }

  // Members are built in this order: the log environment must exist before its level is set, and
  // the clock before the histogram takes its source. Destruction runs the other way round.
  ScopedTestEnvironment env;
  FakeWallClock clock;
  Histogram histogram;
};

TEST(Histogram, BucketsWithUnderflowAndOverflow) {
  SpacingHistogram h;
  h.histogram.printBuckets = true;
  // 1.5 ms rounds to 2, 60 ms overflows, a negative interval underflows
  // (-4.5 truncates toward zero).
  h.Feed({3 * kMsTicks / 2, 60 * kMsTicks, -5 * kMsTicks, 2 * kMsTicks});
  // Four samples become 2, 60, -4 and 2: rounding adds a half, so -5 turns into -4.5 and then -4.
  // Two of the four fall in bucket 2, which gives 50 percent, and one lies beyond each end, 25
  // percent each.
  h.histogram.PrintReset();
  auto const texts = h.env.Log().Texts();
  ASSERT_EQ(texts.size(), 1u);
  std::wstring const& line = texts[0];
  EXPECT_NE(line.find(L" N=4,"), std::wstring::npos) << testing::PrintToString(line);
  EXPECT_NE(line.find(L", Min=-4, Max=60("), std::wstring::npos) << testing::PrintToString(line);
  EXPECT_EQ(line.substr(line.find(L" Histogram: ")), L" Histogram:  least:25 [2]:50 greatest:25");
}

TEST(Histogram, LineWithMeanAndDeviations) {
  for (HistogramMode mode : {HistogramMode::Full, HistogramMode::Short}) {
    SpacingHistogram h(mode);
    h.histogram.IncCounter(L"lost");
    h.histogram.IncCounter(L"lost");
    // Counters print in name order, so late comes before lost although it was set last.
    h.histogram.SetCounter(L"late", 5);
    h.Feed({1 * kMsTicks, 2 * kMsTicks, 3 * kMsTicks});
    h.histogram.PrintReset();
    // The statistics are read after the reset and must still describe the printed samples.
    auto const stat = h.histogram.GetStat();
    EXPECT_DOUBLE_EQ(stat.E, 2.0);
    // For 1, 2, 3 the mean is 2. J is the mean absolute deviation, (1 + 0 + 1) / 3, and S the root
    // of the mean square, sqrt(2 / 3), dividing by 3 and not by 2.
    EXPECT_NEAR(stat.J, 2.0 / 3.0, 1e-12);
    EXPECT_NEAR(stat.S, 0.816496580927726, 1e-12);
    std::wstring const deviations = mode == HistogramMode::Full ? L", J=0.666667, S=0.816497" : L"";
    EXPECT_EQ(
        h.env.Log().Texts(),
        std::vector<std::wstring>{L"STATISTICS: Net.Recv: late=5 lost=2 N=3, E=2" + deviations +
                                  L", Min=1, Max=3(" + h.LocalTimeOfMax() + L"), Unit=1/1000"});
  }
}

TEST(Histogram, WhatIsNotSampledOrPrinted) {
  SpacingHistogram h;
  h.histogram.BeginTime(5 * kMsTicks);  // the first BeginTime only marks
  h.histogram.CancelTime();
  // CancelTime dropped the mark at 5 ms, so this call marks again and samples no 4 ms interval.
  h.histogram.BeginTime(9 * kMsTicks);
  h.histogram.PrintReset();
  EXPECT_TRUE(h.env.Log().Texts().empty()) << "nothing sampled, no counters";

  h.histogram.BeginTime(10 * kMsTicks);  // the reset cleared the mark
  h.histogram.BeginTime(11 * kMsTicks);
  h.env.Log().SetLogLevel(2);
  h.histogram.Print();
  EXPECT_TRUE(h.env.Log().Texts().empty()) << "the log level must be above 2";
  h.env.Log().SetLogLevel(3);
  h.histogram.enabled = false;
  h.histogram.Print();
  EXPECT_TRUE(h.env.Log().Texts().empty());
  h.histogram.enabled = true;
  // Print keeps the samples, unlike PrintReset, so the 1 ms sample survives the two suppressed
  // prints and appears now.
  h.histogram.Print();
  EXPECT_EQ(h.env.Log().Texts().size(), 1u);

  // EndTime samples since the last BeginTime and clears the mark.
  h.env.Log().Clear();
  h.histogram.PrintReset();
  h.env.Log().Clear();
  h.histogram.BeginTime(100 * kMsTicks);
  h.histogram.EndTime(104 * kMsTicks);
  // Only marks, since EndTime cleared the mark. Had it stayed, a second sample would make N=2 and
  // move the mean away from 4.
  h.histogram.BeginTime(200 * kMsTicks);
  h.histogram.PrintReset();
  auto const texts = h.env.Log().Texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find(L" N=1, E=4,"), std::wstring::npos) << testing::PrintToString(texts[0]);
}

TEST(Histogram, PrintsAtEachPeriodBoundary) {
  SpacingHistogram h;
  h.clock.SetSeconds(FakeWallClock::kHourStart + 30);
  h.Feed({1 * kMsTicks, 1 * kMsTicks});
  EXPECT_TRUE(h.env.Log().Texts().empty()) << "the first period is only recorded";

  h.clock.SetSeconds(FakeWallClock::kHourStart + 61);
  h.histogram.BeginTime(100 * kMsTicks);  // counted first, then printed
  auto const texts = h.env.Log().Texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find(L" N=3,"), std::wstring::npos) << testing::PrintToString(texts[0]);

  h.histogram.PrintReset();
  EXPECT_EQ(h.env.Log().Texts().size(), 1u) << "the new period starts empty";

  // A five-minute period prints on the UTC boundary, not five minutes on.
  h.histogram.Setup(HistogramMode::Full, 5, 1000000000, 1000, 0, 50);
  // One second before the five-minute boundary. The print must come when the wall clock reaches
  // 5:00, though the slot was entered only a second earlier.
  h.clock.SetSeconds(FakeWallClock::kHourStart + 4 * 60 + 59);
  h.histogram.BeginTime(200 * kMsTicks);
  h.histogram.BeginTime(201 * kMsTicks);  // enters the five-minute slot
  h.env.Log().Clear();
  h.histogram.BeginTime(202 * kMsTicks);
  EXPECT_TRUE(h.env.Log().Texts().empty());
  h.clock.SetSeconds(FakeWallClock::kHourStart + 5 * 60);
  h.histogram.BeginTime(203 * kMsTicks);
  EXPECT_EQ(h.env.Log().Texts().size(), 1u);
}

TEST(Histogram, RefusedSetupLeavesItInert) {
  ScopedTestEnvironment env;
  env.Log().SetLogLevel(3);
  Histogram histogram(L"Bad");
  // Each of the three calls breaks one condition of the assertion: a zero third argument, a zero
  // fourth argument, then low equal to high.
  histogram.Setup(HistogramMode::Full, 1, 0, 1000, 0, 50);
  histogram.Setup(HistogramMode::Full, 1, 1000, 0, 0, 50);
  histogram.Setup(HistogramMode::Full, 1, 1000, 1000, 50, 50);
  auto const texts = env.Log().Texts();
  ASSERT_EQ(texts.size(), 3u);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test that
  // leaves the file path after it open.
  EXPECT_EQ(texts[0].rfind(L"ASSERT(low < high && M != 0 && D >= 1) Method=Setup File='", 0), 0u);
  histogram.BeginTime(1);
  histogram.BeginTime(2);
  histogram.EndTime(3);
  histogram.PrintReset();
  EXPECT_EQ(env.Log().Texts().size(), 3u) << "nothing counted without buckets";
}

}  // namespace
