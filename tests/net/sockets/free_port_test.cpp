// The ports a test asks for: two servers of one test must never share one.

#include "support/free_port.h"

#include <gtest/gtest.h>

#include <set>

TEST(FreePort, NoPortIsHandedOutTwiceToOneTestProgram) {
  // Far fewer than the ephemeral range, far more than the kernel needs to
  // pick one port twice (birthday odds: about 1 in 6 for 50 picks of
  // 28,000, near certainty for 2,000).
  std::set<int> seen;
  for (int const type : {SOCK_STREAM, SOCK_DGRAM}) {
    for (int i = 0; i < 2000; ++i) {
      int const port = test_support::FreePort(type);
      ASSERT_GT(port, 0) << "no port after " << i << " picks";
      EXPECT_TRUE(seen.insert(port).second) << "port " << port << " again after " << i << " picks";
      if (HasFailure()) return;
    }
  }
}
