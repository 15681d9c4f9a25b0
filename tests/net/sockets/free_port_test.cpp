// The ports a test asks for: two servers of one test must never share one.

#include "support/free_port.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/child_process.h"

TEST(FreePort, NoPortIsHandedOutTwiceToOneTestProgram) {
  // Far fewer than the 16,384 test ports, far more than random picks need
  // to meet one port twice (birthday odds: near certainty for 2,000).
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

// Test programs run side by side; a port one of them holds goes to no
// other. The child forgets what its parent was given, as a program of its
// own would never have known it.
TEST(FreePort, APortAnotherTestProgramHoldsIsNotHandedOut) {
  std::set<int> held;
  for (int i = 0; i < 500; ++i) {
    int const port = test_support::FreePort(i % 2 == 0 ? SOCK_STREAM : SOCK_DGRAM);
    ASSERT_GT(port, 0) << "no port after " << i << " picks";
    held.insert(port);
  }
  ReportedChild const child = RunReportingChild([&held](std::string& report) {
    test_support::port_detail::ProgramPicks().given.clear();
    for (int i = 0; i < 2000; ++i) {
      int const port = test_support::FreePort(i % 2 == 0 ? SOCK_STREAM : SOCK_DGRAM);
      if (port == 0 || held.count(port) != 0) {
        report = "port " + std::to_string(port) + " after " + std::to_string(i) + " picks";
        return 1;
      }
    }
    return 0;
  });
  EXPECT_TRUE(child.result.exited && child.result.exitCode == 0)
      << "the other program got " << child.report;
}
