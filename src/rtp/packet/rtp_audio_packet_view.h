#pragma once
// The payload of one RTP packet seen as a media::AudioBuffer whose memory is
// the packet's own bytes, so that the media library's copy, gather and
// scatter routines convert straight between the stream's samples and the
// mixer's floats. The payload's format is the stream's with its codec type
// turned least significant byte first: every PCM stream travels so, except
// 24-bit samples under payload protocol versions 0 and 1, which travel most
// significant byte first and are turned in place (SwapBytesForLegacyPcm24).
// A PCM payload holds the whole frames its bytes make; a packet without a
// payload, or with fewer bytes than one frame, gets no payload buffer.
// The payload starts 12 bytes into the packet, whose bytes begin at
// Packet::kDataAlignment, so samples of up to four bytes lie on their
// natural alignment and are converted in place. Wider ones (8-byte floats)
// lie off it, and the media library converts through typed pointers: such a
// payload is copied into an aligned staging run inside the view, which holds
// any payload a packet of the server link carries, the conversions work
// there, and writers copy it back (WriteBackStaging). A payload is taken
// whole or not at all: one that needs staging and does not fit (a packet
// past the link's largest) gets no payload buffer, as a short one does.
// Thread contract: one thread at a time (a view lives for the work on one
// packet). Building a view over a format given ready allocates nothing once
// the buffer pool is warm.

#include <cstdint>

#include "intercom/rtp/rtp_transport_context.h"
#include "media/buffer/audio_buffer.h"
#include "media/buffer/sample_counter.h"
#include "rtp/packet/rtp_packet.h"
#include "rtp/packet/rtp_packet_view.h"

namespace Network {

class RtpAudioPacketView {
 public:
  // `payloadFormat` is the payload's format as PayloadFormat makes it; when
  // empty, the view makes it from the context.
  RtpAudioPacketView(const RtpPacketView& packet, const RtpTransportContext& context,
                     media::AudioBuffer::FormatPtr payloadFormat = {});
  virtual ~RtpAudioPacketView() = default;
  RtpAudioPacketView(const RtpAudioPacketView&) = delete;
  RtpAudioPacketView& operator=(const RtpAudioPacketView&) = delete;

  // A payload buffer with a valid format exists.
  virtual bool IsValidRtpFormat() const;

  // The same view over another packet (same context and payload format),
  // as if made anew, without a new payload buffer where the old one is held
  // by the view alone. Until then the view still points into the last
  // packet's bytes: it must not be used once that packet is gone.
  void Rebind(const RtpPacketView& packet);

  // Under versions 0 and 1, exchanges the outer bytes of every whole 3-byte
  // sample of an interleaved payload; otherwise nothing. Bytes of a partial
  // sample at the end are left alone.
  void SwapBytesForLegacyPcm24();

  // Empty without a payload.
  const media::AudioBufferPtr& GetPayloadBuffer() const { return payload_; }
  const RtpPacketView& GetPacketView() const { return packet_; }
  // Frames the payload holds.
  media::SampleCounter GetPayloadFrames() const;

  // The stream format with its codec type least significant byte first.
  static media::AudioBuffer::FormatPtr PayloadFormat(const media::AudioFormat& streamFormat);

 protected:
  // Whether the context asks for most-significant-first 24-bit samples and
  // the payload holds them interleaved.
  bool IsLegacyPcm24() const;
  // The outer bytes of every sample of `frames` frames from `first`.
  void SwapLegacyFrames(media::SampleCounter first, media::SampleCounter frames);
  // Whether the payload buffer is the staging run rather than the packet.
  bool IsStaged() const { return stagedBytes_ != 0; }
  // Writers call it after every write: the staged payload goes back into
  // the packet. Nothing when the payload is not staged.
  void WriteBackStaging();

  media::AudioBufferPtr payload_;
  RtpPacketView packet_;
  const RtpTransportContext& context_;

 private:
  // The payload buffer over the packet's bytes (or the staging run).
  void Attach();

  media::AudioBuffer::FormatPtr format_;
  std::uint32_t stagedBytes_ = 0;
  // Left uninitialised: only the payload's bytes are ever copied in.
  alignas(8) std::uint8_t staging_[RtpPacket::kMaxLinkPacketBytes - RtpHeader::kSize];
};

}  // namespace Network
