#include "base/thread/background_worker.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/fake_wall_clock.h"
#include "support/patience.h"
#include "support/self_child.h"
#include "support/test_environment.h"
#include "support/thread_state.h"

namespace {

using namespace std::chrono_literals;

// A gate a job blocks on until the test opens it.
class Gate {
 public:
  void Open() { opened_.set_value(); }
  void Pass() const { future_.wait(); }
  // Waits (generously) for another thread's report.
  bool WaitFor(std::shared_future<void> const& event) const {
    return event.wait_for(test_support::kPatience) == std::future_status::ready;
  }

 private:
  std::promise<void> opened_;
  std::shared_future<void> future_ = opened_.get_future().share();
};

// Per-flow checker: jobs must come in the order they were added and never
// overlap.
struct FlowChecker {
  std::atomic<int> inside{0};
  std::atomic<long> next{0};
  std::atomic<long> outOfOrder{0};
  std::atomic<long> overlaps{0};

  void Run(long sequence) {
    if (inside.fetch_add(1) != 0) ++overlaps;
    if (next.load() != sequence) ++outOfOrder;
    next.store(sequence + 1);
    inside.fetch_sub(1);
  }
};

long JobsPerFlow() {
  // 8 flows of 100000 jobs take about a second under the sanitizers;
  // NODE_WORKER_JOBS changes the load.
  char const* configured = std::getenv("NODE_WORKER_JOBS");
  return configured ? std::atol(configured) : 100000;
}

TEST(BackgroundWorker, JobsRunInOrderWithinEachFlow) {
  ScopedTestEnvironment env;
  constexpr int kThreads = 8, kFlows = 8;
  long const jobs = JobsPerFlow();
  os::BackgroundWorker worker(L"Order");
  worker.StartThreads(kThreads);
  std::vector<FlowChecker> checkers(kFlows);
  std::vector<std::thread> producers;
  for (int flow = 0; flow < kFlows; ++flow)
    producers.emplace_back([&, flow] {
      for (long i = 0; i < jobs; ++i)
        worker.AddJob(flow, [&checker = checkers[flow], i] { checker.Run(i); });
      worker.Wait(flow, true);
    });
  for (auto& producer : producers) producer.join();
  for (int flow = 0; flow < kFlows; ++flow) {
    EXPECT_EQ(checkers[flow].next.load(), jobs)
        << "flow " << flow << " drained before Wait returned";
    EXPECT_EQ(checkers[flow].outOfOrder.load(), 0) << "flow " << flow;
    EXPECT_EQ(checkers[flow].overlaps.load(), 0) << "flow " << flow;
  }
  worker.StopThreads();
  auto const texts = env.Log().Texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), L"BgWorker: Order: Thread 07: Started"),
            texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), L"BgWorker: Order: Thread 00: Ended"),
            texts.end());
}

TEST(BackgroundWorker, FlowsRunInParallelAndAJobAddedDuringABatchWaitsForIt) {
  ScopedTestEnvironment env;
  os::BackgroundWorker worker(L"Parallel");
  worker.StartThreads(2);
  Gate gate;
  std::promise<void> sixRan, fiveStarted;
  FlowChecker five;
  worker.AddJob(5, [&] {
    five.Run(0);
    fiveStarted.set_value();
    gate.Pass();  // flow 6 runs meanwhile on the other thread
    five.Run(1);
  });
  ASSERT_TRUE(gate.WaitFor(fiveStarted.get_future().share()));
  worker.AddJob(5, [&] { five.Run(2); });  // added while the batch runs
  worker.AddJob(6, [&] { sixRan.set_value(); });
  EXPECT_TRUE(gate.WaitFor(sixRan.get_future().share())) << "flow 6 did not run alongside flow 5";
  EXPECT_EQ(five.next.load(), 1) << "the added job waits for the running batch";
  gate.Open();
  worker.Wait(5);
  EXPECT_EQ(five.next.load(), 3);
  EXPECT_EQ(five.overlaps.load(), 0);
  EXPECT_EQ(five.outOfOrder.load(), 0);
}

