/*
 * Checks which stages the chain builder puts between a media source and a wanted format, and when
 * it refuses to build. A table of conversions runs through the audio builder, mostly with fake
 * codecs that record the coding they were asked for, while mixing, resampling and sample
 * conversion come from the library. A finished chain is then walked from its head down through the
 * connected sources and turned into short texts such as "res(19)", which are compared with the
 * table. Failed builds must leave the source unconnected. The video builder is checked apart,
 * since it passes the source through or fails.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "codecs/factory/audio_stream_codecs.h"
#include "graph_test_support.h"
#include "mediafiles/chain/processing_chain.h"

namespace media {
namespace {

using graph_test::Format;
using graph_test::kF32;
using graph_test::kF64;
using graph_test::kS16;
using graph_test::kS24;
using graph_test::kS32;
constexpr auto kMp2 = AudioCodecType::MP2;
constexpr auto kMp3 = AudioCodecType::MP3;

// Stands in for a codec processor: agrees to whatever coding it is asked
// for (or answers `answer` when that is set) and notes it.
template <class Interface>
class FakeCodec : public Interface {
 public:
  // For a decoder this is the coding it puts out, for an encoder the one it takes in: "dec(3)" and
  // "enc(3)" both mean 16-bit samples at that point.
  AudioCodecType asked = AudioCodecType::Undefined;
  // When set, it is returned in place of the requested coding, while `asked` still keeps the
  // request. This plays a codec that refuses (Undefined) or insists on something else.
  std::optional<AudioCodecType> answer;

  MediaBuffer GetMediaData() override { return source_ ? source_->GetMediaData() : MediaBuffer(); }
  AudioCodecType SuggestAudioFormat(AudioCodecType codec, const MediaStreamID&) override {
    // Undefined is a question, not a request: it returns the agreed coding and leaves `asked`
    // alone. Stages() relies on this to read the coding after the build.
    if (codec == AudioCodecType::Undefined) return asked;
    asked = codec;
    return answer.value_or(codec);
  }
  VideoCodecType SuggestVideoFormat(VideoCodecType, const MediaStreamID&) override { return {}; }
  SampleCounter SuggestAudioBufferSampleSize(SampleCounter, const MediaStreamID&) override {
    return 0;
  }
  void Reset() override {}
  void ClearProcessingState() override {}
  // Shares ownership, so a connected codec raises the source's use count, which the failure cases
  // check.
  void ConnectMediaSource(IMediaSourcePtr source) override { source_ = std::move(source); }
  IMediaSourcePtr QueryMediaSource() const override { return source_; }
  void SelectStreamToProcess(const MediaStreamID&, MediaType) override {}

 private:
  IMediaSourcePtr source_;
};

struct FakeDecoder final : FakeCodec<IAudioStreamDecoder> {
  bool SetupAudioDecoder(std::shared_ptr<const AudioFormat>) override { return true; }
};
struct FakeEncoder final : FakeCodec<IAudioStreamEncoder> {
  // False lets the set-up fail after the coding has already been agreed, a later point of failure
  // than a differing `answer`.
  bool setUp = true;
  bool SetupAudioEncoder(std::shared_ptr<const AudioFormat>) override { return setUp; }
  std::shared_ptr<const AudioFormat> QueryEncoderAudioFormat() override { return {}; }
};

// MPEG codecs that agree to what they are asked, as the library's will; or
// a decoder and an encoder that answer as given, and an encoder whose
// set-up fails.
ChainCodecFactories MpegFakes(std::optional<AudioCodecType> decoderAnswer = {},
                              std::optional<AudioCodecType> encoderAnswer = {},
                              bool encoderSetsUp = true) {
  const auto isMpeg = [](AudioCodecType t) { return t == kMp2 || t == kMp3; };
  // Both factories capture by value, because they are called after this function has returned.
  return {[=](AudioCodecType type) -> std::shared_ptr<IAudioStreamDecoder> {
            // No codec for other types, so the AAC and OPUS cases find no decoder.
            if (!isMpeg(type)) return nullptr;
            auto decoder = std::make_shared<FakeDecoder>();
            decoder->answer = decoderAnswer;
            return decoder;
          },
          [=](AudioCodecType type) -> std::shared_ptr<IAudioStreamEncoder> {
            if (!isMpeg(type)) return nullptr;
            auto encoder = std::make_shared<FakeEncoder>();
            encoder->answer = encoderAnswer;
            encoder->setUp = encoderSetsUp;
            return encoder;
          }};
}

// The stages above the source, bottom to top, each with the coding it
// agreed ("conv(3)"); "source" when the head is the source itself.
std::vector<std::string> Stages(const IMediaSourcePtr& head, const IMediaSourcePtr& source,
                                const MediaStreamID& stream) {
  std::vector<std::string> stages;
  // Named explicitly because an empty list already means a failed build in ChainCase.
  if (head == source) return {"source"};
  IMediaSourcePtr object = head;
  // Goes from the head towards the source and ends at the first object that is not a processor,
  // which must be the source.
  while (const std::shared_ptr<IMediaProcessor> processor = Cast<IMediaProcessor>(object)) {
    // The kind is told by the interface a stage offers; one with none of these four counts as a
    // sample converter.
    const char* kind = InterfaceOf<IAudioStreamDecoder>(*processor)        ? "dec"
                       : InterfaceOf<IAudioStreamChannelMixer>(*processor) ? "mix"
                       : InterfaceOf<IAudioStreamResampler>(*processor)    ? "res"
                       : InterfaceOf<IAudioStreamEncoder>(*processor)      ? "enc"
                                                                           : "conv";
    const auto coding =
        static_cast<unsigned>(processor->SuggestAudioFormat(AudioCodecType::Undefined, stream));
    // The walk meets the last stage first, so inserting at the front gives the order in which data
    // flows.
    stages.insert(stages.begin(), std::string(kind) + "(" + std::to_string(coding) + ")");
    object = processor->QueryMediaSource();
  }
  EXPECT_EQ(object, source) << "the chain ends at the source";
  return stages;
}

struct ChainCase {
  const char* name;
  AudioCodecType fromType;
  unsigned fromRate, fromChannels;
  AudioCodecType toType;
  unsigned toRate, toChannels;
  std::vector<std::string> stages;  // empty: the build fails
  // Cases that leave this out get fakes that agree to any coding.
  ChainCodecFactories codecs = MpegFakes();
};

class ProcessingChainTest : public graph_test::GraphTest {};

TEST_F(ProcessingChainTest, BuildsTheStagesEachConversionNeeds) {
  // The numbers are coding values: 3 is kS16, 15 kF32 and 19 kF64. Mono MP3 at 44.1 kHz to stereo
  // kF32 at 48 kHz gives dec(19), res(19), mix(19), conv(15): the work is done in doubles and
  // converted once at the end. Up-mixing follows resampling and down-mixing precedes it, so the
  // resampler handles the smaller channel count. Rates may differ by a factor of 1024 at most:
  // 1000 to 1024000 Hz builds, 1024001 does not.
  const ChainCase cases[] = {
      {"equal formats", kS16, 44100, 2, kS16, 44100, 2, {"source"}},
      {"coding only", kS16, 48000, 2, kF32, 48000, 2, {"conv(15)"}},
      {"decode", kMp3, 44100, 2, kS16, 44100, 2, {"dec(3)"}},
      {"decode, resample, up-mix, convert",
       kMp3,
       44100,
       1,
       kF32,
       48000,
       2,
       {"dec(19)", "res(19)", "mix(19)", "conv(15)"}},
      {"down-mix and convert", kS24, 48000, 6, kS16, 48000, 2, {"mix(15)", "conv(3)"}},
      {"resample and encode", kS16, 44100, 2, kMp3, 48000, 2, {"res(19)", "enc(19)"}},
      {"encode", kS16, 48000, 2, kMp2, 48000, 2, {"enc(3)"}},
      {"transcode", kMp3, 44100, 2, kMp2, 44100, 2, {"dec(19)", "enc(19)"}},
      // Edge cases.
      {"32-bit down-mix works in doubles", kS32, 48000, 4, kS16, 48000, 2, {"mix(19)", "conv(3)"}},
      {"44.1 to 48 kHz always resamples doubles",
       kS16,
       44100,
       2,
       kS16,
       48000,
       2,
       {"res(19)", "conv(3)"}},
      {"down-mix before resampling",
       kF32,
       48000,
       6,
       kF32,
       44100,
       2,
       {"mix(19)", "res(19)", "conv(15)"}},
      {"rates 1024 times apart", kS16, 1000, 1, kF32, 1024000, 1, {"res(19)", "conv(15)"}},
      {"rates further apart", kS16, 1000, 1, kF32, 1024001, 1, {}},
      {"1 Hz to 48 kHz", kS16, 1, 2, kF32, 48000, 2, {}},
      {"4294967295 Hz to 48 kHz", kS16, 4294967295u, 2, kF32, 48000, 2, {}},
      {"no AAC decoder", AudioCodecType::AAC, 48000, 2, kS16, 48000, 2, {}},
      {"no Opus decoder", AudioCodecType::OPUS, 48000, 2, kS16, 48000, 2, {}},
      {"undefined source type", AudioCodecType::Undefined, 48000, 2, kS16, 48000, 2, {}},
      {"type beyond the table", static_cast<AudioCodecType>(31), 48000, 2, kS16, 48000, 2, {}},
      {"decoder refuses", kMp3, 44100, 2, kS16, 44100, 2, {}, MpegFakes(AudioCodecType::Undefined)},
      {"decoder answers a coded type", kMp3, 44100, 2, kS16, 44100, 2, {}, MpegFakes(kMp2)},
      {"encoder wants another coding", kS16, 48000, 2, kMp2, 48000, 2, {}, MpegFakes({}, kF32)},
      {"encoder set-up fails", kS16, 48000, 2, kMp2, 48000, 2, {}, MpegFakes({}, {}, false)},
      // The library's own codec factories.
      {"library: MPEG decoding",
       kMp3,
       44100,
       2,
       kS16,
       44100,
       2,
       {"dec(3)"},
       ChainCodecFactories{&CreateAudioStreamDecoder, &CreateAudioStreamEncoder}},
      {"library: MPEG encoding",
       kS16,
       48000,
       2,
       kMp2,
       48000,
       2,
       {"enc(3)"},
       ChainCodecFactories{&CreateAudioStreamDecoder, &CreateAudioStreamEncoder}},
      {"library: no layer II below 16 kHz",
       kS16,
       8000,
       1,
       kMp2,
       8000,
       1,
       {},
       ChainCodecFactories{&CreateAudioStreamDecoder, &CreateAudioStreamEncoder}},
  };
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(c.name);
    const MediaStreamID stream(L"chain");
    // A new source for each case, so that its use count starts at one.
    const IMediaSourcePtr source = std::make_shared<graph_test::ScriptedSource>();
    const media::ProcessingChain chain = CreateAudioProcessingChain(
        Format(c.fromType, c.fromRate, c.fromChannels), Format(c.toType, c.toRate, c.toChannels),
        stream, source, c.codecs);
    EXPECT_EQ(chain.success, !c.stages.empty());
    if (c.stages.empty()) {
      EXPECT_FALSE(chain.head);
      // The local pointer must be the sole owner while the failed result is still alive; a stage
      // left connected in it would make the count two.
      EXPECT_EQ(source.use_count(), 1) << "a failed build connects nothing";
      continue;
    }
    EXPECT_EQ(Stages(chain.head, source, stream), c.stages);
  }
  // A null source format is refused, not dereferenced. These two calls also leave out the
  // factories and so use the default argument, with which 8 kHz mono MP3 must decode.
  EXPECT_FALSE(CreateAudioProcessingChain(nullptr, Format(kS16, 8000, 1), MediaStreamID(L"s"),
                                          std::make_shared<graph_test::ScriptedSource>())
                   .success);
  EXPECT_TRUE(CreateAudioProcessingChain(Format(kMp3, 8000, 1), Format(kS16, 8000, 1),
                                         MediaStreamID(L"s"),
                                         std::make_shared<graph_test::ScriptedSource>())
                  .success);
}

TEST_F(ProcessingChainTest, VideoPassesOnlyAnUnchangedCodingAndFrameRate) {
  const auto video = [](VideoCodecType type, ratio::NaturalRatio32 rate, unsigned width) {
    auto format = std::make_shared<VideoFormat>();
    format->Setup(type, rate, width, 2, ColorSpace::RGB);
    return std::shared_ptr<const VideoFormat>(format);
  };
  const IMediaSourcePtr source = std::make_shared<graph_test::ScriptedSource>();
  const MediaStreamID id(L"v");
  const auto from = video(VideoCodecType::RGB24, {25, 1}, 4);
  // The widths differ, 4 against 8, yet the source itself comes back as the head: size is not
  // compared.
  EXPECT_EQ(
      CreateVideoProcessingChain(from, video(VideoCodecType::RGB24, {25, 1}, 8), id, source).head,
      source);
  EXPECT_FALSE(
      CreateVideoProcessingChain(from, video(VideoCodecType::RGB24, {50, 2}, 4), id, source)
          .success);  // the same rate written otherwise still differs
  EXPECT_FALSE(
      CreateVideoProcessingChain(from, video(VideoCodecType::BGR24, {25, 1}, 4), id, source)
          .success);
  // Equal formats are not enough; a default-constructed stream ID is refused too.
  EXPECT_FALSE(CreateVideoProcessingChain(from, from, MediaStreamID(), source).success);
  EXPECT_FALSE(CreateVideoProcessingChain(from, nullptr, id, source).success);
}

}  // namespace
}  // namespace media
