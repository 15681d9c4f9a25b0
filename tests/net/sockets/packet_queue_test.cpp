#include "net/sockets/packet_queue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "support/allocation_counter.h"

namespace {

using Network::Packet;
using Network::PacketQueue;

std::shared_ptr<Packet> Numbered(std::uint8_t n) {
  auto packet = std::make_shared<Packet>(1);
  packet->Append(&n, 1);
  return packet;
}

std::vector<int> Contents(const PacketQueue& queue) {
  std::vector<int> out;
  for (std::size_t i = 0; i < queue.Size(); ++i) out.push_back(queue[i]->GetDataPtr()[0]);
  return out;
}

TEST(PacketQueueTest, KeepsItsOrderAcrossTheRingsEndAndItsGrowth) {
  PacketQueue queue;
  EXPECT_TRUE(queue.Empty());
  std::vector<int> expected;
  std::uint8_t next = 0;
  // Fill and drain unevenly, so that the front wraps round the ring before
  // and after it grows.
  for (int round = 0; round < 6; ++round) {
    for (int i = 0; i < 50 + round * 20; ++i) {
      queue.PushBack(Numbered(next));
      expected.push_back(next++);
    }
    for (int i = 0; i < 40; ++i) {
      ASSERT_EQ(queue.Front()->GetDataPtr()[0], expected.front());
      queue.PopFront();
      expected.erase(expected.begin());
    }
    ASSERT_EQ(Contents(queue), expected) << "round " << round;
  }
}

// A queue made with its working length, or emptied, keeps its ring: taking
// as many packets as it ever held allocates nothing, and Room tells a
// sender that must not grow it how many more fit.
TEST(PacketQueueTest, KeepsItsRingWhenClearedAndTellsItsRoom) {
  PacketQueue queue(8);
  EXPECT_EQ(queue.Room(), 8u);
  std::vector<std::shared_ptr<Packet>> packets;
  for (std::uint8_t i = 0; i < 20; ++i) packets.push_back(Numbered(i));
  {
    const test_support::AllocationCounter counter;
    for (int i = 0; i < 8; ++i) queue.PushBack(packets[i]);
    EXPECT_EQ(counter.Count(), 0u);
  }
  EXPECT_EQ(queue.Room(), 0u);
  queue.PushBack(packets[8]);  // grows
  EXPECT_EQ(queue.Room(), 7u);
  queue.Clear();
  EXPECT_TRUE(queue.Empty());
  EXPECT_EQ(queue.Room(), 16u);
  EXPECT_EQ(packets[0].use_count(), 1) << "a cleared queue still holds its packets";
  const test_support::AllocationCounter counter;
  for (int i = 0; i < 16; ++i) queue.PushBack(packets[i]);
  EXPECT_EQ(counter.Count(), 0u);
  EXPECT_EQ(Contents(queue).front(), 0);
  EXPECT_EQ(Contents(queue).size(), 16u);
}

TEST(PacketQueueTest, ASteadyStreamAllocatesNothingAndPoppedPacketsAreLetGo) {
  PacketQueue queue;
  std::vector<std::shared_ptr<Packet>> packets;
  for (std::uint8_t i = 0; i < 8; ++i) packets.push_back(Numbered(i));
  for (int i = 0; i < 100; ++i) queue.PushBack(packets[i % 8]);
  while (!queue.Empty()) queue.PopFront();
  EXPECT_EQ(packets[0].use_count(), 1);
  const test_support::AllocationCounter counter;
  for (int i = 0; i < 10000; ++i) {
    queue.PushBack(packets[i % 8]);
    if (queue.Size() > 50) queue.PopFront();
  }
  EXPECT_EQ(counter.Count(), 0u);
}

}  // namespace
