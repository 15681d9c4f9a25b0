/*
 * Checks the 32-bit ratio and the functions built on it: values and roundings, comparisons,
 * arithmetic on the terms, conversion of counts between units, and the JSON form. A zero
 * denominator is allowed and means a ratio without value: it reads as 0, and min and max pass it
 * over. Comparison goes by value, so tests that care about the exact terms compare numerator and
 * denominator themselves. The last test sets ResampleCounter against plain 64-bit arithmetic on
 * random small terms.
 */
#include "base/time/ratio.h"

#include "base/json/json_value.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

namespace {

using ratio::NaturalRatio32;
// Also what ResampleCounter leaves as its result when the answer does not fit, even for a negative
// count.
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

TEST(Ratio, ValuesAndRoundings) {
  const NaturalRatio32 r(7, 2), none(5, 0), zero(0, 3);
  EXPECT_DOUBLE_EQ(r.GetValue(), 3.5);
  EXPECT_DOUBLE_EQ(r.GetInversionValue(), 2.0 / 7);
  EXPECT_DOUBLE_EQ(r.GetScaledValue(4), 14.0);
  EXPECT_EQ(r.GetRoundedUp(), 4u);
  EXPECT_EQ(r.GetRoundedDown(), 3u);
  // 3.5 is a tie and goes up; 7/3 on the next line is below the half and goes down.
  EXPECT_EQ(r.GetRoundedNearest(), 4u);
  EXPECT_EQ(NaturalRatio32(7, 3).GetRoundedNearest(), 2u);
  EXPECT_EQ(NaturalRatio32(0xFFFFFFFF, 1).GetRoundedUp(), 0xFFFFFFFFu);
  EXPECT_EQ(none.GetValue(), 0.0);
  EXPECT_EQ(none.GetScaledValue(3), 0.0);
  EXPECT_EQ(none.GetRoundedUp(), 0u);
  EXPECT_EQ(none.GetRoundedDown(), 0u);
  EXPECT_EQ(none.GetRoundedNearest(), 0u);
  EXPECT_EQ(zero.GetInversionValue(), 0.0);
}

TEST(Ratio, ComparisonsCompareValues) {
  // 30000/1001 is about 29.97. Whole-number rounding would call the two equal, while the products
  // 30000 * 1 and 30 * 1001 tell them apart.
  EXPECT_TRUE(NaturalRatio32(30000, 1001) < NaturalRatio32(30, 1));
  EXPECT_FALSE(NaturalRatio32(30, 1) < NaturalRatio32(30000, 1001));
  EXPECT_TRUE(NaturalRatio32(1, 2) == NaturalRatio32(2, 4));
  EXPECT_TRUE(NaturalRatio32(1, 3) != NaturalRatio32(1, 2));
  EXPECT_TRUE(NaturalRatio32(0, 0) == NaturalRatio32(7, 9));
  EXPECT_FALSE(NaturalRatio32(0, 5) < NaturalRatio32(0, 3));
  EXPECT_TRUE(NaturalRatio32(1, 5) < NaturalRatio32(1, 3));
  EXPECT_TRUE(NaturalRatio32(1, 2) < 0.6);
  EXPECT_FALSE(NaturalRatio32(1, 2) < 0.5f);
  // Against integers, exactly and with every integer type.
  EXPECT_TRUE(NaturalRatio32(7, 2) < 4);
  EXPECT_FALSE(NaturalRatio32(8, 2) < 4u);
  // Converted to unsigned, -1 would become a huge number and the answer would turn true.
  EXPECT_FALSE(NaturalRatio32(7, 2) < -1);
  EXPECT_FALSE(NaturalRatio32(7, 2) < -1LL);
  // Cut to 32 bits, 1 << 40 would be 0 and the answer false.
  EXPECT_TRUE(NaturalRatio32(0xFFFFFFFF, 1) < (1ULL << 40));
  EXPECT_TRUE(NaturalRatio32(1, 1) < std::size_t{2});
  EXPECT_TRUE(NaturalRatio32(1, 1) < 2L);
  // A ratio without value is not less than 1, although GetValue gives 0 for it.
  EXPECT_FALSE(NaturalRatio32(5, 0) < 1u);
}

TEST(Ratio, ChangingTerms) {
  struct Case {
    NaturalRatio32 start;
    bool changed;
    NaturalRatio32 reduced;
  };
  // Reduce tells whether it changed the terms: 6/4 becomes 3/2 and reports true, 3/2 reports
  // false. A ratio with a zero term stays as it is, so 0/4 does not become 0/1.
  const Case cases[] = {{{6, 4}, true, {3, 2}},  {{3, 2}, false, {3, 2}}, {{5, 5}, true, {1, 1}},
                        {{1, 1}, false, {1, 1}}, {{0, 4}, false, {0, 4}}, {{4, 0}, false, {4, 0}}};
  for (auto c : cases) {
    const NaturalRatio32 before = c.start;
    EXPECT_EQ(c.start.Reduce(), c.changed);
    EXPECT_EQ(c.start.numerator, c.reduced.numerator)
        << before.numerator << "/" << before.denominator;
    EXPECT_EQ(c.start.denominator, c.reduced.denominator);
  }

  // Pairs show the terms themselves; the ratio's own == would take 6/12 for 1/2.
  auto terms = [](NaturalRatio32 r) { return std::make_pair(r.numerator, r.denominator); };
  using P = std::pair<std::uint32_t, std::uint32_t>;
  // Dividing by 0 is no error: it leaves 3/0, a ratio without value.
  EXPECT_EQ(terms(NaturalRatio32(3, 2) /= 0), P(3, 0));
  EXPECT_EQ((NaturalRatio32(3, 2) /= 0).GetValue(), 0.0);
  EXPECT_EQ(terms(NaturalRatio32(0, 2) /= 3), P(0, 6));
  EXPECT_EQ(terms(NaturalRatio32(3, 2) /= 3), P(1, 2));
  // The factor shared with the divisor is taken out of the numerator first: 6 and 4 share 2, so
  // 6/5 becomes 3 over 5 * 2. Multiplying does the same with the denominator, as 3/10 times 4
  // gives 6/5.
  EXPECT_EQ(terms(NaturalRatio32(6, 5) /= 4), P(3, 10));
  EXPECT_EQ(terms(NaturalRatio32(3, 5) /= 4), P(3, 20));
  EXPECT_EQ(terms(NaturalRatio32(3, 0) /= 4), P(3, 0));
  EXPECT_EQ(terms(NaturalRatio32(3, 2) *= 0), P(0, 2));
  EXPECT_EQ(terms(NaturalRatio32(3, 2) *= 2), P(3, 1));
  EXPECT_EQ(terms(NaturalRatio32(3, 10) *= 4), P(6, 5));
  EXPECT_EQ(terms(NaturalRatio32(3, 7) *= 4), P(12, 7));
  EXPECT_EQ(terms(NaturalRatio32(3, 0) *= 4), P(3, 0));
  // Between two ratios nothing is reduced: the product stays 6/12.
  EXPECT_EQ(terms(NaturalRatio32(2, 3) *= NaturalRatio32(3, 4)), P(6, 12));
  EXPECT_EQ(terms(NaturalRatio32(2, 3) /= NaturalRatio32(3, 4)), P(8, 9));
  NaturalRatio32 inv(2, 3);
  inv.Invert();
  EXPECT_EQ(terms(inv), P(3, 2));
  EXPECT_EQ(terms(inv.GetInversion()), P(2, 3));
}

TEST(Ratio, MinMaxSkipRatiosWithoutValue) {
  const NaturalRatio32 a(1, 2), b(2, 3), none(5, 0);
  // Addresses are compared because min and max return a reference to one of their arguments; a
  // result kept from a temporary would dangle.
  EXPECT_EQ(&ratio::max(a, b), &b);
  EXPECT_EQ(&ratio::min(a, b), &a);
  EXPECT_EQ(&ratio::max(none, a), &a);
  EXPECT_EQ(&ratio::min(a, none), &a);
  // Judged by its GetValue of 0, the ratio without value would win here.
  EXPECT_EQ(&ratio::min(none, a), &a);
}

TEST(Ratio, DivideAndRound) {
  struct Case {
    NaturalRatio32 a, b;
    std::uint32_t up, down;
  };
  // A divisor of 0 or a quotient beyond 32 bits gives 0. In the last row the quotient is (2^32 -
  // 1)^2 over 2^62, just under 4; rounding up by adding the divisor less 1 in 64 bits would wrap.
  const Case cases[] = {
      {{1, 3}, {1, 2}, 1, 0},
      {{7, 1}, {2, 1}, 4, 3},
      {{6, 1}, {2, 1}, 3, 3},
      {{0, 1}, {2, 1}, 0, 0},
      {{1, 1}, {0, 1}, 0, 0},
      {{0xFFFFFFFF, 1}, {1, 2}, 0, 0},  // quotient beyond 32 bits
      {{0xFFFFFFFF, 1}, {1, 1}, 0xFFFFFFFF, 0xFFFFFFFF},
      {{0xFFFFFFFF, 0x80000000}, {0x80000000, 0xFFFFFFFF}, 4, 3},  // near-2^64 products
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ratio::DivideAndRoundUp(c.a, c.b), c.up) << c.a.numerator << "/" << c.a.denominator;
    EXPECT_EQ(ratio::DivideAndRoundDown(c.a, c.b), c.down)
        << c.a.numerator << "/" << c.a.denominator;
  }
}

