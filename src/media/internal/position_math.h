#pragma once
// Arithmetic of the audio and video positions: exact comparison of two
// times given as count × numerator / denominator, counts that saturate at
// the limits of the signed 64-bit range instead of overflowing, and counts
// taken from doubles without undefined conversions.

#include <cstdint>

#include "base/time/ratio.h"

namespace media::impl {

inline constexpr ratio::NaturalRatio32 kMillisecond{1, 1000};
inline constexpr ratio::NaturalRatio32 kMicrosecond{1, 1000000};

// `count` units of `from` in units of `to`, rounded as asked; false when a
// unit has a zero term or the result does not fit.
bool Convert(std::int64_t count, const ratio::NaturalRatio32& from, const ratio::NaturalRatio32& to,
             ratio::Rounding rounding, std::int64_t& out);

// The sign of count1 × unit1 - count2 × unit2, where each unit is a ratio
// (numerator / denominator seconds) with non-zero terms. Exact for every
// count.
int CompareTimes(std::int64_t count1, const ratio::NaturalRatio32& unit1, std::int64_t count2,
                 const ratio::NaturalRatio32& unit2);

std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b);
std::int64_t SaturatingSubtract(std::int64_t a, std::int64_t b);

// `value` truncated toward zero; NaN gives 0, values beyond the range its
// limits.
std::int64_t TruncateToCount(double value);

}  // namespace media::impl
