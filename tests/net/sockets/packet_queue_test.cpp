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
  PacketQueue other;
  other.Swap(queue);
  EXPECT_TRUE(queue.Empty());
  EXPECT_EQ(Contents(other), expected);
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
