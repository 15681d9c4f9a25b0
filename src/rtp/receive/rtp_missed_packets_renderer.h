#pragma once
// Fills the gaps in the RTP timestamps of a compressed-PCM stream with
// silence packets of its own, so that the stretch buffer downstream gets a
// continuous signal: when a packet starts later than the previous one
// ended, packets of silence of at most one packet length each go to the
// handler first. A gap of more than twice the receive queue's length (in
// packets) is not filled, nor is a packet older than expected; both are
// reported as an error and the packet still goes through, the stream
// following it from there.
// Thread contract: owner thread (the receiver's packet thread); no lock.

#include <cstdint>
#include <memory>

#include "rtp/receive/rtp_audio_packet_renderer.h"
#include "rtp/receive/rtp_stretch_receiver_info.h"

namespace Network {

class RtpMissedPacketsRenderer : public IRtpAudioPacketRenderer {
 public:
  explicit RtpMissedPacketsRenderer(const RtpStretchReceiverInfo& info);

  // The next packet goes through without filling, whatever its timestamp.
  void Reset() override { synchronised_ = false; }
  // The checks of the fragment renderer: a valid compressed format and a
  // handler.
  ErrInfo Init(Handler handler) override;
  ErrInfo Process(std::unique_ptr<Packet> packet) override;

 private:
  ErrInfo FillGap(std::uint32_t frames);
  std::unique_ptr<Packet> SilencePacket(std::uint16_t frames) const;

  const RtpTransportContext context_;
  const std::uint32_t gapLimitFactor_;
  Handler handler_;
  std::uint32_t expectedTimestamp_ = 0;
  bool synchronised_ = false;
};

}  // namespace Network
