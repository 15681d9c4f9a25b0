#include "base/thread/priority_inheritance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "support/patience.h"
#include "support/priority_inversion.h"

namespace {

// The classic inversion on one processor (support/priority_inversion.h):
// only a holder that runs at the waiter's priority ends its short hold
// before the middle thread's spin ends, for each kind of mutex made to
// inherit, a recursive one held twice over.
TEST(PriorityInheritanceTest, TheHolderOutrunsABusyMiddlePriority) {
  os::Mutex plain;
  ASSERT_TRUE(os::InheritPriority(plain));
  std::recursive_mutex recursive;
  ASSERT_TRUE(os::InheritPriority(recursive));
  struct Row {
    const char* what;
    std::function<void()> lock, unlock;
    int depth;
  } const rows[] = {
      {"mutex", [&] { plain.Lock(); }, [&] { plain.Unlock(); }, 1},
      {"recursive mutex held twice", [&] { recursive.lock(); }, [&] { recursive.unlock(); }, 2},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.what);
    test_support::Inversion const seen = test_support::RunInversion(row.lock, row.unlock, row.depth);
    if (seen.refusal != 0)
      GTEST_SKIP() << "no realtime scheduling here: " << std::strerror(seen.refusal);
    EXPECT_TRUE(seen.middleStarted);
    EXPECT_TRUE(seen.highDone);
    auto const waitedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(seen.highWait).count();
    EXPECT_LT(waitedMs, 1000) << "the high thread waited for the middle one's spin";
    EXPECT_GE(waitedMs, 0);
  }
}

// The inheriting mutex is still what the standard condition variable and
// the scoped lock's waits expect, both ways of a hand-over, like a plain one.
TEST(PriorityInheritanceTest, TheMutexServesConditionVariableHandOvers) {
  for (bool const inheriting : {false, true}) {
    os::Mutex mutex;
    if (inheriting) {
      ASSERT_TRUE(os::InheritPriority(mutex));
    }
    std::condition_variable signal;
    int turn = 0;
    constexpr int kRounds = 200;
    std::thread other([&] {
      for (int i = 0; i < kRounds; ++i) {
        os::MutexLock lock(mutex);
        lock.Wait(signal, [&] { return turn % 2 == 1; });
        ++turn;
        signal.notify_all();
      }
    });
    for (int i = 0; i < kRounds; ++i) {
      os::MutexLock lock(mutex);
      ++turn;
      signal.notify_all();
      EXPECT_TRUE(lock.WaitFor(signal, test_support::kPatience, [&] { return turn % 2 == 0; }))
          << "round " << i << (inheriting ? " inheriting" : "");
    }
    other.join();
    EXPECT_EQ(turn, 2 * kRounds);
  }
}

}  // namespace
