#pragma once
// The encoder processor of the pull graph, less its codec: it takes one PCM
// stream from its source, converts it to the sample type its codec reads
// best for the type the source says it delivers, and hands out the coded
// buffers the codec makes, oldest first. Coded buffers are stamped with
// sample counts from 0 (after set-up or ClearProcessingState), advanced by
// the codec as it hands buffers out; the input's positions are not read.
//
// The codec is a set of hooks: its list of sample types (ended by
// Undefined), building, rebuilding and dropping its engine for a target
// format, taking input frames and giving out finished buffers.
//
// Input of another type is converted into one interim buffer kept with the
// processing state; it is made anew when the input's rate or channel count
// changes, so samples of an earlier input are never coded again. The codec
// is never flushed: samples it holds when the source runs dry stay there.
//
// It keeps the media library initialised while it lives.
//
// Thread contract: owner thread; the source is pulled inside GetMediaData.

#include <deque>
#include <memory>

#include "media/buffer/audio_buffer.h"
#include "media/format/audio_format.h"
#include "media/format/library_init_term.h"
#include "media/graph/selected_stream.h"
#include "media/graph/stream_processors.h"

namespace media {

class AudioEncoderBase : private impl::LibraryInitTerm, public IAudioStreamEncoder {
 public:
  MediaBuffer GetMediaData() override;
  // Records the PCM type the source delivers (Undefined asks for it).
  AudioCodecType SuggestAudioFormat(AudioCodecType type, const MediaStreamID& stream) override;
  VideoCodecType SuggestVideoFormat(VideoCodecType, const MediaStreamID&) override {
    return VideoCodecType{};
  }
  SampleCounter SuggestAudioBufferSampleSize(SampleCounter, const MediaStreamID&) override {
    return 0;
  }
  void Reset() override;
  void ClearProcessingState() override;
  // Builds the codec for the coded `target` format and chooses the type it
  // is fed with; false leaves the processor without set-up.
  bool SetupAudioEncoder(std::shared_ptr<const AudioFormat> target) override;
  std::shared_ptr<const AudioFormat> QueryEncoderAudioFormat() override { return format_; }
  void ConnectMediaSource(IMediaSourcePtr source) override;
  IMediaSourcePtr QueryMediaSource() const override { return source_; }
  void SelectStreamToProcess(const MediaStreamID& stream, MediaType type) override;

 protected:
  AudioEncoderBase() = default;

  virtual void _CleanupEncoder() = 0;
  virtual bool _SetupEncoder(const AudioFormat& target) = 0;
  virtual void _ResetEncoderState() = 0;
  virtual const AudioCodecType* _GetSupportedSampleFormatList() const = 0;
  // Feeds frames of `input` from `offset`; the frames taken (at least 1
  // while frames remain).
  virtual SampleCounter _AddSamplesToEncoder(const AudioBuffer& input, SampleCounter offset) = 0;
  // The next finished coded buffer, or empty.
  virtual AudioBufferPtr _GetDataFromEncoder() = 0;

  MediaBuffer _GetSourceMediaData();
  bool _IsMyStream(const MediaStreamID& id) { return stream_.Owns(id); }
  bool _IsMyBuffer(const MediaBuffer& buffer) {
    return buffer.audio && !buffer.stream.IsCleared() && stream_.Owns(buffer.stream);
  }
  // The interim buffer for input of `rate` and `channels`.
  bool _CreateInterimBuffer(unsigned int rate, unsigned int channels, SampleCounter frames);
  // A coded buffer of `bytes` bytes in the target format, stamped with the
  // current position.
  AudioBufferPtr _CreateOutputAudioBuffer(unsigned int bytes);

  AudioCodecType EncoderInputType() const { return inputType_; }
  const std::shared_ptr<const AudioFormat>& EncoderFormat() const { return format_; }
  void AdvancePosition(SampleCounter frames) { position_ += frames; }

 private:
  MediaBuffer Queued();
  // Feeds one pulled PCM buffer to the codec and queues what comes out.
  void Encode(const AudioBuffer& pulled);

  IMediaSourcePtr source_;
  AudioCodecType requestedType_ = AudioCodecType::Undefined;
  AudioCodecType inputType_ = AudioCodecType::Undefined;
  std::shared_ptr<const AudioFormat> format_;
  SampleCounter position_ = 0;
  SelectedStream stream_;
  AudioBufferPtr interim_;
  std::deque<AudioBufferPtr> queue_;
};

}  // namespace media
