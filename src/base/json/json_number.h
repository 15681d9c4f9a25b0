#pragma once
// The value of a JSON number as the readers collect it: integer digits,
// fraction digits and exponent, each as an unsigned accumulator.
//
// Thread contract: realtime-safe: no lock, no allocation, no system call.

#include <cstdint>

#include "base/json/json_parser.h"

namespace JSON::detail {

// Adds a digit to an accumulator bounded by limit; false on overflow.
inline bool AddDigit(unsigned long long& value, std::uint32_t digit,
                     unsigned long long limit) noexcept {
  if (value > max64val_divby10 || value * 10 + digit > limit) return false;
  value = value * 10 + digit;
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
