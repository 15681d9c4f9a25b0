/*
 * Does the integer arithmetic under the audio and video positions: exact comparison of two times
 * in different units, conversion of a count between units, and addition, subtraction and double
 * conversion that stop at the 64-bit limits. Comparison never divides, so it loses nothing to
 * rounding; conversion rounds as its caller asks.
 */
#include "media/internal/position_math.h"

#include <cmath>
#include <limits>

namespace media::impl {
namespace {

using Limits = std::numeric_limits<std::int64_t>;

// A product of two unsigned 64-bit numbers as two 64-bit halves, by the
// schoolbook method: the device has no 128-bit type.
struct Product {
  std::uint64_t high;
  std::uint64_t low;
};

Product Multiply(std::uint64_t a, std::uint64_t b) {
  constexpr std::uint64_t kLow32 = 0xFFFFFFFFu;
  const std::uint64_t aLow = a & kLow32, aHigh = a >> 32;
  const std::uint64_t bLow = b & kLow32, bHigh = b >> 32;
  const std::uint64_t lowLow = aLow * bLow;
  const std::uint64_t middle1 = aHigh * bLow;
  const std::uint64_t middle2 = aLow * bHigh;
  // Each of the three terms is below 2^32, so their sum cannot overflow; its upper half is the
  // carry that the wrapping additions of the low word lose.
  const std::uint64_t carry = ((lowLow >> 32) + (middle1 & kLow32) + (middle2 & kLow32)) >> 32;
  return {aHigh * bHigh + (middle1 >> 32) + (middle2 >> 32) + carry,
          lowLow + (middle1 << 32) + (middle2 << 32)};
}

int Compare(const Product& a, const Product& b) {
  if (a.high != b.high) return a.high < b.high ? -1 : 1;
  if (a.low != b.low) return a.low < b.low ? -1 : 1;
  return 0;
}

// Negates in unsigned arithmetic, because the lowest count has no positive signed counterpart: it
// gives 2^63.
std::uint64_t Magnitude(std::int64_t count) {
  return count < 0 ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
}

}  // namespace

// Cross-multiplies instead of dividing. One frame of {1, 25} against 1920 samples of {1, 48000}
// compares 1 × 48000 with 1920 × 25, both 48000, hence equal.
int CompareTimes(std::int64_t count1, const ratio::NaturalRatio32& unit1, std::int64_t count2,
                 const ratio::NaturalRatio32& unit2) {
  const int sign1 = (count1 > 0) - (count1 < 0);
  const int sign2 = (count2 > 0) - (count2 < 0);
  if (sign1 != sign2) return sign1 < sign2 ? -1 : 1;
  if (sign1 == 0) return 0;
  // |count| < 2^64 and numerator × denominator < 2^64: the cross products
  // fit 128 bits.
  const Product time1 =
      Multiply(Magnitude(count1), std::uint64_t{unit1.numerator} * unit2.denominator);
  const Product time2 =
      Multiply(Magnitude(count2), std::uint64_t{unit2.numerator} * unit1.denominator);
  const int byMagnitude = Compare(time1, time2);
  return sign1 < 0 ? -byMagnitude : byMagnitude;
}

bool Convert(std::int64_t count, const ratio::NaturalRatio32& from, const ratio::NaturalRatio32& to,
             ratio::Rounding rounding, std::int64_t& out) {
  // A local result keeps `out` untouched on failure; VideoPosition passes its own counter as `out`
  // and relies on that.
  std::int64_t result = 0;
  if (!ratio::ResampleCounter(count, from, to, result, rounding)) return false;
  out = result;
  return true;
}

std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  // A sum overflows only when both operands have the same sign, so b alone tells which limit was
  // crossed.
  return b > 0 ? Limits::max() : Limits::min();
}

std::int64_t SaturatingSubtract(std::int64_t a, std::int64_t b) {
  std::int64_t difference;
  if (!__builtin_sub_overflow(a, b, &difference)) return difference;
  return b < 0 ? Limits::max() : Limits::min();
}

std::int64_t TruncateToCount(double value) {
  // 2^63 is exact in double; every double below it converts.
  constexpr double kLimit = 9223372036854775808.0;
  // NaN fails both comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(value)) return 0;
  if (value >= kLimit) return Limits::max();
  if (value <= -kLimit) return Limits::min();
  return static_cast<std::int64_t>(value);
}

}  // namespace media::impl
