#pragma once
// The classic priority inversion on one processor, for the tests of a lock
// that should lend a waiter's priority to its holder: a low realtime thread
// takes the lock, starts a high one that then waits for it and a middle one
// that spins, and holds the lock a little longer. Only if the holder runs at
// the waiter's priority does it end its short hold before the spin ends; a
// plain lock leaves the high thread waiting for the whole spin.
//
//   test_support::Inversion const seen = test_support::RunInversion(
//       [&] { mutex.lock(); }, [&] { mutex.unlock(); });
//   if (seen.refusal != 0) GTEST_SKIP() << "no realtime scheduling here";
//   EXPECT_LT(seen.highWait, std::chrono::seconds(1));
//
// Thread contract: the test's thread; the lock is used by nothing else
// meanwhile.

#include <atomic>
#include <chrono>

#include "support/pinned_fifo_thread.h"

namespace test_support {

struct Inversion {
  int refusal = 0;  // what refused realtime scheduling, or 0
  bool middleStarted = false;
  bool highDone = false;
  std::chrono::steady_clock::duration highWait{};
};

// `lock` and `unlock` take and release the lock under test; the low thread
// takes it `depth` times (a recursive lock's nested holds).
template <class Lock, class Unlock>
Inversion RunInversion(Lock lock, Unlock unlock, int depth = 1) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kHold = std::chrono::milliseconds(20);
  constexpr auto kSpin = std::chrono::milliseconds(2000);
  int const cpu = FirstAllowedCpu();
  Inversion seen;
  std::atomic<bool> highDone{false};
  std::atomic<bool> middleStarted{false};
  auto high = [&] {
    auto const asked = Clock::now();
    lock();
    seen.highWait = Clock::now() - asked;
    unlock();
    highDone = true;
  };
  auto middle = [&] {
    middleStarted = true;
    auto const end = Clock::now() + kSpin;
    while (!highDone && Clock::now() < end) {
    }
  };
  PinnedFifoThread highThread;
  PinnedFifoThread middleThread;
  // The low thread starts the others from inside its hold: the high one
  // preempts it at once and blocks on the lock, then the middle one
  // becomes runnable.
  int refusal = 0;
  auto low = [&] {
    for (int i = 0; i < depth; ++i) lock();
    refusal = highThread.Start(cpu, 30, high);
    if (refusal == 0) refusal = middleThread.Start(cpu, 20, middle);
    auto const end = Clock::now() + kHold;
    while (Clock::now() < end) {
    }
    for (int i = 0; i < depth; ++i) unlock();
  };
  PinnedFifoThread lowThread;
  seen.refusal = lowThread.Start(cpu, 10, low);
  if (seen.refusal != 0) return seen;
  lowThread.Join();
  highThread.Join();
  middleThread.Join();
  seen.refusal = refusal;
  seen.middleStarted = middleStarted;
  seen.highDone = highDone;
  return seen;
}

}  // namespace test_support
