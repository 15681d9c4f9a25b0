#pragma once
// The sample-rate converter of the pull graph: resamples one audio stream
// through the buffered libsoxr engine and delivers it in blocks of a fixed
// number of frames (1024 unless suggested otherwise), pulling as many input
// buffers as the engine needs for a block. The first block of a set-up is
// positioned at the first input position converted to the output rate and
// every later one follows the frames delivered.
//
// The end of the input is known as the decoders know it: a source that
// answers nothing twice in a row, with no input of the stream between, has
// ended (a file answers nothing once while its queue holds a buffer). The
// engine is then drained and what it held comes out in blocks and a last,
// shorter one, up to where the input ends: the input's end position at the
// output rate, rounded down as every position is converted. The engine's
// own count (the input's length times the ratio, rounded to the nearest
// frame) can differ by a frame; what it makes past the end is dropped.
// Input that comes after the end starts the engine afresh, positioned
// from that input. The first input fed after every set-up positions the
// output.
//
// What one call makes is bounded whatever the buffers and rates: rates
// more than 1024 times apart are refused, and a pulled buffer is fed in
// slices of the input that makes 8192 frames or a block, whichever is more
// (at least a frame), the rest kept for the next calls; so the engine never
// holds much more than a block, that slice's output and the output of one
// input frame.
//
// The engine runs on the sample type that matches the agreed output type
// (16- or 32-bit integers, 32- or 64-bit floats; 8- and 24-bit types run on
// 32-bit integers); input of another type, placement or channel count is
// converted to it first (silence when that conversion refuses), so the
// engine is never fed samples of another width than it was set up with.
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

namespace dsp {
class IAudioResampler;
}

namespace media {

class AudioStreamResamplerBySoXr final : private impl::LibraryInitTerm,
                                         public IAudioStreamResampler {
 public:
  AudioStreamResamplerBySoXr();
  ~AudioStreamResamplerBySoXr() override;

  MediaBuffer GetMediaData() override;
  AudioCodecType SuggestAudioFormat(AudioCodecType codec, const MediaStreamID& stream) override;
  VideoCodecType SuggestVideoFormat(VideoCodecType, const MediaStreamID&) override {
    return VideoCodecType{};
  }
  SampleCounter SuggestAudioBufferSampleSize(SampleCounter frames,
                                             const MediaStreamID& stream) override;
  void Reset() override;
  void ClearProcessingState() override;
  // False, nothing changed, for a count or rate of 0 and for rates more
  // than 1024 times apart.
  bool SetupResampling(unsigned channels, unsigned inRate, unsigned outRate) override;
  void ConnectMediaSource(IMediaSourcePtr source) override;
  IMediaSourcePtr QueryMediaSource() const override { return source_; }
  void SelectStreamToProcess(const MediaStreamID& stream, MediaType type) override;

 private:
  bool _ImplementResamplerSetup();
  // Frames of the next buffer: a block while the input goes on; after the
  // end, what is held up to the end, frames past it dropped. 0 when none.
  SampleCounter FramesToDeliver(dsp::IAudioResampler& engine);
  // The next `frames` held frames as a buffer; empty when they cannot be
  // taken.
  AudioBufferPtr TakeBlock(dsp::IAudioResampler& engine, SampleCounter frames);
  // Keeps a pulled buffer of the stream, in the engine's samples, to be
  // fed; false when it holds no frames or cannot be converted.
  bool Hold(const AudioBufferPtr& input);
  // Feeds the next slice of the held input (see above); false when the
  // engine refused it, which drops the input.
  bool FeedSlice(dsp::IAudioResampler& engine);
  void DropPending();
  // The end of the input: the engine gives up what it holds. False when it
  // failed, its frames then dropped.
  bool DrainAtEnd(dsp::IAudioResampler& engine);
  // Forgets the input and output counts of the running conversion.
  void ForgetRun();

  IMediaSourcePtr source_;
  unsigned inRate_ = 0;
  unsigned outRate_ = 0;
  unsigned channels_ = 0;
  AudioCodecType agreedType_ = AudioCodecType::PCM32Float;
  SampleCounter blockSize_ = 1024;
  std::shared_ptr<const AudioFormat> outputFormat_;
  // The engine's samples at the input rate: what input is converted to.
  std::shared_ptr<const AudioFormat> engineFormat_;
  SampleCounter outputPosition_ = 0;
  // The running conversion: whether its first input set the output
  // position, that input's position and the frames fed since (both at the
  // input rate), pulls in a row that brought no input, and, once the input
  // has ended and the engine was drained, the output position of the end.
  bool positioned_ = false;
  SampleCounter inputStart_ = 0;
  SampleCounter inputFed_ = 0;
  unsigned dryPulls_ = 0;
  bool drained_ = false;
  SampleCounter outputEnd_ = 0;
  // Input pulled but not yet fed in full (engine samples), and its frames
  // fed so far.
  AudioBufferPtr pending_;
  SampleCounter pendingFed_ = 0;
  SelectedStream selected_;
  std::shared_ptr<dsp::IAudioResampler> engine_;
  AudioCodecType engineType_ = AudioCodecType::PCM32Float;
  bool setupNeeded_ = true;
};

std::shared_ptr<IAudioStreamResampler> CreateAudioStreamResampler();

}  // namespace media
