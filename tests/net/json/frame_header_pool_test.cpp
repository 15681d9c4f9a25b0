#include "net/json/frame_header_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "support/allocation_counter.h"

namespace {

using Network::FrameHeaderPool;
using Network::Packet;

std::vector<std::uint8_t> BytesOf(const Packet& packet) {
  return {packet.GetDataPtr(), packet.GetDataPtr() + packet.GetDataSize()};
}

TEST(FrameHeaderPoolTest, AHeaderIsHandedOutAgainOnlyOnceNobodyHoldsIt) {
  FrameHeaderPool pool;
  // Nothing made yet: a caller that may not allocate gets none.
  EXPECT_EQ(pool.Take(1, false), nullptr);
  std::vector<std::shared_ptr<Packet>> held;
  held.reserve(FrameHeaderPool::kSlots);
  pool.MakeAll();
  // Every header the pool has, none past them, and no allocation for any.
  std::uint32_t past = 0;
  {
    const test_support::AllocationCounter counter;
    for (std::uint32_t i = 0; i < FrameHeaderPool::kSlots + 3; ++i) {
      std::shared_ptr<Packet> header = pool.Take(i * 257, false);
      if (header)
        held.push_back(std::move(header));
      else
        ++past;
    }
    EXPECT_EQ(counter.Count(), 0u);
  }
  ASSERT_EQ(held.size(), FrameHeaderPool::kSlots);
  EXPECT_EQ(past, 3u);
  std::set<Packet*> distinct;
  for (std::uint32_t i = 0; i < held.size(); ++i) {
    distinct.insert(held[i].get());
    EXPECT_EQ(BytesOf(*held[i]),
              (std::vector<std::uint8_t>{0xFF, 0x00, std::uint8_t(i * 257 & 0xFF),
                                         std::uint8_t(i * 257 >> 8)}));
  }
  EXPECT_EQ(distinct.size(), held.size()) << "a header still held was handed out again";
  EXPECT_EQ(pool.Take(7, true), nullptr) << "a header past the pool's, or one still held";
  held.pop_back();
  EXPECT_NE(pool.Take(7, false), nullptr) << "a header let go was not handed out again";
  held.clear();

  // Every header back: taking them allocates nothing and rewrites them.
  const test_support::AllocationCounter counter;
  std::shared_ptr<Packet> last;
  for (int i = 0; i < 1000; ++i) last = pool.Take(65535, false);
  EXPECT_EQ(counter.Count(), 0u);
  EXPECT_EQ(BytesOf(*last), (std::vector<std::uint8_t>{0xFF, 0x00, 0xFF, 0xFF}));
}

// Without MakeAll a caller that may allocate makes a slot's header on its
// first use; one that may not finds none but the headers already made.
TEST(FrameHeaderPoolTest, OnlyACallerThatMayAllocateMakesAHeader) {
  FrameHeaderPool pool;
  std::shared_ptr<Packet> const header = pool.Take(0x1234, true);
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(BytesOf(*header), (std::vector<std::uint8_t>{0xFF, 0x00, 0x34, 0x12}));
  EXPECT_EQ(pool.Take(1, false), nullptr) << "the only header made is still held";
}

TEST(FrameHeaderPoolTest, ThreadsTakingAtOnceNeverShareAHeader) {
  FrameHeaderPool pool;
  constexpr int kThreads = 4;
  std::vector<std::thread> threads;
  std::vector<int> faults(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&pool, &faults, t] {
      // Each thread holds a few headers at a time and checks that nobody
      // rewrote them meanwhile.
      std::vector<std::shared_ptr<Packet>> mine;
      for (int i = 0; i < 20000; ++i) {
        const auto size = static_cast<std::uint32_t>(t * 1000 + i % 1000);
        mine.push_back(pool.Take(size, true));
        if (mine.size() == 8) {
          for (const auto& header : mine) {
            const std::uint8_t* b = header->GetDataPtr();
            const std::uint32_t got = b[2] | std::uint32_t(b[3]) << 8;
            if (got / 1000 != static_cast<std::uint32_t>(t)) ++faults[t];
          }
          mine.clear();
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(faults[t], 0) << "thread " << t;
}

}  // namespace