TEST(Ratio, ResampleCounterRoundsAsAsked) {
  // The ratios are the length of one tick in seconds, and a count converts as count * from / to:
  // 48000 samples make 1000 ms.
  const NaturalRatio32 sample(1, 48000), ms(1, 1000);
  struct Case {
    std::int64_t count;
    NaturalRatio32 from, to;
    ratio::Rounding rounding;
    bool ok;
    std::int64_t result;
  };
  using R = ratio::Rounding;
  // One sample is 1/48 ms, so -1 goes to -1 with kDown but to 0 with kTowardZero. 24 samples are
  // exactly half and kNearest moves away from zero on either side. A unit of 0 or without value
  // fails with result 0. (2^61 - 1) * 4 is the largest multiple of 4 that fits, and 2^62 * 4 does
  // not. The last row's exact answer ends in about 607.94, so kDown gives 607.
  const Case cases[] = {
      {48000, sample, ms, R::kUp, true, 1000},
      {1000, ms, sample, R::kDown, true, 48000},
      {1, sample, ms, R::kUp, true, 1},
      {1, sample, ms, R::kTowardZero, true, 0},
      {1, sample, ms, R::kDown, true, 0},
      {1, sample, ms, R::kNearest, true, 0},
      {-1, sample, ms, R::kDown, true, -1},
      {-1, sample, ms, R::kTowardZero, true, 0},
      {-1, sample, ms, R::kUp, true, 0},
      {-1, sample, ms, R::kNearest, true, 0},
      {24, sample, ms, R::kNearest, true, 1},
      {-24, sample, ms, R::kNearest, true, -1},
      {23, sample, ms, R::kNearest, true, 0},
      {12345, {1, 48000}, {2, 96000}, R::kUp, true, 12345},
      {5, {0, 1}, ms, R::kUp, false, 0},
      {5, ms, {1, 0}, R::kUp, false, 0},
      {0, sample, ms, R::kUp, true, 0},
      {1LL << 62, {1, 1}, {1, 4}, R::kTowardZero, false, kInt64Max},
      {-(1LL << 62), {1, 1}, {1, 4}, R::kTowardZero, false, kInt64Max},
      {(1LL << 61) - 1, {1, 1}, {1, 4}, R::kTowardZero, true, kInt64Max - 3},
      {std::numeric_limits<std::int64_t>::min(),
       {1, 2},
       {1, 1},
       R::kTowardZero,
       true,
       -(1LL << 62)},
      // Reduced terms near 2^64 on both sides: exact in 128 bits.
      {kInt64Max, {0xFFFFFFFF, 0xFFFFFFFE}, {0xFFFFFFFD, 0xFFFFFFFF}, R::kDown, false, kInt64Max},
      {1LL << 60,
       {0xFFFFFFFE, 0xFFFFFFFF},
       {0xFFFFFFFF, 0xFFFFFFFD},
       R::kDown,
       true,
       1152921503801540607LL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.count << " * " << c.from.numerator << "/" << c.from.denominator << " / "
                 << c.to.numerator << "/" << c.to.denominator << " rounding " << c.rounding);
    // No row expects 99, so a failing call that left the result unwritten would show.
    std::int64_t result = 99;
    EXPECT_EQ(ratio::ResampleCounter(c.count, c.from, c.to, result, c.rounding), c.ok);
    EXPECT_EQ(result, c.result);
  }
}

