// The ports a test asks for: two servers of one test must never share one.

#include "support/free_port.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "support/child_process.h"
#include "support/run_command.h"
#include "support/self_child.h"
#include "support/temp_dir.h"

namespace {

TEST(FreePort, NoPortIsHandedOutTwiceDuringOneTest) {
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

// The test above takes a quarter of the test ports; run five times in one
// program it needs them back after each run.
TEST(FreePort, ATestsPortsGoBackWhenItEnds) {
  test_support::CommandResult const child = test_support::RunCommand(
      test_support::SelfCommand() +
      " --gtest_filter=FreePort.NoPortIsHandedOutTwiceDuringOneTest --gtest_repeat=5 2>&1");
  EXPECT_EQ(child.status, 0) << child.out;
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

constexpr char kFreePortChild[] = "NODE_FREE_PORT_CHILD";

// A program without the claim file could be handed a port another test
// program holds: a test that asks for a port fails, and says which file it
// could not have and why. The child (this program again, with the folder
// as its TMPDIR) asks for one.
TEST(FreePort, WithoutAClaimFileATestFailsNamingTheFileAndTheError) {
  if (std::getenv(kFreePortChild) != nullptr) {
    static_cast<void>(test_support::FreePort());
    return;
  }
  test_support::TempDir const work;
  std::string const missing = work / "missing";
  std::string const taken = work / "taken";
  std::filesystem::create_directories(std::filesystem::path(taken) / "node-test-ports.lock");
  struct Row {
    char const* what;
    std::string folder;
    std::string named;  // the file or folder the failure must name
    int error;
  };
  for (Row const& row : {Row{"a temporary folder that is not there", missing, missing, ENOENT},
                         Row{"a folder in the claim file's place", taken,
                             taken + "/node-test-ports.lock", EISDIR}}) {
    test_support::CommandResult const child = test_support::RunCommand(
        std::string(kFreePortChild) + "=1 TMPDIR='" + row.folder + "' " +
        test_support::SelfCommand() +
        " --gtest_filter=FreePort.WithoutAClaimFileATestFailsNamingTheFileAndTheError 2>&1");
    EXPECT_NE(child.status, 0) << row.what << ": the child's test passed\n" << child.out;
    EXPECT_NE(child.out.find(row.named), std::string::npos)
        << row.what << ": " << row.named << " not named\n"
        << child.out;
    EXPECT_NE(child.out.find(std::strerror(row.error)), std::string::npos)
        << row.what << ": \"" << std::strerror(row.error) << "\" not said\n"
        << child.out;
  }
}

}  // namespace
