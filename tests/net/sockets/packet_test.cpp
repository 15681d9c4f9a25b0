/*
 * Checks how a packet's byte count and its buffer capacity move apart. SetDataSize and Append may
 * enlarge the buffer, while PopFront and a smaller SetBufSize leave it as large as it was.
 * Contents are compared through Text after each change.
 */
#include "net/sockets/packet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using Network::Packet;

std::string Text(Packet const& packet) {
  // The explicit length keeps zero bytes in the string, so zero-filled growth can be compared.
  return std::string(reinterpret_cast<char const*>(packet.GetDataPtr()), packet.GetDataSize());
}

TEST(PacketTest, EmptyPacketGrowsWithZeroBytes) {
  Packet packet(0);
  EXPECT_EQ(packet.GetDataPtr(), nullptr);
  EXPECT_EQ(packet.GetBufSize(), 0u);
  packet.SetDataSize(10);
  EXPECT_EQ(packet.GetBufSize(), 10u);
  EXPECT_EQ(Text(packet), std::string(10, '\0'));
}

TEST(PacketTest, SetDataSizeGrowsToTwiceTheDataOrTheRequest) {
  struct Case {
    std::uint32_t grownTo;
    std::uint32_t capacity;
  } const cases[] = {{120, 200}, {300, 300}, {100, 100}, {50, 100}};
  // From 100 full bytes, 120 gives max(2 * 100, 120) = 200 and 300 gives 300; 100 and 50 fit, so
  // the capacity stays 100.
  for (Case const& c : cases) {
    Packet packet(100);
    packet.SetDataSize(100);
    std::memset(packet.GetDataPtr(), 'x', 100);
    packet.SetDataSize(c.grownTo);
    EXPECT_EQ(packet.GetBufSize(), c.capacity) << c.grownTo;
    ASSERT_EQ(packet.GetDataSize(), c.grownTo);
    std::string const text = Text(packet);
    std::uint32_t const kept = std::min<std::uint32_t>(100, c.grownTo);
    EXPECT_EQ(text.substr(0, kept), std::string(kept, 'x'));
    EXPECT_EQ(text.substr(kept), std::string(c.grownTo - kept, '\0'));
  }
}

TEST(PacketTest, PopFrontAppendAndReserve) {
  Packet packet(4);
  packet.Append("abc", 3);
  packet.PopFront(0);
  EXPECT_EQ(Text(packet), "abc");
  packet.PopFront(1);
  EXPECT_EQ(Text(packet), "bc");
  EXPECT_EQ(packet.GetBufSize(), 4u);
  // Popping 5 of the 2 bytes left empties the packet.
  packet.PopFront(5);
  EXPECT_EQ(packet.GetDataSize(), 0u);
  EXPECT_EQ(packet.GetBufSize(), 4u);

  // A null source or a zero length adds nothing, so "abcd" then fills the 4-byte buffer exactly.
  packet.Append(nullptr, 3);
  packet.Append("zz", 0);
  EXPECT_EQ(packet.GetDataSize(), 0u);
  packet.Append("abcd", 4);
  packet.Append("ef", 2);  // does not fit: 4 + max(4, 2)
  EXPECT_EQ(Text(packet), "abcdef");
  EXPECT_EQ(packet.GetBufSize(), 8u);

  packet.SetBufSize(6);  // never shrinks
  EXPECT_EQ(packet.GetBufSize(), 8u);
  packet.SetBufSize(64);
  EXPECT_EQ(packet.GetBufSize(), 64u);
  EXPECT_EQ(Text(packet), "abcdef");

  auto udp = Network::AllocateUdpPacket(1500);
  EXPECT_EQ(udp->GetBufSize(), 1500u);
  EXPECT_EQ(udp->GetDataSize(), 0u);
}

}  // namespace
