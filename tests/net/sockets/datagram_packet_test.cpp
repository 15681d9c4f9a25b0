// The pooled datagram packet: a freed one is made again without an
// allocation, whichever thread freed it; one grown past its room keeps its
// data; a capacity beyond the room gets a packet of exactly that capacity;
// every packet's bytes begin aligned for any sample.

#include "net/sockets/datagram_packet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "net/json/frame_header_pool.h"
#include "support/allocation_counter.h"

namespace {

using Network::DatagramPacket;
using Network::Packet;

TEST(DatagramPacket, AFreedPacketIsMadeAgainWithoutAnAllocation) {
  // Freed on another thread, as the receiver frees what the socket read.
  std::vector<std::unique_ptr<Packet>> made;
  for (int i = 0; i < 8; ++i) made.push_back(DatagramPacket::Make(1472));
  std::thread([&] { made.clear(); }).join();
  ASSERT_GE(DatagramPacket::Pooled(), 8u);
  test_support::AllocationCounter allocations;
  for (int i = 0; i < 1000; ++i) {
    std::unique_ptr<Packet> packet = DatagramPacket::Make(200);
    ASSERT_GE(packet->GetBufSize(), 200u);
    packet->MarkFilled(200);
    std::memset(packet->GetDataPtr(), i & 0xFF, 200);
  }
  EXPECT_EQ(allocations.Count(), 0u);
}

TEST(DatagramPacket, GrowsPastItsRoomAndLargerCapacitiesAreExact) {
  std::unique_ptr<Packet> packet = DatagramPacket::Make(100);
  std::vector<std::uint8_t> bytes(3000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 7);
  packet->Append(bytes.data(), 1000);
  packet->Append(bytes.data() + 1000, 2000);  // beyond the 1472 bytes of its own
  ASSERT_EQ(packet->GetDataSize(), 3000u);
  EXPECT_EQ(std::memcmp(packet->GetDataPtr(), bytes.data(), 3000), 0);
  packet.reset();  // the grown memory is freed, the packet pooled

  std::unique_ptr<Packet> large = DatagramPacket::Make(9000);
  EXPECT_EQ(large->GetBufSize(), 9000u);
}

// A server link's frame longer than a datagram (17 channels of 16-bit PCM
// at 48 kHz, 1 ms: 1644 bytes) comes from the frames' pool: a steady stream
// of them, freed on another thread, allocates nothing either.
TEST(DatagramPacket, AFrameLongerThanADatagramIsPooledToo) {
  std::vector<std::unique_ptr<Packet>> made;
  for (int i = 0; i < 8; ++i) made.push_back(DatagramPacket::Make(1644));
  EXPECT_EQ(made[0]->GetBufSize(), DatagramPacket::kFrameCapacity);
  std::thread([&] { made.clear(); }).join();
  test_support::AllocationCounter allocations;
  for (int i = 0; i < 1000; ++i) {
    std::unique_ptr<Packet> packet = DatagramPacket::Make(DatagramPacket::kFrameCapacity);
    packet->MarkFilled(1644);
    std::memset(packet->GetDataPtr(), i & 0xFF, 1644);
  }
  EXPECT_EQ(allocations.Count(), 0u);
}

// Readers take samples in place from a received packet's bytes: whatever
// size a datagram or a frame of the server link has, and whichever pool it
// comes from, its bytes begin at the packet alignment, also once reused.
TEST(DatagramPacket, EveryPacketsBytesBeginAlignedForAnySample) {
  const auto offset = [](const Packet& packet) {
    return reinterpret_cast<std::uintptr_t>(packet.GetDataPtr()) % Packet::kDataAlignment;
  };
  for (int round = 0; round < 2; ++round) {
    for (std::uint32_t capacity : {0u, 1u, 13u, 1472u, 1473u, 1644u, 8172u, 8192u, 8193u, 65535u}) {
      std::unique_ptr<Packet> packet = DatagramPacket::Make(capacity);
      packet->SetDataSize(capacity);
      EXPECT_EQ(offset(*packet), 0u) << capacity << " bytes, round " << round;
    }
  }
  Network::FrameHeaderPool headers;
  std::shared_ptr<Packet> header = headers.Take(100, true);
  ASSERT_TRUE(header);
  EXPECT_EQ(offset(*header), 0u);
}

}  // namespace
