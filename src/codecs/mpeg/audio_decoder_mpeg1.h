#pragma once
// The pull graph's decoder of MPEG audio ("MP2", "MP3"): the decoder
// processor over one MPEG decoder engine. It writes 64- and 32-bit float,
// 32-bit and 16-bit integer samples itself; other PCM types are converted
// at delivery. The decoded stream is laid out with the channel count the
// coded buffers' format declares.
//
// Thread contract: owner thread.

#include <memory>

#include "codecs/async/audio_decoder_base.h"
#include "codecs/mpeg/mpeg_decoder.h"

namespace media {

class AudioDecoderMpeg1 final : public AudioDecoderBase {
 public:
  AudioDecoderMpeg1();

 protected:
  void _ResetDecoder() override;
  const AudioCodecType* _GetSupportedSampleFormatList() const override;
  void _AddBytesToDecoder(const AudioBuffer& buffer) override;
  // Throws std::invalid_argument for a type the engine does not write.
  SampleCounter _AddSamplesToBuffer(AudioBuffer& buffer, const SampleCounter& offset,
                                    const SampleCounter& count, AudioCodecType type) override;

 private:
  std::unique_ptr<MPEG::Decoder> engine_;
};

}  // namespace media
