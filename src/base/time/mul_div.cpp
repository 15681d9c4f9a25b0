#include "base/time/mul_div.h"

#include <limits>

namespace {

// Quotient of a × b ÷ c as a high and a low 64-bit word. 32-bit targets have
// no 128-bit integer, so there the division is done in long hand (also on
// the host in a NODE_SCALAR_ONLY build, so that CI runs it).
void MulDivMagnitude(std::uint64_t a, std::uint32_t b, std::uint32_t c, std::uint64_t& high,
                     std::uint64_t& low) {
#if defined(__SIZEOF_INT128__) && !defined(NODE_SCALAR_ONLY)
  const unsigned __int128 q = static_cast<unsigned __int128>(a) * b / c;
  high = static_cast<std::uint64_t>(q >> 64);
  low = static_cast<std::uint64_t>(q);
#else
  // The product as three base-2^32 digits n2 n1 n0, then long division by c;
  // each partial dividend stays below c × 2^32, so it fits 64 bits.
  constexpr std::uint64_t kMask = 0xFFFFFFFFu;
  const std::uint64_t p0 = (a & kMask) * b;
  const std::uint64_t p1 = (a >> 32) * b;
  const std::uint64_t mid = (p0 >> 32) + (p1 & kMask);
  const std::uint64_t digits[3] = {(p1 >> 32) + (mid >> 32), mid & kMask, p0 & kMask};
  std::uint64_t q[3];
  std::uint64_t r = 0;
  for (int i = 0; i < 3; ++i) {
    const std::uint64_t cur = (r << 32) | digits[i];
    q[i] = cur / c;
    r = cur % c;
  }
  high = q[0];
  low = (q[1] << 32) | q[2];
#endif
}

}  // namespace

std::uint64_t MulDiv6432(std::uint64_t a, std::uint32_t b, std::uint32_t c) {
  if (a == 0 || c == 0) return 0;
  std::uint64_t high, low;
  MulDivMagnitude(a, b, c, high, low);
  return high != 0 ? std::numeric_limits<std::uint64_t>::max() : low;
}

std::int64_t MulDiv6432(std::int64_t a, std::uint32_t b, std::uint32_t c) {
  if (a == 0 || c == 0) return 0;
  const bool negative = a < 0;
  const std::uint64_t magnitude =
      negative ? ~static_cast<std::uint64_t>(a) + 1 : static_cast<std::uint64_t>(a);
  std::uint64_t high, low;
  MulDivMagnitude(magnitude, b, c, high, low);
  constexpr std::uint64_t kMaxPositive =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    if (high != 0 || low > kMaxPositive + 1) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(~low + 1);
  }
  if (high != 0 || low > kMaxPositive) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(low);
}
