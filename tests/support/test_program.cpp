// Built into every test program (node_tests): the process environment a test
// builds leaves SIGINT and SIGTERM as they are, so a test program, hung or
// not, ends on the SIGTERM of a time limit (timeout, a CI step) like any
// program; and every program checks that it does.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "base/core/environment.h"
#include "base/core/termination_signals.h"
#include "support/child_process.h"

namespace {

[[maybe_unused]] bool const g_leavesTerminationSignals = [] {
  os::SetEnvironmentTakesTerminationSignals(false);
  return true;
}();

// A child of this program that has built the process environment, as most
// tests do, and started a thread is ended by SIGTERM. A child that outlives
// it gives up by itself after a minute; the wait for it is bounded below that.
TEST(TestProgram, EndsOnSigtermWithTheProcessEnvironmentBuilt) {
  pid_t const pid = Fork([](auto const& ready) {
    Environment environment;
    if (environment.Get() == nullptr) return 10;
    std::thread([] { std::this_thread::sleep_for(std::chrono::seconds(60)); }).detach();
    ready();
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return 11;
  });
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  ChildResult const r = WaitChild(pid, std::chrono::seconds(40));
  EXPECT_TRUE(r.finished) << "still running 40 s after SIGTERM";
  EXPECT_EQ(r.signal, SIGTERM) << "exited: " << r.exited << ", exit code " << r.exitCode
                               << " (10: no environment)";
}

}  // namespace