TEST(BackgroundWorker, WaitAndClearPending) {
  ScopedTestEnvironment env;
  os::BackgroundWorker worker(L"Clear");
  worker.StartThreads(1);
  worker.Wait(42);  // no such flow: returns at once

  Gate gate;
  std::promise<void> started;
  std::atomic<int> ran{0};
  worker.AddJob(5, [&] {
    started.set_value();
    gate.Pass();
    ++ran;
  });
  ASSERT_TRUE(gate.WaitFor(started.get_future().share()));
  worker.AddJob(5, [&] { ran += 10; });
  worker.AddJob(5, [&] { ran += 100; });
  auto waiter = std::async(std::launch::async, [&] { worker.Wait(5); });
  EXPECT_EQ(waiter.wait_for(50ms), std::future_status::timeout);
  worker.ClearPending(5);
  gate.Open();
  EXPECT_EQ(waiter.wait_for(test_support::kPatience), std::future_status::ready)
      << "waiters are released when the batch ends";
  EXPECT_EQ(ran.load(), 1) << "the running batch finished, the pending jobs were dropped";

  // An idle flow is cleared at once and a later Wait finds nothing.
  worker.ClearPending(5);
  worker.Wait(5);

  // Queued jobs: Wait returns after the last one.
  std::atomic<int> count{0};
  for (int i = 0; i < 100; ++i) worker.AddJob(7, [&] { ++count; });
  worker.Wait(7);
  EXPECT_EQ(count.load(), 100);
}

TEST(BackgroundWorker, JobsOutsideTheStartedStateAreDropped) {
  ScopedTestEnvironment env;
  os::BackgroundWorker worker(L"Life");
  std::atomic<int> ran{0};
  worker.AddJob(1, [&] { ++ran; });
  worker.Wait(1);
  EXPECT_FALSE(worker.Started());
  worker.StartThreads(2);
  worker.StartThreads(2);  // already started: nothing happens
  EXPECT_TRUE(worker.Started());
  worker.AddJob(1, [&] { ran += 10; });
  worker.Wait(1);
  EXPECT_EQ(ran.load(), 10) << "the job added before the start never ran";
  worker.StopThreads();
  EXPECT_FALSE(worker.Started());
  worker.AddJob(1, [&] { ran += 100; });
  worker.Wait(1);
  worker.StartThreads(1);
  worker.Wait(1);
  EXPECT_EQ(ran.load(), 10) << "the job added after the stop never ran";
}

TEST(BackgroundWorker, StoppingReleasesWaitersOfFlowsThatWillNotRun) {
  ScopedTestEnvironment env;
  os::BackgroundWorker worker(L"Stop");
  worker.StartThreads(0);  // nothing will run the flow
  std::atomic<int> ran{0};
  worker.AddJob(3, [&] { ++ran; });
  auto waiter = std::async(std::launch::async, [&] { worker.Wait(3); });
  EXPECT_EQ(waiter.wait_for(50ms), std::future_status::timeout);
  worker.StopThreads();
  EXPECT_EQ(waiter.wait_for(test_support::kPatience), std::future_status::ready);
  EXPECT_EQ(ran.load(), 0);

  // The pending flow stays and runs after the next start.
  worker.StartThreads(1);
  worker.Wait(3);
  EXPECT_EQ(ran.load(), 1);
}

// Keeps a thread in a signal handler, wherever the signal found it, until
// the test lets it go.
std::atomic<bool> g_hold{false};
std::atomic<bool> g_held{false};
void HoldThread(int) {
  g_held = true;
  timespec const step{0, 1000000};
  while (g_hold.load()) nanosleep(&step, nullptr);
}

// Waits (generously) until the flag is set.
bool WaitFlag(std::atomic<bool> const& flag) {
  auto const deadline = std::chrono::steady_clock::now() + test_support::kPatience;
  while (!flag.load() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  return flag.load();
}

// A thread asleep inside Wait wakes on the worker's own mutex: destruction
// must not free it under that thread. The waiter is held (by a signal
// handler) right where it sleeps, while the worker is destroyed.
TEST(BackgroundWorker, DestructionWaitsForEveryThreadInsideWait) {
  ScopedTestEnvironment env;
  struct sigaction hold {
  }, previous{};
  hold.sa_handler = &HoldThread;
  sigemptyset(&hold.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR2, &hold, &previous), 0);
  auto worker = std::make_unique<os::BackgroundWorker>(L"Gone");
  os::BackgroundWorker* const raw = worker.get();
  worker->StartThreads(0);  // nothing will run the flow: its waiter sleeps
  worker->AddJob(3, [] {});
  std::atomic<pid_t> waiterId{0};
  std::atomic<bool> returned{false};
  std::thread waiter([&] {
    waiterId = test_support::CurrentThreadId();
    raw->Wait(3);
    returned = true;
  });
  ASSERT_TRUE(test_support::WaitUntilBlocked(waiterId, [&] { return returned.load(); }))
      << "not blocked inside Wait";
  g_hold = true;
  pthread_kill(waiter.native_handle(), SIGUSR2);
  ASSERT_TRUE(WaitFlag(g_held));

  std::atomic<bool> destroyed{false};
  std::thread destroyer([&] {
    worker.reset();
    destroyed = true;
  });
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(destroyed.load()) << "destroyed while a thread was still inside Wait";
  EXPECT_FALSE(returned.load());
  g_hold = false;
  destroyer.join();
  waiter.join();
  EXPECT_TRUE(returned.load());
  sigaction(SIGUSR2, &previous, nullptr);
}

