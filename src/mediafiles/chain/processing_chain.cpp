/*
 * Builds the chain of stages that turns an audio stream of one format into another. The order is
 * decoder, down-mixer, resampler, up-mixer, encoder, each present only when the two formats call
 * for it, and a converter comes last if the PCM coding still differs from the target.
 * AudioChainBuild carries the agreed coding from stage to stage, and nothing is connected to the
 * source until all the stages have been made. Video gets no stages: the source is passed on when
 * the formats match in codec type and frame rate.
 */
#include "mediafiles/chain/processing_chain.h"

#include <vector>

#include "codecs/factory/audio_stream_codecs.h"
#include "mediafiles/processors/audio_channel_mixer.h"
#include "mediafiles/processors/audio_stream_resampler.h"
#include "mediafiles/processors/simple_media_processors.h"

namespace media {
namespace {

constexpr AudioCodecType kUndefined = AudioCodecType::Undefined;
constexpr AudioCodecType kFloat32 = AudioCodecType::PCM32Float;
constexpr AudioCodecType kFloat64 = AudioCodecType::PCM64Float;

// A type in neither class has no way through the chain and is turned away before a stage is made.
bool IsKnownType(AudioCodecType type) {
  return IsPcmAudioType(type) || IsCompressedAudioType(type);
}

// What the audio builder reads of the two formats, and the stages it made
// so far in building order.
class AudioChainBuild {
 public:
  // The initialisers of targetFloat_ and current_ read targetType_ and sourceType_, so those two
  // must stay declared ahead of them: members are initialised in order of declaration.
  AudioChainBuild(const AudioFormat& from, const AudioFormat& to, const MediaStreamID& stream,
                  const ChainCodecFactories& codecs)
      : codecs_(codecs),
        stream_(stream),
        sourceType_(from.GetCodecType()),
        targetType_(to.GetCodecType()),
        sourceRate_(from.GetSampleFrequency()),
        targetRate_(to.GetSampleFrequency()),
        sourceChannels_(from.GetNumberOfChannels()),
        targetChannels_(to.GetNumberOfChannels()),
        targetFloat_(GetPcmFormatInfo(targetType_).IsFloat),
        current_(sourceType_) {}

  // To be called in this order, as each one bases its request on the coding the previous stage
  // left in current_.
  bool AddDecoder();
  bool AddDownMixer();
  bool AddResampler();
  bool AddUpMixer();
  bool AddEncoder(const std::shared_ptr<const AudioFormat>& target);
  // Connects the stages over the source and adds the converter.
  IMediaSourcePtr Connect(IMediaSourcePtr source);

  bool Decodes() const { return IsCompressedAudioType(sourceType_); }
  // At most one of DownMixes and UpMixes holds, so a chain has one mixer at most, and none for
  // equal channel counts.
  bool DownMixes() const { return sourceChannels_ > targetChannels_; }
  bool Resamples() const { return sourceRate_ != targetRate_; }
  bool UpMixes() const { return sourceChannels_ < targetChannels_; }
  bool Encodes() const { return IsCompressedAudioType(targetType_); }
  AudioCodecType Current() const { return current_; }

 private:
  void Add(std::shared_ptr<IMediaProcessor> stage) { stages_.push_back(std::move(stage)); }

