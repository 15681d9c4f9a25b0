/*
 * Feeds one stream of a media file through its processing chain, with audio and video sharing the
 * template code and differing only in their Kind. Data is pulled: ExecDecodingProc asks the
 * chain's head, each processor asks the source below it, and at the bottom GetMediaData takes a
 * queued buffer or has the owning file read one. SetupProcChain needs the origin, the streaming
 * format and the stream id in place first. After a jump, ResetProcChain drops old state and
 * StartPreroll tells the preroller the wanted position.
 */
#include "mediafiles/files/media_file_channels.h"

#include <limits>

#include "mediafiles/files/media_file.h"
#include "mediafiles/processors/prerollers.h"

namespace media {

std::shared_ptr<IAudioPcmPrerollProcessor> AudioChannelKind::NewPreroller() {
  return CreateAudioPcmPrerollProcessor();
}

std::shared_ptr<IVideoPrerollProcessor> VideoChannelKind::NewPreroller() {
  return CreateVideoPrerollProcessor();
}

template <class Kind>
MediaFileChannel<Kind>::~MediaFileChannel() {
  owner_ = nullptr;
  index_ = std::numeric_limits<unsigned>::max();
}

template <class Kind>
MediaBuffer MediaFileChannel<Kind>::GetMediaData() {
  MediaBuffer result;
  // Queued buffers go out first, in order of arrival; the file is read only when none is left. At
  // the end of the stream the buffer is empty but the stream id is still set.
  if (!queue_.empty()) {
    Kind::Of(result) = std::move(queue_.front());
    queue_.pop_front();
  } else if (owner_ != nullptr) {
    Kind::Of(result) = ReadFromFile(*owner_);
  } else {
    return result;
  }
  result.stream = streamId_;
  return result;
}

template <class Kind>
MediaBuffer MediaFileChannel<Kind>::ExecDecodingProc() {
  const IMediaSourcePtr head = chainHead_;
  if (!head) return {};
  MediaBuffer made = head->GetMediaData();
  // An empty answer leaves the end of the last real buffer in place.
  if (const BufferPtr& buffer = Kind::Of(made)) lastDecodedEnd = Kind::End(*buffer);
  return made;
}

template <class Kind>
bool MediaFileChannel<Kind>::SetupProcChain(IMediaSourcePtr source) {
  if (!origin.format || !streamingFormat_ || streamId_.IsCleared()) return false;
  ProcessingChain chain =
      Kind::BuildChain(origin.sourceFormat, streamingFormat_, streamId_, std::move(source));
  // A failed build returns before chainHead_ is touched, so an earlier chain stays.
  if (!chain.success) return false;
  chainHead_ = std::move(chain.head);
  CreatePreroller();
  if (!preroller_) return true;
  // Down from the head to the decoder, or to the first object that is not
  // a processor (this channel): the preroller goes in right above it.
  IMediaSourcePtr above;
  IMediaSourcePtr below = chainHead_;
  // With head A over B over the decoder, the walk ends with above = B and below = decoder, giving
  // A, B, preroller, decoder. If the head is itself the decoder, above stays null and the
  // preroller becomes the head.
  while (below && InterfaceOf<typename Kind::Decoder>(*below) == nullptr) {
    const std::shared_ptr<IMediaProcessor> processor = Cast<IMediaProcessor>(below);
    if (!processor) break;
    above = below;
    below = processor->QueryMediaSource();
  }
  if (above)
    Cast<IMediaProcessor>(above)->ConnectMediaSource(preroller_);
  else
    chainHead_ = preroller_;
  preroller_->ConnectMediaSource(std::move(below));
  preroller_->SelectStreamToProcess(streamId_, Kind::kType);
  return true;
}

template <class Kind>
void MediaFileChannel<Kind>::ResetProcChain() {
  IMediaSourcePtr object = chainHead_;
  // The preroller is linked into the chain, so this walk clears it too.
  while (const std::shared_ptr<IMediaProcessor> processor = Cast<IMediaProcessor>(object)) {
    processor->ClearProcessingState();
    object = processor->QueryMediaSource();
  }
  queue_.clear();
}

template <class Kind>
void MediaFileChannel<Kind>::CreatePreroller() {
  preroller_.reset();
  if (origin.format && Kind::IsValid(*origin.format)) preroller_ = Kind::NewPreroller();
}

template <class Kind>
void MediaFileChannel<Kind>::StartPreroll(const Position& position) {
  if (!origin.sourceFormat || !preroller_) return;
  Position target = Kind::Start(*origin.sourceFormat);
  // The position is first converted to the source format, because the preroller sits next to the
  // decoder; if that fails, its state is left alone.
  if (target.Set(position)) preroller_->ResetPreroll(Kind::Count(target));
}

template <class Kind>
void MediaFileChannel<Kind>::StartPreroll(double seconds) {
  if (!origin.sourceFormat || !preroller_) return;
  Position target = Kind::Start(*origin.sourceFormat);
  if (target.SetSeconds(seconds)) preroller_->ResetPreroll(Kind::Count(target));
}

template <class Kind>
void MediaFileChannel<Kind>::Enqueue(BufferPtr buffer) {
  if (buffer) queue_.push_back(std::move(buffer));
}

template <class Kind>
void MediaFileChannel<Kind>::ClearOrigin() {
  origin = Origin();
}

template <class Kind>
void MediaFileChannel<Kind>::ClearStreaming() {
  // The chain's bottom holds this channel: dropping the head breaks that
  // cycle.
  chainHead_.reset();
  preroller_.reset();
  streamingFormat_.reset();
  streamPosition.SetInvalid();
  streamDuration.SetInvalid();
  lastDecodedEnd.SetInvalid();
  // Without an id SetupProcChain refuses, so a new one must be set before streaming again.
  streamId_.ClearStreamId();
}

// The member templates are defined only here, so a further Kind needs its own line.
template class MediaFileChannel<AudioChannelKind>;
template class MediaFileChannel<VideoChannelKind>;

AudioCodecType _MediaFile_AudioChannel_Impl::SuggestAudioFormat(AudioCodecType,
                                                                const MediaStreamID&) {
  return StreamingFormat() ? StreamingFormat()->GetCodecType() : AudioCodecType::Undefined;
}

SampleCounter _MediaFile_AudioChannel_Impl::SuggestAudioBufferSampleSize(
    SampleCounter frames, const MediaStreamID& stream) {
  // A foreign stream gets 0 and changes nothing. A stored 0 makes ReadBufferFrames fall back to
  // the file's default size.
  if (stream != StreamId()) return 0;
  bufferSize = frames;
  return frames;
}

AudioBufferPtr _MediaFile_AudioChannel_Impl::ReadFromFile(MediaFile& owner) {
  return owner._TryReadFileAudioData(Index());
}

VideoCodecType _MediaFile_VideoChannel_Impl::SuggestVideoFormat(VideoCodecType,
                                                                const MediaStreamID&) {
  return StreamingFormat() ? StreamingFormat()->GetCodecType() : VideoCodecType{};
}

VideoBufferPtr _MediaFile_VideoChannel_Impl::ReadFromFile(MediaFile& owner) {
  return owner._TryReadFileVideoData(Index());
}

}  // namespace media
