#pragma once
// Two small processors of the pull graph:
//  - the transparent processor passes every call to its source and its
//    answer back unchanged: a chain position that changes nothing;
//  - the copy-convert processor copies every audio buffer of its stream
//    into a new buffer of a chosen PCM type (rate, channels, placement and
//    position kept). Buffers of other streams and buffers without audio
//    pass untouched. Its target format is built from the first converted
//    buffer after a selection or an accepted suggestion and then kept, so a
//    later buffer of another rate comes out labelled with the first one.
//    When the samples cannot be converted (a placement or channel count the
//    target does not have) the new buffer is delivered as silence, never
//    with unwritten samples.
//
// The processors that make buffers keep the media library initialised while
// they live (its buffer pool with it).
//
// Thread contract: owner thread (one thread drives a chain at a time).

#include <memory>

#include "media/format/audio_format.h"
#include "media/format/library_init_term.h"
#include "media/graph/media_processor.h"
#include "media/graph/selected_stream.h"

namespace media {

class TransparentMediaProcessor final : public IMediaProcessor {
 public:
  MediaBuffer GetMediaData() override;
  AudioCodecType SuggestAudioFormat(AudioCodecType codec, const MediaStreamID& stream) override;
  VideoCodecType SuggestVideoFormat(VideoCodecType codec, const MediaStreamID& stream) override;
  SampleCounter SuggestAudioBufferSampleSize(SampleCounter frames,
                                             const MediaStreamID& stream) override;
  void Reset() override { source_.reset(); }
  void ClearProcessingState() override {}
  void ConnectMediaSource(IMediaSourcePtr source) override { source_ = std::move(source); }
  IMediaSourcePtr QueryMediaSource() const override { return source_; }
  void SelectStreamToProcess(const MediaStreamID&, MediaType) override {}

 private:
  IMediaSourcePtr source_;
};

class CopyConvertMediaProcessor final : private impl::LibraryInitTerm, public IMediaProcessor {
 public:
  MediaBuffer GetMediaData() override;
  AudioCodecType SuggestAudioFormat(AudioCodecType codec, const MediaStreamID& stream) override;
  VideoCodecType SuggestVideoFormat(VideoCodecType, const MediaStreamID&) override {
    return VideoCodecType{};
  }
  SampleCounter SuggestAudioBufferSampleSize(SampleCounter frames,
                                             const MediaStreamID& stream) override;
  void Reset() override;
  void ClearProcessingState() override {}
  void ConnectMediaSource(IMediaSourcePtr source) override { source_ = std::move(source); }
  IMediaSourcePtr QueryMediaSource() const override { return source_; }
  void SelectStreamToProcess(const MediaStreamID& stream, MediaType type) override;

 private:
  IMediaSourcePtr source_;
  SelectedStream selected_;
  AudioCodecType targetType_ = AudioCodecType::PCM32Float;
  std::shared_ptr<const AudioFormat> target_;
};

std::shared_ptr<IMediaProcessor> CreateTransparentMediaProcessor();
std::shared_ptr<IMediaProcessor> CreateCopyConvertMediaProcessor();

}  // namespace media
