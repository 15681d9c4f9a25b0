#include "base/json/json_number.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>

namespace JSON::detail {

namespace {

unsigned DigitCount(unsigned long long v) noexcept {
  unsigned n = 1;
  while (v >= 10) {
    v /= 10;
    ++n;
  }
  return n;
}

constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr unsigned long long kPow10[] = {1ULL,
                                         10ULL,
                                         100ULL,
                                         1000ULL,
                                         10000ULL,
                                         100000ULL,
                                         1000000ULL,
                                         10000000ULL,
                                         100000000ULL,
                                         1000000000ULL,
                                         10000000000ULL,
                                         100000000000ULL,
                                         1000000000000ULL,
                                         10000000000000ULL,
                                         100000000000000ULL,
                                         1000000000000000ULL,
                                         10000000000000000ULL,
                                         100000000000000000ULL,
                                         1000000000000000000ULL,
                                         10000000000000000000ULL};
constexpr unsigned long long kMaxExactInteger = 1ULL << 53;

// Zeros between the integer digits and the significant fraction digits are
// kept up to a length well beyond the 768 digits that can decide a rounding,
// which leaves the result unchanged.
constexpr unsigned long long kMaxInnerZeros = 800;

// The decimal text of a number for the library's reader: integer digits, the
// point, inner zeros, the fraction's digits, a sticky digit for a non-zero
// rest beyond the tail, and the exponent. Never overruns.
class DecimalText {
 public:
  void Put(char c) {
    if (_end < sizeof(_text)) _text[_end++] = c;
  }
  void Zeros(unsigned long long count) {
    for (; count != 0; --count) Put('0');
  }
  template <class T>
  void Number(T value) {
    char digits[24];
    const char* last = std::to_chars(digits, digits + sizeof(digits), value).ptr;
    for (const char* c = digits; c < last; ++c) Put(*c);
  }
  // The tail's kept digits, and a 1 standing for the non-zero digits it
  // dropped; returns how many digits were put.
  std::uint32_t Tail(const FractionTail* tail) {
    if (tail == nullptr) return 0;
    const std::uint32_t kept = tail->Kept();
    for (std::uint32_t i = 0; i < kept; ++i) Put(tail->digits[i]);
    if (!tail->nonZeroDropped) return kept;
    Put('1');
    return kept + 1;
  }
  const char* Begin() const { return _text; }
  const char* End() const { return _text + _end; }

 private:
  // Sign-free integer digits, point, zeros, fraction, tail and sticky digit,
  // exponent with its sign.
  char _text[20 + 1 + kMaxInnerZeros + 20 + FractionTail::kKept + 1 + 1 + 21];
  std::size_t _end = 0;
};

double SlowDecimalToDouble(const DecimalNumber& n) noexcept {
  DecimalText text;
  const long long exponent =
      n.negativeExponent ? -static_cast<long long>(n.exponent) : static_cast<long long>(n.exponent);
  // Digits after the point up to the accumulator's last one, and after it.
  const std::uint32_t tailDigits = n.tail != nullptr ? n.tail->count : 0;
  const std::uint32_t fractionDigits = n.fractionDigits - tailDigits;
  // Position of the first significant digit relative to the decimal point,
  // to tell an overflow from an underflow.
  double leadingPosition;
  if (n.mantissa != 0) {
    text.Number(n.mantissa);
    if (n.fraction != 0) {
      text.Put('.');
      text.Zeros(
          std::min<unsigned long long>(fractionDigits - DigitCount(n.fraction), kMaxInnerZeros));
      text.Number(n.fraction);
      text.Tail(n.tail);
    }
    text.Put('e');
    text.Number(exponent);
    leadingPosition = static_cast<double>(DigitCount(n.mantissa)) + static_cast<double>(exponent);
  } else {
    leadingPosition = static_cast<double>(DigitCount(n.fraction)) - fractionDigits +
                      static_cast<double>(exponent);
    if (n.exponent > 1000000000000000ULL) return leadingPosition > 0 ? HUGE_VAL : 0.0;
    text.Number(n.fraction);
    // Each digit after the fraction's moves the exponent one place down;
    // the dropped ones beyond the sticky digit are below it.
    const long long placed = text.Tail(n.tail);
    text.Put('e');
    text.Number(exponent - static_cast<long long>(fractionDigits) - placed);
  }
  double value = 0.0;
  const std::from_chars_result result = std::from_chars(text.Begin(), text.End(), value);
  if (result.ec == std::errc::result_out_of_range) return leadingPosition > 0 ? HUGE_VAL : 0.0;
  return value;
}

}  // namespace

// The result is the correctly rounded double.
double DecimalToDouble(const DecimalNumber& n) noexcept {
  double magnitude;
  if (n.mantissa == 0 && n.fraction == 0) {
    magnitude = 0.0;
  } else {
    // Both the digits and the power of ten exact as doubles: one rounding.
    const long long exponent = n.negativeExponent ? -static_cast<long long>(n.exponent)
                                                  : static_cast<long long>(n.exponent);
    bool exact = false;
    if (n.tail == nullptr && n.fractionDigits < 20 && n.exponent < 1000) {
      const unsigned long long scale = kPow10[n.fractionDigits];
      const long long shift = exponent - n.fractionDigits;
      if (n.fraction <= kMaxExactInteger && n.mantissa <= (kMaxExactInteger - n.fraction) / scale &&
          shift >= -22 && shift <= 22) {
        const auto digits = static_cast<double>(n.mantissa * scale + n.fraction);
        magnitude = shift < 0 ? digits / kExactPow10[-shift] : digits * kExactPow10[shift];
        exact = true;
      }
    }
    if (!exact) magnitude = SlowDecimalToDouble(n);
  }
  return n.negative ? -magnitude : magnitude;
}

}  // namespace JSON::detail
