#pragma once
// The compressed-PCM decoder of an RTP stream ("CompressedPCM"): one
// payload (pcm_packet_layout.h) into PCM at an offset of the caller's
// buffer. A native packet is copied with conversion, a masked packet puts
// its channels in place and silence into the others, a silent packet
// silences its frames. The decoder keeps no history between packets.
// Samples that lie at an address their type cannot be read from (the
// headers are 2 to 34 bytes long) are first copied into an aligned scratch
// buffer, which grows to the longest such packet.
// Thread contract: owner thread. Decoding into output whose memory holds
// the frames allocates nothing once the scratch has the packets' size.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "codecs/sync/audio_stream_decoder_sync.h"
#include "media/buffer/aligned_memory_buffer.h"
#include "media/buffer/audio_buffer.h"
#include "media/format/audio_format.h"

namespace media {

struct PcmPacketLayout;

class AudioDecoderSyncCompressedPcm : public IAudioStreamDecoderSync {
 public:
  AudioDecoderSyncCompressedPcm();
  ~AudioDecoderSyncCompressedPcm() override;

  void ClearProcessingState() override {}
  // A "CompressedPCM" format that its compressed-PCM parameters find valid.
  bool Setup(const AudioFormat& format) override;
  void Reset() override {}
  const AudioCodecType* GetSupportedSampleFormatList() const override;
  SampleCounter GetNumEncodedSamples(const unsigned char* data, unsigned int size) const override;
  // The packet's channel byte; 0 before Setup and for a packet of no kind.
  unsigned int GetNumEncodedChannels(const unsigned char* data, unsigned int size) const override;
  // The frames of "FrameLengthMs"; 0 before Setup.
  SampleCounter GetNumSamplesPerFrame() const override { return frameSamples_; }
  // The frames of the packet, written from `offset` (the output grows to
  // hold them); 0 for a malformed packet or one of another channel count
  // than the output. After Preprocess the output's length is the offset
  // plus the frames decoded.
  SampleCounter Decode(const std::shared_ptr<AlignedMemoryBuffer>& packet, AudioBuffer& out,
                       const SampleCounter& offset) override;

  // The packet exists, `out` is valid PCM and Setup succeeded.
  virtual bool Preprocess(const std::shared_ptr<AlignedMemoryBuffer>& packet, AudioBuffer& out,
                          const SampleCounter& offset);

 private:
  SampleCounter DecodeSilent(const PcmPacketLayout& packet, AudioBuffer& out, SampleCounter offset);
  SampleCounter DecodeNative(const PcmPacketLayout& packet, AudioBuffer& out, SampleCounter offset);
  SampleCounter DecodeMasked(const PcmPacketLayout& packet, AudioBuffer& out, SampleCounter offset);
  // The packet's samples where they can be read as their type: in place
  // when aligned for it, else copied into the aligned scratch. Null when
  // the copy fails.
  const std::uint8_t* AlignedSamples(const PcmPacketLayout& packet, std::size_t bytes);

  AudioFormat format_;
  bool setUp_ = false;
  unsigned int rate_ = 0;
  SampleCounter frameSamples_ = 0;
  AlignedMemoryBuffer aligned_;
};

}  // namespace media
