/*
 * Maps a codec type to a newly made synchronous decoder or encoder, with one switch for each
 * direction. Both switches accept the same types, so a stream that can be encoded here can also be
 * decoded; a new codec needs a case in each to keep that.
 */
#include "codecs/factory/audio_stream_codec_factory.h"

#include "codecs/cpcm/audio_decoder_sync_compressed_pcm.h"
#include "codecs/cpcm/audio_encoder_sync_compressed_pcm.h"
#include "codecs/g726/audio_decoder_sync_g726.h"
#include "codecs/g726/audio_encoder_sync_g726.h"
#include "codecs/opus/audio_decoder_sync_opus.h"
#include "codecs/opus/audio_encoder_sync_opus.h"
#include "codecs/sync/audio_codec_sync_mpeg1.h"

namespace media {

std::shared_ptr<IAudioStreamDecoderSync> CreateAudioStreamDecoderSync(AudioCodecType type) {
  switch (type) {
    // Both MPEG types share one class, and the type is not passed to the constructor.
    case AudioCodecType::MP2:
    case AudioCodecType::MP3:
      return std::make_shared<AudioDecoderSyncMpeg1>();
    case AudioCodecType::OPUS:
      return std::make_shared<AudioDecoderSyncOpus>();
    case AudioCodecType::CompressedPCM:
      return std::make_shared<AudioDecoderSyncCompressedPcm>();
    case AudioCodecType::G726:
      return std::make_shared<AudioDecoderSyncG726>();
    default:
      // The empty pointer is the only sign of an unsupported type, so the caller must test it
      // before calling Setup.
      return nullptr;
  }
}

std::shared_ptr<IAudioStreamEncoderSync> CreateAudioStreamEncoderSync(AudioCodecType type) {
  switch (type) {
    case AudioCodecType::MP2:
    case AudioCodecType::MP3:
      return std::make_shared<AudioEncoderSyncMpeg1>();
    case AudioCodecType::OPUS:
      return std::make_shared<AudioEncoderSyncOpus>();
    case AudioCodecType::CompressedPCM:
      return std::make_shared<AudioEncoderSyncCompressedPcm>();
    case AudioCodecType::G726:
      return std::make_shared<AudioEncoderSyncG726>();
    default:
      return nullptr;
  }
}

}  // namespace media
