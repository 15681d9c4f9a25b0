#pragma once
// The decoder processor of the pull graph, less its codec: it takes one
// coded stream from its source, agrees the PCM type it delivers, and hands
// out decoded audio in buffers of a fixed number of frames whose positions
// follow one another from the first coded buffer's position. The codec
// writes straight into the buffer being filled when it writes the agreed
// type; otherwise it writes the nearest type it has and each delivered
// buffer is converted.
//
// The codec is a set of hooks: its list of sample types (widest first,
// ended by Undefined), taking coded bytes, decoding into a buffer and
// forgetting its state. A hook that throws ends the filling of a buffer:
// the frames written so far are delivered.
//
// A source that answers nothing is passed on at once (a file answers
// nothing while its queue holds a buffer); one that answers nothing again
// at the next pull, with no input between, has ended: the frames decoded
// so far are delivered as a last, shorter buffer, and the pull after that
// passes the source's answer on.
//
// It keeps the media library initialised while it lives.
//
// Thread contract: owner thread; the source is pulled inside GetMediaData.

#include <memory>

#include "media/buffer/audio_buffer.h"
#include "media/format/audio_format.h"
#include "media/format/library_init_term.h"
#include "media/graph/selected_stream.h"
#include "media/graph/stream_processors.h"

namespace media {

class AudioDecoderBase : private impl::LibraryInitTerm, public IAudioStreamDecoder {
 public:
  static constexpr SampleCounter kDefaultBufferFrames = 4608;

  MediaBuffer GetMediaData() override;
  // A PCM type asks for that type from now on (refused once decoding has
  // begun); Undefined asks which type is agreed for `stream`.
  AudioCodecType SuggestAudioFormat(AudioCodecType type, const MediaStreamID& stream) override;
  VideoCodecType SuggestVideoFormat(VideoCodecType, const MediaStreamID&) override {
    return VideoCodecType{};
  }
  // Frames per delivered buffer for the processor's stream; a count below 1
  // is ignored. Answers the size in use.
  SampleCounter SuggestAudioBufferSampleSize(SampleCounter frames,
                                             const MediaStreamID& stream) override;
  void Reset() override;
  void ClearProcessingState() override;
  // The decoder learns its input from the buffers it pulls.
  bool SetupAudioDecoder(std::shared_ptr<const AudioFormat>) override { return true; }
  void ConnectMediaSource(IMediaSourcePtr source) override;
  IMediaSourcePtr QueryMediaSource() const override { return source_; }
  void SelectStreamToProcess(const MediaStreamID& stream, MediaType type) override;

 protected:
  AudioDecoderBase() = default;

  virtual void _ResetDecoder() = 0;
  virtual const AudioCodecType* _GetSupportedSampleFormatList() const = 0;
  virtual void _AddBytesToDecoder(const AudioBuffer& buffer) = 0;
  // Decodes at most `count` frames of `type` into `buffer` from frame
  // `offset`; the frames written, 0 when more input is needed.
  virtual SampleCounter _AddSamplesToBuffer(AudioBuffer& buffer, const SampleCounter& offset,
                                            const SampleCounter& count, AudioCodecType type) = 0;

  MediaBuffer _GetSourceMediaData();
  bool _IsMyStream(const MediaStreamID& id) { return stream_.Owns(id); }
  bool _IsMyBuffer(const MediaBuffer& buffer) {
    return buffer.audio && !buffer.stream.IsCleared() && stream_.Owns(buffer.stream);
  }
  void _SetupOutputFormat(unsigned int rate, unsigned int channels);

 private:
  // Takes the first coded buffer of the stream; false when it was passed on
  // in `passOn`.
  bool StartDecoding(MediaBuffer& passOn);
  MediaBuffer Deliver();

  IMediaSourcePtr source_;
  AudioCodecType decodeType_ = AudioCodecType::PCM32Float;
  AudioCodecType requestedType_ = AudioCodecType::PCM32Float;
  std::shared_ptr<AudioFormat> decodedFormat_;
  std::shared_ptr<AudioFormat> outputFormat_;
  SampleCounter bufferFrames_ = kDefaultBufferFrames;
  AudioBufferPtr pending_;
  SampleCounter filled_ = 0;
  SampleCounter position_ = 0;
  // Pulls in a row that brought no input.
  unsigned dryPulls_ = 0;
  SelectedStream stream_;
};

}  // namespace media
