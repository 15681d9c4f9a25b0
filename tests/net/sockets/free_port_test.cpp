// The ports a test asks for: two servers of one test must never share one.

#include "support/free_port.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "support/child_process.h"
#include "support/self_child.h"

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

// The other program's part: picks 2,000 ports, none of those its parent
// holds (HELD, separated by spaces).
int PickNoneHeld(std::string& report) {
  std::set<int> held;
  std::istringstream words(test_support::SelfChildSetting("HELD"));
  for (int port; words >> port;) held.insert(port);
  for (int i = 0; i < 2000; ++i) {
    int const port = test_support::FreePort(i % 2 == 0 ? SOCK_STREAM : SOCK_DGRAM);
    if (port == 0 || held.count(port) != 0) {
      report = "port " + std::to_string(port) + " after " + std::to_string(i) + " picks";
      return 1;
    }
  }
  return 0;
}

// Test programs run side by side; a port one of them holds goes to no
// other. The other program is a fresh copy of this one
// (support/self_child.h), which never knew what its parent was given.
TEST(FreePort, APortAnotherTestProgramHoldsIsNotHandedOut) {
  test_support::RunAsReportingSelfChild("other program", PickNoneHeld);
  std::string held;
  for (int i = 0; i < 500; ++i) {
    int const port = test_support::FreePort(i % 2 == 0 ? SOCK_STREAM : SOCK_DGRAM);
    ASSERT_GT(port, 0) << "no port after " << i << " picks";
    held += std::to_string(port) + " ";
  }
  test_support::ReportedChild const child =
      test_support::RunReportingSelfChild("other program", {{"HELD", held}});
  EXPECT_TRUE(child.result.exited && child.result.exitCode == 0)
      << "the other program got " << child.report;
}
