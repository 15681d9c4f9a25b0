/*
 * Feeds coded bytes into the MPEG engine's queue and later pulls PCM from it straight into the
 * caller's buffer, so the decode calls themselves carry no input. The engine settles on the sample
 * type of its first decode and fails for another until it is reset. Without an engine, bytes are
 * dropped and no samples come out.
 */
#include "codecs/mpeg/audio_decoder_mpeg1.h"

#include <stdexcept>

namespace media {
namespace {

// Ends with Undefined. Each type before it needs a case in _AddSamplesToBuffer, which throws for
// the rest.
constexpr AudioCodecType kDecodedTypes[] = {AudioCodecType::PCM64Float, AudioCodecType::PCM32Float,
                                            AudioCodecType::PCM32Fixed, AudioCodecType::PCM16Fixed,
                                            AudioCodecType::Undefined};

}  // namespace

AudioDecoderMpeg1::AudioDecoderMpeg1() : engine_(MPEG::Decoder::Create(nullptr)) {}

void AudioDecoderMpeg1::_ResetDecoder() {
  // Passing false also forgets the stream's format, so the next stream may have another layer or
  // rate.
  if (engine_) engine_->ResetDecoder(false);
}

const AudioCodecType* AudioDecoderMpeg1::_GetSupportedSampleFormatList() const {
  return kDecodedTypes;
}

void AudioDecoderMpeg1::_AddBytesToDecoder(const AudioBuffer& buffer) {
  if (engine_ && buffer.GetMemoryPtr() != nullptr)
    engine_->Append(buffer.GetMemoryPtr(), buffer.GetDataSize());
}

SampleCounter AudioDecoderMpeg1::_AddSamplesToBuffer(AudioBuffer& buffer,
                                                     const SampleCounter& offset,
                                                     const SampleCounter& count,
                                                     AudioCodecType type) {
  const auto [space, bytes] = buffer.GetBufferSpaceForWriting(offset, count);
  const unsigned channels = buffer.GetNumChannels();
  if (space == nullptr || !engine_ || bytes == 0 || channels == 0) return 0;
  const unsigned sampleBytes = GetPcmFormatInfo(type).BytesPerSample;
  // The engine counts single samples, not frames: 4608 bytes of 16-bit stereo give 2304 samples
  // here, and 2304 produced samples are returned as 1152 frames.
  const unsigned samples = sampleBytes > 0 ? bytes / sampleBytes : 0;
  unsigned produced = 0;
  unsigned clipped = 0;
  unsigned code = MPEG::kFailure;
  switch (type) {
    case AudioCodecType::PCM16Fixed:
      code =
          engine_->Decode(nullptr, 0, reinterpret_cast<short*>(space), samples, produced, clipped);
      break;
    case AudioCodecType::PCM32Fixed:
      code = engine_->Decode(nullptr, 0, reinterpret_cast<int*>(space), samples, produced, clipped);
      break;
    case AudioCodecType::PCM32Float:
      code = engine_->Decode(nullptr, 0, reinterpret_cast<float*>(space), samples, produced);
      break;
    case AudioCodecType::PCM64Float:
      code = engine_->Decode(nullptr, 0, reinterpret_cast<double*>(space), samples, produced);
      break;
    default:
      throw std::invalid_argument("AudioDecoderMpeg1: no decoding into this sample type");
  }
  if (code == MPEG::kFailure || code == MPEG::kSyncLost) return 0;
  return produced / channels;
}

}  // namespace media
