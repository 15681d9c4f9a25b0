/*
 * Does exact arithmetic on ratios of two 32-bit terms and rescales 64-bit counters from one ratio
 * to another. Comparisons and ratio divisions cross-multiply in 64 bits, where two 32-bit terms
 * cannot overflow. ResampleCounter needs more room and chains Multiply, Add and Divide over a
 * 128-bit value. A zero denominator acts as "no value": conversions give 0, and max and min prefer
 * the other operand.
 */
#include "base/time/ratio.h"

#include <limits>
#include <numeric>

namespace ratio {
namespace {

// Unsigned 128-bit values for products of two 64-bit numbers; 32-bit
// targets have no native type for them, and a NODE_SCALAR_ONLY build does
// without it on the host too, so that CI runs the device's long hand.
struct U128 {
  // The value is hi * 2^64 + lo.
  std::uint64_t hi = 0;
  std::uint64_t lo = 0;
};

U128 Multiply(std::uint64_t a, std::uint64_t b) {
#if defined(__SIZEOF_INT128__) && !defined(NODE_SCALAR_ONLY)
  const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
  return {static_cast<std::uint64_t>(p >> 64), static_cast<std::uint64_t>(p)};
#else
  const std::uint64_t M32 = 0xFFFFFFFFULL;
  const std::uint64_t ah = a >> 32, al = a & M32, bh = b >> 32, bl = b & M32;
  const std::uint64_t ll = al * bl, lh = al * bh, hl = ah * bl, hh = ah * bh;
  // Sums three numbers below 2^32, so it cannot overflow; its upper half is the carry into the
  // high word. For a = b = 2^32 + 1 all four products are 1 and mid is 2, giving hi = 1 and lo =
  // 2^33 + 1.
  const std::uint64_t mid = (ll >> 32) + (lh & M32) + (hl & M32);
  return {hh + (lh >> 32) + (hl >> 32) + (mid >> 32), (mid << 32) | (ll & M32)};
#endif
}

U128 Add(U128 a, std::uint64_t b) {
  const std::uint64_t lo = a.lo + b;
  // An unsigned sum smaller than its operand has wrapped, which is the carry.
  return {a.hi + (lo < a.lo ? 1 : 0), lo};
}

// a / d when the quotient fits 64 bits; false otherwise. d > 0.
bool Divide(U128 a, std::uint64_t d, std::uint64_t& quotient) {
  // The quotient fits 64 bits exactly when hi < d. The long division below also relies on this, as
  // it starts with hi as its remainder.
  if (a.hi >= d) return false;
  if (a.hi == 0) {
    quotient = a.lo / d;
    return true;
  }
#if defined(__SIZEOF_INT128__) && !defined(NODE_SCALAR_ONLY)
  quotient = static_cast<std::uint64_t>(((static_cast<unsigned __int128>(a.hi) << 64) | a.lo) / d);
#else
  // Shift-subtract long division; the remainder stays below d.
  std::uint64_t rem = a.hi;
  std::uint64_t q = 0;
  for (int bit = 63; bit >= 0; --bit) {
    // For d above 2^63 the doubled remainder can lose its top bit. The saved bit shows that the
    // true value is at least d, and the wrapped subtraction then still gives the right remainder.
    const bool carry = rem >> 63;
    rem = (rem << 1) | ((a.lo >> bit) & 1);
    q <<= 1;
    if (carry || rem >= d) {
      rem -= d;
      q |= 1;
    }
  }
  quotient = q;
#endif
  return true;
}

// Euclid's algorithm; when a < b the first pass just swaps them. 12 and 18 go through (18, 12),
// (12, 6) and (6, 0) to 6.
std::uint64_t Gcd64(std::uint64_t a, std::uint64_t b) {
  while (b != 0) {
    const std::uint64_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

constexpr std::uint64_t kUint32Limit = 1ULL << 32;

}  // namespace

double NaturalRatio32::GetValue() const {
  return denominator ? static_cast<double>(numerator) / denominator : 0.0;
}

double NaturalRatio32::GetInversionValue() const {
  return numerator ? static_cast<double>(denominator) / numerator : 0.0;
}

double NaturalRatio32::GetScaledValue(double x) const {
  return denominator ? static_cast<double>(numerator) * x / denominator : 0.0;
}

std::uint32_t NaturalRatio32::GetRoundedUp() const {
  if (!denominator) return 0;
  // Widened before the addition, since the sum can pass 32 bits. 7/2 gives (7 + 1) / 2 = 4.
  return static_cast<std::uint32_t>((std::uint64_t{numerator} + denominator - 1) / denominator);
}

std::uint32_t NaturalRatio32::GetRoundedDown() const {
  return denominator ? numerator / denominator : 0;
}

std::uint32_t NaturalRatio32::GetRoundedNearest() const {
  if (!denominator) return 0;
  // Adds one half by doubling both terms, so exact halves go up: 5/2 gives (10 + 2) / 4 = 3.
  return static_cast<std::uint32_t>((2 * std::uint64_t{numerator} + denominator) /
                                    (2 * std::uint64_t{denominator}));
}

bool NaturalRatio32::operator==(const NaturalRatio32& o) const {
  return std::uint64_t{numerator} * o.denominator == std::uint64_t{denominator} * o.numerator;
}

bool NaturalRatio32::operator<(const NaturalRatio32& o) const {
  if (denominator == o.denominator) return numerator < o.numerator;
  return std::uint64_t{numerator} * o.denominator < std::uint64_t{o.numerator} * denominator;
}

bool NaturalRatio32::LessThanInteger(std::uint64_t v) const {
  // numerator < v * denominator, without forming the product.
  if (!denominator) return false;
  // For a whole v, comparing the truncated quotient is equivalent: 7/2 truncates to 3, which is
  // below 4 but not below 3.
  return numerator / denominator < v;
}

// A zero numerator turns into a zero denominator here, so the ratio then counts as having no
// value.
void NaturalRatio32::Invert() { std::swap(numerator, denominator); }

// Returns true only when the terms changed: 6/4 becomes 3/2, while 3/2 stays and gives false.
bool NaturalRatio32::Reduce() {
  if (!numerator || !denominator) return false;
  const std::uint32_t g = std::gcd(numerator, denominator);
  if (g == 1) return false;
  numerator /= g;
  denominator /= g;
  return true;
}

NaturalRatio32& NaturalRatio32::operator*=(std::uint32_t c) {
  if (!denominator) return *this;
  if (c == 0) {
    numerator = 0;
  } else if (c == denominator) {
    denominator = 1;
  } else if (const std::uint32_t g = std::gcd(c, denominator); g > 1) {
    // Cancels the common factor before multiplying, which keeps the numerator small: 5/12 times 8
    // has g = 4 and becomes 10/3.
    denominator /= g;
    numerator *= c / g;
  } else {
    numerator *= c;
  }
  return *this;
}

NaturalRatio32& NaturalRatio32::operator/=(std::uint32_t c) {
  if (!denominator) return *this;
  if (c == 0) {
    // Division by zero is recorded as a zero denominator, which later *= and /= by an integer
    // leave alone.
    denominator = 0;
  } else if (numerator == 0) {
    denominator *= c;
  } else if (c == numerator) {
    numerator = 1;
  } else if (const std::uint32_t g = std::gcd(c, numerator); g > 1) {
    // The mirror of the multiplication: 12/5 divided by 8 has g = 4 and becomes 3/10.
    numerator /= g;
    denominator *= c / g;
  } else {
    denominator *= c;
  }
  return *this;
}

// Nothing is cancelled here: 2/3 times 3/4 becomes 6/12 until Reduce is called. Both products must
// fit 32 bits.
NaturalRatio32& NaturalRatio32::operator*=(const NaturalRatio32& r) {
  numerator *= r.numerator;
  denominator *= r.denominator;
  return *this;
}

NaturalRatio32& NaturalRatio32::operator/=(const NaturalRatio32& r) {
  // The inverse is taken before this object changes, so dividing a ratio by itself works.
  const NaturalRatio32 inverse = r.GetInversion();
  return *this *= inverse;
}

// Returns a reference to one of the arguments, so the result lives no longer than they do.
const NaturalRatio32& max(const NaturalRatio32& a, const NaturalRatio32& b) {
  if (!a.denominator) return b;
  if (!b.denominator) return a;
  return a < b ? b : a;
}

const NaturalRatio32& min(const NaturalRatio32& a, const NaturalRatio32& b) {
  if (!a.denominator) return b;
  if (!b.denominator) return a;
  return a < b ? a : b;
}

namespace {

bool HasZeroTerm(const NaturalRatio32& r) { return !r.numerator || !r.denominator; }

}  // namespace

std::uint32_t DivideAndRoundDown(const NaturalRatio32& a, const NaturalRatio32& b) {
  if (HasZeroTerm(a) || HasZeroTerm(b)) return 0;
  const std::uint64_t h = std::uint64_t{a.numerator} * b.denominator;
  const std::uint64_t l = std::uint64_t{a.denominator} * b.numerator;
  const std::uint64_t q = h / l;
  // A quotient too large for 32 bits gives 0, the same result as a zero term.
  return q < kUint32Limit ? static_cast<std::uint32_t>(q) : 0;
}

std::uint32_t DivideAndRoundUp(const NaturalRatio32& a, const NaturalRatio32& b) {
  if (HasZeroTerm(a) || HasZeroTerm(b)) return 0;
  const std::uint64_t h = std::uint64_t{a.numerator} * b.denominator;
  const std::uint64_t l = std::uint64_t{a.denominator} * b.numerator;
  // Quotient and remainder instead of (h + l - 1) / l, whose sum can overflow.
  const std::uint64_t q = h / l + (h % l ? 1 : 0);
  return q < kUint32Limit ? static_cast<std::uint32_t>(q) : 0;
}

// Multiplies count by from / to. With count 10, from 1/48000 and to 1/44100, the factor reduces to
// 147/160 and the exact result is 9.1875: kNearest and kDown give 9, kUp gives 10.
bool ResampleCounter(std::int64_t count, const NaturalRatio32& from, const NaturalRatio32& to,
                     std::int64_t& result, Rounding rounding) {
  constexpr std::uint64_t kMax =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  result = 0;
  if (HasZeroTerm(from) || HasZeroTerm(to)) return false;
  if (count == 0) return true;
  // Equal ratios return the count untouched, ahead of the range test below.
  if (from == to) {
    result = count;
    return true;
  }
  std::uint64_t n = std::uint64_t{from.numerator} * to.denominator;
  std::uint64_t d = std::uint64_t{from.denominator} * to.numerator;
  const std::uint64_t g = Gcd64(n, d);
  n /= g;
  d /= g;

  const bool negative = count < 0;
  // Negating in unsigned arithmetic also covers the smallest int64, whose magnitude 2^63 has no
  // signed form.
  const std::uint64_t m =
      negative ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
  std::uint64_t adjustment = 0;
  // The adjustment acts on the magnitude, so up and down trade places for negative counts: -1.5
  // becomes -1 with kUp and -2 with kDown. kNearest moves halves away from zero, here to -2.
  if ((rounding == kUp && !negative) || (rounding == kDown && negative))
    adjustment = d - 1;
  else if (rounding == kNearest)
    adjustment = d / 2;

  // The whole product in 128 bits: exact for any terms.
  std::uint64_t magnitude;
  // m is at most 2^63 and n is below 2^64, so product and adjustment together stay within 128
  // bits.
  if (!Divide(Add(Multiply(m, n), adjustment), d, magnitude) || magnitude > kMax) {
    result = std::numeric_limits<std::int64_t>::max();
    return false;
  }
  result = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  return true;
}

}  // namespace ratio
