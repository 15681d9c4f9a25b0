#include "codecs/factory/audio_stream_codecs.h"

#include "codecs/mpeg/audio_decoder_mpeg1.h"
#include "codecs/mpeg/audio_encoder_mpeg1.h"

namespace media {

// MPEG audio ("MP2", "MP3") is the only coding with pull-graph processors.
std::shared_ptr<IAudioStreamDecoder> CreateAudioStreamDecoder(AudioCodecType type) {
  if (type == AudioCodecType::MP2 || type == AudioCodecType::MP3)
    return std::make_shared<AudioDecoderMpeg1>();
  return {};
}

std::shared_ptr<IAudioStreamEncoder> CreateAudioStreamEncoder(AudioCodecType type) {
  if (type == AudioCodecType::MP2 || type == AudioCodecType::MP3)
    return std::make_shared<AudioEncoderMpeg1>();
  return {};
}

}  // namespace media
