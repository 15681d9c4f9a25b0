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
  std::vector<std::shared_ptr<Packet>> held;
  std::set<Packet*> distinct;
  // More than the pool has: those past it are made for one use.
  for (std::uint32_t i = 0; i < FrameHeaderPool::kSlots + 3; ++i) {
    held.push_back(pool.Take(i * 257));
    distinct.insert(held.back().get());
    EXPECT_EQ(BytesOf(*held.back()),
              (std::vector<std::uint8_t>{0xFF, 0x00, std::uint8_t(i * 257 & 0xFF),
                                         std::uint8_t(i * 257 >> 8)}));
  }
  EXPECT_EQ(distinct.size(), held.size()) << "a header still held was handed out again";
  held.clear();

  // Every header back: taking them allocates nothing and rewrites them.
  const test_support::AllocationCounter counter;
  std::shared_ptr<Packet> last;
  for (int i = 0; i < 1000; ++i) last = pool.Take(65535);
  EXPECT_EQ(counter.Count(), 0u);
  EXPECT_EQ(BytesOf(*last), (std::vector<std::uint8_t>{0xFF, 0x00, 0xFF, 0xFF}));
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
        mine.push_back(pool.Take(size));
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
