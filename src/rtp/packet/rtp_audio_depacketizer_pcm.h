#pragma once
// Reads the PCM samples of one received RTP packet. Under payload protocol
// versions 0 and 1 the 24-bit payload is turned least significant byte first
// once, on construction, in the packet itself; every read after that takes
// the samples in that order.
// Thread contract: one thread at a time (the receiving thread).

#include "rtp/packet/rtp_audio_packet_view.h"
#include "rtp/packet/rtp_audio_packetizer.h"

namespace Network {

class RtpAudioDepacketizerPcm : public RtpAudioPacketView, public IRtpAudioDepacketizer {
 public:
  RtpAudioDepacketizerPcm(const RtpPacketView& packet, const RtpTransportContext& context,
                          media::AudioBuffer::FormatPtr payloadFormat = {});

  const RtpTransportContext& GetTransportContext() const override { return context_; }
  unsigned int GetNumOfChannels() const override;
  media::SampleCounter GetNumOfSamples() const override;
  media::SampleCounter GetFrameFromRtpPacket(
      media::AudioBuffer& destination, const media::SampleCounter& count,
      const media::SampleCounter& sourceOffset,
      const media::SampleCounter& destinationOffset) override;
  // channelCount is not consulted: the array holds one pointer per payload
  // channel.
  media::SampleCounter GetFrameFromRtpPacket(
      float* const* channels, unsigned int channelCount, const media::SampleCounter& count,
      const media::SampleCounter& sourceOffset,
      const media::SampleCounter& destinationOffset) override;
  // Reads only an audio payload type whose interleaved payload spans the
  // packet exactly; `step` is not used.
  void GetPcmAudioChannel(float* destination, unsigned int channel, unsigned int step,
                          unsigned int frameOffset, unsigned int count) override;

  // `memory` as a buffer of the stream's rate and channels in 32-bit float
  // (planar or interleaved) holding the packet's frame count, not copied.
  media::AudioBufferPtr CreateInterimBufferFromData(float* memory, bool planar) const;
};

}  // namespace Network
