#pragma once
// The per-packet writers and readers of RTP audio: a packetizer fills the
// payload of a packet being built, a depacketizer reads the samples of a
// received one. The PCM kinds live beside this file; the compressed reader
// decodes through the stream's codec.
// Thread contract: one thread at a time per object.

#include "intercom/rtp/rtp_transport_context.h"
#include "media/buffer/audio_buffer.h"
#include "media/buffer/sample_counter.h"

namespace Network {

class IRtpAudioPacketizer {
 public:
  virtual const RtpTransportContext& GetTransportContext() const = 0;
  // `count` frames of planar float audio, one array per channel, from frame
  // sourceOffset of each, behind the frames already written; the frames
  // written (cut to the room left).
  virtual media::SampleCounter PutFrameToRtpPacket(const float* const* channels,
                                                   unsigned int channelCount,
                                                   const media::SampleCounter& count,
                                                   const media::SampleCounter& sourceOffset) = 0;
  // The frames of `source` from its start, all or none.
  virtual media::SampleCounter PutFrameToRtpPacket(const media::AudioBuffer& source) = 0;
  // Up to `count` frames of `source` from sourceOffset (cut to the room
  // left and to the source).
  virtual media::SampleCounter PutFrameToRtpPacket(const media::AudioBuffer& source,
                                                   const media::SampleCounter& count,
                                                   const media::SampleCounter& sourceOffset) = 0;

 protected:
  ~IRtpAudioPacketizer() = default;
};

class IRtpAudioDepacketizer {
 public:
  virtual ~IRtpAudioDepacketizer() = default;
  virtual const RtpTransportContext& GetTransportContext() const = 0;
  virtual unsigned int GetNumOfChannels() const = 0;
  virtual media::SampleCounter GetNumOfSamples() const = 0;
  // `count` frames (0: all remaining) from payload frame sourceOffset into
  // `destination` at destinationOffset, converted to its type and layout;
  // the frames copied.
  virtual media::SampleCounter GetFrameFromRtpPacket(
      media::AudioBuffer& destination, const media::SampleCounter& count,
      const media::SampleCounter& sourceOffset, const media::SampleCounter& destinationOffset) = 0;
  // Into planar float arrays, one per payload channel.
  virtual media::SampleCounter GetFrameFromRtpPacket(
      float* const* channels, unsigned int channelCount, const media::SampleCounter& count,
      const media::SampleCounter& sourceOffset, const media::SampleCounter& destinationOffset) = 0;
  // One channel into consecutive floats.
  virtual void GetPcmAudioChannel(float* destination, unsigned int channel, unsigned int step,
                                  unsigned int frameOffset, unsigned int count) = 0;
};

}  // namespace Network
