#pragma once
// The per-stream records of a media file. A channel holds what is known of
// one stream of the file (its origin part: the format stored, the read
// position, the length, the format in which the file hands out buffers) and,
// once streaming is set up, its streaming part: the delivered format, the
// stream id, the processing chain with its preroller and the positions
// reached. A channel is also the bottom source of its own chain: pulling it
// yields the stream's buffers at the origin format, read through its file's
// format hook (or first those handed in with Enqueue...), stamped with the
// stream id.
//
// The preroller sits right above the decoder (or right above the channel
// when there is none), below the resampler, the mixers and the converter,
// so that the samples are cut where they are decoded but not yet changed.
//
// Thread contract: owner thread (the file object's).

#include <deque>
#include <memory>

#include "media/format/audio_format.h"
#include "media/graph/stream_processors.h"
#include "media/video/media_buffer.h"
#include "media/video/video_format.h"
#include "mediafiles/chain/processing_chain.h"

namespace media {

class MediaFile;

// What differs between the audio and the video channel.
struct AudioChannelKind {
  using Format = AudioFormat;
  using Position = AudioPosition;
  using BufferPtr = AudioBufferPtr;
  using Preroller = IAudioPcmPrerollProcessor;
  using Decoder = IAudioStreamDecoder;
  static constexpr MediaType kType = MediaType::Audio;

  static BufferPtr& Of(MediaBuffer& buffer) { return buffer.audio; }
  static bool IsValid(const Format& format) { return format.IsValidAudioFormat(); }
  // Position 0 at the format's rate.
  static Position Start(const Format& format) { return {0, format.GetSampleFrequency()}; }
  static Position End(const AudioBuffer& buffer) { return buffer.GetEndingAudioPosition(); }
  static SampleCounter Count(const Position& position) { return position.GetSampleCounter(); }
  static ProcessingChain BuildChain(std::shared_ptr<const Format> from,
                                    std::shared_ptr<const Format> to, const MediaStreamID& stream,
                                    IMediaSourcePtr source) {
    return CreateAudioProcessingChain(std::move(from), std::move(to), stream, std::move(source));
  }
  static std::shared_ptr<Preroller> NewPreroller();
};

struct VideoChannelKind {
  using Format = VideoFormat;
  using Position = VideoPosition;
  using BufferPtr = VideoBufferPtr;
  using Preroller = IVideoPrerollProcessor;
  using Decoder = IVideoStreamDecoder;
  static constexpr MediaType kType = MediaType::Video;

  static BufferPtr& Of(MediaBuffer& buffer) { return buffer.video; }
  static bool IsValid(const Format& format) { return format.IsValidVideoFormat(); }
  static Position Start(const Format& format) { return Position(0, format.GetFrameRate()); }
  static Position End(const VideoBuffer& buffer) { return buffer.GetEndingVideoPosition(); }
  static FrameCounter Count(const Position& position) { return position.GetFrameCounter(); }
  static ProcessingChain BuildChain(std::shared_ptr<const Format> from,
                                    std::shared_ptr<const Format> to, const MediaStreamID& stream,
                                    IMediaSourcePtr source) {
    return CreateVideoProcessingChain(std::move(from), std::move(to), stream, std::move(source));
  }
  static std::shared_ptr<Preroller> NewPreroller();
};

template <class Kind>
class MediaFileChannel : public IMediaSource {
 public:
  using ChannelKind = Kind;
  using FormatPtr = std::shared_ptr<const typename Kind::Format>;
  using Position = typename Kind::Position;
  using BufferPtr = typename Kind::BufferPtr;

  // The origin part, which the format classes keep.
  struct Origin {
    FormatPtr format;        // as stored in the file
    Position readPosition;   // read so far, at the origin rate
    Position duration;       // the stream's length at the origin rate
    FormatPtr sourceFormat;  // of the buffers the file feeds into the chain
  };

  MediaFileChannel(MediaFile* owner, unsigned index) : owner_(owner), index_(index) {}
  ~MediaFileChannel() override;

