#pragma once
// The source that plays one playout element: it sits behind the element's
// media file (or any source) and applies the element's marking to what the
// source delivers. Element time begins at the roll-in point: positioning to
// t positions the source to roll-in + t, and every buffer's position is
// moved back by the roll-in. PCM audio passes through the marking's gains
// (common gain, fades, envelope, placed in file time), and once the marked
// duration is delivered every pull answers empty. Only the element plays:
// the frames of a PCM buffer that lie before the roll-in point or beyond the
// marked end are cut off (nothing plays at full gain before the fade-in or
// after the fade-out); a buffer wholly before the roll-in point is passed
// over, one wholly beyond the end (a pull after ClearProcessingState at the
// end) gives an empty answer. Compressed audio
// passes without gains, whole, and its start decides the end; with video
// the video buffer's end decides. Without a marking buffers pass unchanged
// and no end is flagged.
// Thread contract: owner thread (the marking is shared with the element
// that holds it and used by one thread at a time).

#include <memory>
#include <string>

#include "media/graph/media_processor.h"
#include "media/video/video_codec_type.h"
#include "mediafiles/elements/media_elem_marking.h"

namespace media {

class IMediaSourceWithMarking : public IPositionableMediaProcessor {
 public:
  // Holds the marking (nothing when it is the one held), takes its duration
  // and positions to element time 0.
  virtual void SetMarking(IMediaElemMarkingPtr marking) = 0;
  virtual IMediaElemMarkingPtr GetMarking() const = 0;
};

using IMediaSourceWithMarkingPtr = std::shared_ptr<IMediaSourceWithMarking>;

class MediaSourceWithMarking : public IMediaSourceWithMarking {
 public:
  // The marked duration is the marking's, 0 without one.
  explicit MediaSourceWithMarking(IMediaElemMarkingPtr marking);

  MediaBuffer GetMediaData() override;
  // The source's answers; 0 without a source.
  AudioCodecType SuggestAudioFormat(AudioCodecType codec, const MediaStreamID& stream) override;
  VideoCodecType SuggestVideoFormat(VideoCodecType codec, const MediaStreamID& stream) override;
  SampleCounter SuggestAudioBufferSampleSize(SampleCounter frames,
                                             const MediaStreamID& stream) override;
  // Drops source and marking.
  void Reset() override;
  // Forgets that the end was reached; pulling goes on where the source is.
  void ClearProcessingState() override { ended_ = false; }
  void SetMarking(IMediaElemMarkingPtr marking) override;
  IMediaElemMarkingPtr GetMarking() const override { return marking_; }
  // Holds the source (nothing when it is the one held), takes the marked
  // duration and positions to element time 0.
  void ConnectMediaSource(IMediaSourcePtr source) override;
  IMediaSourcePtr QueryMediaSource() const override { return source_; }
  void SelectStreamToProcess(const MediaStreamID&, MediaType) override {}
  // Element time; false without a positionable source. At or beyond the
  // marked duration the end is flagged (and the source still positioned).
  bool SetMediaPosition(double seconds) override;
  bool SetMediaPosition(const AudioPosition& position) override;
  bool SetMediaPosition(const VideoPosition& position) override;
  // The marked duration: the marking's, else the positionable source's,
  // else 0.
  double GetMediaDuration() const override { return duration_; }

 private:
  void _ObtainMarkingDuration();
  enum class Cut {
    Inside,      // the buffer lies inside the element (what lay before is cut)
    ReachesEnd,  // it reached the marked end; what lay beyond is cut
    Before,      // it lies wholly before the roll-in point
  };
  // Keeps the frames of a PCM buffer (positions still in file time) that
  // lie inside the element, from the roll-in point to the marked end.
  Cut CutToElement(AudioBuffer& audio, double rollIn) const;

  IMediaSourcePtr source_;
  IMediaElemMarkingPtr marking_;
  double duration_ = 0.0;
  bool ended_ = false;
};

// A new source with marking holding `marking` (which may be empty), without
// a source.
IMediaSourceWithMarkingPtr CreateMediaSourceWithMarking(IMediaElemMarkingPtr marking);

// Opens the media file at `path` and sets its audio stream 0 up to deliver
// `audioCodec` (a PCM type) at `sampleRate` with the file's channel count,
// `bufferSize` frames a buffer (0: the file's default), under
// `audioStreamId`; then wraps it. Empty when the coding is not PCM, the file
// does not open, has no valid audio stream or refuses the set-up.
IMediaSourceWithMarkingPtr CreateAudioSourceWithMarking(const std::wstring& path,
                                                        IMediaElemMarkingPtr marking,
                                                        unsigned bufferSize, unsigned sampleRate,
                                                        AudioCodecType audioCodec,
                                                        const std::wstring& audioStreamId);
// The same with video: with `videoCodec` 0 or an empty `videoStreamId`,
// exactly the audio factory. Otherwise the coding must be raster video; a
// video stream 0 is set up at `videoCodec` with its own frame rate, size and
// colour space (BT_601 for an undefined one), an audio stream 0 with a
// valid format as above; a file with neither is wrapped as it is. Empty
// when a coding does not fit, the file does not open, the video stream has
// no valid format or a set-up is refused.
IMediaSourceWithMarkingPtr CreateAudioVideoSourceWithMarking(
    const std::wstring& path, IMediaElemMarkingPtr marking, unsigned bufferSize,
    unsigned sampleRate, AudioCodecType audioCodec, const std::wstring& audioStreamId,
    VideoCodecType videoCodec, const std::wstring& videoStreamId);

}  // namespace media
