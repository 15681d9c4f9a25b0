// Built into every test program (node_tests): the process environment a test
// builds leaves SIGINT and SIGTERM as they are, so a test program, hung or
// not, ends on the SIGTERM of a time limit (timeout, a CI step) like any
// program; and every program checks that it does.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/core/environment.h"
#include "base/core/termination_signals.h"
#include "support/child_process.h"
#include "support/run_command.h"

namespace {

[[maybe_unused]] bool const g_leavesTerminationSignals = [] {
  os::SetEnvironmentTakesTerminationSignals(false);
  return true;
}();

constexpr char kChildRole[] = "NODE_TEST_PROGRAM_SIGTERM_CHILD";
constexpr char kChildRoleSetting[] = "NODE_TEST_PROGRAM_SIGTERM_CHILD=1";
constexpr char kTestName[] = "TestProgram.EndsOnSigtermWithTheProcessEnvironmentBuilt";
constexpr int kReadyFd = test_support::kSelfPassedFd;

// The child's part: the environment built and a thread started, as in most
// tests, then a byte on the ready descriptor. It gives up by itself after a
// minute.
[[noreturn]] void RunAsTheChild() {
  Environment environment;
  if (environment.Get() == nullptr) _exit(10);
  std::thread([] { std::this_thread::sleep_for(std::chrono::seconds(60)); }).detach();
  char const byte = 1;
  if (write(kReadyFd, &byte, 1) != 1) _exit(90);
  std::this_thread::sleep_for(std::chrono::seconds(60));
  _exit(11);
}

// This program again, running only this test in the child's part.
pid_t StartTheChild(int readyFd) {
  return test_support::SpawnSelf(kTestName, kChildRoleSetting, readyFd);
}

TEST(TestProgram, EndsOnSigtermWithTheProcessEnvironmentBuilt) {
  if (std::getenv(kChildRole) != nullptr) RunAsTheChild();
  int ready[2];
  ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
  pid_t const pid = StartTheChild(ready[1]);
  close(ready[1]);
  ASSERT_GT(pid, 0) << "the child could not be started";
  pollfd wait{ready[0], POLLIN, 0};
  char byte = 0;
  bool const started = poll(&wait, 1, 60'000) == 1 && read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  if (!started) {
    ChildResult const early = WaitChild(pid, std::chrono::seconds(1));
    FAIL() << "the child never got ready; exited: " << early.exited << ", exit code "
           << early.exitCode << " (10: no environment), signal " << early.signal;
  }
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  ChildResult const r = WaitChild(pid, std::chrono::seconds(40));
  EXPECT_TRUE(r.finished) << "still running 40 s after SIGTERM";
  EXPECT_EQ(r.signal, SIGTERM) << "exited: " << r.exited << ", exit code " << r.exitCode
                               << " (10: no environment)";
}

}  // namespace
