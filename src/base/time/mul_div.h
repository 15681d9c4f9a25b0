// a × b ÷ c for 64-bit a and 32-bit b and c, exact through a 128-bit
// intermediate and truncated toward zero. A quotient beyond the range of the
// result saturates at its limit; c = 0 gives 0.
//
// Thread contract: realtime-safe: no lock, no allocation, no system call.
#pragma once

#include <cstdint>

std::uint64_t MulDiv6432(std::uint64_t a, std::uint32_t b, std::uint32_t c);
std::int64_t MulDiv6432(std::int64_t a, std::uint32_t b, std::uint32_t c);