  // Held by reference, so the builder must not outlive the call that was given them.
  const ChainCodecFactories& codecs_;
  const MediaStreamID& stream_;
  const AudioCodecType sourceType_;
  const AudioCodecType targetType_;
  const unsigned sourceRate_;
  const unsigned targetRate_;
  const unsigned sourceChannels_;
  const unsigned targetChannels_;
  const bool targetFloat_;
  // The PCM coding that leaves the last stage added so far, or the source's own type before the
  // first.
  AudioCodecType current_;
  std::vector<std::shared_ptr<IMediaProcessor>> stages_;
};

bool AudioChainBuild::AddDecoder() {
  // An empty factory and a factory that returns null end alike: no decoder and no chain.
  std::shared_ptr<IAudioStreamDecoder> decoder =
      codecs_.decoder ? codecs_.decoder(sourceType_) : nullptr;
  if (!decoder) return false;
  decoder->SelectStreamToProcess(stream_, MediaType::Audio);
  // Without further work the decoder is asked for the target type itself, which spares the
  // converter. Encoding, resampling or a 64-bit float target asks for 64-bit float, and a change
  // of channels alone for 32-bit float.
  AudioCodecType requested = targetType_;
  if (Encodes() || targetType_ == kFloat64 || Resamples())
    requested = kFloat64;
  else if (sourceChannels_ != targetChannels_)
    requested = kFloat32;
  // The decoder learns the coded format from the buffers it pulls.
  current_ = decoder->SuggestAudioFormat(requested, stream_);
  Add(std::move(decoder));
  // The decoder may answer with another coding than requested. The later stages go by its answer,
  // and Undefined ends the build.
  return current_ != kUndefined;
}

bool AudioChainBuild::AddDownMixer() {
  std::shared_ptr<IAudioStreamChannelMixer> mixer =
      CreateAudioStreamChannelMixer(ChannelMixerType::Default);
  if (!mixer) return false;
  mixer->SelectStreamToProcess(stream_, MediaType::Audio);
  // The resampler is always asked for 64-bit float, so the mixer ahead of it is too. Otherwise a
  // float target is requested directly: going from six channels to two with a PCM32Float target
  // and equal rates asks for PCM32Float, and if the mixer agrees no converter follows.
  AudioCodecType requested = SelectPcmFloatCodecType(current_);
  if (Resamples())
    requested = kFloat64;
  else if (targetFloat_)
    requested = targetType_;
  current_ = mixer->SuggestAudioFormat(requested, stream_);
  // A refused set-up shows in the agreed codings checked afterwards.
  static_cast<void>(mixer->SetupChannelMixing(sourceChannels_, targetChannels_, sourceRate_));
  Add(std::move(mixer));
  return true;
}

bool AudioChainBuild::AddResampler() {
  std::shared_ptr<IAudioStreamResampler> resampler = CreateAudioStreamResampler();
  resampler->SelectStreamToProcess(stream_, MediaType::Audio);
  current_ = resampler->SuggestAudioFormat(kFloat64, stream_);
  // Down-mixing comes before this stage and up-mixing after it, so the smaller channel count is
  // resampled: two channels both for 6 to 2 and for 2 to 6.
  const unsigned channels = DownMixes() ? targetChannels_ : sourceChannels_;
  // Refused for rates too far apart: no chain rather than one whose every
  // call makes (or takes) thousands of frames a frame.
  if (!resampler->SetupResampling(channels, sourceRate_, targetRate_)) return false;
  Add(std::move(resampler));
  return true;
}

bool AudioChainBuild::AddUpMixer() {
  std::shared_ptr<IAudioStreamChannelMixer> mixer =
      CreateAudioStreamChannelMixer(ChannelMixerType::Default);
  if (!mixer) return false;
  mixer->SelectStreamToProcess(stream_, MediaType::Audio);
  // No resampler follows, so the float type matching the current coding is enough; Connect
  // converts if a PCM target wants another.
  current_ = mixer->SuggestAudioFormat(SelectPcmFloatCodecType(current_), stream_);
  // This mixer sits behind the resampler and so runs at the target rate, while the down-mixer runs
  // at the source rate.
  static_cast<void>(mixer->SetupChannelMixing(sourceChannels_, targetChannels_, targetRate_));
  Add(std::move(mixer));
  return true;
}

bool AudioChainBuild::AddEncoder(const std::shared_ptr<const AudioFormat>& target) {
  std::shared_ptr<IAudioStreamEncoder> encoder =
      codecs_.encoder ? codecs_.encoder(targetType_) : nullptr;
  if (!encoder) return false;
  // The encoder must take the current coding unchanged.
  const AudioCodecType accepted = encoder->SuggestAudioFormat(current_, stream_);
  // Connect adds a converter only for PCM targets and none ahead of an encoder, so an encoder that
  // answers with a different coding cannot be used.
  if (accepted == kUndefined || accepted != current_ || !encoder->SetupAudioEncoder(target))
    return false;
  Add(std::move(encoder));
  return true;
}

IMediaSourcePtr AudioChainBuild::Connect(IMediaSourcePtr head) {
  // Each stage takes the current head as its source and becomes the new head, so the last one is
  // returned. With a decoder and a resampler the resampler reads from the decoder and the decoder
  // from the source; without stages the source comes back unchanged.
  for (const std::shared_ptr<IMediaProcessor>& stage : stages_) {
    stage->ConnectMediaSource(std::move(head));
    head = stage;
  }
  // The PCM test matters: with a compressed target current_ still holds the encoder's input
  // coding, and a converter would land behind the encoder.
  if (IsPcmAudioType(targetType_) && current_ != targetType_) {
    std::shared_ptr<IMediaProcessor> converter = CreateCopyConvertMediaProcessor();
    converter->SelectStreamToProcess(stream_, MediaType::Audio);
    static_cast<void>(converter->SuggestAudioFormat(targetType_, stream_));  // any PCM type
    converter->ConnectMediaSource(std::move(head));
    head = converter;
  }
  return head;
}

}  // namespace

ProcessingChain CreateAudioProcessingChain(std::shared_ptr<const AudioFormat> sourceFormat,
                                           std::shared_ptr<const AudioFormat> targetFormat,
                                           const MediaStreamID& stream, IMediaSourcePtr source) {
  // The overload with factories does the work; this one supplies the library's own decoders and
  // encoders.
  static const ChainCodecFactories library{&CreateAudioStreamDecoder, &CreateAudioStreamEncoder};
  return CreateAudioProcessingChain(std::move(sourceFormat), std::move(targetFormat), stream,
                                    std::move(source), library);
}

ProcessingChain CreateAudioProcessingChain(std::shared_ptr<const AudioFormat> sourceFormat,
                                           std::shared_ptr<const AudioFormat> targetFormat,
                                           const MediaStreamID& stream, IMediaSourcePtr source,
                                           const ChainCodecFactories& codecs) {
  if (!sourceFormat || !targetFormat || !IsKnownType(sourceFormat->GetCodecType()) ||
      !IsKnownType(targetFormat->GetCodecType()))
    return {};
  AudioChainBuild build(*sourceFormat, *targetFormat, stream, codecs);
  // The test on the left keeps an unneeded stage from being made. A failure drops the stages made
  // so far, and the source has not been connected to them yet.
  if (build.Decodes() && !build.AddDecoder()) return {};
  const AudioCodecType decoded = build.Current();
  if (build.DownMixes() && !build.AddDownMixer()) return {};
  if (build.Resamples() && !build.AddResampler()) return {};
  const AudioCodecType resampled = build.Current();
  if (build.UpMixes() && !build.AddUpMixer()) return {};
  const AudioCodecType mixed = build.Current();
  // The encoder or the converter takes over the last of these codings, so they have to be PCM
  // before either is added.
  if (!IsPcmAudioType(decoded) || !IsPcmAudioType(resampled) || !IsPcmAudioType(mixed)) return {};
  if (build.Encodes() && !build.AddEncoder(targetFormat)) return {};
  // The first member can be the bare source when no stage was needed, so the true beside it is
  // what marks success.
  return {build.Connect(std::move(source)), true};
}

ProcessingChain CreateVideoProcessingChain(std::shared_ptr<const VideoFormat> sourceFormat,
                                           std::shared_ptr<const VideoFormat> targetFormat,
                                           const MediaStreamID& stream, IMediaSourcePtr source) {
  // The rates are compared term by term, so {1, 25} and {2, 50} do not match here although both
  // mean 25 frames per second. The null tests stand first because the later ones dereference the
  // formats.
  if (!sourceFormat || !targetFormat || stream.IsCleared() ||
      sourceFormat->GetCodecType() != targetFormat->GetCodecType() ||
      sourceFormat->GetFrameRate().numerator != targetFormat->GetFrameRate().numerator ||
      sourceFormat->GetFrameRate().denominator != targetFormat->GetFrameRate().denominator)
    return {};
  return {std::move(source), true};
}

}  // namespace media