TEST(Ratio, JsonFormIsATwoElementArray) {
  JSON::Value v;
  v = L"junk";
  // The value already holds text, which writing the ratio has to replace with an array.
  NaturalRatio32(30000, 1001).GetToJson(v);
  ASSERT_EQ(v.Type(), JSON::ObjectType_Array);
  ASSERT_EQ(v.ArraySize(), 2u);
  EXPECT_EQ(static_cast<long long>(v[0u]), 30000);
  EXPECT_EQ(static_cast<long long>(v[1u]), 1001);
  NaturalRatio32 back;
  EXPECT_TRUE(back.SetFromJson(v));
  EXPECT_EQ(back.numerator, 30000u);
  EXPECT_EQ(back.denominator, 1001u);

  auto array = [](std::initializer_list<JSON::Value> items) {
    JSON::Value a;
    // Set first, so that an empty list still makes an array.
    a.SetTypeArray();
    unsigned i = 0;
    for (const auto& item : items) a[i++] = item;
    return a;
  };
  auto integer = [](long long x) {
    JSON::Value j;
    j = x;
    return j;
  };
  // In order: too few elements, an element that is an array, too many elements, a negative term, a
  // term of 2^32, a bare number and an empty value.
  const JSON::Value rejected[] = {
      array({integer(30000)}),
      array({integer(30000), JSON::Value(array({}))}),
      array({integer(30000), integer(1), integer(2)}),
      array({integer(-1), integer(1)}),
      array({integer(1LL << 32), integer(1)}),
      integer(5),
      JSON::Value(),
  };
  JSON::Value text;
  text = L"x";
  for (const auto& r : rejected) {
    NaturalRatio32 kept(7, 9);
    EXPECT_FALSE(kept.SetFromJson(r));
    EXPECT_EQ(kept.numerator, 7u);
    EXPECT_EQ(kept.denominator, 9u);
  }
  // The first element is good and the second is not, so nothing may be stored before both are
  // checked.
  NaturalRatio32 kept(7, 9);
  EXPECT_FALSE(kept.SetFromJson(array({integer(30000), text})));
  EXPECT_EQ(kept.numerator, 7u);
}

