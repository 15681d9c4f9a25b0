/*
 * Checks the timing reports of locks and durations, the helper that tags log records, and the
 * start of work on pool threads. The report functions are fed fixed times where possible, so exact
 * texts can be compared, and only one test measures a real hold. Log output is captured by a test
 * environment created anew for each case, or by a sniffer on a log of its own. The thread test
 * hands results over through atomics and waits with a deadline.
 */
#include "base/thread/lock_guard.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "base/process/debug_log.h"
#include "base/process/debug_log_helper.h"
#include "base/process/log_sniffers.h"
#include "base/thread/realtime_notes.h"
#include "base/thread/thread_pool.h"
#include "support/allocation_counter.h"
#include "support/patience.h"
#include "support/test_environment.h"

namespace {

// Times are given in nanoseconds: 1000 to a microsecond and 1000000 to a millisecond.
constexpr std::uint64_t kUs = 1000;
constexpr std::uint64_t kMs = 1000 * kUs;

}  // namespace

TEST(LockGuard, ReportIsWrittenFromTheThresholdOnEachTimeInWholeMilliseconds) {
  struct Case {
    char const* name;
    // Four points in time, whose differences make the report: 0, 1, 4 and 5 ms give Waiting 1,
    // Owning 3, Release 1 and Total 5.
    DbgLockGuardImpl::Times times;
    char const* method;
    int line;
    std::vector<std::wstring> expected;
  } const cases[] = {
      {"4 ms in total", {0, 1 * kMs, 3 * kMs, 4 * kMs}, nullptr, 0, {}},
      {"5 ms in total",
       {0, 1 * kMs, 4 * kMs, 5 * kMs},
       nullptr,
       0,
       {L"LOCK: Sock::_SockMutex Close: Total=5 Waiting=1 Owning=3 Release=1"}},
      {"each time cut on its own",
       {10, 10 + 1900 * kUs, 10 + 3800 * kUs, 10 + 5700 * kUs},
       nullptr,
       0,
       {L"LOCK: Sock::_SockMutex Close: Total=5 Waiting=1 Owning=1 Release=1"}},
      {"with the place",
       {0, 0, 6 * kMs, 6 * kMs},
       "Close",
       12,
       {L"LOCK: Sock::_SockMutex Close: Total=6 Waiting=0 Owning=6 Release=0 Method=Close "
        L"File=sock.cpp Line=12"}},
      {"line 0 names no place",
       {0, 0, 6 * kMs, 6 * kMs},
       "Close",
       0,
       {L"LOCK: Sock::_SockMutex Close: Total=6 Waiting=0 Owning=6 Release=0"}},
  };
  for (Case const& c : cases) {
    ScopedTestEnvironment env;
    DbgLockGuardImpl::Report(L"Sock::_SockMutex", L"Close", c.times, 5, c.method, "sock.cpp",
                             c.line);
    EXPECT_EQ(env.Log().Texts(), c.expected) << c.name;
  }
  // On a thread with realtime notes (the DMA thread's sending socket) the
  // same report is made by the notes' writer: the reporting thread copies
  // the mutex's name, which it may not outlive, and allocates nothing.
  for (Case const& c : cases) {
    ScopedTestEnvironment env;
    os::RealtimeNotes notes;
    std::uint64_t allocated = 0;
    {
      os::ThreadNotesScope scope(notes);
      std::wstring name = L"Sock::_SockMutex";
      // Counting starts after the name has been built and is read before the name changes, so it
      // covers the report alone.
      test_support::AllocationCounter allocations;
      DbgLockGuardImpl::Report(name.c_str(), L"Close", c.times, 5, c.method, "sock.cpp", c.line);
      allocated = allocations.Count();
      // The name is overwritten before the note is written out. A note that had kept only the
      // pointer would print the x characters.
      name.assign(name.size(), L'x');
    }
    // The notes reach the log only here, after the scope that attached them to this thread has
    // ended.
    notes.WriteWaiting();
    EXPECT_EQ(allocated, 0u) << c.name;
    EXPECT_EQ(env.Log().Texts(), c.expected) << c.name << ", as a realtime note";
  }
  ScopedTestEnvironment env;
  // The switch is static and shared by the whole process, so it must be turned on again for the
  // tests that follow. 50 ms would otherwise be well above the threshold of 5.
  DbgLockGuardImpl::LoggingIsOn = false;
  DbgLockGuardImpl::Report(L"M", L"L", {0, 0, 0, 50 * kMs}, 5, nullptr, nullptr, 0);
  DbgLockGuardImpl::LoggingIsOn = true;
  EXPECT_TRUE(env.Log().Texts().empty());
}

