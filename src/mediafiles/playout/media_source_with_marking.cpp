/*
 * Plays one marked stretch of a media source in element time and builds such sources from files.
 * The two file factories choose output formats from the file's own streams, set those streams up
 * and hand the file to Wrap, which joins it to a marking. After that, control runs through
 * positioning, which adds the roll-in and decides whether the end is already reached, and through
 * GetMediaData, which cuts, applies gains and shifts positions back. Both sides share duration_
 * and ended_, so duration_ has to be refreshed whenever the marking or the source changes, before
 * positioning compares against it.
 */
#include "mediafiles/playout/media_source_with_marking.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "media/buffer/audio_buffer.h"
#include "media/format/audio_format.h"
#include "media/graph/media_file_iface.h"
#include "media/video/video_buffer.h"
#include "media/video/video_format.h"
#include "mediafiles/files/media_file_factory.h"
#include "mediafiles/internal/number_casts.h"

namespace media {
namespace {

// Null stands both for an empty source and for one that offers no positioning; callers treat the
// two alike.
IPositionable* PositionableOf(const IMediaSourcePtr& source) {
  return source ? InterfaceOf<IPositionable>(*source) : nullptr;
}

// The delivered format of a file's audio stream 0: the PCM coding at the
// rate asked for, with the stream's own channels. Null without a valid
// origin format.
std::shared_ptr<const AudioFormat> AudioOutputFormat(const IMediaFile& file, unsigned sampleRate,
                                                     AudioCodecType audioCodec) {
  if (file.GetNumberOfStreams(MediaType::Audio) == 0) return nullptr;
  const std::shared_ptr<const AudioFormat> origin = file.GetOriginAudioFormat(0);
  if (!origin || !origin->IsValidAudioFormat()) return nullptr;
  return std::make_shared<const AudioFormat>(audioCodec, sampleRate, origin->GetNumberOfChannels(),
                                             nullptr);
}

// The marking goes in first, so that connecting the file already positions it to the roll-in point
// and keeps the marking's duration.
IMediaSourceWithMarkingPtr Wrap(IMediaFilePtr file, IMediaElemMarkingPtr marking) {
  IMediaSourceWithMarkingPtr source = CreateMediaSourceWithMarking(std::move(marking));
  source->ConnectMediaSource(std::move(file));
  return source;
}

}  // namespace

// The duration is read from marking_, not from the parameter, which has been moved from by then;
// this relies on marking_ being declared before duration_.
MediaSourceWithMarking::MediaSourceWithMarking(IMediaElemMarkingPtr marking)
    : marking_(std::move(marking)), duration_(marking_ ? marking_->GetDuration() : 0.0) {}

AudioCodecType MediaSourceWithMarking::SuggestAudioFormat(AudioCodecType codec,
                                                          const MediaStreamID& stream) {
  return source_ ? source_->SuggestAudioFormat(codec, stream) : AudioCodecType::Undefined;
}

VideoCodecType MediaSourceWithMarking::SuggestVideoFormat(VideoCodecType codec,
                                                          const MediaStreamID& stream) {
  return source_ ? source_->SuggestVideoFormat(codec, stream) : VideoCodecType{};
}

SampleCounter MediaSourceWithMarking::SuggestAudioBufferSampleSize(SampleCounter frames,
                                                                   const MediaStreamID& stream) {
  return source_ ? source_->SuggestAudioBufferSampleSize(frames, stream) : 0;
}

void MediaSourceWithMarking::Reset() {
  source_.reset();
  marking_.reset();
  duration_ = 0.0;
  ended_ = false;
}

void MediaSourceWithMarking::SetMarking(IMediaElemMarkingPtr marking) {
  // Compares pointers only: setting the held marking again neither rereads its duration nor moves
  // the source back to the start.
  if (marking == marking_) return;
  marking_ = std::move(marking);
  // Must precede the positioning, which compares against duration_ to set ended_.
  _ObtainMarkingDuration();
  static_cast<void>(SetMediaPosition(0.0));  // without a positionable source there is no place
}

void MediaSourceWithMarking::ConnectMediaSource(IMediaSourcePtr source) {
  if (source == source_) return;
  source_ = std::move(source);
  _ObtainMarkingDuration();
  static_cast<void>(SetMediaPosition(0.0));  // as in SetMarking
}

void MediaSourceWithMarking::_ObtainMarkingDuration() {
  if (marking_) {
    duration_ = marking_->GetDuration();
  } else if (IPositionable* positionable = PositionableOf(source_)) {
    duration_ = positionable->GetMediaDuration();
  } else {
    duration_ = 0.0;
  }
}

bool MediaSourceWithMarking::SetMediaPosition(double seconds) {
  IPositionable* positionable = PositionableOf(source_);
  if (positionable == nullptr) return false;
  // With a roll-in of 2 s and a duration of 3 s, element time 1 puts the source at 3 s and clears
  // the flag; element time 3 puts it at 5 s and sets the flag, so the next pull is empty.
  ended_ = duration_ <= seconds;
  return positionable->SetMediaPosition(seconds + (marking_ ? marking_->GetRollIn() : 0.0));
}

bool MediaSourceWithMarking::SetMediaPosition(const AudioPosition& position) {
  return SetMediaPosition(position.GetSeconds());
}

bool MediaSourceWithMarking::SetMediaPosition(const VideoPosition& position) {
  return SetMediaPosition(position.GetSeconds());
}

// Works in whole frames of file time. At 48000 Hz, roll-in 2 s and duration 3 s, the element spans
// frames 96000 to 240000. A buffer of 4800 frames starting at 95000 loses its first 1000 and is
// moved to 96000; one starting at 238000 keeps 2000 and reports ReachesEnd.
MediaSourceWithMarking::Cut MediaSourceWithMarking::CutToElement(AudioBuffer& audio,
                                                                 double rollIn) const {
  const unsigned rate = audio.GetSampleFrequency();
  SampleCounter frames = audio.GetNumPcmSamples();
  if (rate == 0 || frames == 0) return Cut::Inside;
  // The fades begin and end at the same frames.
  const SampleCounter begin = AudioPosition::FromSeconds(rate, rollIn).GetSampleCounter();
  const SampleCounter end = AudioPosition::FromSeconds(rate, rollIn + duration_).GetSampleCounter();
  const SampleCounter start = audio.GetAudioPositionCounter();
  if (start < begin) {
    if (impl::SaturatingDifference(begin, start) >= frames) return Cut::Before;
    frames = audio.DropFrontAudioSamples(begin - start);
    audio.SetAudioPositionCounter(begin);
  }
  // Measured from the position after any front cut, so it has to follow that step; it is negative
  // when the buffer starts beyond the end, and keep then becomes 0.
  const SampleCounter left = impl::SaturatingDifference(end, audio.GetAudioPositionCounter());
  // A buffer ending exactly on the marked end has left equal to frames: nothing is cut, yet it
  // counts as reaching the end.
  if (left > frames) return Cut::Inside;
  const SampleCounter keep = std::max<SampleCounter>(left, 0);
  if (keep < frames && !audio.SetPcmSampleSize(keep, false))
    audio.ClearAudioSamples(keep, frames - keep);  // the memory could not be resized: silence
  return Cut::ReachesEnd;
}

MediaBuffer MediaSourceWithMarking::GetMediaData() {
  if (!source_ || ended_) return {};
  for (;;) {
    MediaBuffer buffer = source_->GetMediaData();
    // Returns before any code that updates ended_, so without a marking a pull never flags the
    // end.
    if (!marking_) return buffer;
    const double rollIn = marking_->GetRollIn();
    if (buffer.audio && buffer.audio->IsPcmAudioBuffer()) {
      AudioBuffer& audio = *buffer.audio;
      const Cut cut = CutToElement(audio, rollIn);
      if (cut == Cut::Before) {
        // Read ahead of the roll-in point (a format that starts reading a
        // little early): none of it plays.
        if (!buffer.video) continue;
        // The pictures in the same buffer must still go out, so only the sound is dropped and the
        // video branch below decides about the end.
        buffer.audio = nullptr;
      } else {
        // The order matters: cutting and gains need file time, so the position is shifted to
        // element time only afterwards.
        marking_->ApplyFadesRubberGain(audio);
        if (rollIn != 0.0) audio.AddAudioPosition(-rollIn);
        ended_ = cut == Cut::ReachesEnd || duration_ <= audio.GetEndingAudioPosition().GetSeconds();
        // Wholly beyond the end: nothing of it plays.
        if (cut == Cut::ReachesEnd && audio.GetNumPcmSamples() == 0) buffer.audio = nullptr;
      }
    } else if (buffer.audio) {
      AudioBuffer& audio = *buffer.audio;
      if (rollIn != 0.0) audio.AddAudioPosition(-rollIn);
      // The buffer is delivered even when this sets the flag. With a duration of 3 s, a buffer
      // starting at 2.99 s leaves the flag clear, and the next one, starting at 3.01 s, still goes
      // out whole before pulls turn empty.
      ended_ = duration_ <= audio.GetAudioPositionSeconds();
    }
    if (buffer.video) {
      VideoBuffer& video = *buffer.video;
      if (rollIn != 0.0) video.AddVideoPosition(-rollIn);
      // Overwrites what the audio branch decided: if the sound has reached the end but the
      // pictures have not, pulling goes on, and later PCM beyond the end is removed by the cut.
      // Pictures are only shifted, never cut.
      ended_ = duration_ <= video.GetEndingVideoPosition().GetSeconds();
    }
    // Reached with nothing left when the source had no data or when the only audio lay wholly
    // beyond the end.
    if (buffer.IsEmpty()) return {};
    return buffer;
  }
}

IMediaSourceWithMarkingPtr CreateMediaSourceWithMarking(IMediaElemMarkingPtr marking) {
  return std::make_shared<MediaSourceWithMarking>(std::move(marking));
}

IMediaSourceWithMarkingPtr CreateAudioSourceWithMarking(const std::wstring& path,
                                                        IMediaElemMarkingPtr marking,
                                                        unsigned bufferSize, unsigned sampleRate,
                                                        AudioCodecType audioCodec,
                                                        const std::wstring& audioStreamId) {
  // Checked before the file is opened, so an unsuitable coding costs no file access.
  if (!IsPcmAudioType(audioCodec)) return nullptr;
  const IMediaFilePtr file = OpenMediaFile(path);
  if (!file) return nullptr;
  const std::shared_ptr<const AudioFormat> output =
      AudioOutputFormat(*file, sampleRate, audioCodec);
  if (!output) return nullptr;
  file->SetDefaultBufferSize(bufferSize);
  if (!file->SetupAudioStreaming(0, output, audioStreamId)) return nullptr;
  return Wrap(file, std::move(marking));
}

IMediaSourceWithMarkingPtr CreateAudioVideoSourceWithMarking(
    const std::wstring& path, IMediaElemMarkingPtr marking, unsigned bufferSize,
    unsigned sampleRate, AudioCodecType audioCodec, const std::wstring& audioStreamId,
    VideoCodecType videoCodec, const std::wstring& videoStreamId) {
  if (videoCodec == VideoCodecType{} || videoStreamId.empty())
    return CreateAudioSourceWithMarking(path, std::move(marking), bufferSize, sampleRate,
                                        audioCodec, audioStreamId);
  // The audio coding must be PCM even if the file turns out to have no audio stream.
  if (!IsPcmAudioType(audioCodec) || !IsRasterVideoType(videoCodec)) return nullptr;
  const IMediaFilePtr file = OpenMediaFile(path);
  if (!file) return nullptr;
  // Stays null for a file without video, which skips the video set-up below and leaves an
  // audio-only result.
  std::shared_ptr<VideoFormat> videoOutput;
  if (file->GetNumberOfStreams(MediaType::Video) != 0) {
    const std::shared_ptr<const VideoFormat> origin = file->GetOriginVideoFormat(0);
    if (!origin || !origin->IsValidVideoFormat()) return nullptr;
    const ColorSpace space = origin->GetColorSpace() == ColorSpace::Undefined
                                 ? ColorSpace::BT_601
                                 : origin->GetColorSpace();
    videoOutput = std::make_shared<VideoFormat>();
    videoOutput->Setup(videoCodec, origin->GetFrameRate(), origin->GetPixelWidth(),
                       origin->GetPixelHeight(), space);
  }
  // An audio stream without a valid format is passed over.
  const std::shared_ptr<const AudioFormat> audioOutput =
      AudioOutputFormat(*file, sampleRate, audioCodec);
  if (audioOutput) file->SetDefaultBufferSize(bufferSize);
  if (videoOutput && !file->SetupVideoStreaming(0, videoOutput, videoStreamId)) return nullptr;
  if (audioOutput && !file->SetupAudioStreaming(0, audioOutput, audioStreamId)) return nullptr;
  return Wrap(file, std::move(marking));
}

}  // namespace media
