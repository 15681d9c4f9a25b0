/*
 * Passes pulls and suggestions along a chain of media sources, one class as they are, the other
 * copying the selected stream's audio into a PCM type. In the converting class an accepted
 * suggestion only records the wanted type. The target format is built at a later pull, when a
 * buffer supplies its rate and channels, and later pulls share it.
 */
#include "mediafiles/processors/simple_media_processors.h"

#include "mediafiles/processors/converted_audio.h"

namespace media {

MediaBuffer TransparentMediaProcessor::GetMediaData() {
  // The local copy keeps the source alive through the call, even if the member is reset or
  // reconnected meanwhile.
  const IMediaSourcePtr source = source_;
  return source ? source->GetMediaData() : MediaBuffer();
}

AudioCodecType TransparentMediaProcessor::SuggestAudioFormat(AudioCodecType codec,
                                                             const MediaStreamID& stream) {
  const IMediaSourcePtr source = source_;
  return source ? source->SuggestAudioFormat(codec, stream) : AudioCodecType::Undefined;
}

VideoCodecType TransparentMediaProcessor::SuggestVideoFormat(VideoCodecType codec,
                                                             const MediaStreamID& stream) {
  const IMediaSourcePtr source = source_;
  return source ? source->SuggestVideoFormat(codec, stream) : VideoCodecType{};
}

SampleCounter TransparentMediaProcessor::SuggestAudioBufferSampleSize(SampleCounter frames,
                                                                      const MediaStreamID& stream) {
  const IMediaSourcePtr source = source_;
  return source ? source->SuggestAudioBufferSampleSize(frames, stream) : 0;
}

MediaBuffer CopyConvertMediaProcessor::GetMediaData() {
  const IMediaSourcePtr source = source_;
  if (!source) return {};
  MediaBuffer pulled = source->GetMediaData();
  // The dereferences of pulled.audio below rely on this test turning away a buffer without audio.
  if (pulled.stream.IsCleared() || !selected_.OwnsAudioOf(pulled)) return pulled;
  MediaBuffer result({}, pulled.video, pulled.stream);
  const auto format = pulled.audio->GetAudioFormatPtr();
  if (!format) return result;
  if (!target_) {
    // With the default type, a first buffer of 48000 Hz and 2 channels gives a PCM32Float target
    // at 48000 Hz with 2 channels.
    target_ = std::make_shared<const AudioFormat>(targetType_, format->GetSampleFrequency(),
                                                  format->GetNumberOfChannels(), nullptr);
  }
  // A target without rate or channels makes no buffer: the result then
  // carries no audio rather than a buffer that was never written.
  result.audio = ConvertedAudio(*pulled.audio, target_);
  if (result.audio) result.audio->SetAudioPositionCounter(pulled.audio->GetAudioPositionCounter());
  return result;
}

AudioCodecType CopyConvertMediaProcessor::SuggestAudioFormat(AudioCodecType codec,
                                                             const MediaStreamID& stream) {
  // Undefined asks for the current type and changes nothing.
  if (codec == AudioCodecType::Undefined)
    return selected_.Is(stream) ? targetType_ : AudioCodecType::Undefined;
  if (!IsPcmAudioType(codec) || !selected_.Owns(stream)) return AudioCodecType::Undefined;
  targetType_ = codec;
  // GetMediaData builds a target only when none is held, so without this reset it would go on
  // converting to the former type.
  target_.reset();
  return codec;
}

SampleCounter CopyConvertMediaProcessor::SuggestAudioBufferSampleSize(SampleCounter frames,
                                                                      const MediaStreamID& stream) {
  const IMediaSourcePtr source = source_;
  return source ? source->SuggestAudioBufferSampleSize(frames, stream) : 0;
}

void CopyConvertMediaProcessor::Reset() {
  source_.reset();
  selected_.Clear();
  // Must stay equal to the member's initialiser in the header, so that a reset processor converts
  // like a new one.
  targetType_ = AudioCodecType::PCM32Float;
  target_.reset();
}

void CopyConvertMediaProcessor::SelectStreamToProcess(const MediaStreamID& stream, MediaType type) {
  if (type == MediaType::Audio) selected_.SelectShared(stream);
}

std::shared_ptr<IMediaProcessor> CreateTransparentMediaProcessor() {
  return std::make_shared<TransparentMediaProcessor>();
}

std::shared_ptr<IMediaProcessor> CreateCopyConvertMediaProcessor() {
  return std::make_shared<CopyConvertMediaProcessor>();
}

}  // namespace media
