#include "base/thread/priority_inheritance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "support/patience.h"
#include "support/pinned_fifo_thread.h"

namespace {

using test_support::PinnedFifoThread;

using InheritanceClock = std::chrono::steady_clock;

void SpinHoldingFor(std::chrono::milliseconds span) {
  auto const end = InheritanceClock::now() + span;
  while (InheritanceClock::now() < end) {
  }
}

// The classic inversion on one processor: a low thread holds the mutex, a
// high one waits for it, a middle one spins. Only if the holder runs at the
// waiter's priority does it finish its short hold before the spin ends; a
// plain mutex leaves the high thread waiting for the whole spin.
TEST(PriorityInheritanceTest, TheHolderOutrunsABusyMiddlePriority) {
  os::Mutex mutex;
  ASSERT_TRUE(os::InheritPriority(mutex));
  int const cpu = test_support::FirstAllowedCpu();

  constexpr auto kHold = std::chrono::milliseconds(20);
  constexpr auto kSpin = std::chrono::milliseconds(2000);
  std::atomic<bool> highDone{false};
  std::atomic<bool> middleStarted{false};
  InheritanceClock::duration highWait{};
  int refusal = 0;
  auto high = [&] {
    auto const asked = InheritanceClock::now();
    mutex.Lock();
    highWait = InheritanceClock::now() - asked;
    mutex.Unlock();
    highDone = true;
  };
  auto middle = [&] {
    middleStarted = true;
    auto const end = InheritanceClock::now() + kSpin;
    while (!highDone && InheritanceClock::now() < end) {
    }
  };
  PinnedFifoThread highThread;
  PinnedFifoThread middleThread;
  // The low thread starts the others from inside its hold: the high one
  // preempts it at once and blocks on the mutex, then the middle one
  // becomes runnable.
  auto low = [&] {
    mutex.Lock();
    refusal = highThread.Start(cpu, 30, high);
    if (refusal == 0) refusal = middleThread.Start(cpu, 20, middle);
    SpinHoldingFor(kHold);
    mutex.Unlock();
  };
  PinnedFifoThread lowThread;
  int const lowRefusal = lowThread.Start(cpu, 10, low);
  if (lowRefusal != 0) GTEST_SKIP() << "no realtime scheduling here: " << std::strerror(lowRefusal);
  lowThread.Join();
  highThread.Join();
  middleThread.Join();
  ASSERT_EQ(refusal, 0) << std::strerror(refusal);
  EXPECT_TRUE(middleStarted);
  EXPECT_TRUE(highDone);
  auto const waitedMs = std::chrono::duration_cast<std::chrono::milliseconds>(highWait).count();
  EXPECT_LT(waitedMs, 1000) << "the high thread waited for the middle one's spin";
  EXPECT_GE(waitedMs, 0);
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
