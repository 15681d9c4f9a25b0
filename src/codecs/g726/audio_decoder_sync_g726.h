#pragma once
// The G.726 decoder of an RTP stream ("G726": 8000 Hz, one channel). A
// packet is whole code words of at least one frame length; 16-bit mono
// output is written in place, any other PCM output goes through a 16-bit
// scratch buffer and a converting copy. The ADPCM history runs on from
// packet to packet; only a new Setup starts it anew.
// Thread contract: owner thread. Decoding packets of one length into
// output whose memory holds them allocates nothing after the first.

#include <memory>

#include "codecs/g726/codec_impl_g7xx.h"
#include "codecs/sync/audio_stream_decoder_sync.h"
#include "media/buffer/audio_buffer.h"

namespace media {

class AudioDecoderSyncG726 : public IAudioStreamDecoderSync {
 public:
  AudioDecoderSyncG726();
  ~AudioDecoderSyncG726() override;

  void ClearProcessingState() override {}
  // A valid "G726" format of 8000 Hz and one channel whose G.726
  // parameters have a frame length of whole bytes, a defined encoding and
  // a bit rate spandsp takes.
  bool Setup(const AudioFormat& format) override;
  void Reset() override {}
  const AudioCodecType* GetSupportedSampleFormatList() const override;
  // The code words the packet holds; 0 when it splits one or without
  // set-up.
  SampleCounter GetNumEncodedSamples(const unsigned char* data, unsigned int size) const override;
  unsigned int GetNumEncodedChannels(const unsigned char*, unsigned int) const override {
    return 1;
  }
  SampleCounter GetNumSamplesPerFrame() const override;
  // 0, `out` untouched, for a packet shorter than one frame length or one
  // that splits a code word.
  SampleCounter Decode(const std::shared_ptr<AlignedMemoryBuffer>& packet, AudioBuffer& out,
                       const SampleCounter& offset) override;

 private:
  std::unique_ptr<g726::CodecImplG7XX> impl_;
  AudioBufferPtr scratch_;  // 16-bit, 8000 Hz, mono
};

}  // namespace media
