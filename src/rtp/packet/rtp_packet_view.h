#pragma once
// A handle on one packet whose first 12 bytes are an RTP header. The views
// and packetizers made over it keep the handle; the packet must outlive
// them. A packet shorter than a header has no header and no payload: its
// payload size is 0, never negative.
// Thread contract: one thread at a time per packet.

#include <cstdint>

#include "net/sockets/packet.h"
#include "rtp/packet/rtp_header.h"

namespace Network {

class RtpPacketView {
 public:
  explicit RtpPacketView(Packet& packet) : packet_(&packet) {}

  Packet& GetPacket() const { return *packet_; }
  bool HasHeader() const { return packet_->GetDataSize() >= RtpHeader::kSize; }
  // Null without a header.
  RtpHeader* GetHeader() const {
    return HasHeader() ? &RtpHeader::Over(packet_->GetDataPtr()) : nullptr;
  }
  std::uint8_t* PayloadPtr() const {
    return HasHeader() ? packet_->GetDataPtr() + RtpHeader::kSize : nullptr;
  }
  std::uint32_t PayloadSize() const {
    return HasHeader() ? packet_->GetDataSize() - RtpHeader::kSize : 0;
  }

 private:
  Packet* packet_;
};

}  // namespace Network
