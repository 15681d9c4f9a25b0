/*
 * Keeps a compressed-PCM stream continuous by filling lost stretches with silence packets. Process
 * compares each packet's RTP timestamp with the one expected after the previous packet, has
 * FillGap send silence for the difference, and then delivers the packet itself. The expected
 * timestamp comes from the frame count the handler returns, so the handler's answer steers the
 * next gap calculation. Init must have stored a handler before packets are processed.
 */
#include "rtp/receive/rtp_missed_packets_renderer.h"

#include <algorithm>

#include "base/text/string_format.h"
#include "intercom/rtp/rtp_io.h"
#include "media/format/compressed_pcm_parameters.h"
#include "media/format/pcm_packet_header.h"
#include "rtp/packet/rtp_header.h"
#include "rtp/receive/rtp_fragmented_packet_renderer.h"

namespace Network {

namespace {

const media::CompressedPcmAudioCodecParameters* CompressedPcmParametersOf(
    const media::AudioFormat& format) {
  const auto shared = format.GetCodecSpecificParameters();
  return shared ? static_cast<media::CompressedPcmAudioCodecParameters*>(*shared) : nullptr;
}

}  // namespace

RtpMissedPacketsRenderer::RtpMissedPacketsRenderer(const RtpStretchReceiverInfo& info)
    : context_(info), gapLimitFactor_(2 * info.inQueue.slotCount) {}

ErrInfo RtpMissedPacketsRenderer::Init(Handler handler) {
  ErrInfo err = CheckRendererInit(context_, handler);
  if (err) handler_ = std::move(handler);
  return err;
}

std::unique_ptr<Packet> RtpMissedPacketsRenderer::SilencePacket(std::uint16_t frames) const {
  const media::AudioFormat& format = context_.audioFormat;
  const media::CompressedPcmAudioCodecParameters* pars = CompressedPcmParametersOf(format);
  if (pars == nullptr) return nullptr;
  const media::PcmPacketHeaderSilent silence(pars->PcmCodecType,
                                             std::uint8_t(format.GetNumberOfChannels()), frames);
  auto packet = std::make_unique<Packet>(RtpHeader::kSize + sizeof silence);
  // The size is set first so that the header bytes count as data and Append places the silence
  // header behind them.
  packet->SetDataSize(RtpHeader::kSize);
  RtpHeader& header = RtpHeader::Over(packet->GetDataPtr());
  header.Clear(2);  // sequence number, timestamp and source 0
  header.SetPayloadType(IRtpIo::AudioFormatToPayloadType(format, context_.payloadProtocolVersion));
  packet->Append(&silence, sizeof silence);
  return packet;
}

ErrInfo RtpMissedPacketsRenderer::FillGap(std::uint32_t frames) {
  ErrInfo err("Process", __FILE__, __LINE__);
  const std::optional<std::uint32_t> packetFrames = context_.CalculatePacketSizeSamples();
  if (!packetFrames || *packetFrames == 0)
    return err.StrError(L"Couldn't calculate frame size, RtpContext is corrupted");
  // The limit also catches a packet from the past, whose unsigned difference becomes huge. With
  // 160 frames per packet and 2 slots, up to 4 x 160 = 640 frames are filled.
  if (std::uint64_t(frames) > std::uint64_t(*packetFrames) * gapLimitFactor_)
    return err.StrError(wstring_format(L"Too many missed samples: %u", frames));
  // A silence header counts its frames in 16 bits.
  const std::uint32_t step = std::min<std::uint32_t>(*packetFrames, 0xFFFF);
  // A gap of 400 frames at 160 per packet leaves as 160, 160 and 80. The loop ends because a
  // packet size of 0 was refused above.
  while (frames != 0) {
    const std::uint32_t n = std::min(frames, step);
    std::unique_ptr<Packet> silence = SilencePacket(std::uint16_t(n));
    if (!silence)
      return err.StrError(wstring_format(
          L"Can't fill %u missed samples: the stream has no compressed-PCM parameters", frames));
    (void)handler_(std::move(silence));
    frames -= n;
  }
  return err;
}

ErrInfo RtpMissedPacketsRenderer::Process(std::unique_ptr<Packet> packet) {
  // A lost position needs no action here: the gap shows in the timestamp of the next packet that
  // arrives.
  if (!packet) return ErrInfo("Process", __FILE__, __LINE__);
  if (!handler_)
    return ErrInfo("Process", __FILE__, __LINE__)
        .StrError(L"RtpPacketRenderer: Can't process packet - not initialized yet");
  if (packet->GetDataSize() < RtpHeader::kSize) return ErrInfo("Process", __FILE__, __LINE__);
  const std::uint32_t timestamp = RtpHeader::Over(packet->GetDataPtr()).Timestamp();
  ErrInfo result("Process", __FILE__, __LINE__);
  // The first packet has no predecessor to measure from. Unsigned subtraction carries a gap across
  // the timestamp wrap: expected 4294967136 and received 0 give 160. An error is kept for the
  // caller, but the packet is still delivered.
  if (synchronised_) result = FillGap(timestamp - expectedTimestamp_);
  // The stream follows the packet delivered last, also after an error.
  const media::SampleCounter frames = handler_(std::move(packet));
  // If the handler made 0 frames of a packet, the expected timestamp stays at that packet's start,
  // so its duration is filled with silence when the next one arrives.
  expectedTimestamp_ = timestamp + std::uint32_t(frames);
  synchronised_ = true;
  return result;
}

}  // namespace Network
