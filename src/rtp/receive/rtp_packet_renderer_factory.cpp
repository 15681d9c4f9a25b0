/*
 * Chooses the renderer by codec type alone and hands the stream info on to it; a null result means
 * the type has none, and the caller has to test for that before use.
 */
#include "rtp/receive/rtp_packet_renderer_factory.h"

#include "rtp/receive/rtp_fragmented_packet_renderer.h"
#include "rtp/receive/rtp_missed_packets_renderer.h"

namespace Network {

std::unique_ptr<IRtpAudioPacketRenderer> CreateRtpPacketRenderer(
    const RtpStretchReceiverInfo& info) {
  switch (info.audioFormat.GetCodecType()) {
    case media::AudioCodecType::CompressedPCM:
      return std::make_unique<RtpMissedPacketsRenderer>(info);
    case media::AudioCodecType::OPUS:
    case media::AudioCodecType::G726:
    case media::AudioCodecType::AC_OTHER:
      return std::make_unique<RtpFragmentedPacketRenderer>(info);
    default:
      return nullptr;
  }
}

}  // namespace Network
