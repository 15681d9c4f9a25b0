#pragma once
// Arithmetic of the statistic metrics: integer sums wrap in their type
// instead of overflowing, averages divide in the value's own type.
//
// Thread contract: realtime-safe: no lock, no allocation, no system call.

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace metrics::detail {

template <typename T>
T WrapAdd(T a, T b) {
  if constexpr (std::is_integral_v<T>) {
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(static_cast<U>(static_cast<U>(a) + static_cast<U>(b)));
  } else {
    return a + b;
  }
}

template <typename T>
T WrapSub(T a, T b) {
  if constexpr (std::is_integral_v<T>) {
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(static_cast<U>(static_cast<U>(a) - static_cast<U>(b)));
  } else {
    return a - b;
  }
}

// sum / steps in T; integer quotients truncate toward zero.
template <typename T>
T Average(T sum, std::uint64_t steps) {
  if constexpr (std::is_floating_point_v<T>) {
    return sum / static_cast<T>(steps);
  } else if constexpr (std::is_signed_v<T>) {
    if (steps > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return 0;
    return static_cast<T>(static_cast<std::int64_t>(sum) / static_cast<std::int64_t>(steps));
  } else {
    return static_cast<T>(static_cast<std::uint64_t>(sum) / steps);
  }
}

// Truncates toward zero; NaN gives 0 and values beyond the range saturate.
inline std::int64_t TruncateToInt64(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (v < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

}  // namespace metrics::detail
