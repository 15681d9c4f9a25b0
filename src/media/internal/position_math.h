#pragma once
// Arithmetic of the audio and video positions: exact comparison of two
// times given as count × numerator / denominator, counts that saturate at
// the limits of the signed 64-bit range instead of overflowing, and counts
// taken from doubles without undefined conversions.

#include <cstdint>

#include "base/time/ratio.h"

namespace media::impl {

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
