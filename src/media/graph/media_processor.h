#pragma once
// The pull graph: sources, processors and positionable sources.
//
// The pull contract every implementation keeps:
//  - GetMediaData returns one MediaBuffer per call; the producer allocates
//    its buffers from the buffer pools and whoever receives one becomes one
//    more holder. Nothing is handed back to the producer.
//  - An empty MediaBuffer means "nothing now": the source ran dry, its
//    stream ended, it is not connected or its set-up failed. There is no
//    other end-of-stream signal; callers stop at the first empty answer and
//    may pull again later.
//  - Every delivered audio buffer carries its start position, every video
//    buffer its frame position; successive buffers of one stream advance.
//  - A processor that changes data works on one stream. When none was
//    selected, the first stream id it meets (in a pulled buffer or in a
//    suggestion) becomes its own (a private copy); a cleared id is never
//    its own. A buffer of another stream, or without its media type, is
//    handed on unchanged (the very same buffers).
//  - SuggestAudioFormat(0, stream) asks which coding the callee delivers
//    for the stream (0: not its stream or nothing settled); with a coding it
//    asks the callee to deliver that coding from now on, and the answer is
//    the coding agreed, or 0 when refused.
//  - SuggestAudioBufferSampleSize proposes frames per buffer; the answer is
//    the size the callee uses.
//  - Reset returns a processor to its freshly created state (source,
//    selection and set-up dropped); ClearProcessingState only forgets the
//    running state (held samples, positions, history), so that the next
//    pull starts cleanly from what the source delivers next.
//  - ConnectMediaSource keeps the source alive (shared ownership). Chains
//    are built bottom-up and walked from the head through QueryMediaSource
//    while the object answers the IMediaProcessor cast.
//
// Thread contract: as the implementing object; a chain is pulled by one
// thread at a time and nothing here takes a lock.

#include <memory>

#include "media/buffer/audio_position.h"
#include "media/buffer/sample_counter.h"
#include "media/buffer/video_position.h"
#include "media/format/audio_codec_type.h"
#include "media/format/media_format.h"
#include "media/graph/media_iface_base.h"
#include "media/video/media_buffer.h"
#include "media/video/media_stream_id.h"
#include "media/video/video_codec_type.h"

namespace media {

class IMediaSource : public virtual IMediaIfaceBase {
 public:
  operator IMediaSource*() override { return this; }

  virtual MediaBuffer GetMediaData() = 0;
  virtual AudioCodecType SuggestAudioFormat(AudioCodecType codec, const MediaStreamID& stream) = 0;
  virtual VideoCodecType SuggestVideoFormat(VideoCodecType codec, const MediaStreamID& stream) = 0;
  virtual SampleCounter SuggestAudioBufferSampleSize(SampleCounter frames,
                                                     const MediaStreamID& stream) = 0;
};

using IMediaSourcePtr = std::shared_ptr<IMediaSource>;

class IMediaConnPoint : public virtual IMediaIfaceBase {
 public:
  // Makes `source` the one upstream source, replacing any earlier one; an
  // empty pointer disconnects.
  virtual void ConnectMediaSource(IMediaSourcePtr source) = 0;
  // A new reference to the source; empty when none.
  virtual IMediaSourcePtr QueryMediaSource() const = 0;
  // The one stream of `type` this processor works on; a processor of
  // another media type ignores the call.
  virtual void SelectStreamToProcess(const MediaStreamID& stream, MediaType type) = 0;
};

class IMediaProcessor : public IMediaSource, public IMediaConnPoint {
 public:
  operator IMediaSource*() override { return this; }
  operator IMediaConnPoint*() override { return this; }
  operator IMediaProcessor*() override { return this; }

  virtual void Reset() = 0;
  virtual void ClearProcessingState() = 0;
};

// Stands apart from the graph's root: reached through the cast operators.
class IPositionable {
 public:
  virtual ~IPositionable() = default;
  virtual bool SetMediaPosition(double seconds) = 0;
  virtual bool SetMediaPosition(const AudioPosition& position) = 0;
  virtual bool SetMediaPosition(const VideoPosition& position) = 0;
  // Seconds.
  virtual double GetMediaDuration() const = 0;
};

class IPositionableMediaSource : public IMediaSource, public IPositionable {
 public:
  operator IPositionable*() override { return this; }
  operator IPositionableMediaSource*() override { return this; }
};

class IPositionableMediaProcessor : public IMediaProcessor, public IPositionable {
 public:
  operator IPositionable*() override { return this; }
  operator IPositionableMediaProcessor*() override { return this; }
};

// `source` viewed as T, sharing its ownership; empty when `source` is empty
// or its object does not answer the cast to T.
template <class T, class S>
std::shared_ptr<T> Cast(const std::shared_ptr<S>& source) {
  if (!source) return {};
  T* object = InterfaceOf<T>(*source);
  if (object == nullptr) return {};
  return std::shared_ptr<T>(source, object);
}

}  // namespace media