// Small terms keep every product within 64 bits, so the exact answer can be
// worked out directly.
TEST(Ratio, ResampleCounterMatchesDirectArithmetic) {
  // A fixed seed repeats the same cases from run to run. Terms start at 1, so no unit is zero.
  std::mt19937_64 rng(11);
  for (int i = 0; i < 100000; ++i) {
    const NaturalRatio32 from(1 + rng() % 1000, 1 + rng() % 100000),
        to(1 + rng() % 1000, 1 + rng() % 100000);
    const std::int64_t count = static_cast<std::int64_t>(rng() % (1ULL << 30)) - (1LL << 29);
    const auto rounding = static_cast<ratio::Rounding>(rng() % 4);
    // At most 2^29 * 1000 * 100000, about 5.4e16, far inside 64 bits. Raising the ranges above
    // needs this worked out again.
    const std::int64_t num = count * from.numerator * to.denominator;
    const std::int64_t den = static_cast<std::int64_t>(from.denominator) * to.numerator;
    std::int64_t q = num / den;  // toward zero
    const std::int64_t r = num % den;
    // Division cuts toward zero and the remainder takes the sign of num, so up corrects only
    // positive values and down only negative ones. For -7 / 2, q is -3 and r is -1: kUp keeps -3,
    // while kDown and kNearest give -4.
    if (r != 0) {
      if (rounding == ratio::kUp && num > 0) ++q;
      if (rounding == ratio::kDown && num < 0) --q;
      if (rounding == ratio::kNearest && 2 * (r < 0 ? -r : r) >= den) q += num < 0 ? -1 : 1;
    }
    std::int64_t result = 0;
    ASSERT_TRUE(ratio::ResampleCounter(count, from, to, result, rounding));
    ASSERT_EQ(result, q) << count << " " << from.numerator << "/" << from.denominator << " "
                         << to.numerator << "/" << to.denominator << " r" << rounding;
  }
}

}  // namespace
