/*
 * Checks the life of an os::MyThread object, from start through stop to restart, together with its
 * exit code, escaped exceptions, scheduling class and sleep. The system error predicates and
 * aligned memory are covered as well. Exit codes and exception texts are read after StopThread,
 * when the body has ended. Tests that switch the current thread's policy do so in a short-lived
 * thread or a child process, and they accept a refusal where the privilege may be absent.
 */
#include "base/thread/my_thread.h"
#include "base/core/sys_error.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Counts its runs and stays in the body until asked to stop.
class LoopingThread : public os::MyThread {
 public:
  // The thread has to end here, while runs and this class's ThreadBody still exist. By the time
  // the base destructor runs, both are gone.
  ~LoopingThread() override { StopThread(1); }
  std::atomic<int> runs{0};

 protected:
  int ThreadBody() override {
    // The count rises before the first look at the stop request, so a run is counted even when the
    // stop comes at once.
    ++runs;
    while (!IsStopRequested()) Sleep(1);
    return 42;
  }
};

TEST(MyThread, StartRunsTheBodyAndStopCollectsItsExitCode) {
  LoopingThread thread;
  // The loop after this waits until the body has counted its run, so the checks that follow meet a
  // thread that is really running.
  ASSERT_TRUE(thread.StartThread(1));
  while (thread.runs.load() == 0) os::MyThread::Sleep(1);
  EXPECT_TRUE(thread.IsRunning());
  EXPECT_TRUE(thread.StartThread(0)) << "a step of 0 while running starts nothing";
  thread.StopThread(1);
  EXPECT_FALSE(thread.IsRunning());
  // The request is cleared by the time StopThread returns; left set, it would end the next run at
  // its first check.
  EXPECT_FALSE(thread.IsStopRequested());
  EXPECT_EQ(thread.GetExitCode(), 42);
  EXPECT_EQ(thread.runs.load(), 1);

  ASSERT_TRUE(thread.StartThread(1)) << "an object runs again after a stop";
  // The count is read straight after this call, so even a step of 0 must wait for the body to end.
  thread.StopThread(0);
  EXPECT_EQ(thread.runs.load(), 2);

  // From here on a start is refused with false and the body is not entered, so the count stays at
  // 2.
  thread.SetStartRejectMode();
  EXPECT_FALSE(thread.StartThread(1));
  EXPECT_EQ(thread.runs.load(), 2);
}

TEST(MyThread, EscapedExceptionsAreRecordedAndKeepTheEarlierExitCode) {
  struct Case {
    std::function<int()> body;
    bool escaped;
    char const* text;
    int exitCode;
  };
  // A new object has the exit code 0, and a body that throws returns nothing to replace it, hence
  // 0 in the last three rows. An int carries no message, so a fixed text stands in. Calling an
  // empty std::function throws std::bad_function_call, which is recorded like any other exception.
  Case const cases[] = {
      {[] { return 7; }, false, "", 7},
      {[]() -> int { throw std::runtime_error("disk gone"); }, true, "disk gone", 0},
      {[]() -> int { throw 5; }, true, "Unrecognized exception", 0},
      {std::function<int()>(), true, "bad_function_call", 0},
  };
  for (auto const& c : cases) {
    os::MyThreadCb thread(c.body);
    ASSERT_TRUE(thread.StartThread(1));
    thread.StopThread(1);
    EXPECT_EQ(thread.IsExceptionEscaped(), c.escaped);
    EXPECT_EQ(thread.GetExceptionText(), c.text);
    EXPECT_EQ(thread.GetExitCode(), c.exitCode);
  }
}

TEST(MyThread, StartWaitsForTheRunningBodyWithAStep) {
  std::atomic<int> runs{0};
  os::MyThreadCb thread([&] {
    ++runs;
    // The sleep keeps the first run alive long enough for the second StartThread to find it
    // running. With a step of 0 that call would return true without a new run, and the count would
    // stay at 1.
    os::MyThread::Sleep(30);
    return 0;
  });
  ASSERT_TRUE(thread.StartThread(1));
  ASSERT_TRUE(thread.StartThread(1)) << "waits for the first run, then starts again";
  thread.StopThread(1);
  EXPECT_EQ(runs.load(), 2);
}

TEST(MyThread, RealtimePriorityIsTheClassMaximumPlusTheCappedOffset) {
  int const top = sched_get_priority_max(SCHED_FIFO);
  int const bottom = sched_get_priority_min(SCHED_FIFO);
  struct Case {
    int offset;
    int expected;
  };
  // On Linux SCHED_FIFO spans 1 to 99, so the offset -10 gives 89, -200 is raised to 1, and 5 is
  // held at 99.
  Case const cases[] = {{0, top}, {-10, top - 10}, {-200, bottom}, {5, top}};
  for (auto const& c : cases)
    EXPECT_EQ(os::MyThread::RealtimePriority(SCHED_FIFO, c.offset), c.expected) << c.offset;
  // The normal policy has the single priority 0, so the offset has no effect.
  EXPECT_EQ(os::MyThread::RealtimePriority(SCHED_OTHER, -10), 0);
}

