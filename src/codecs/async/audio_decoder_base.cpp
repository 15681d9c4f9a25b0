/*
 * Pulls coded buffers from a source, feeds them to the codec hooks and returns PCM buffers of a
 * set size. The first usable coded buffer fixes the formats and the start position; from then on
 * decodedFormat_ is set, which both marks decoding as begun and closes the choice of type. A
 * buffer being filled lives in pending_ and filled_ across calls, so a pull that finds no input
 * loses nothing. Deliver ends each buffer, carries the position forward and converts when the
 * codec's type is not the one agreed.
 */
#include "codecs/async/audio_decoder_base.h"

namespace media {

MediaBuffer AudioDecoderBase::_GetSourceMediaData() {
  // The local copy keeps the source alive through the pull, even if source_ is replaced meanwhile.
  const IMediaSourcePtr source = source_;
  return source ? source->GetMediaData() : MediaBuffer();
}

AudioCodecType AudioDecoderBase::SuggestAudioFormat(AudioCodecType type,
                                                    const MediaStreamID& stream) {
  if (type == AudioCodecType::Undefined)
    return stream_.Is(stream) ? requestedType_ : AudioCodecType::Undefined;
  if (!IsPcmAudioType(type) || decodedFormat_ || !_IsMyStream(stream))
    return AudioCodecType::Undefined;
  // The exact type when the codec writes it, else the narrowest listed type
  // of the same layout that holds the precision asked for, else the first.
  const PcmFormatInfo& asked = GetPcmFormatInfo(type);
  AudioCodecType candidate = AudioCodecType::Undefined;
  for (const AudioCodecType* entry = _GetSupportedSampleFormatList();
       entry != nullptr && *entry != AudioCodecType::Undefined; ++entry) {
    if (*entry == type) {
      candidate = type;
      break;
    }
    // The first entry becomes the fallback without a layout check. Later entries replace it only
    // when they fit, and as the list runs from widest to narrowest, the last fit is the narrowest.
    if (candidate == AudioCodecType::Undefined) {
      candidate = *entry;
      continue;
    }
    const PcmFormatInfo& info = GetPcmFormatInfo(*entry);
    if (info.IsPlanar != asked.IsPlanar || info.IsMsbFirst != asked.IsMsbFirst) continue;
    // A float type needs 8 bits more than the precision asked for: 24-bit samples fit a 32-bit
    // float (24 + 8 = 32), 32-bit ones do not. An integer type never counts as holding a float.
    const bool holds = info.IsFloat ? asked.BitsPerSample + 8 <= info.BitsPerSample
                                    : !asked.IsFloat && asked.BitsPerSample <= info.BitsPerSample;
    if (holds) candidate = *entry;
  }
  if (candidate == AudioCodecType::Undefined) return AudioCodecType::Undefined;
  decodeType_ = candidate;
  requestedType_ = type;
  // The caller is told its own type even when the codec will write another; Deliver makes up the
  // difference.
  return type;
}

SampleCounter AudioDecoderBase::SuggestAudioBufferSampleSize(SampleCounter frames,
                                                             const MediaStreamID& stream) {
  // A buffer of no frames would be delivered over and over without ever
  // taking input.
  if (frames < 1 || stream.IsCleared()) return bufferFrames_;
  if (_IsMyStream(stream)) bufferFrames_ = frames;
  return bufferFrames_;
}

void AudioDecoderBase::Reset() {
  source_.reset();
  decodeType_ = AudioCodecType::PCM32Float;
  requestedType_ = AudioCodecType::PCM32Float;
  decodedFormat_.reset();
  outputFormat_.reset();
  pending_.reset();
  filled_ = 0;
  position_ = 0;
  dryPulls_ = 0;
  stream_.Clear();
  bufferFrames_ = kDefaultBufferFrames;
}

// Keeps the source, the selected stream, the agreed types and the buffer size. With decodedFormat_
// gone, the next pull starts again from a new coded buffer and its position, and the type may be
// changed until then.
void AudioDecoderBase::ClearProcessingState() {
  decodedFormat_.reset();
  outputFormat_.reset();
  pending_.reset();
  filled_ = 0;
  position_ = 0;
  dryPulls_ = 0;
  _ResetDecoder();
}

void AudioDecoderBase::ConnectMediaSource(IMediaSourcePtr source) {
  // Connecting the same source again must not throw away a partly filled buffer.
  if (source == source_) return;
  source_ = std::move(source);
  ClearProcessingState();
}

void AudioDecoderBase::SelectStreamToProcess(const MediaStreamID& stream, MediaType type) {
  if (type == MediaType::Audio) stream_.SelectCopy(stream);
}

void AudioDecoderBase::_SetupOutputFormat(unsigned int rate, unsigned int channels) {
  if (!decodedFormat_) decodedFormat_ = std::make_shared<AudioFormat>();
  decodedFormat_->Setup(decodeType_, rate, channels, nullptr);
  // A null outputFormat_ tells Deliver that no conversion is needed.
  outputFormat_.reset();
  if (requestedType_ != decodeType_)
    outputFormat_ = std::make_shared<AudioFormat>(requestedType_, rate, channels, nullptr);
}

bool AudioDecoderBase::StartDecoding(MediaBuffer& passOn) {
  passOn = _GetSourceMediaData();
  if (!passOn.audio) return false;
  const bool mine = _IsMyStream(passOn.stream);
  const auto format = passOn.audio->GetAudioFormatPtr();
  // decodedFormat_ is still unset here, so the caller passes this buffer on and the next pull
  // tries to start again.
  if (!format || !mine) return false;
  const unsigned rate = format->GetSampleFrequency();
  const unsigned channels = format->GetNumberOfChannels();
  if (rate == 0 || channels == 0) return false;
  _SetupOutputFormat(rate, channels);
  position_ = passOn.audio->GetAudioPositionCounter();
  _AddBytesToDecoder(*passOn.audio);
  return true;
}

MediaBuffer AudioDecoderBase::GetMediaData() {
  if (!source_) return {};
  if (!decodedFormat_) {
    MediaBuffer first;
    if (!StartDecoding(first)) return first;
  }
  // A buffer left from an earlier call is filled further from filled_; only a new one takes its
  // position from position_.
  if (!pending_) {
    pending_ =
        AudioBuffer::Allocate(std::shared_ptr<const AudioFormat>(decodedFormat_), bufferFrames_);
    if (!pending_) return {};
    filled_ = 0;
    pending_->SetAudioPositionCounter(position_);
  }
  for (;;) {
    try {
      filled_ += _AddSamplesToBuffer(*pending_, filled_, bufferFrames_ - filled_, decodeType_);
    } catch (...) {
      // What was written is delivered; the rest of the buffer never was.
      if (filled_ == 0) return {};
      if (!pending_->SetPcmSampleSize(filled_, false)) return {};
      return Deliver();
    }
    if (filled_ >= bufferFrames_) return Deliver();
    MediaBuffer pulled = _GetSourceMediaData();
    // Nothing now, or the end of the stream: a source that has nothing
    // twice in a row with nothing decodable between has ended, and the
    // frames decoded so far go out; the next pull passes its answer on.
    if (!pulled.audio || pulled.stream.IsCleared()) {
      // With 1000 of 4608 frames filled, the first empty answer is passed on and the second sends
      // out the 1000 frames. The count is not cleared by that, so a third finds filled_ at 0 and
      // is passed on.
      if (++dryPulls_ < 2 || filled_ == 0) return pulled;
      if (!pending_->SetPcmSampleSize(filled_, false)) return pulled;
      return Deliver();
    }
    // Another stream's buffer goes through untouched, while the partly filled one waits for the
    // next call.
    if (!_IsMyStream(pulled.stream)) return pulled;
    dryPulls_ = 0;
    _AddBytesToDecoder(*pulled.audio);
  }
}

MediaBuffer AudioDecoderBase::Deliver() {
  AudioBufferPtr delivered = std::move(pending_);
  pending_.reset();
  filled_ = 0;
  // Taken before the conversion, so the next buffer follows on even if this one cannot be
  // converted: 4608 frames from position 1000 make the next start at 5608.
  position_ = delivered->GetEndingAudioPosition().GetSampleCounter();
  if (outputFormat_) {
    AudioBufferPtr converted = AudioBuffer::Allocate(
        std::shared_ptr<const AudioFormat>(outputFormat_), delivered->GetNumPcmSamples());
    if (!converted) return {};
    converted->SetAudioPositionCounter(delivered->GetAudioPositionCounter());
    // The copy adapts the layout too: a planar type gets planar samples.
    if (converted->CopyAudio(*delivered, 0, 0, 0) != delivered->GetNumPcmSamples()) return {};
    delivered = std::move(converted);
  }
  return MediaBuffer(std::move(delivered), {},
                     stream_.Id().IsCleared() ? MediaStreamID() : stream_.Id().Clone());
}

}  // namespace media
