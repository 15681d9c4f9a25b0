#pragma once
// What the media graph and the media files pass along: an audio block, a
// video frame (either may be empty) and the identity of the stream they
// belong to. Positions and durations come from the audio buffer when it
// has a position, else from the video buffer when its frame rate is set,
// else 0.
// Thread contract: owner thread (one thread at a time), as the buffers it
// holds.

#include <cstdint>

#include "media/buffer/audio_buffer.h"
#include "media/video/media_stream_id.h"
#include "media/video/video_buffer.h"

namespace media {

class MediaBuffer {
 public:
  MediaBuffer() = default;
  MediaBuffer(AudioBufferPtr audioBuffer, VideoBufferPtr videoBuffer, MediaStreamID streamId)
      : audio(std::move(audioBuffer)), video(std::move(videoBuffer)), stream(std::move(streamId)) {}
  virtual ~MediaBuffer() = default;
  MediaBuffer(const MediaBuffer&) = default;
  MediaBuffer& operator=(const MediaBuffer&) = default;
  MediaBuffer(MediaBuffer&&) = default;
  MediaBuffer& operator=(MediaBuffer&&) = default;

  // Neither an audio nor a video buffer.
  bool IsEmpty() const { return !audio && !video; }
  // Empty and no stream identity.
  bool IsNull() const { return IsEmpty() && stream.IsCleared(); }

  double GetPosSeconds() const;
  std::int64_t GetPosMicroseconds() const;
  double GetEndingPosSeconds() const;
  std::int64_t GetEndingPosMicroseconds() const;
  double GetDurationSeconds() const;
  std::int64_t GetDurationMicrosecs() const;

  AudioBufferPtr audio;
  VideoBufferPtr video;
  MediaStreamID stream;
};

}  // namespace media