// The value -1 is neither a policy nor a priority, so a field that was never filled cannot pass
// for a real answer.
struct Schedule {
  int policy = -1;
  int priority = -1;
};

Schedule CurrentSchedule() {
  // Asked of the kernel, not of the thread library's cache.
  Schedule s;
  sched_param parameter{};
  // An id of 0 means the calling thread, so this function must run inside the thread being
  // examined.
  s.policy = sched_getscheduler(0);
  sched_getparam(0, &parameter);
  s.priority = parameter.sched_priority;
  return s;
}

// Realtime scheduling may be refused without privilege: both outcomes are
// valid, but each must leave the thread in the stated state.
TEST(MyThread, MakeCurrentThreadRealtimeSwitchesOrReportsTheRefusal) {
  std::thread([] {
    int const rc = os::MyThread::MakeCurrentThreadRealtime(os::DispatchClass::Fifo, -10);
    Schedule const s = CurrentSchedule();
    if (rc == 0) {
      EXPECT_EQ(s.policy, SCHED_FIFO);
      EXPECT_EQ(s.priority, sched_get_priority_max(SCHED_FIFO) - 10);
    } else {
      // The error comes back as the return value, and the thread must still have its old policy.
      EXPECT_EQ(rc, EPERM);
      EXPECT_EQ(s.policy, SCHED_OTHER);
    }
    // Going back to normal must work after either outcome, and the offset -5 must not show in the
    // priority.
    EXPECT_EQ(os::MyThread::MakeCurrentThreadRealtime(os::DispatchClass::Normal, -5), 0);
    Schedule const back = CurrentSchedule();
    EXPECT_EQ(back.policy, SCHED_OTHER);
    EXPECT_EQ(back.priority, 0);
  }).join();
  // The call for the whole process must report 0 with or without the privilege, unlike the one for
  // a single thread.
  EXPECT_EQ(os::MyThread::MakeCurrentProcessRealtime(os::DispatchClass::Fifo), 0);
}

// The class set with SetDispatch is the new thread's own, not inherited
// from its creator; a refused realtime class still starts the thread.
TEST(MyThread, DispatchClassTakesEffectAtCreation) {
  // Reports the policy that a new thread sees from within. StopThread waits for the body, so the
  // value is stored before it is read and before the captured local goes away. A result of -1
  // would mean the body never ran.
  auto policyOfNewThread = [](os::DispatchClass dispatchClass) {
    std::atomic<int> policy{-1};
    os::MyThreadCb thread([&] {
      policy.store(CurrentSchedule().policy);
      return 0;
    });
    thread.SetDispatch(dispatchClass);
    EXPECT_TRUE(thread.StartThread(1));
    thread.StopThread(1);
    return policy.load();
  };
  int const fifo = policyOfNewThread(os::DispatchClass::Fifo);
  EXPECT_TRUE(fifo == SCHED_FIFO || fifo == SCHED_OTHER) << fifo;
  int const rr = policyOfNewThread(os::DispatchClass::RoundRobin);
  EXPECT_TRUE(rr == SCHED_RR || rr == SCHED_OTHER) << rr;

  // A batch creator needs no privilege: an inherited policy would show here
  // wherever the tests run.
  std::thread([&] {
    sched_param parameter{};
    ASSERT_EQ(pthread_setschedparam(pthread_self(), SCHED_BATCH, &parameter), 0);
    EXPECT_EQ(policyOfNewThread(os::DispatchClass::Normal), SCHED_OTHER);
  }).join();

  // From a realtime creator (when allowed), a Normal thread is normal.
  std::thread([&] {
    if (os::MyThread::MakeCurrentThreadRealtime(os::DispatchClass::Fifo, -1) != 0) return;
    EXPECT_EQ(policyOfNewThread(os::DispatchClass::Normal), SCHED_OTHER);
    // The switch above has shown that realtime is allowed here, so a fall back to SCHED_OTHER no
    // longer counts as valid.
    EXPECT_EQ(policyOfNewThread(os::DispatchClass::RoundRobin), SCHED_RR);
  }).join();
}

void EmptyHandler(int) {}

