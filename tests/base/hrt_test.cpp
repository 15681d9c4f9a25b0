/*
 * Checks the tick clock, its unit conversions and the wall-clock types. Conversions are compared
 * with exact results, chosen where truncation, a product wider than 64 bits or a zero divisor
 * matters. Clock readings can't be predicted, so those tests take them in a fixed order and check
 * only bounds that passing time can't break.
 */
#include "base/time/hrt.h"

#include <gtest/gtest.h>

#include <ctime>
#include <limits>

namespace {

TEST(Hrt, TickConversionsTruncateAndWrap) {
  struct Case {
    std::uint64_t got, expected;
  };
  // Ticks are nanoseconds, and results round down: 1999999 ticks give 1 ms. A zero resolution
  // yields 0 instead of a division by zero. Five days at 48 kHz needs a product near 2.07e19,
  // above the 64-bit limit of about 1.84e19, though the quotient fits.
  const Case cases[] = {
      {hrt::GetClockTicksByMillisecs(1500), 1500000000ULL},
      {hrt::GetMillisecsByClockTicks(1999999), 1},
      {hrt::GetMicrosecsByClockTicks(1999), 1},
      {hrt::GetSecondsByClockTicks(2999999999ULL), 2},
      {hrt::GetClockTicksByMicrosecs(7), 7000},
      {hrt::GetClockTicksByResolution(1, 8000), 125000},
      {hrt::GetClockTicksByResolution(1, 0), 0},
      {hrt::GetUnitsByClockTicks(1000000000ULL, 48000), 48000},
      // Products beyond 64 bits whose results fit: five days of ticks at
      // 48 kHz, 28 hours of microseconds, a 44.1 kHz count with a remainder.
      {hrt::GetUnitsByClockTicks(432000ULL * 1000000000ULL, 48000), 20736000000ULL},
      {hrt::GetUnitsByClockTicks(1999999999999999ULL, 48000), 95999999999ULL},
      {hrt::GetClockTicksByResolution(100000000000ULL, 1000000), 100000000000000ULL},
      {hrt::GetClockTicksByResolution(123456789012ULL, 44100), 2799473673741496ULL},
      {hrt::GetClockTicksBySeconds(1ULL << 35), (1ULL << 35) * 1000000000ULL},  // wraps
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(Hrt, ClockReadingsAndDeadlines) {
  const std::uint64_t a = hrt::GetClock();
  // Taken between a and b, so it lies at least 50 ms after a. Reading a later would break that
  // bound.
  const std::uint64_t deadline = hrt::GetClockThresholdByMillisecs(50);
  const std::uint64_t b = hrt::GetClock();
  EXPECT_GT(a, 0u);
  EXPECT_LE(a, b);
  EXPECT_GE(deadline, a + 50000000ULL);
  EXPECT_GE(hrt::GetClockThresholdBySeconds(2), b + 2000000000ULL);

  // The starting 5 shows that the call really overwrites the variable.
  std::uint32_t freq = 5;
  EXPECT_GT(HRT_Get(&freq), 0);
  EXPECT_EQ(freq, 1000000000u);
  EXPECT_GT(HRT_Get(nullptr), 0);
  EXPECT_EQ(HRT_Freq(), 1000000000);
  const std::int64_t ms = HRT_GetMillisec();
  const std::int64_t us = HRT_GetMicrosec();
  // Units get finer or readings later from here on, so each value scaled down can't fall below the
  // earlier one. Swapping the reads could make these checks fail.
  EXPECT_GE(us / 1000, ms);
  EXPECT_GE(HRT_GetNs100() / 10, us);
  EXPECT_GE(HRT_GetInFreq(1000), ms);
  EXPECT_GE(HRT_GetSec() * 1000.0, static_cast<double>(ms));
}

TEST(Hrt, ScaledProductsTruncateTowardZero) {
  struct Case {
    std::int64_t got, expected;
  };
  // Negative results lose their fraction toward zero: -15 shifted by 1 gives -7, where a plain
  // arithmetic shift gives -8, and -21 / 2 gives -10. A zero divisor gives 0, and a quotient
  // beyond 64 bits stops at the nearest limit.
  const Case cases[] = {
      {MulShr64(3, 5, 1), 7},
      {MulShr64(3, 5, 0), 15},
      {MulShr64(-3, 5, 1), -7},
      {MulShr64(1, 1LL << 40, 40), 1},
      {MulDiv64(-7, 3, 2), -10},
      {MulDiv64(48000, 1000000000, 1000), 48000000000LL},
      {MulDiv64(1, 1, 0), 0},
      {MulDiv64(std::numeric_limits<std::int64_t>::max(), 4, 1),
       std::numeric_limits<std::int64_t>::max()},
      {MulDiv64(std::numeric_limits<std::int64_t>::max(), -4, 1),
       std::numeric_limits<std::int64_t>::min()},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(Hrt, SleepLastsAtLeastTheAskedTime) {
  const std::uint64_t start = hrt::GetClock();
  EXPECT_EQ(SleepMicrosec(20000), 0);
  EXPECT_GE(hrt::GetClock() - start, 20000000ULL);
}

TEST(WallClock, TimeValAndFileTimeValConvertBothWays) {
  FileTimeVal ft;
  ft = TimeVal{1, 999999999};
  // The value counts 100 ns steps: 1 s is 10000000 and 999999999 ns adds 9999999, dropping the
  // last 99 ns.
  EXPECT_EQ(ft.value, 19999999);

  // Past 2038 and back: both count from 1970.
  const TimeVal later{4102444800LL /* 2100-01-01 */, 123456700};
  ft = later;
  EXPECT_EQ(ft.value, 41024448001234567LL);
  TimeVal back;
  back = ft;
  EXPECT_EQ(back.sec, later.sec);
  // Equal only because 123456700 is a multiple of 100; finer nanoseconds would not survive the
  // trip.
  EXPECT_EQ(back.nsec, later.nsec);

  TimeVal now;
  ASSERT_TRUE(os::GetSystemTime(now));
  // The two clocks are read at different moments, so a difference of up to two seconds is
  // accepted.
  EXPECT_LE(std::abs(now.sec - static_cast<std::int64_t>(std::time(nullptr))), 2);
  EXPECT_GE(now.nsec, 0);
  EXPECT_LT(now.nsec, 1000000000);
  FileTimeVal nowFt;
  ASSERT_TRUE(os::GetSystemTime(nowFt));
  EXPECT_LE(std::abs(nowFt.value / 10000000 - now.sec), 2);
}

}  // namespace
