/*
 * Feeds DurStatistic with hand-picked times and checks the count, minimum, maximum, average, sum,
 * elapsed time and busy ratio it derives from them. Intervals enter as Begin and End pairs, as End
 * calls alone, or as AddStep with both ends. GetStatData hands out the figures and, when passed
 * true, also starts a new period; the stream operator and Log do the same while producing a text
 * line. The times are plain numbers given by the tests, so nearly all results can be worked out by
 * hand.
 */
#include "base/stats/dur_statistic.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "base/time/put_time.h"
#include "support/test_environment.h"

namespace {

// Holds the figures that follow from the input alone. The time of the maximum is left out and
// checked separately where it matters.
struct Figures {
  std::int32_t steps;
  std::int64_t min, max, avg, sum, elapsed;
  double ratio;
};

void ExpectFigures(DurStatData const& data, Figures const& expected) {
  EXPECT_EQ(data.steps, expected.steps);
  EXPECT_EQ(data.min, expected.min);
  EXPECT_EQ(data.max, expected.max);
  EXPECT_EQ(data.avg, expected.avg);
  EXPECT_EQ(data.sum, expected.sum);
  EXPECT_EQ(data.elapsed, expected.elapsed);
  EXPECT_DOUBLE_EQ(data.ratio, expected.ratio);
}

TEST(DurStatistic, FeedingSequencesGiveTheirFigures) {
  struct Case {
    char const* what;
    int divisor;
    double scale;
    std::function<void(DurStatistic&)> feed;
    Figures expected;
  };
  // With no steps the minimum is -1, which keeps it apart from a real shortest interval of 0. When
  // the elapsed time is 0 the ratio is given as 0.
  Case const cases[] = {
      {"nothing measured", 1, 1.0, [](DurStatistic&) {}, {0, -1, 0, 0, 0, 0, 0.0}},
      {"begin and end pairs",
       1,
       1.0,
       [](DurStatistic& s) {
         // Intervals of 200 and 100 sum to 300 and average 150. Elapsed time runs from the first
         // begin to the last end, 1100 - 100 = 1000, so the ratio is 0.3.
         s.Begin(100);
         s.End(300);
         s.Begin(1000);
         s.End(1100);
       },
       {2, 100, 200, 150, 300, 1000, 0.3}},
      {"a first End only marks, the next counts the period between",
       1,
       1.0,
       [](DurStatistic& s) {
         // The first End has nothing to measure from. The next two give 80 - 50 = 30 and 180 - 80
         // = 100, and with no gaps between them sum and elapsed are both 130.
         s.End(50);
         s.End(80);
         s.End(180);
       },
       {2, 30, 100, 65, 130, 130, 1.0}},
      {"AddStep from 0 only marks the time",
       1,
       1.0,
       [](DurStatistic& s) {
         // The calls starting at 0 add no step but still stretch the period: it runs from 10 to
         // 40, so elapsed is 30 while the sum is just the 5 from the middle call.
         s.AddStep(0, 10);
         s.AddStep(20, 25);
         s.AddStep(0, 40);
       },
       {1, 5, 5, 5, 5, 30, 5.0 / 30.0}},
      {"the average truncates",
       1,
       1.0,
       [](DurStatistic& s) {
         // Steps of 2 and 3 sum to 5, and 5 / 2 is cut to 2. Elapsed is 23 - 10 = 13.
         s.AddStep(10, 12);
         s.AddStep(20, 23);
       },
       {2, 2, 3, 2, 5, 13, 5.0 / 13.0}},
      {"an empty interval never raises the maximum",
       1,
       1.0,
       [](DurStatistic& s) { s.AddStep(10, 10); },
       {1, 0, 0, 0, 0, 0, 0.0}},
      {"scale, then divisor, each truncating",
       3,
       0.5,
       [](DurStatistic& s) { s.AddStep(1, 8); },
       {1, 1, 1, 1, 1, 1, 1.0}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    DurStatistic statistic(L"STATISTICS: Test (mks)");
    // For the case with divisor 3 and scale 0.5, an interval of 7 becomes 3.5, cut to 3, then 3 /
    // 3 = 1. The elapsed time goes through the same steps.
    statistic.Init(c.divisor, c.scale);
    c.feed(statistic);
    ExpectFigures(statistic.GetStatData(false), c.expected);
  }
}

TEST(DurStatistic, ResetClosesOnePeriodAndOpensTheNext) {
  DurStatistic statistic(L"S");
  statistic.Begin(100);
  statistic.End(300);
  DurStatData const first = statistic.GetStatData(false);
  // Passing true returns the figures of the period being closed, the same as the plain read just
  // before; the emptied state shows only in the next call.
  DurStatData const again = statistic.GetStatData(true);
  ExpectFigures(
      again, {first.steps, first.min, first.max, first.avg, first.sum, first.elapsed, first.ratio});
  EXPECT_EQ(again.maxTime, first.maxTime);
  EXPECT_EQ(statistic.GetStatData(false).steps, 0) << "the reset took effect";

  // An interval begun before a reset and ended after it belongs to the new
  // period, which starts at its begin.
  statistic.Begin(1000);
  statistic.GetStatData(true);
  statistic.End(1400);
  ExpectFigures(statistic.GetStatData(true), {1, 400, 400, 400, 400, 400, 1.0});

  // Fed by End alone: after a reset the period starts at the previous
  // mark, so a statistic that is always busy reports a ratio of 1.
  DurStatistic periods(L"P");
  periods.End(1000);
  periods.End(1100);
  // Clear drops the figures but keeps the last mark at 1100. The next End calls give 150 and 50,
  // and the elapsed time is 1300 - 1100 = 200, equal to the sum.
  periods.Clear();
  periods.End(1250);
  periods.End(1300);
  ExpectFigures(periods.GetStatData(false), {2, 50, 150, 100, 200, 200, 1.0});

  // Init forgets the open interval as well.
  periods.Init(1, 1.0);
  // With the mark gone, this End is a first one again and counts no step.
  periods.End(5000);
  EXPECT_EQ(periods.GetStatData(false).steps, 0);
}

TEST(DurStatistic, TextLine) {
  DurStatistic fresh(L"STATISTICS: BrainEvents (ms)");
  EXPECT_EQ(fresh.StatDataToString(), L"STATISTICS: BrainEvents (ms): steps=0");
  EXPECT_EQ(DurStatData{}.ToString(), L"") << "no name, no line";

  DurStatistic statistic(L"STATISTICS: Test (mks)");
  statistic.Begin(100);
  statistic.End(300);
  statistic.Begin(1000);
  statistic.End(1100);
  DurStatData const data = statistic.GetStatData(false);
  std::wstring const at =
      DateTime::PutTime<wchar_t, false, false>(data.maxTime, L" at %T").ToString();
  // " at " takes 4 characters and the time as HH:MM:SS another 8.
  ASSERT_EQ(at.size(), 12u) << "the time of the maximum is shown";

  std::wostringstream out;
  // The extra 0.5 is written after the statistic to show a side effect: it prints as 0.500000
  // because the stream keeps the fixed format.
  out << statistic << L' ' << 0.5;
  EXPECT_EQ(out.str(), L"STATISTICS: Test (mks): steps=2 max=200" + at +
                           L" avg=150 min=100 ratio=0.300000 0.500000")
      << "fixed notation stays on the stream";
  EXPECT_EQ(statistic.GetStatData(false).steps, 0) << "the stream operator resets";

  // A zero-length interval shows a maximum of 0 at the time of the reset.
  statistic.AddStep(7, 7);
  DurStatData const zero = statistic.GetStatData(false);
  EXPECT_EQ(zero.max, 0);
  EXPECT_GE(zero.maxTime, data.maxTime) << "stamped by the reset";
  EXPECT_NE(zero.ToString().find(L"max=0 at "), std::wstring::npos);
}

TEST(DurStatistic, LogWritesOneRecordAndResets) {
  ScopedTestEnvironment env;
  DurStatistic statistic(L"STATISTICS: Logged (ms)");
  // Logs even when nothing was measured, with a line that stops after steps=0.
  statistic.Log();
  statistic.AddStep(1, 2);
  statistic.Log();
  auto const texts = env.Log().Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], L"STATISTICS: Logged (ms): steps=0");
  // rfind with position 0 tests for a prefix; the rest of the line holds the time of the maximum
  // and cannot be fixed here.
  EXPECT_EQ(texts[1].rfind(L"STATISTICS: Logged (ms): steps=1 max=1", 0), 0u);
  EXPECT_EQ(env.Log().Records()[1].level, IDebugLog::kNoLevel);
  EXPECT_EQ(statistic.GetStatData(false).steps, 0);
}

}  // namespace