TEST(MyThread, SleepResumesAfterASignal) {
  struct sigaction action {
  }, previous{};
  action.sa_handler = &EmptyHandler;  // no SA_RESTART: nanosleep returns EINTR
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR2, &action, &previous), 0);
  std::atomic<bool> done{false};
  bool slept = false;
  auto const start = Clock::now();
  std::thread sleeper([&] {
    // A plain bool is enough, because it is read only after join.
    slept = os::MyThread::Sleep(1500);
    done.store(true);
  });
  // The wait gives the sleeper time to enter Sleep. The signal then arrives about 200 ms into
  // 1500, so a Sleep that ended on it would be far too short for the check below.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  pthread_kill(sleeper.native_handle(), SIGUSR2);
  sleeper.join();
  auto const elapsed = Clock::now() - start;
  // The old handler returns only after the sleeper has ended. A signal delivered later would
  // otherwise meet the default action, which ends the process.
  sigaction(SIGUSR2, &previous, nullptr);
  EXPECT_TRUE(slept);
  EXPECT_GE(elapsed, std::chrono::milliseconds(1500));
}

TEST(MyThread, CurrentIdIsTheKernelThreadId) {
  std::uint32_t const main = os::MyThread::GetCurId();
  // On Linux the first thread of a process has the process id as its thread id.
  EXPECT_EQ(main, static_cast<std::uint32_t>(getpid())) << "the test's main thread";
  std::uint32_t other = 0;
  std::thread([&] { other = os::MyThread::GetCurId(); }).join();
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, main);
}

TEST(OsErrorCodes, Predicates) {
  struct Case {
    int code;
    bool notFound, denied, success, invalid;
  };
  Case const cases[] = {
      {0, false, false, true, false},
      {2, false, false, false, false},  // ENOENT is not "not found" here
      {20, true, false, false, false},
      {13, false, true, false, false},
      {os::getInvalidSysErrCode(), false, false, false, true},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(os::isPathOrFileNotFound(c.code), c.notFound) << c.code;
    EXPECT_EQ(os::isAccessDenied(c.code), c.denied) << c.code;
    EXPECT_EQ(os::isSuccess(c.code), c.success) << c.code;
    // The end of a directory scan is reported with code 0, so for these codes the predicate must
    // agree with isSuccess.
    EXPECT_EQ(os::isNoMoreFiles(c.code), c.success) << c.code;
    EXPECT_EQ(os::isInvalid(c.code), c.invalid) << c.code;
    EXPECT_FALSE(os::isRecoverableScanDir(c.code));
  }
  EXPECT_EQ(os::getInvalidSysErrCode(), INT32_MIN);
  errno = EACCES;
  EXPECT_EQ(os::GetLastSysErrCode(), EACCES);
}

TEST(OsAlignedMemory, AlignsAndRefusesEmptyBlocks) {
  EXPECT_EQ(os::aligned_malloc(0, 16), nullptr);
  // The size 100 is not a multiple of any of these alignments, so the size need not be rounded by
  // the caller.
  for (std::uint32_t alignment : {8u, 16u, 64u, 4096u}) {
    void* block = os::aligned_malloc(100, alignment);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignment, 0u);
    os::aligned_free(block);
  }
  os::aligned_free(nullptr);
}

}  // namespace

#include <sys/resource.h>

#include "support/child_process.h"
#include "support/self_child.h"

namespace {

// Without privilege the switch is refused: the error comes back and the
// thread keeps its policy, at the default policy's top priority. The child,
// a fresh test program (support/self_child.h), drops the privilege.
int SwitchUnprivileged() {
  // The group goes first, because after setuid the process may no longer change it.
  if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 10;
  rlimit const none{0, 0};
  // With this limit at 0 an unprivileged process may not ask for any realtime priority, so the
  // switch below has to fail.
  setrlimit(RLIMIT_RTPRIO, &none);
  int const rc = os::MyThread::MakeCurrentThreadRealtime(os::DispatchClass::Fifo, -10);
  if (rc != EPERM) return 11;
  if (sched_getscheduler(0) != SCHED_OTHER) return 12;
  // A thread object asking for a realtime class still starts, normal.
  std::atomic<int> policy{-1};
  os::MyThreadCb thread([&] {
    policy.store(sched_getscheduler(0));
    return 0;
  });
  thread.SetDispatch(os::DispatchClass::Fifo);
  if (!thread.StartThread(1)) return 13;
  thread.StopThread(1);
  return policy.load() == SCHED_OTHER ? 0 : 14;
}

TEST(MyThread, RefusedRealtimeLeavesTheThreadRunning) {
  test_support::RunAsSelfChild("unprivileged", SwitchUnprivileged);
  test_support::SelfChild child("unprivileged");
  ASSERT_GT(child.Pid(), 0);
  ChildResult const r = child.Wait();
  ASSERT_TRUE(r.finished);
  // The exit code 0 means that each step held, while 10 to 14 tell which one failed.
  EXPECT_EQ(r.exitCode, 0);
}

}  // namespace