TEST(BackgroundWorker, ThrowingJobsAreCountedAndTheMinuteReportLogsThem) {
  ScopedTestEnvironment env;
  FakeWallClock clock(FakeWallClock::kHourStart + 10);
  os::BackgroundWorker worker(L"Report", clock.Source());
  worker.StartThreads(2);
  std::atomic<int> ran{0};
  worker.AddJob(1, [] { throw std::runtime_error("disk gone"); });
  worker.AddJob(1, [] { throw 7; });
  worker.AddJob(1, os::BackgroundWorker::Job{});  // empty: bad_function_call
  worker.AddJob(1, [&] { ++ran; });
  worker.Wait(1);
  EXPECT_EQ(ran.load(), 1) << "the flow goes on after a throwing job";
  worker.AddError(L"manual");
  worker.AddError(L"disk gone");

  auto reports = [&] {
    std::vector<std::wstring> found;
    for (auto const& text : env.Log().Texts())
      if (text.rfind(L"STATISTICS: ", 0) == 0) found.push_back(text);
    return found;
  };
  EXPECT_TRUE(reports().empty()) << "the first minute only records its slot";

  clock.Advance(60s);
  worker.AddJob(2, [&] { ++ran; });
  worker.Wait(2);
  auto const lines = reports();
  ASSERT_EQ(lines.size(), 1u);
  std::wstring const& line = lines[0];
  EXPECT_EQ(line.rfind(L"STATISTICS: BgWorker: Report (mks): steps=5 max=", 0), 0u)
      << testing::PrintToString(line);
  std::wstring const errors = line.substr(line.find(L"\r\n"));
  EXPECT_EQ(
      errors,
      L"\r\nError: Unrecognized exception=1\r\nError: bad_function_call=1\r\nError: disk gone=2"
      L"\r\nError: manual=1");

  worker.AddJob(2, [&] { ++ran; });
  worker.Wait(2);
  EXPECT_EQ(reports().size(), 1u) << "one report per minute";
}

// Without the privilege the switch is refused: the worker logs the refusal
// and runs its jobs at normal scheduling. The child, a fresh test program
// (support/self_child.h), drops the privilege (root may switch, so the
// refusal would otherwise never happen).
int RunRealtimeJobsUnprivileged() {
  if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 10;
  rlimit const none{0, 0};
  setrlimit(RLIMIT_RTPRIO, &none);
  ScopedTestEnvironment env;
  std::atomic<int> ran{0};
  std::atomic<int> policy{-1};
  {
    os::BackgroundWorker worker(L"Rt");
    worker.StartRealtimeThreads(1, os::DispatchClass::Fifo, -10);
    worker.AddJob(1, [&] {
      policy = sched_getscheduler(0);
      ++ran;
    });
    worker.Wait(1);
  }
  if (ran.load() != 1) return 11;
  if (policy.load() != SCHED_OTHER) return 12;
  int refusals = 0;
  for (auto const& text : env.Log().Texts()) {
    if (text.find(L"Can not set realtime priority") == std::wstring::npos) continue;
    // An API error with the refusal's code, EPERM.
    if (text.find(L"ErrType: 1 ErrCode: 1/1h") == std::wstring::npos) return 13;
    if (text.find(L"Error: Can not set realtime priority Method=RealtimeThreadBody") ==
        std::wstring::npos)
      return 14;
    ++refusals;
  }
  return refusals == 1 ? 0 : 15;
}

TEST(BackgroundWorker, RealtimeStartRunsJobsEvenWhenRefused) {
  test_support::RunAsSelfChild("unprivileged", RunRealtimeJobsUnprivileged);
  test_support::SelfChild child("unprivileged");
  ASSERT_GT(child.Pid(), 0);
  ChildResult const result = child.Wait();
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exitCode, 0) << "the child's step that failed";
}

}  // namespace