TEST(LockGuard, ASlowHoldIsLogged) {
  ScopedTestEnvironment env;
  DebugMutex<std::recursive_mutex> mutex(L"UdpSock::_SockMutex");
  {
    LockGuard<DebugMutex<std::recursive_mutex>> guard(mutex, 5, L"SendDirect", "Send", "udp.cpp",
                                                      7);
    // The sleep happens while the lock is held, so the hold lasts far longer than 5 ms. The report
    // has been made once the guard's scope ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  auto const texts = env.Log().Texts();
  ASSERT_EQ(texts.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // measured numbers after it vary and are not compared.
  EXPECT_EQ(texts[0].rfind(L"LOCK: UdpSock::_SockMutex SendDirect: Total=", 0), 0u) << texts[0];
  EXPECT_NE(texts[0].find(L" Method=Send File=udp.cpp Line=7"), std::wstring::npos);
}

TEST(DbgDuration, ReportsFromFiveMillisecondsAtLevelZero) {
  struct Case {
    std::uint64_t elapsed;
    std::vector<CapturingDebugLog::Record> expected;
  } const cases[] = {
      {4 * kMs + 999 * kUs, {}},
      {7 * kMs, {{L"DURATION: 7 ms : RecvAudio", 0}}},
      {6000 * kMs, {{L"DURATION: 6000 ms : RecvAudio", 0}}},
  };
  for (Case const& c : cases) {
    ScopedTestEnvironment env;
    DbgDuration::Report(c.elapsed, 5, L"RecvAudio");
    EXPECT_EQ(env.Log().Records(), c.expected) << c.elapsed;
  }
  ScopedTestEnvironment env;
  // A duration record has level 0, which a log level of -1 shuts out even though 9 ms is over the
  // threshold.
  env.Log().SetLogLevel(-1);
  DbgDuration::Report(9 * kMs, 5, L"quiet");
  EXPECT_TRUE(env.Log().Records().empty()) << "level 0 is above logging level -1";
}

TEST(DebugLogHelper, TaggedRecordsUntilReleased) {
  IDebugLog::CreateParameters p;
  p.writeToDisk = false;
  // The texts are compared below without any wait, so the records must have reached the sniffer by
  // the time the calls return.
  p.synchronous = true;
  auto log = std::make_shared<CDebugLog>(p, L"/tmp");
  std::vector<std::wstring> texts;
  LogToCallbackSniffer sniffer([&](IDebugLog::LogItem const& item) { texts.push_back(item.text); });
  log->AddCallbackSniffer(&sniffer);
  DebugLogHelper helper(log, L"Panel", nullptr);
  helper.LogRecord(L"one");
  // The sub-identifier given here applies to this record. The helper itself was built with null,
  // which shows as an empty SUB_ID in the first record.
  helper.LogSubId(L"Key", std::wstring(L"two"));
  DebugLogHelper tagged(log, L"Panel", L"Screen");
  tagged.LogRecord(std::wstring(L"three"));
  EXPECT_EQ(tagged.GetLog(), log);
  // Release makes the helper give up its log: the next record goes nowhere and GetLog returns
  // null, while the test still holds the log itself.
  tagged.Release();
  tagged.LogRecord(L"gone");
  EXPECT_EQ(tagged.GetLog(), nullptr);
  EXPECT_EQ(texts,
            (std::vector<std::wstring>{L"ID=Panel SUB_ID= MSG=one", L"ID=Panel SUB_ID=Key MSG=two",
                                       L"ID=Panel SUB_ID=Screen MSG=three"}));
}

// The item's thread is detached and runs at ordinary scheduling whatever
// the scheduling of the thread that queued it (here SCHED_BATCH, which any
// thread may take up; an inherited class would show).
TEST(CThreadPool, EachItemRunsOnADetachedThreadOfItsOwn) {
  // The members are atomic because the pool's thread writes them while the test thread reads. The
  // initial -1 remains visible if the thread attributes could not be read.
  struct Work {
    std::atomic<int> runs{0};
    std::atomic<std::uint32_t> thread{0};
    std::atomic<int> detachState{-1};
    std::atomic<int> policy{-1};
    void Run() {
      thread = DebugLogThreadId();
      pthread_attr_t attributes;
      if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        int state = -1;
        pthread_attr_getdetachstate(&attributes, &state);
        detachState = state;
        pthread_attr_destroy(&attributes);
      }
      policy = sched_getscheduler(0);
      // The counter is raised last, so once the test sees 1 the other results are already stored.
      ++runs;
    }
  } work;
  std::atomic<std::uint32_t> queuer{0};
  std::atomic<bool> queued{false};
  std::thread batch([&] {
    queuer = DebugLogThreadId();
    // SCHED_BATCH requires a static priority of 0. If the change is refused the lambda returns
    // early and queued stays false, which the assertion after the join reports.
    sched_param const none{};
    if (sched_setscheduler(0, SCHED_BATCH, &none) != 0) return;
    queued = os::CThreadPool::QueueUserWorkItem(&work, &Work::Run);
  });
  batch.join();
  ASSERT_TRUE(queued.load());
  // Both waits below share this one deadline, so the second has only the time the first left over.
  auto const deadline = std::chrono::steady_clock::now() + test_support::kPatience;
  while (work.runs.load() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(work.runs.load(), 1);
  EXPECT_NE(work.thread.load(), queuer.load());
  EXPECT_NE(work.thread.load(), DebugLogThreadId());
  EXPECT_EQ(work.detachState.load(), PTHREAD_CREATE_DETACHED);
  EXPECT_EQ(work.policy.load(), SCHED_OTHER);
  // The detached thread must be gone before the next test: one caught by a
  // fork half-way through its end holds locks the child then waits on.
  std::string const task = "/proc/self/task/" + std::to_string(work.thread.load());
  while (access(task.c_str(), F_OK) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_NE(access(task.c_str(), F_OK), 0) << "the detached thread still runs";
}
