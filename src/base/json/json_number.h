#pragma once
// The value of a JSON number as the readers collect it: integer digits,
// fraction digits and exponent, each as an unsigned accumulator.
//
// Thread contract: realtime-safe: no lock, no allocation, no system call.

#include <cstdint>

#include "base/json/json_parser.h"

namespace JSON::detail {

// The integer digits of a number without a sign may take the whole
// unsigned 64-bit range; a negative one goes down to the smallest signed
// 64-bit integer.
inline constexpr unsigned long long kMaxUnsignedMantissa = ~0ULL;

// Adds a digit to an accumulator bounded by limit; false on overflow.
inline bool AddDigit(unsigned long long& value, std::uint32_t digit,
                     unsigned long long limit) noexcept {
  unsigned long long next = 0;
  if (__builtin_mul_overflow(value, 10ULL, &next) || __builtin_add_overflow(next, digit, &next) ||
      next > limit)
    return false;
  value = next;
  return true;
}

struct DecimalNumber {
  unsigned long long mantissa;   // integer digits
  unsigned long long fraction;   // fraction digits read as one integer
  unsigned long long exponent;   // exponent digits
  std::uint32_t fractionDigits;  // all of them, the tail's included
  bool negative;
  bool negativeExponent;
  // The fraction digits that follow those in `fraction`, or none.
  const FractionTail* tail = nullptr;
};

// (mantissa . fraction tail) x 10^exponent, the fraction having
// fractionDigits digits, correctly rounded; too large gives infinity, too
// small zero.
double DecimalToDouble(const DecimalNumber& n) noexcept;

}  // namespace JSON::detail
