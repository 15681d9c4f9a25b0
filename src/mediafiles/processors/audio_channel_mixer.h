#pragma once
// The channel mixer of the pull graph: changes the channel count of one
// audio stream (mean to mono, mono to every channel, six folded to two,
// channels kept, dropped or added as silence) and converts the samples to
// an agreed PCM type on the way. Each pulled buffer gives one buffer of the
// same frames and position; the rate never changes and nothing is held
// between calls. Arithmetic runs in a float working type: 32-bit for output
// types up to 24 bits, 64-bit for wider ones. Channel counts above 32 (the
// width of a channel mask) are refused by the set-up.
//
// A buffer that the mixing steps cannot take (a channel count or placement
// other than the stored one) is delivered as silence of its length, never
// with unwritten samples. Formats are made anew by every set-up, so buffers
// already delivered keep the format they were made with.
//
// It keeps the media library initialised while it lives (its buffer pool
// with it).
//
// Thread contract: owner thread.

#include <memory>

#include "media/format/audio_format.h"
#include "media/format/library_init_term.h"
#include "media/graph/selected_stream.h"
#include "media/graph/stream_processors.h"

namespace media {

// The kinds of mixer; 1 is the only one.
enum class ChannelMixerType : unsigned { Default = 1 };

class AudioStreamChannelMixerBase : private impl::LibraryInitTerm, public IAudioStreamChannelMixer {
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
  // Each non-zero count or rate replaces the stored one; true once an
  // output channel count is stored, whether or not the set-up completed.
  bool SetupChannelMixing(unsigned inChannels, unsigned outChannels, unsigned rate) override;
  void ConnectMediaSource(IMediaSourcePtr source) override { source_ = std::move(source); }
  IMediaSourcePtr QueryMediaSource() const override { return source_; }
  void SelectStreamToProcess(const MediaStreamID& stream, MediaType type) override;

 protected:
  using FormatPtr = std::shared_ptr<const AudioFormat>;

  AudioStreamChannelMixerBase() = default;
  // A new buffer of the output format mixed from `input`; null when a
  // buffer cannot be allocated.
  virtual AudioBufferPtr _PerformChannelMixing(const AudioBuffer& input) = 0;

  unsigned InputChannels() const { return inChannels_; }
  unsigned OutputChannels() const { return outChannels_; }
  // Working type at the rate with the output channels, one channel, three
  // channels; the output format (the first one when the types agree).
  const FormatPtr& OutputWorkingFormat() const { return outWorking_; }
  const FormatPtr& MonoWorkingFormat() const { return monoWorking_; }
  const FormatPtr& ThreeChannelWorkingFormat() const { return threeWorking_; }
  const FormatPtr& OutputFormat() const { return output_; }

 private:
  bool _CompleteMixerSetup();

  IMediaSourcePtr source_;
  unsigned inChannels_ = 0;
  unsigned outChannels_ = 0;
  unsigned rate_ = 0;
  AudioCodecType workingType_ = AudioCodecType::PCM32Float;
  AudioCodecType outputType_ = AudioCodecType::PCM32Float;
  FormatPtr outWorking_;
  FormatPtr monoWorking_;
  FormatPtr threeWorking_;
  FormatPtr output_;
  SelectedStream selected_;
  bool setupNeeded_ = true;
};

class AudioStreamChannelMixer final : public AudioStreamChannelMixerBase {
 protected:
  AudioBufferPtr _PerformChannelMixing(const AudioBuffer& input) override;

 private:
  AudioBufferPtr FoldSixToTwo(const AudioBuffer& input) const;
};

// A new mixer for type 1; empty for any other type.
std::shared_ptr<IAudioStreamChannelMixer> CreateAudioStreamChannelMixer(ChannelMixerType type);

}  // namespace media
