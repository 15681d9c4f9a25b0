// The sender's packet pool: the packets share one block of bytes, and each
// packet's bytes still begin at the packet alignment whatever its room, as
// the packetizer writes samples there in place.

#include "rtp/send/rtp_packet_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using Network::Packet;
using Network::RtpPacketPool;

TEST(RtpPacketPool, EveryPacketBeginsAlignedWhateverItsRoom) {
  // Rooms as a stream's largest packet makes them: 17 channels of 16-bit
  // samples for 1 ms at 48 kHz with the header, and odd ones.
  for (std::uint32_t room : {1644u, 1645u, 1647u, 1472u, 13u}) {
    RtpPacketPool pool;
    pool.Reserve(8, room);
    std::vector<std::shared_ptr<Packet>> taken;
    for (int i = 0; i < 8; ++i) {
      taken.push_back(pool.Take(room));
      ASSERT_TRUE(taken.back()) << room << " bytes, packet " << i;
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(taken.back()->GetDataPtr()) %
                    Packet::kDataAlignment,
                0u)
          << room << " bytes, packet " << i;
      EXPECT_EQ(taken.back()->GetDataSize(), room);
    }
  }
}

}  // namespace
