// The lock-free ring: order through one thread, a full ring refuses, an
// empty one answers nothing, and under several putting and taking threads
// every value comes out exactly once (run under ThreadSanitizer too).

#include "base/thread/bounded_mpmc_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(BoundedMpmcQueue, KeepsOrderRefusesWhenFullAndAnswersNothingWhenEmpty) {
  os::BoundedMpmcQueue<int, 4> ring;
  int out = -1;
  EXPECT_FALSE(ring.TryPop(out));
  for (int round = 0; round < 3; ++round) {  // the slots come round again
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(ring.TryPush(10 * round + i));
    EXPECT_FALSE(ring.TryPush(99));
    for (int i = 0; i < 4; ++i) {
      ASSERT_TRUE(ring.TryPop(out));
      EXPECT_EQ(out, 10 * round + i);
    }
    EXPECT_FALSE(ring.TryPop(out));
  }
}

TEST(BoundedMpmcQueue, EveryValueComesOutOnceUnderManyThreads) {
  constexpr int kPutters = 4;
  constexpr int kEach = 20000;
  os::BoundedMpmcQueue<int, 64> ring;
  std::vector<std::atomic<int>> seen(kPutters * kEach);
  std::atomic<int> taken{0};
  std::vector<std::thread> threads;
  for (int p = 0; p < kPutters; ++p)
    threads.emplace_back([&, p] {
      for (int i = 0; i < kEach; ++i)
        while (!ring.TryPush(p * kEach + i)) std::this_thread::yield();
    });
  for (int c = 0; c < 2; ++c)
    threads.emplace_back([&] {
      int value = 0;
      while (taken.load() < kPutters * kEach) {
        if (!ring.TryPop(value)) {
          std::this_thread::yield();
          continue;
        }
        seen[value].fetch_add(1);
        taken.fetch_add(1);
      }
    });
  for (auto& thread : threads) thread.join();
  int wrong = 0;
  for (auto& count : seen) wrong += count.load() == 1 ? 0 : 1;
  EXPECT_EQ(wrong, 0);
}

}  // namespace
