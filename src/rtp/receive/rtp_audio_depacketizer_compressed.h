#pragma once
// Reads a received RTP packet whose payload is one coded frame (Opus or
// compressed PCM, after any reassembly of fragments) through the stream's
// decoder, behind the same interface as the PCM depacketizer, so that the
// receiver handles both alike. A packet that is a bare header stands for a
// lost frame: an Opus stream gets the decoder's loss substitute, any other
// stream nothing.
//
// A frame decodes whole: the frame counts and source offsets that the PCM
// reader honours are not used for the decoding itself. A frame of another
// channel count than the stream's, an Opus frame of another length than the
// stream's frames, or a decoding that yields another frame count than the
// frame announces gives 0 frames.
//
// Thread contract: one thread at a time (the receiving thread); the decoder
// is shared with the receiver on that same thread.

#include <memory>

#include "codecs/sync/audio_stream_decoder_sync.h"
#include "rtp/packet/rtp_audio_packet_view.h"
#include "rtp/packet/rtp_audio_packetizer.h"

namespace Network {

class RtpAudioDepacketizerCompressed : public RtpAudioPacketView, public IRtpAudioDepacketizer {
 public:
  RtpAudioDepacketizerCompressed(const RtpPacketView& packet, const RtpTransportContext& context,
                                 std::shared_ptr<media::IAudioStreamDecoderSync> decoder);

  const RtpTransportContext& GetTransportContext() const override { return context_; }
  // What the decoder reads from the payload; for a bare header, the
  // decoder's answer for no data.
  unsigned int GetNumOfChannels() const override;
  media::SampleCounter GetNumOfSamples() const override;
  // The whole frame into `destination` from frame destinationOffset on;
  // the frames decoded, 0 for a refused or failed frame.
  media::SampleCounter GetFrameFromRtpPacket(
      media::AudioBuffer& destination, const media::SampleCounter& count,
      const media::SampleCounter& sourceOffset,
      const media::SampleCounter& destinationOffset) override;
  // Decodes into a float buffer of its own and scatters at most `count`
  // frames from sourceOffset into the arrays at destinationOffset; 0 when
  // the frame could not be decoded.
  media::SampleCounter GetFrameFromRtpPacket(
      float* const* channels, unsigned int channelCount, const media::SampleCounter& count,
      const media::SampleCounter& sourceOffset,
      const media::SampleCounter& destinationOffset) override;
  // A coded frame has no channel samples to address: nothing.
  void GetPcmAudioChannel(float* destination, unsigned int channel, unsigned int step,
                          unsigned int frameOffset, unsigned int count) override;

 private:
  bool HasCompressedPayload() const;

  const std::shared_ptr<media::IAudioStreamDecoderSync> decoder_;
};

}  // namespace Network
