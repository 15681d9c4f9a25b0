#pragma once
// The Opus decoder of an RTP stream ("OPUS"): one packet, or a lost one,
// into PCM at an offset of the caller's buffer. One or two channels use
// libopus's single-stream decoder, more its multistream decoder with the
// layout of the codec parameters. A lost packet (no data) becomes one
// configured frame length of libopus's loss concealment. 16-bit and float
// outputs are written in place; other PCM types go through a float scratch
// buffer and a converting copy. A decode never writes more frames than the
// output's memory (or the scratch buffer) holds after the offset: a packet
// that does not fit fails.
// Thread contract: owner thread. Decoding into 16-bit or float output
// allocates nothing; the scratch buffer of other types is made by the first
// decode after Setup or Reset.

#include <memory>

#include "codecs/opus/opus_coders.h"
#include "codecs/sync/audio_stream_decoder_sync.h"
#include "media/buffer/audio_buffer.h"
#include "media/format/audio_format.h"

namespace media {

class AudioDecoderSyncOpus : public IAudioStreamDecoderSync {
 public:
  AudioDecoderSyncOpus();
  ~AudioDecoderSyncOpus() override;

  void ClearProcessingState() override {}
  // A valid "OPUS" format whose parameters pass CompletedOpusParameters
  // (opus_stream_layout.h) and that libopus accepts. A refused Setup keeps
  // the previous decoder.
  bool Setup(const AudioFormat& format) override;
  // libopus's state reset; the scratch buffer is dropped.
  void Reset() override;
  const AudioCodecType* GetSupportedSampleFormatList() const override;
  // No data: the configured frame length; otherwise the packet's frames as
  // its table of contents gives them, 0 for an invalid packet or one of
  // more than 120 ms.
  SampleCounter GetNumEncodedSamples(const unsigned char* data, unsigned int size) const override;
  // The configured channels for no data and for a multistream stream (its
  // packets do not tell), else the packet's (0 when invalid).
  unsigned int GetNumEncodedChannels(const unsigned char* data, unsigned int size) const override;
  SampleCounter GetNumSamplesPerFrame() const override;
  // -1 (output length set to the offset) when libopus fails or the frames
  // do not fit; 0 when Preprocess refuses.
  SampleCounter Decode(const std::shared_ptr<AlignedMemoryBuffer>& packet, AudioBuffer& out,
                       const SampleCounter& offset) override;

  // `out` is valid PCM with the stream's channel count and Setup succeeded;
  // picks the decode type and makes the scratch buffer when needed.
  virtual bool Preprocess(const std::shared_ptr<AlignedMemoryBuffer>& packet, AudioBuffer& out,
                          const SampleCounter& offset);

 private:
  // What Setup builds; replaced only by a complete new one.
  struct State {
    unsigned int rate = 0;
    unsigned int channels = 0;
    SampleCounter frameSamples = 0;  // frames of one packet
    opus::Owned<OpusDecoder> single;
    opus::Owned<OpusMSDecoder> multi;
    opus::Owned<OpusRepacketizer> repacketizer;  // present with the multistream decoder
  };

  // libopus's decode into `pcm` (16-bit or float by the decode type) of at
  // most `frames` frames; its result.
  int DecodeInto(const unsigned char* data, unsigned int size, void* pcm, int frames);

  std::unique_ptr<State> state_;
  AudioFormat format_;
  AudioCodecType decodeType_ = AudioCodecType::Undefined;
  AudioBufferPtr scratch_;
};

}  // namespace media