  // The front of the own queue, else the file's next buffer of the stream,
  // stamped with the stream id; empty without an owner.
  MediaBuffer GetMediaData() override;

  // The head's next buffer; an empty buffer without a chain. The end of
  // what the chain made is noted as the last decoded end.
  MediaBuffer ExecDecodingProc();
  // Builds the chain from the source format to the streaming format over
  // `source` and puts the preroller in; false (chain head as it was)
  // without both formats and a stream id, or when the builder fails.
  bool SetupProcChain(IMediaSourcePtr source);
  // Clears the running state of every processor of the chain and empties
  // the own queue.
  void ResetProcChain();
  // A new preroller for a valid origin format; none otherwise.
  void CreatePreroller();
  void StartPreroll(const Position& position);
  void StartPreroll(double seconds);
  void Enqueue(BufferPtr buffer);

  void ClearOrigin();
  void ClearStreaming();
  void ClearAll() {
    ClearOrigin();
    ClearStreaming();
  }

  Origin origin;

  // The streaming part.
  const FormatPtr& StreamingFormat() const { return streamingFormat_; }
  void SetStreamingFormat(FormatPtr format) { streamingFormat_ = std::move(format); }
  const MediaStreamID& StreamId() const { return streamId_; }
  void SetStreamId(const std::wstring& id) { streamId_.SetStreamId(id); }
  const IMediaSourcePtr& ChainHead() const { return chainHead_; }
  const std::shared_ptr<typename Kind::Preroller>& Preroller() const { return preroller_; }
  Position streamPosition;  // end of the stream's last delivered buffer
  Position streamDuration;  // the origin duration at the streaming rate
  Position lastDecodedEnd;  // end of the last buffer the chain made

 protected:
  // The owner's next buffer of this stream at the origin format.
  virtual BufferPtr ReadFromFile(MediaFile& owner) = 0;

  unsigned Index() const { return index_; }

 private:
  MediaFile* owner_;
  unsigned index_;
  std::deque<BufferPtr> queue_;
  FormatPtr streamingFormat_;
  IMediaSourcePtr chainHead_;
  std::shared_ptr<typename Kind::Preroller> preroller_;
  MediaStreamID streamId_;
};

class _MediaFile_AudioChannel_Impl final : public MediaFileChannel<AudioChannelKind> {
 public:
  using MediaFileChannel::MediaFileChannel;

  // The coding of the streaming format, or 0.
  AudioCodecType SuggestAudioFormat(AudioCodecType codec, const MediaStreamID& stream) override;
  VideoCodecType SuggestVideoFormat(VideoCodecType, const MediaStreamID&) override {
    return VideoCodecType{};
  }
  // Stores `frames` for the channel's own stream; 0 for any other.
  SampleCounter SuggestAudioBufferSampleSize(SampleCounter frames,
                                             const MediaStreamID& stream) override;
  void EnqueueAudioBuffer(AudioBufferPtr buffer) { Enqueue(std::move(buffer)); }

  // Frames per read buffer; 0 means the file's default.
  SampleCounter bufferSize = 0;

 protected:
  AudioBufferPtr ReadFromFile(MediaFile& owner) override;
};

class _MediaFile_VideoChannel_Impl final : public MediaFileChannel<VideoChannelKind> {
 public:
  using MediaFileChannel::MediaFileChannel;

  AudioCodecType SuggestAudioFormat(AudioCodecType, const MediaStreamID&) override {
    return AudioCodecType::Undefined;
  }
  VideoCodecType SuggestVideoFormat(VideoCodecType codec, const MediaStreamID& stream) override;
  SampleCounter SuggestAudioBufferSampleSize(SampleCounter, const MediaStreamID&) override {
    return 0;
  }
  void EnqueueVideoBuffer(VideoBufferPtr buffer) { Enqueue(std::move(buffer)); }

 protected:
  VideoBufferPtr ReadFromFile(MediaFile& owner) override;
};

extern template class MediaFileChannel<AudioChannelKind>;
extern template class MediaFileChannel<VideoChannelKind>;

}  // namespace media
