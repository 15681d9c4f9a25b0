#pragma once
// Conversions of the element model's stored numbers: a double cut toward
// zero into an integer field saturates at the field's ends (NaN gives 0), so
// no value the forms hold makes a conversion undefined; and the 32-bit
// fields that old writers stored signed and newer ones unsigned.
// Thread contract: any thread.

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "base/json/json_value.h"

namespace media::impl {

template <class I>
I TruncateToInteger(double value) {
  constexpr double lo = static_cast<double>(std::numeric_limits<I>::min());
  // The maximum rounds up to a power of two, which is already out of range.
  constexpr double hi = static_cast<double>(std::numeric_limits<I>::max());
  if (value != value) return 0;
  if (value <= lo) return std::numeric_limits<I>::min();
  if (value >= hi) return std::numeric_limits<I>::max();
  return static_cast<I>(value);
}

// seconds x rate cut toward zero into I, saturating; a product within a few
// units in the last place of a whole number counts as that number, so that
// a time read from a sample count (count / rate) is written back as the
// same count and re-saving a record loses nothing (1001 / 8000 x 8000 is
// 1000.9999999999999 in doubles).
template <class I>
I CountOf(double seconds, double rate) {
  const double product = seconds * rate;
  const double nearest = std::nearbyint(product);
  if (std::abs(product - nearest) <= std::abs(product) * 8 * std::numeric_limits<double>::epsilon())
    return TruncateToInteger<I>(nearest);
  return TruncateToInteger<I>(product);
}

// a - b, saturating at the ends of the 64-bit range: the frame positions
// of absurd marks saturate, and the distances to them must not wrap.
inline std::int64_t SaturatingDifference(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (!__builtin_sub_overflow(a, b, &out)) return out;
  return b < 0 ? std::numeric_limits<std::int64_t>::max()
               : std::numeric_limits<std::int64_t>::min();
}

// A 32-bit field read from an integer member from -2^31 to 2^32 - 1, its
// bit pattern kept: old files hold a value at or above 2^31 as the negative
// number of the same bits, newer ones write it unsigned, and both read the
// same. Null for a missing member, another kind or an integer outside.
inline std::optional<std::uint32_t> Read32Bits(const JSON::Value& object, std::wstring_view key) {
  const std::optional<long long> value = object.TryGetOpt<long long>(key);
  if (!value || *value < std::numeric_limits<std::int32_t>::min() ||
      *value > static_cast<long long>(std::numeric_limits<std::uint32_t>::max()))
    return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

}  // namespace media::impl
