/*
 * Reports where a media buffer starts, where it ends and how long it lasts, in seconds or
 * microseconds. Each method gives Pick one getter for audio, one for video and a reader for the
 * unit; Pick prefers audio and falls back to video. Start, end and duration thus follow the same
 * rule of choice.
 */
#include "media/video/media_buffer.h"

namespace media {
namespace {

// `read` of the audio buffer's position when it has a rate, else of the
// video buffer's when its frame rate is set, else 0.
template <class AudioOf, class VideoOf, class Read>
auto Pick(const MediaBuffer& buffer, AudioOf audioOf, VideoOf videoOf, Read read)
    -> decltype(read(AudioPosition())) {
  if (buffer.audio) {
    const AudioPosition position = audioOf(*buffer.audio);
    // The rate decides, not the value: a position of 0 at a valid rate is returned, while a rate
    // of 0 passes on to the video buffer.
    if (position.GetSampleRate() != 0) return read(position);
  }
  if (buffer.video) {
    const VideoPosition position = videoOf(*buffer.video);
    if (position.IsValid()) return read(position);
  }
  // The return type is that of the reader on an AudioPosition, so this becomes a double or a
  // std::int64_t.
  return 0;
}

AudioPosition AudioStart(const AudioBuffer& b) { return b.GetAudioPosition(); }
VideoPosition VideoStart(const VideoBuffer& b) { return b.GetVideoPosition(); }
AudioPosition AudioEnd(const AudioBuffer& b) { return b.GetEndingAudioPosition(); }
VideoPosition VideoEnd(const VideoBuffer& b) { return b.GetEndingVideoPosition(); }
AudioPosition AudioDuration(const AudioBuffer& b) { return b.GetBufferDuration(); }
VideoPosition VideoDuration(const VideoBuffer& b) { return b.GetBufferDuration(); }

// Generic, because Pick calls the same reader with audio and with video positions.
constexpr auto kSeconds = [](const auto& position) -> double { return position.GetSeconds(); };
constexpr auto kMicroseconds = [](const auto& position) -> std::int64_t {
  return position.GetMicrosecs();
};

}  // namespace

double MediaBuffer::GetPosSeconds() const { return Pick(*this, AudioStart, VideoStart, kSeconds); }
std::int64_t MediaBuffer::GetPosMicroseconds() const {
  return Pick(*this, AudioStart, VideoStart, kMicroseconds);
}
double MediaBuffer::GetEndingPosSeconds() const {
  return Pick(*this, AudioEnd, VideoEnd, kSeconds);
}
std::int64_t MediaBuffer::GetEndingPosMicroseconds() const {
  return Pick(*this, AudioEnd, VideoEnd, kMicroseconds);
}
double MediaBuffer::GetDurationSeconds() const {
  return Pick(*this, AudioDuration, VideoDuration, kSeconds);
}
std::int64_t MediaBuffer::GetDurationMicrosecs() const {
  return Pick(*this, AudioDuration, VideoDuration, kMicroseconds);
}

}  // namespace media
