/*
 * Drives a codec through virtual hooks with PCM buffers pulled from a source. GetMediaData serves
 * the queue first and pulls only while it is empty; Encode converts a pulled buffer where needed,
 * feeds it in steps and queues what the codec finishes. SuggestAudioFormat has to come before
 * SetupAudioEncoder to influence the codec's input type, because the choice is made once, there.
 * Until a source and a format are both set, GetMediaData returns empty buffers.
 */
#include "codecs/async/audio_encoder_base.h"

namespace media {
namespace {

// Bits of a sample type, floating-point types less their exponent.
unsigned Precision(AudioCodecType type) {
  const PcmFormatInfo& info = GetPcmFormatInfo(type);
  return info.IsFloat ? info.BitsPerSample - 8 : info.BitsPerSample;
}

// `requested` when listed, else the narrowest listed type that holds its
// precision, else the widest listed type; with nothing requested the widest
// (the first of equals).
AudioCodecType ChooseInputType(const AudioCodecType* list, AudioCodecType requested) {
  AudioCodecType candidate = AudioCodecType::Undefined;
  const bool anyRequest = requested != AudioCodecType::Undefined;
  const unsigned wanted = anyRequest ? Precision(requested) : 0;
  for (const AudioCodecType* entry = list; entry != nullptr && *entry != AudioCodecType::Undefined;
       ++entry) {
    // The first entry is taken unconditionally, so a list with at least one type always yields a
    // result, even if nothing reaches the wanted precision.
    if (candidate == AudioCodecType::Undefined) {
      candidate = *entry;
      if (anyRequest && *entry == requested) break;
      continue;
    }
    if (anyRequest && *entry == requested) {
      candidate = *entry;
      break;
    }
    const unsigned have = Precision(candidate);
    const unsigned offered = Precision(*entry);
    // Still too narrow, or nothing requested: only a strictly wider entry replaces the candidate,
    // so the first of equals stays. For a 24-bit request and a list of 16-bit fixed, then 32-bit
    // float, have is 16 and offered is 32 - 8 = 24, so float wins.
    if (!anyRequest || have < wanted) {
      if (offered > have) candidate = *entry;
    } else if (offered >= wanted && offered < have) {
      candidate = *entry;
    }
  }
  return candidate;
}

}  // namespace

MediaBuffer AudioEncoderBase::_GetSourceMediaData() {
  const IMediaSourcePtr source = source_;
  return source ? source->GetMediaData() : MediaBuffer();
}

AudioCodecType AudioEncoderBase::SuggestAudioFormat(AudioCodecType type,
                                                    const MediaStreamID& stream) {
  // Once a stream is selected, suggestions for other streams are refused and leave requestedType_
  // as it was.
  if (stream_.IsSet() && !stream_.Is(stream)) return AudioCodecType::Undefined;
  if (type == AudioCodecType::Undefined) return requestedType_;
  if (!IsPcmAudioType(type)) return AudioCodecType::Undefined;
  requestedType_ = type;
  return type;
}

bool AudioEncoderBase::SetupAudioEncoder(std::shared_ptr<const AudioFormat> target) {
  // Both fields are cleared first and set again only after every step has succeeded, so a failed
  // set-up leaves format_ null and GetMediaData returns empty.
  format_.reset();
  inputType_ = AudioCodecType::Undefined;
  if (!target || !_SetupEncoder(*target)) return false;
  const AudioCodecType chosen = ChooseInputType(_GetSupportedSampleFormatList(), requestedType_);
  if (chosen == AudioCodecType::Undefined) return false;
  format_ = std::move(target);
  inputType_ = chosen;
  return true;
}

void AudioEncoderBase::Reset() {
  _CleanupEncoder();
  source_.reset();
  requestedType_ = AudioCodecType::Undefined;
  inputType_ = AudioCodecType::Undefined;
  format_.reset();
  position_ = 0;
  stream_.Clear();
  interim_.reset();
  queue_.clear();
}

// Keeps the source, the selected stream, the requested type and the chosen formats, so encoding
// can go on without a new set-up; Reset drops those too.
void AudioEncoderBase::ClearProcessingState() {
  _ResetEncoderState();
  position_ = 0;
  queue_.clear();
  interim_.reset();
}

void AudioEncoderBase::ConnectMediaSource(IMediaSourcePtr source) {
  // Connecting the same source again must not discard queued buffers or restart the position.
  if (source == source_) return;
  source_ = std::move(source);
  ClearProcessingState();
}

void AudioEncoderBase::SelectStreamToProcess(const MediaStreamID& stream, MediaType type) {
  if (type == MediaType::Audio) stream_.SelectCopy(stream);
}

bool AudioEncoderBase::_CreateInterimBuffer(unsigned int rate, unsigned int channels,
                                            SampleCounter frames) {
  const auto format = std::make_shared<const AudioFormat>(inputType_, rate, channels, nullptr);
  interim_ = AudioBuffer::Allocate(format, frames);
  return static_cast<bool>(interim_);
}

AudioBufferPtr AudioEncoderBase::_CreateOutputAudioBuffer(unsigned int bytes) {
  if (!format_) return {};
  AudioBufferPtr buffer = AudioBuffer::Allocate(format_, bytes);
  // The stamp is the position before this buffer's frames; the codec has to call AdvancePosition
  // itself, or the next buffer gets the same stamp.
  if (buffer) buffer->SetAudioPositionCounter(position_);
  return buffer;
}

// The queue must not be empty, since front() on an empty deque is undefined; GetMediaData calls
// this only after its loop has seen an entry.
MediaBuffer AudioEncoderBase::Queued() {
  AudioBufferPtr oldest = std::move(queue_.front());
  queue_.pop_front();
  return MediaBuffer(std::move(oldest), {},
                     stream_.Id().IsCleared() ? MediaStreamID() : stream_.Id().Clone());
}

void AudioEncoderBase::Encode(const AudioBuffer& pulled) {
  const AudioBuffer* input = &pulled;
  if (pulled.GetAudioCodecType() != inputType_) {
    const unsigned rate = pulled.GetSampleFrequency();
    const unsigned channels = pulled.GetNumChannels();
    // A buffer made for input of another rate or channel count cannot take
    // this one: its old samples would be coded again.
    if (!interim_ || interim_->GetSampleFrequency() != rate ||
        interim_->GetNumChannels() != channels) {
      if (!_CreateInterimBuffer(rate, channels, 0)) return;
    }
    if (interim_->CopyAudioSamplesFrom(pulled) != pulled.GetNumPcmSamples()) return;
    input = interim_.get();
  }
  const SampleCounter frames = input->GetNumPcmSamples();
  SampleCounter offset = 0;
  while (offset < frames) {
    const SampleCounter consumed = _AddSamplesToEncoder(*input, offset);
    // Drained after each feed, even one that took nothing, so finished buffers enter the queue in
    // coding order. With 1000 frames and a codec taking 400 at a time, the offsets are 0, 400 and
    // 800.
    for (AudioBufferPtr coded = _GetDataFromEncoder(); coded; coded = _GetDataFromEncoder())
      queue_.push_back(std::move(coded));
    // A codec that takes no frames would otherwise keep this loop running forever; the rest of the
    // buffer is dropped.
    if (consumed < 1) break;
    offset += consumed;
  }
}

MediaBuffer AudioEncoderBase::GetMediaData() {
  if (!source_ || !format_) return {};
  // One input buffer may not complete a coded one, so pulling goes on until something is queued or
  // a buffer has to be passed through.
  while (queue_.empty()) {
    MediaBuffer pulled = _GetSourceMediaData();
    // The end of the stream travels down this way.
    if (!pulled.audio || !pulled.audio->IsPcmAudioBuffer() || pulled.stream.IsCleared())
      return pulled;
    if (!_IsMyStream(pulled.stream)) return pulled;
    Encode(*pulled.audio);
  }
  return Queued();
}

}  // namespace media
