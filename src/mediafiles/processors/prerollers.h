#pragma once
// Prerollers: processors that make a stream start exactly at a requested
// position. After ResetPreroll(target) the audio preroller drops every
// buffer of its stream that ends at or before the target frame and cuts the
// front off the one that straddles it (in place: whoever else holds that
// buffer sees the cut); the video preroller drops whole frames before the
// target frame number. Buffers at or after the target, of other streams or
// without their media type pass untouched, so the empty buffer that ends a
// source always comes through. The target stays set once reached: a later
// buffer before it (the source went back without a new ResetPreroll) is
// dropped again. ClearProcessingState, Reset and ConnectMediaSource end a
// preroll. Nothing is copied or held.
//
// Thread contract: owner thread.

#include <cstdint>
#include <limits>
#include <memory>

#include "media/graph/selected_stream.h"
#include "media/graph/stream_processors.h"

namespace media {

// No preroll: every position is at or after it.
inline constexpr std::int64_t kNoPrerollTarget = std::numeric_limits<std::int64_t>::min();

// The graph plumbing both prerollers share; `Base` is the preroller's
// interface and `kType` the media type it follows.
template <class Base, MediaType kType>
class PrerollerBase : public Base {
 public:
  AudioCodecType SuggestAudioFormat(AudioCodecType codec, const MediaStreamID& stream) override {
    const IMediaSourcePtr source = source_;
    return source ? source->SuggestAudioFormat(codec, stream) : AudioCodecType::Undefined;
  }
  VideoCodecType SuggestVideoFormat(VideoCodecType codec, const MediaStreamID& stream) override {
    const IMediaSourcePtr source = source_;
    return source ? source->SuggestVideoFormat(codec, stream) : VideoCodecType{};
  }
  SampleCounter SuggestAudioBufferSampleSize(SampleCounter frames,
                                             const MediaStreamID& stream) override {
    const IMediaSourcePtr source = source_;
    return source ? source->SuggestAudioBufferSampleSize(frames, stream) : 0;
  }
  void Reset() override {
    source_.reset();
    selected_.Clear();
    this->ClearProcessingState();
  }
  void ClearProcessingState() override { target_ = kNoPrerollTarget; }
  void ResetPreroll(std::int64_t target) override {
    this->ClearProcessingState();
    target_ = target;
  }
  void ConnectMediaSource(IMediaSourcePtr source) override {
    source_.reset();
    this->ClearProcessingState();
    source_ = std::move(source);
  }
  IMediaSourcePtr QueryMediaSource() const override { return source_; }
  void SelectStreamToProcess(const MediaStreamID& stream, MediaType type) override {
    if (type == kType) selected_.SelectShared(stream);
  }

 protected:
  IMediaSourcePtr source_;
  SelectedStream selected_;
  std::int64_t target_ = kNoPrerollTarget;
};

class AudioPcmPreroller final : public PrerollerBase<IAudioPcmPrerollProcessor, MediaType::Audio> {
 public:
  MediaBuffer GetMediaData() override;
};

class VideoPreroller final : public PrerollerBase<IVideoPrerollProcessor, MediaType::Video> {
 public:
  MediaBuffer GetMediaData() override;
};

std::shared_ptr<IAudioPcmPrerollProcessor> CreateAudioPcmPrerollProcessor();
std::shared_ptr<IVideoPrerollProcessor> CreateVideoPrerollProcessor();

}  // namespace media
