/*
 * Checks that MulDiv6432 gives a * b / c as if the product had unlimited width, and limits the
 * result to the range of its type. The type of a selects the signed or the unsigned form.
 */
#include "base/time/mul_div.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(MulDiv6432, ExactThroughTheFullProduct) {
  struct Signed {
    std::int64_t a;
    std::uint32_t b, c;
    std::int64_t expected;
  };
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  // -7 * 1 / 2 is -3.5 and gives -3, so the quotient is cut toward zero, not rounded down.
  const Signed cases[] = {
      {-7, 1, 2, -3},
      {std::int64_t{1} << 40, 3, 4, std::int64_t{3} << 38},
      {0, 5, 0, 0},
      {5, 5, 0, 0},  // division by zero gives 0
      // The partial sums of a 64-bit-only method would wrap here.
      {kMax, 0xFFFFFFFEu, 0xFFFFFFFFu, 0x7FFFFFFF7FFFFFFELL},
      {123456789012345678LL, 4000000000u, 4294967291u, 114978094730589814LL},
      {-123456789012345678LL, 4000000000u, 4294967291u, -114978094730589814LL},
      {kMin, 1, 1, kMin},
      {kMax, 2, 1, kMax},  // beyond the range: saturates
      {kMin, 2, 1, kMin},
      {-kMax, 3, 2, kMin},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MulDiv6432(c.a, c.b, c.c), c.expected) << c.a << " * " << c.b << " / " << c.c;
  }

  struct Unsigned {
    std::uint64_t a;
    std::uint32_t b, c;
    std::uint64_t expected;
  };
  // In the second row b equals c, so the result is a itself although the product needs 96 bits.
  // Saturation must depend on the quotient, not on the product.
  const Unsigned ucases[] = {
      {~std::uint64_t{0}, 0x80000001u, 0x80000003u, 0xFFFFFFFC00000016ULL},
      {~std::uint64_t{0}, 0xFFFFFFFFu, 0xFFFFFFFFu, ~std::uint64_t{0}},
      {~std::uint64_t{0}, 2, 1, ~std::uint64_t{0}},  // saturates
      {48000, 44100, 48000, 44100},
  };
  for (const auto& c : ucases) {
    EXPECT_EQ(MulDiv6432(c.a, c.b, c.c), c.expected) << c.a << " * " << c.b << " / " << c.c;
  }
}

}  // namespace
