#include "mediafiles/processors/audio_stream_resampler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "dsp/resample/audio_resampler.h"
#include "media/buffer/audio_position.h"
#include "mediafiles/processors/converted_audio.h"

namespace media {
namespace {

// The libsoxr ratio limit of a fixed-ratio conversion.
constexpr double kLargestIoRatio = 2.0;

// Rates further apart are refused: every input frame would make more than
// this many output frames, or a block would take this many input frames
// for each of its own.
constexpr unsigned kLargestRateRatio = 1024;

// The output one feed of the engine may make, at least: input buffers of
// common sizes at common rates go in whole, in one call of the engine.
constexpr SampleCounter kFeedOutputFrames = 8192;

bool RatesWithinReach(unsigned inRate, unsigned outRate) {
  const std::uint64_t low = std::min(inRate, outRate), high = std::max(inRate, outRate);
  return high <= low * kLargestRateRatio;
}

// The engine keeps 16- and 32-bit integers and 32- and 64-bit floats; other
// widths run on the next one that holds them.
AudioCodecType EngineTypeFor(AudioCodecType agreed) {
  const PcmFormatInfo& info = GetPcmFormatInfo(agreed);
  if (info.IsFloat)
    return info.BitsPerSample == 32 ? AudioCodecType::PCM32Float : AudioCodecType::PCM64Float;
  return info.BitsPerSample == 16 ? AudioCodecType::PCM16Fixed : AudioCodecType::PCM32Fixed;
}

}  // namespace

AudioStreamResamplerBySoXr::AudioStreamResamplerBySoXr()
    : engine_(dsp::CreateAudioResamplerSoX()) {}

AudioStreamResamplerBySoXr::~AudioStreamResamplerBySoXr() = default;

MediaBuffer AudioStreamResamplerBySoXr::GetMediaData() {
  const IMediaSourcePtr source = source_;
  const std::shared_ptr<dsp::IAudioResampler> engine = engine_;
  if (!source || !engine) return {};
  if (setupNeeded_ && !_ImplementResamplerSetup()) return {};
  for (;;) {
    if (const SampleCounter frames = FramesToDeliver(*engine); frames > 0) {
      AudioBufferPtr block = TakeBlock(*engine, frames);
      if (!block) return {};
      return MediaBuffer(std::move(block), {}, selected_.Id());
    }
    if (pending_) {
      if (!FeedSlice(*engine)) return {};
      continue;
    }
    MediaBuffer pulled = source->GetMediaData();
    if (pulled.IsEmpty()) {
      // Nothing now, or the end: only a second empty answer without input
      // between is the end (see the header).
      dryPulls_ = std::min(dryPulls_ + 1, 2u);
      if (dryPulls_ < 2 || drained_) return pulled;
      if (!DrainAtEnd(*engine)) return pulled;
      continue;
    }
    if (pulled.stream.IsCleared() || !selected_.OwnsAudioOf(pulled)) return pulled;
    if (drained_) {
      // Input after the end (the source was positioned anew): every held
      // frame has gone out, and the engine starts over.
      engine->Clear();
      ForgetRun();
    }
    if (!Hold(pulled.audio)) return {};
    dryPulls_ = 0;
    if (!positioned_) {
      const AudioPosition& at = pulled.audio->GetAudioPosition();
      AudioPosition output(0, outRate_), input(0, inRate_);
      outputPosition_ = output.Set(at) ? output.GetSampleCounter() : 0;
      inputStart_ = input.Set(at) ? input.GetSampleCounter() : 0;
      positioned_ = true;
    }
  }
}

SampleCounter AudioStreamResamplerBySoXr::FramesToDeliver(dsp::IAudioResampler& engine) {
  const SampleCounter held = engine.GetAvailableOutputSamples();
  if (!drained_) return held >= blockSize_ ? blockSize_ : 0;
  const SampleCounter left = std::max<SampleCounter>(0, outputEnd_ - outputPosition_);
  if (left == 0 && held > 0) {
    // Made from the silence past the end of the input.
    static_cast<void>(engine.DropSamples(static_cast<unsigned>(held)));  // all held: cannot fail
    return 0;
  }
  return std::min({held, left, blockSize_});
}

AudioBufferPtr AudioStreamResamplerBySoXr::TakeBlock(dsp::IAudioResampler& engine,
                                                     SampleCounter frames) {
  const auto count = static_cast<unsigned>(frames);
  AudioBufferPtr block = AudioBuffer::Allocate(outputFormat_, frames);
  const void* samples = engine.GetPtrToOutSamples(count);
  if (!block || samples == nullptr) return {};
  const PcmFormatInfo& info = GetPcmFormatInfo(engineType_);
  const SampleCounter written =
      block->PutAudioSamplesToBufferInterleaved(samples, info.BitsPerSample, info.IsFloat, 0, frames);
  // A block that could not be written whole is not delivered; its frames
  // stay held.
  if (written != frames) return {};
  static_cast<void>(engine.DropSamples(count));  // the frames are held: it cannot fail
  block->SetAudioPositionCounter(outputPosition_);
  outputPosition_ += written;
  return block;
}

bool AudioStreamResamplerBySoXr::DrainAtEnd(dsp::IAudioResampler& engine) {
  drained_ = true;
  if (!positioned_) {
    // Nothing was fed since the engine started: nothing to give up.
    outputEnd_ = outputPosition_;
    return true;
  }
  AudioPosition inputEnd(inputStart_, inRate_);
  inputEnd += AudioPosition(inputFed_, inRate_);
  AudioPosition end(0, outRate_);
  outputEnd_ = end.Set(inputEnd) ? end.GetSampleCounter() : outputPosition_;
  // libsoxr ends its output at the input's length times the ratio rounded
  // to the nearest frame, which can be a frame short of the end rounded down
  // from a start rounded down. Silence past the end, which the drain would
  // feed anyway, makes at least a frame more; what it makes past the end is
  // dropped.
  const auto silence = static_cast<unsigned>((std::uint64_t{inRate_} + outRate_ - 1) / outRate_);
  if (engine.PutZeros(silence) && engine.Flush()) return true;
  engine.Clear();
  return false;
}

void AudioStreamResamplerBySoXr::ForgetRun() {
  positioned_ = false;
  inputStart_ = inputFed_ = 0;
  dryPulls_ = 0;
  drained_ = false;
  outputEnd_ = 0;
}

bool AudioStreamResamplerBySoXr::Hold(const AudioBufferPtr& input) {
  // Only interleaved samples of the engine's type and channel count are
  // read in place; anything else goes through a converted copy.
  AudioBufferPtr held = input;
  if (input->GetAudioCodecType() != engineType_ || input->GetNumChannels() != channels_)
    held = ConvertedAudio(*input, engineFormat_);
  if (!held || held->GetNumPcmSamples() <= 0 || held->GetMemoryPtr() == nullptr) return false;
  pending_ = std::move(held);
  pendingFed_ = 0;
  return true;
}

bool AudioStreamResamplerBySoXr::FeedSlice(dsp::IAudioResampler& engine) {
  // As much input as makes 8192 frames or a block, at least a frame: the
  // engine then holds at most about that much more than a block (and the
  // output of a frame), whatever the ratio, and the rest of the input
  // waits for the next blocks.
  const SampleCounter frames = pending_->GetNumPcmSamples();
  const SampleCounter left = frames - pendingFed_;
  const double wanted =
      static_cast<double>(std::max(blockSize_, kFeedOutputFrames)) * inRate_ / outRate_;
  const SampleCounter slice =
      wanted >= static_cast<double>(left)
          ? left
          : std::max<SampleCounter>(1, static_cast<SampleCounter>(std::ceil(wanted)));
  const std::size_t frameBytes =
      std::size_t{GetPcmFormatInfo(engineType_).BytesPerSample} * channels_;
  const unsigned char* samples =
      pending_->GetMemoryPtr() + static_cast<std::size_t>(pendingFed_) * frameBytes;
  const bool fed = engine.Put(samples, static_cast<unsigned>(slice));
  pendingFed_ += slice;
  if (fed) inputFed_ += slice;
  if (!fed || pendingFed_ >= frames) DropPending();
  return fed;
}

void AudioStreamResamplerBySoXr::DropPending() {
  pending_.reset();
  pendingFed_ = 0;
}

AudioCodecType AudioStreamResamplerBySoXr::SuggestAudioFormat(AudioCodecType codec,
                                                              const MediaStreamID& stream) {
  if (codec == AudioCodecType::Undefined)
    return selected_.Is(stream) ? agreedType_ : AudioCodecType::Undefined;
  if (!IsPcmAudioType(codec)) return AudioCodecType::Undefined;
  const PcmFormatInfo& info = GetPcmFormatInfo(codec);
  if (info.IsPlanar || info.IsMsbFirst) {
    agreedType_ = AudioCodecType::Undefined;
    return AudioCodecType::Undefined;
  }
  if (!selected_.Owns(stream)) return AudioCodecType::Undefined;
  agreedType_ = codec;
  engineType_ = EngineTypeFor(codec);
  setupNeeded_ = true;
  return codec;
}

SampleCounter AudioStreamResamplerBySoXr::SuggestAudioBufferSampleSize(
    SampleCounter frames, const MediaStreamID& stream) {
  if (selected_.Owns(stream) && frames >= 1) blockSize_ = frames;
  return blockSize_;
}

void AudioStreamResamplerBySoXr::Reset() {
  source_.reset();
  inRate_ = outRate_ = channels_ = 0;
  agreedType_ = AudioCodecType::PCM32Float;
  blockSize_ = 1024;
  outputFormat_.reset();
  engineFormat_.reset();
  outputPosition_ = 0;
  selected_.Clear();
  engine_ = dsp::CreateAudioResamplerSoX();
  DropPending();
  ForgetRun();
  setupNeeded_ = true;
}

void AudioStreamResamplerBySoXr::ClearProcessingState() {
  outputPosition_ = 0;
  setupNeeded_ = true;
}

bool AudioStreamResamplerBySoXr::SetupResampling(unsigned channels, unsigned inRate,
                                                 unsigned outRate) {
  if (channels == 0 || inRate == 0 || outRate == 0 || !RatesWithinReach(inRate, outRate))
    return false;
  channels_ = channels;
  inRate_ = inRate;
  outRate_ = outRate;
  setupNeeded_ = true;
  return true;
}

void AudioStreamResamplerBySoXr::ConnectMediaSource(IMediaSourcePtr source) {
  if (source == source_) return;
  source_ = std::move(source);
  if (source_) setupNeeded_ = true;
}

void AudioStreamResamplerBySoXr::SelectStreamToProcess(const MediaStreamID& stream,
                                                       MediaType type) {
  if (type == MediaType::Audio) selected_.SelectCopy(stream);
}

bool AudioStreamResamplerBySoXr::_ImplementResamplerSetup() {
  if (!engine_) return false;
  engine_->Clear();
  DropPending();  // input not yet fed is held like the engine's frames
  ForgetRun();
  // An undefined agreed type (after a refused planar suggestion) configures
  // nothing: there is no type to deliver.
  if (channels_ == 0 || !IsPcmAudioType(agreedType_)) return false;
  const PcmFormatInfo& info = GetPcmFormatInfo(engineType_);
  if (!engine_->SetPcmInFormat(inRate_, channels_, info.BitsPerSample, info.IsFloat, false) ||
      !engine_->SetPcmOutFormat(outRate_, channels_, info.BitsPerSample, info.IsFloat, false) ||
      !engine_->Start(0, false, kLargestIoRatio))
    return false;
  setupNeeded_ = false;
  // New objects: buffers already delivered keep the format they were made with.
  outputFormat_ = std::make_shared<const AudioFormat>(agreedType_, outRate_, channels_, nullptr);
  engineFormat_ = std::make_shared<const AudioFormat>(engineType_, inRate_, channels_, nullptr);
  return true;
}

std::shared_ptr<IAudioStreamResampler> CreateAudioStreamResampler() {
  return std::make_shared<AudioStreamResamplerBySoXr>();
}

}  // namespace media
