#pragma once
// Exact fractions of two unsigned 32-bit terms for rates and time bases
// (30000/1001 frames per second, 1/48000 s per sample), and conversion of
// counts between time bases with a chosen rounding, without floating point.
//
// Thread contract: any thread (a ratio is a plain value); all but the JSON forms are realtime-safe:
// no lock, no allocation, no system call.

#include <cstdint>
#include <type_traits>

namespace JSON {
class Value;
}

namespace ratio {

enum Rounding : int {
  kTowardZero = 0,
  kUp = 1,       // toward positive infinity
  kDown = 2,     // toward negative infinity
  kNearest = 3,  // halves away from zero
};

// Terms are kept as given (not reduced); comparisons compare values. A
// denominator of 0 means "no value": conversions to double give 0.
// Arithmetic on the terms is unsigned 32-bit and wraps.
struct NaturalRatio32 {
  std::uint32_t numerator = 0;
  std::uint32_t denominator = 0;

  constexpr NaturalRatio32() = default;
  constexpr NaturalRatio32(std::uint32_t num, std::uint32_t den)
      : numerator(num), denominator(den) {}

  double GetValue() const;
  double GetInversionValue() const;
  double GetScaledValue(double x) const;
  std::uint32_t GetRoundedUp() const;
  std::uint32_t GetRoundedDown() const;
  std::uint32_t GetRoundedNearest() const;  // halves up

  // 0/0 equals every ratio.
  bool operator==(const NaturalRatio32& o) const;
  bool operator!=(const NaturalRatio32& o) const { return !(*this == o); }
  bool operator<(const NaturalRatio32& o) const;
  bool operator<(double x) const { return GetValue() < x; }
  bool operator<(float x) const { return GetValue() < static_cast<double>(x); }
  // Exact; false for a negative value.
  template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) bool operator<(T v) const {
    if constexpr (std::is_signed_v<T>) {
      if (v < 0) return false;
    }
    return LessThanInteger(static_cast<std::uint64_t>(v));
  }

  void Invert();
  NaturalRatio32 GetInversion() const { return {denominator, numerator}; }
  // Divides both terms by their greatest common divisor; true when they changed.
  bool Reduce();

  NaturalRatio32& operator*=(std::uint32_t c);
  NaturalRatio32& operator/=(std::uint32_t c);
  NaturalRatio32& operator*=(const NaturalRatio32& r);
  NaturalRatio32& operator/=(const NaturalRatio32& r);

  // JSON form: the array [numerator, denominator].
  void GetToJson(JSON::Value& value) const;
  // Accepts only an array of two integers that fit 32 bits unsigned; anything
  // else returns false and leaves the ratio as it was.
  bool SetFromJson(const JSON::Value& value);

 private:
  bool LessThanInteger(std::uint64_t v) const;
};

// A ratio without value (denominator 0) loses to the other one.
const NaturalRatio32& max(const NaturalRatio32& a, const NaturalRatio32& b);
const NaturalRatio32& min(const NaturalRatio32& a, const NaturalRatio32& b);

// a / b rounded; 0 when a term is 0 or the quotient does not fit 32 bits.
std::uint32_t DivideAndRoundUp(const NaturalRatio32& a, const NaturalRatio32& b);
std::uint32_t DivideAndRoundDown(const NaturalRatio32& a, const NaturalRatio32& b);

// result = count * from / to, rounded as asked: the number of units of time
// base `to` in `count` units of time base `from`. False, with result 0, when
// a term is 0; false, with result INT64_MAX, when the result does not fit.
bool ResampleCounter(std::int64_t count, const NaturalRatio32& from, const NaturalRatio32& to,
                     std::int64_t& result, Rounding rounding);

}  // namespace ratio
