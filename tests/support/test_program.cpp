// Built into every test program (node_tests): the process environment a test
// builds leaves SIGINT and SIGTERM as they are, so a test program, hung or
// not, ends on the SIGTERM of a time limit (timeout, a CI step) like any
// program; and every program checks that it does.
//
// A test program refuses itself realtime scheduling, and so every program
// it starts (node_main, the peers, its own children), unless it runs alone:
// ctest runs many test programs at once, and a realtime thread that is busy
// (the simulated board's engine, a DMA thread under the sanitizers) takes
// the processor from every ordinary process for as long as the kernel's
// realtime share allows, which starved the peers of other tests into their
// time limits. The device's code then takes the refusal as it does in a
// container: it logs it and runs on at ordinary priority. A test that is
// about realtime behaviour is among a program's serial tests, which ctest
// runs alone with NODE_TEST_REALTIME=1 (cmake/NodeTestShards.cmake).

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

#include "base/core/environment.h"
#include "base/core/termination_signals.h"
#include "support/child_process.h"
#include "support/self_child.h"

namespace {

[[maybe_unused]] bool const g_leavesTerminationSignals = [] {
  os::SetEnvironmentTakesTerminationSignals(false);
  return true;
}();

constexpr char kRealtimeAllowed[] = "NODE_TEST_REALTIME";

bool RunsAlone() {
  char const* const allowed = std::getenv(kRealtimeAllowed);
  return allowed != nullptr && std::string_view(allowed) == "1";
}

// No realtime priority for this process (RLIMIT_RTPRIO 0), nor for root,
// whom the limit does not bind: CAP_SYS_NICE leaves this thread's sets and
// the bounding set, so that no thread made later and no program started
// later (root's programs get the bounding set) has it. Before any thread
// of the program, at its start, so that every thread inherits it.
void RefuseRealtime() {
  rlimit const none{0, 0};
  static_cast<void>(setrlimit(RLIMIT_RTPRIO, &none));
  static_cast<void>(prctl(PR_CAPBSET_DROP, CAP_SYS_NICE, 0, 0, 0));
  static_cast<void>(prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_LOWER, CAP_SYS_NICE, 0, 0));
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, sets) != 0) return;
  unsigned const bit = 1u << (CAP_SYS_NICE % 32);
  __user_cap_data_struct& set = sets[CAP_SYS_NICE / 32];
  set.effective &= ~bit;
  set.permitted &= ~bit;
  set.inheritable &= ~bit;
  static_cast<void>(syscall(SYS_capset, &header, sets));
}

[[maybe_unused]] bool const g_realtimeRefused = [] {
  if (RunsAlone()) return false;
  RefuseRealtime();
  return true;
}();

// 0 when a new thread of this process may take SCHED_FIFO, the refusal
// otherwise.
int FifoRefusal() {
  int refusal = -1;
  std::thread([&refusal] {
    sched_param const lowest{sched_get_priority_min(SCHED_FIFO)};
    refusal = pthread_setschedparam(pthread_self(), SCHED_FIFO, &lowest);
  }).join();
  return refusal;
}

// The child's part: the environment built and a thread started, as in most
// tests, then ready. It gives up by itself after a minute.
int RunTheSigtermChild() {
  Environment environment;
  if (environment.Get() == nullptr) return 10;
  std::thread([] { std::this_thread::sleep_for(std::chrono::seconds(60)); }).detach();
  test_support::SelfChildReady();
  std::this_thread::sleep_for(std::chrono::seconds(60));
  return 11;
}

TEST(TestProgram, EndsOnSigtermWithTheProcessEnvironmentBuilt) {
  test_support::RunAsSelfChild("sigterm", RunTheSigtermChild);
  test_support::SelfChild child("sigterm");
  ASSERT_GT(child.Pid(), 0) << "the child could not be started";
  ASSERT_TRUE(child.WaitReady()) << "the child never got ready";
  ASSERT_EQ(kill(child.Pid(), SIGTERM), 0);
  ChildResult const r = child.Wait();
  EXPECT_TRUE(r.finished) << "still running at the bound after SIGTERM";
  EXPECT_EQ(r.signal, SIGTERM) << "exited: " << r.exited << ", exit code " << r.exitCode
                               << " (10: no environment)";
}

// Run among others, the program and what it starts get no realtime
// scheduling: a thread of its own, and a program it starts, even one told
// that it runs alone (this one again).
TEST(TestProgram, RefusesRealtimeSchedulingToItselfAndItsChildrenUnlessRunAlone) {
  test_support::RunAsSelfChild("realtime", [] { return FifoRefusal() == EPERM ? 0 : 1; });
  if (RunsAlone()) GTEST_SKIP() << kRealtimeAllowed << "=1: run alone, realtime allowed";
  EXPECT_EQ(FifoRefusal(), EPERM) << "a thread of the test program took SCHED_FIFO";
  test_support::SelfChild child("realtime", {}, {std::string(kRealtimeAllowed) + "=1"});
  ASSERT_GT(child.Pid(), 0) << "the child could not be started";
  ChildResult const started = child.Wait();
  ASSERT_TRUE(started.finished);
  EXPECT_EQ(started.exitCode, 0) << "a program the test program started took SCHED_FIFO";
}

}  // namespace
