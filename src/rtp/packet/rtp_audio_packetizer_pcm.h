#pragma once
// Writes audio into the PCM payload of a packet being built, behind the
// frames already written: a packet may be filled by several writes of any
// length, and every write is cut to the room left (the payload never
// grows). Under payload protocol versions 0 and 1 the 24-bit samples each
// write placed are turned most significant byte first, so that after any
// sequence of writes the whole payload is in wire order.
// Thread contract: one thread at a time. Writing allocates nothing.

#include "rtp/packet/rtp_audio_packet_view.h"
#include "rtp/packet/rtp_audio_packetizer.h"

namespace Network {

class RtpAudioPacketizerPcm : public RtpAudioPacketView, public IRtpAudioPacketizer {
 public:
  RtpAudioPacketizerPcm(const RtpPacketView& packet, const RtpTransportContext& context,
                        media::AudioBuffer::FormatPtr payloadFormat = {});

  // Goes on to a new packet to fill from its start (see RtpAudioPacketView).
  void Rebind(const RtpPacketView& packet);

  const RtpTransportContext& GetTransportContext() const override { return context_; }
  media::SampleCounter PutFrameToRtpPacket(const float* const* channels, unsigned int channelCount,
                                           const media::SampleCounter& count,
                                           const media::SampleCounter& sourceOffset) override;
  media::SampleCounter PutFrameToRtpPacket(const media::AudioBuffer& source) override;
  media::SampleCounter PutFrameToRtpPacket(const media::AudioBuffer& source,
                                           const media::SampleCounter& count,
                                           const media::SampleCounter& sourceOffset) override;

  // Per-channel writes into an interleaved payload (count cut at the end;
  // nothing from an offset at or past it). They do not move the write
  // position. Floats saturate at full scale; 32-bit float samples are
  // stored as they are.
  void ZeroPcmAudioChannel(unsigned int channel, unsigned int frameOffset, unsigned int count);
  void PutPcmAudioChannel(const float* samples, unsigned int channel, unsigned int frameOffset,
                          unsigned int count);

  // Frames written so far.
  media::SampleCounter GetWritePosition() const { return writePosition_; }
  media::SampleCounter GetFreeFrames() const { return GetPayloadFrames() - writePosition_; }

 private:
  bool HasPcmPayload() const { return payload_ && payload_->IsPcmAudioBuffer(); }
  // Moves the write position past `written` frames and puts them in wire
  // order.
  media::SampleCounter Advance(media::SampleCounter written);

  media::SampleCounter writePosition_ = 0;
};

}  // namespace Network
