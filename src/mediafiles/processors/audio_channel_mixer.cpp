/*
 * Pulls one buffer at a time from the connected source and remixes its channels, while buffers of
 * other streams pass through untouched. The base class keeps the channel counts, rate and agreed
 * types, and turns them into shared format objects once they are all known. The derived class
 * picks a mixing path from the input and output counts and reads those formats, so a completed
 * set-up has to come before any mixing. Counts, rate and type may arrive in any order: each change
 * tries the set-up again, and a pull fills in a missing rate or input count from the buffer
 * itself.
 */
#include "mediafiles/processors/audio_channel_mixer.h"

#include "mediafiles/processors/converted_audio.h"

namespace media {
namespace {

// A channel mask holds 32 channels.
constexpr unsigned kMaxMaskChannels = 32;
// The gain of the centre and surround channels folded into each front one.
constexpr double kFoldGain = 0.707;
constexpr unsigned kFrontPair = 0x3;     // channels 0 and 1
// Together with the front pair this covers 0x1F, so channel 5 of a six-channel input (0x20) takes
// no part in the fold.
constexpr unsigned kFoldedThree = 0x1C;  // channels 2, 3 and 4

// A mask of the lowest channels: 2 gives 0x3, 6 gives 0x3F. Shifting a 32-bit value by 32 is
// undefined, so a full mask is returned directly.
unsigned LowChannels(unsigned count) { return count >= kMaxMaskChannels ? ~0u : (1u << count) - 1; }

// The float type the mixing arithmetic runs in for an output type.
AudioCodecType WorkingTypeFor(AudioCodecType output) {
  if (output == AudioCodecType::PCM32Float || output == AudioCodecType::PCM64Float) return output;
  // A 32-bit float has a 24-bit significand and so holds 24-bit integers exactly; 32-bit integers
  // need the 64-bit float.
  return GetPcmFormatInfo(output).BitsPerSample < 25 ? AudioCodecType::PCM32Float
                                                     : AudioCodecType::PCM64Float;
}

std::shared_ptr<const AudioFormat> MakeFormat(AudioCodecType type, unsigned rate,
                                              unsigned channels) {
  return std::make_shared<const AudioFormat>(type, rate, channels, nullptr);
}

}  // namespace

MediaBuffer AudioStreamChannelMixerBase::GetMediaData() {
  // The local copy keeps the source alive through the pull, even if source_ is replaced meanwhile.
  const IMediaSourcePtr source = source_;
  if (!source) return {};
  MediaBuffer pulled = source->GetMediaData();
  if (pulled.stream.IsCleared() || !selected_.OwnsAudioOf(pulled)) return pulled;
  // Only values still at 0 are taken from the buffer. They then stay for later buffers until a
  // set-up call or Reset changes them.
  if (rate_ == 0) rate_ = pulled.audio->GetSampleFrequency();
  if (inChannels_ == 0) inChannels_ = pulled.audio->GetNumChannels();
  if (setupNeeded_ && !_CompleteMixerSetup()) return {};
  AudioBufferPtr mixed = _PerformChannelMixing(*pulled.audio);
  if (!mixed) return {};
  // The counter carries over unscaled because frames and rate are the same on both sides.
  mixed->SetAudioPositionCounter(pulled.audio->GetAudioPositionCounter());
  return MediaBuffer(std::move(mixed), {}, selected_.Id());
}

AudioCodecType AudioStreamChannelMixerBase::SuggestAudioFormat(AudioCodecType codec,
                                                               const MediaStreamID& stream) {
  // Undefined is a question and changes nothing. The answer is the working type, for example
  // PCM32Float when a 16-bit type is agreed.
  if (codec == AudioCodecType::Undefined)
    return selected_.Is(stream) ? workingType_ : AudioCodecType::Undefined;
  if (!IsPcmAudioType(codec)) return AudioCodecType::Undefined;
  const PcmFormatInfo& info = GetPcmFormatInfo(codec);
  if (info.IsPlanar || info.IsMsbFirst) {
    workingType_ = outputType_ = AudioCodecType::Undefined;
    return AudioCodecType::Undefined;
  }
  if (!selected_.Owns(stream)) return AudioCodecType::Undefined;
  outputType_ = codec;
  workingType_ = WorkingTypeFor(codec);
  // The result is not needed here: while a count or rate is missing, setupNeeded_ stays true and
  // the next pull tries again.
  _CompleteMixerSetup();
  return outputType_;
}

SampleCounter AudioStreamChannelMixerBase::SuggestAudioBufferSampleSize(
    SampleCounter frames, const MediaStreamID& stream) {
  const IMediaSourcePtr source = source_;
  if (!selected_.Owns(stream) || !source) return 0;
  // One input frame makes one output frame, so the source's answer holds for this mixer's output
  // as well.
  return source->SuggestAudioBufferSampleSize(frames, stream);
}

void AudioStreamChannelMixerBase::Reset() {
  source_.reset();
  inChannels_ = outChannels_ = rate_ = 0;
  workingType_ = outputType_ = AudioCodecType::PCM32Float;
  outWorking_.reset();
  monoWorking_.reset();
  threeWorking_.reset();
  output_.reset();
  selected_.Clear();
  setupNeeded_ = true;
}

bool AudioStreamChannelMixerBase::SetupChannelMixing(unsigned inChannels, unsigned outChannels,
                                                     unsigned rate) {
  if (inChannels != 0) inChannels_ = inChannels;
  if (outChannels != 0) outChannels_ = outChannels;
  if (rate != 0) rate_ = rate;
  _CompleteMixerSetup();
  return outChannels_ != 0;
}

void AudioStreamChannelMixerBase::SelectStreamToProcess(const MediaStreamID& stream,
                                                        MediaType type) {
  if (type == MediaType::Audio) selected_.SelectCopy(stream);
}

bool AudioStreamChannelMixerBase::_CompleteMixerSetup() {
  // Undefined types (after a refused planar suggestion) make no buffers:
  // nothing is mixed until a type is agreed again.
  if (inChannels_ == 0 || rate_ == 0 || outChannels_ == 0 || inChannels_ > kMaxMaskChannels ||
      outChannels_ > kMaxMaskChannels || !IsPcmAudioType(workingType_)) {
    // The earlier formats stay in place, but the flag stops GetMediaData from mixing with them.
    setupNeeded_ = true;
    return false;
  }
  outWorking_ = MakeFormat(workingType_, rate_, outChannels_);
  monoWorking_ = MakeFormat(workingType_, rate_, 1);
  threeWorking_ = MakeFormat(workingType_, rate_, 3);
  // Sharing one object when the types agree lets the mixing code compare the two pointers to tell
  // whether a final conversion is needed.
  output_ =
      outputType_ == workingType_ ? outWorking_ : MakeFormat(outputType_, rate_, outChannels_);
  setupNeeded_ = false;
  return true;
}

AudioBufferPtr AudioStreamChannelMixer::_PerformChannelMixing(const AudioBuffer& input) {
  const unsigned in = InputChannels();
  const unsigned out = OutputChannels();
  const SampleCounter frames = input.GetNumPcmSamples();
  // Tested first, since the general path for fewer output channels would simply drop channels 2 to
  // 5.
  if (out == 2 && in == 6) return FoldSixToTwo(input);
  if (out == 1 && OutputFormat() != OutputWorkingFormat()) {
    // The mean is formed in the working type, then converted.
    AudioBufferPtr mono = AudioBuffer::Allocate(OutputWorkingFormat(), frames);
    if (!mono) return {};
    SilenceUnlessWritten(*mono, mono->MixChannelsFromBufferPartAndPutToMonoBuffer(input, 0, 0, 0));
    return ConvertedAudio(*mono, OutputFormat());
  }
  AudioBufferPtr mixed = AudioBuffer::Allocate(OutputFormat(), frames);
  if (!mixed) return {};
  SampleCounter written = frames;
  if (out == 1) {
    written = mixed->MixChannelsFromBufferPartAndPutToMonoBuffer(input, 0, 0, 0);
  } else if (in == 1) {
    // One pass per output channel: three outputs use masks 1, 2 and 4. Keeping the smallest count
    // means one short pass marks the whole buffer as not fully written.
    for (unsigned k = 0; k < out; ++k)
      written = std::min(written, mixed->InsertAudioChannelsFrom(input, 1u << k));
  } else if (out == in) {
    written = mixed->CopyAudioSamplesFrom(input);
  } else if (out > in) {
    written = mixed->InsertAudioChannelsFrom(input, LowChannels(in));
    // The added channels have no input and would otherwise stay unwritten. From 2 to 6 channels
    // the mask is 0x3F & ~0x3 = 0x3C, channels 2 to 5.
    mixed->ClearAudioChannels(LowChannels(out) & ~LowChannels(in));
  } else {
    written = mixed->SelectAudioChannelsFrom(input, LowChannels(out));
  }
  SilenceUnlessWritten(*mixed, written);
  return mixed;
}

AudioBufferPtr AudioStreamChannelMixer::FoldSixToTwo(const AudioBuffer& input) const {
  const SampleCounter frames = input.GetNumPcmSamples();
  AudioBufferPtr front = AudioBuffer::Allocate(OutputWorkingFormat(), frames);
  AudioBufferPtr three = AudioBuffer::Allocate(ThreeChannelWorkingFormat(), frames);
  AudioBufferPtr folded = AudioBuffer::Allocate(MonoWorkingFormat(), frames);
  if (!front || !three || !folded) return {};
  // Every step writes all frames of a six-channel input; anything else
  // (another channel count) leaves the front pair silent.
  SampleCounter written = front->SelectAudioChannelsFrom(input, kFrontPair);
  written = std::min(written, three->SelectAudioChannelsFrom(input, kFoldedThree));
  // The three channels are averaged before the gain is applied, so each adds about 0.707 / 3 =
  // 0.236 of itself to either front channel. With 0.3, 0.6 and 0 the mean is 0.3, which adds about
  // 0.212.
  written = std::min(written, folded->MixChannelsFromBufferPartAndPutToMonoBuffer(*three, 0, 0, 0));
  if (written == frames) {
    front->MixAudioSamplesByMaskFromBufferPartInterleaved(*folded, 0x1, 0, 0, 0, 1.0, kFoldGain);
    front->MixAudioSamplesByMaskFromBufferPartInterleaved(*folded, 0x2, 0, 0, 0, 1.0, kFoldGain);
  }
  // Silencing comes before the conversion, so unwritten samples never reach the converted copy.
  SilenceUnlessWritten(*front, written);
  if (OutputFormat() == OutputWorkingFormat()) return front;
  return ConvertedAudio(*front, OutputFormat());
}

std::shared_ptr<IAudioStreamChannelMixer> CreateAudioStreamChannelMixer(ChannelMixerType type) {
  if (type != ChannelMixerType::Default) return {};
  return std::make_shared<AudioStreamChannelMixer>();
}

}  // namespace media
