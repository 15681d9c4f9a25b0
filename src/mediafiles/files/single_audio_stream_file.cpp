/*
 * Turns a requested time into a sample position of the file's one audio stream and moves the
 * reader there. The setters convert to the stream's own rate first and then share PositionAt,
 * which moves the reader before it touches the channel's positions, so that a refused move leaves
 * those as they were. The aligners only convert to the stream's rate and back and move nothing.
 * The getters start from the reader's sample count, not from the channel's positions.
 */
#include "mediafiles/files/single_audio_stream_file.h"

#include <algorithm>

namespace media {
namespace {

// The frame rate of the video form of the effective position.
constexpr ratio::NaturalRatio32 kEffectiveFrameRate{1, 25};

}  // namespace

bool SingleAudioStreamFile::PositionAt(const AudioPosition& q) {
  _MediaFile_AudioChannel_Impl* channel = AudioChannel(_AudioStreamIndex());
  // The counts are compared and passed on as plain numbers, so a position at another rate is
  // refused, not converted.
  if (channel == nullptr || q.GetSampleRate() != channel->origin.duration.GetSampleRate())
    return false;
  // Only the upper end is clamped: in a stream of 48000 samples, a q of 50000 sends the reader to
  // 48000.
  const SampleCounter s =
      std::min(q.GetSampleCounter(), channel->origin.duration.GetSampleCounter());
  if (!_SetReaderSamplePos(s)) return false;
  // A stream that is not streaming has no stream position to set.
  static_cast<void>(channel->origin.readPosition.Set(q));
  static_cast<void>(channel->streamPosition.Set(q));
  return true;
}

bool SingleAudioStreamFile::_SetMediaPosition(const AudioPosition& position) {
  const unsigned rate = _GetOriginalAudioSampleFrequency();
  AudioPosition q(0, rate);
  return rate != 0 && q.Set(position) && PositionAt(q);
}

bool SingleAudioStreamFile::_SetMediaPositionInternal(double seconds) {
  const unsigned rate = _GetOriginalAudioSampleFrequency();
  AudioPosition q(0, rate);
  return rate != 0 && q.SetSeconds(seconds) && PositionAt(q);
}

bool SingleAudioStreamFile::_ImplSetMediaPosition(const AudioPosition& position) {
  return PositionAt(position);
}

double SingleAudioStreamFile::_AlignMediaPosition(double seconds) {
  const unsigned rate = _GetOriginalAudioSampleFrequency();
  AudioPosition aligned(0, rate);
  if (rate == 0 || !aligned.SetSeconds(seconds)) return seconds;
  return aligned.GetSeconds();
}

AudioPosition SingleAudioStreamFile::_AlignMediaPosition(const AudioPosition& position) {
  const unsigned rate = _GetOriginalAudioSampleFrequency();
  AudioPosition aligned(0, rate);
  if (rate == 0 || !aligned.Set(position)) return position;
  return aligned;
}

VideoPosition SingleAudioStreamFile::_AlignMediaPosition(const VideoPosition& position) {
  const unsigned rate = _GetOriginalAudioSampleFrequency();
  AudioPosition samples(0, rate);
  VideoPosition aligned(0, position.GetFrameRate());
  // Passes through whole samples and back to the caller's own frame rate; if either conversion
  // fails, the position comes back unaligned.
  if (rate == 0 || !samples.Set(position) || !aligned.Set(samples)) return position;
  return aligned;
}

bool SingleAudioStreamFile::_GetEffectiveFileMediaPosition(double& seconds) const {
  AudioPosition position;
  if (!_GetEffectiveFileMediaPosition(position)) return false;
  seconds = position.GetSeconds();
  return true;
}

bool SingleAudioStreamFile::_GetEffectiveFileMediaPosition(AudioPosition& position) const {
  const unsigned rate = _GetOriginalAudioSampleFrequency();
  if (rate == 0) return false;
  position = AudioPosition(_GetReaderSamplePos(), rate);
  return true;
}

bool SingleAudioStreamFile::_GetEffectiveFileMediaPosition(VideoPosition& position) const {
  AudioPosition samples;
  if (!_GetEffectiveFileMediaPosition(samples)) return false;
  // The caller's position is replaced whole, so the frame rate it came with has no effect.
  VideoPosition frames(0, kEffectiveFrameRate);
  frames.Set(samples);
  position = frames;
  return true;
}

}  // namespace media
