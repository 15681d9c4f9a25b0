#pragma once
// The transport and format of one RTP stream direction, shared by the
// stretch-buffer, sender and receiver contexts and the stream description:
// where it goes, which payload and sync protocol generations it speaks, its
// audio format, frame length and sync scheme; with the packet-size maths
// the transport sizes its buffers by.
// Thread contract: one thread at a time per object; the maths is pure.

#include <cstdint>
#include <optional>
#include <string>

#include "intercom/rtp/payload_type_plan.h"
#include "intercom/rtp/rtp_transport_info.h"
#include "intercom/stream/rtp_stream_names.h"
#include "media/format/audio_format.h"

namespace Network {

struct RtpTransportContext {
  // The payload of a UDP packet that PCM samples may fill, and the block
  // size used for a compressed coding that cannot be sized.
  static constexpr std::uint32_t kMaxUdpPcmBytes = 1420;
  static constexpr std::uint32_t kFallbackBlockBytes = 1460;

  RtpTransportInfo transport;
  RtpPayloadProtocolVersion payloadProtocolVersion = RtpPayloadProtocolVersion::Default;
  RtpSyncProtocolVersion syncProtocolVersion = RtpSyncProtocolVersion::Ver1;
  media::AudioFormat audioFormat;
  std::optional<std::uint32_t> rtpFrameLengthMs;
  std::optional<std::uint16_t> transportOption;  // meaning belongs to the transport
  RtpSyncScheme syncScheme = RtpSyncScheme::NoSync;
  dsp::AudioResamplerType resamplerType = dsp::AudioResamplerType::Bez6;

  bool operator==(const RtpTransportContext& other) const;
  bool operator!=(const RtpTransportContext& other) const { return !(*this == other); }

  // PCM frames that fit 1420 bytes; nothing for a format without a sample
  // size (compressed, unknown type) or without channels.
  std::optional<std::uint32_t> CalculateMaxPcmSamplesPerUdpPacket() const;
  // Frames of one RTP packet: from the Opus frame size or the compressed-PCM
  // frame length when the format carries those parameters, otherwise from
  // the RTP frame length; nothing when none of them is known.
  std::optional<std::uint32_t> CalculatePacketSizeSamples() const;
  // The largest RTP payload block in bytes, never 0. What cannot be
  // computed (a PCM pipe stream without a frame length or whose frame has
  // no bytes or passes 32 bits, a compressed format without its parameters
  // or with a largest encoded length of 0) falls back to 1420 for PCM and
  // 1460 for compressed formats.
  std::uint32_t GetMaxRtpBlockLengthBytes() const;
  // "[<codec>], transport=UDP, protocol=5, sync=[NoSync:Bez6], rtp_frame=[1ms]"
  std::wstring GetTransportDescriptionString() const;
};

}  // namespace Network
