#include <gtest/gtest.h>

#include <cmath>

#include "graph_test_support.h"
#include "mediafiles/processors/audio_stream_resampler.h"
#include "support/soxr_linked.h"

namespace media {
namespace {

using namespace graph_test;

// A 441 Hz tone at 48 kHz, from its frame number on.
double Tone(SampleCounter f, unsigned k) {
  return 0.5 * std::sin(2 * M_PI * 441.0 * static_cast<double>(f) / 48000.0 + k);
}

// A source of `buffers` buffers of `frames` frames of `type` at 48 kHz,
// the first at `start`.
std::shared_ptr<ScriptedSource> ToneSource(const MediaStreamID& id, AudioCodecType type,
                                           unsigned channels, int buffers, SampleCounter frames,
                                           SampleCounter start,
                                           double (*value)(SampleCounter, unsigned) = Tone) {
  auto source = std::make_shared<ScriptedSource>();
  for (int b = 0; b < buffers; ++b) {
    const SampleCounter at = start + b * frames;
    source->Add(Audio(Format(type, 48000, channels), frames, at,
                      [&](SampleCounter f, unsigned k) { return value(at + f, k); }),
                id);
  }
  return source;
}

std::shared_ptr<IAudioStreamResampler> Resampler(const MediaStreamID& id, AudioCodecType type,
                                                 unsigned channels, unsigned outRate) {
  auto resampler = CreateAudioStreamResampler();
  resampler->SelectStreamToProcess(id, MediaType::Audio);
  EXPECT_EQ(resampler->SuggestAudioFormat(type, id), type);
  EXPECT_TRUE(resampler->SetupResampling(channels, 48000, outRate));
  return resampler;
}

class StreamResampler : public GraphTest {};

TEST_F(StreamResampler, DeliversWholeBlocksPositionedFromTheFirstInput) {
  SKIP_WITHOUT_SOXR();
  const MediaStreamID id(L"s");
  auto resampler = Resampler(id, kF64, 2, 44100);
  resampler->ConnectMediaSource(ToneSource(id, kF64, 2, 20, 1000, 4801));
  const std::vector<MediaBuffer> blocks = graph_test::Drain(*resampler);
  // 20000 frames at 48 kHz make at most 18375 at 44.1 kHz: 17 whole blocks.
  ASSERT_GE(blocks.size(), 16u);
  ASSERT_LE(blocks.size(), 17u);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const AudioBuffer& block = *blocks[i].audio;
    EXPECT_EQ(block.GetNumPcmSamples(), 1024);
    EXPECT_EQ(block.GetSampleFrequency(), 44100u);
    EXPECT_EQ(block.GetAudioCodecType(), kF64);
    EXPECT_EQ(block.GetAudioPositionCounter(), 4801 * 44100 / 48000 + 1024 * SampleCounter(i));
    EXPECT_TRUE(blocks[i].stream == id);
  }

  EXPECT_EQ(resampler->SuggestAudioBufferSampleSize(4410, id), 4410);
  EXPECT_EQ(resampler->SuggestAudioBufferSampleSize(0, id), 4410);
  EXPECT_EQ(resampler->SuggestAudioBufferSampleSize(-3, id), 4410);
  resampler->ConnectMediaSource(ToneSource(id, kF32, 2, 20, 1000, 0));  // 32-bit input
  const MediaBuffer big = resampler->GetMediaData();
  ASSERT_TRUE(big.audio);
  EXPECT_EQ(big.audio->GetNumPcmSamples(), 4410);
  EXPECT_EQ(big.audio->GetAudioCodecType(), kF64);
}

TEST_F(StreamResampler, AgreesInterleavedPcmTypesOnly) {
  const MediaStreamID id(L"s");
  auto resampler = CreateAudioStreamResampler();
  EXPECT_EQ(resampler->SuggestAudioFormat(AudioCodecType::Undefined, id),
            AudioCodecType::Undefined);
  resampler->SelectStreamToProcess(id, MediaType::Audio);
  EXPECT_EQ(resampler->SuggestAudioFormat(AudioCodecType::Undefined, id), kF32);
  EXPECT_EQ(resampler->SuggestAudioFormat(AudioCodecType::MP3, id), AudioCodecType::Undefined);
  EXPECT_EQ(resampler->SuggestAudioFormat(AudioCodecType::Undefined, id), kF32);
  EXPECT_FALSE(resampler->SetupResampling(0, 48000, 44100));
  EXPECT_EQ(resampler->SuggestAudioFormat(AudioCodecType::PCM16FixedP, id),
            AudioCodecType::Undefined);
  EXPECT_EQ(resampler->SuggestAudioFormat(AudioCodecType::Undefined, id),
            AudioCodecType::Undefined);
  // With no type agreed nothing is configured: no buffer, and nothing
  // written to a buffer that could not be made.
  EXPECT_TRUE(resampler->SetupResampling(2, 48000, 44100));
  resampler->ConnectMediaSource(ToneSource(id, kF32, 2, 8, 1000, 0));
  EXPECT_TRUE(resampler->GetMediaData().IsEmpty());
}

TEST_F(StreamResampler, EndsWithTheSourceAndPassesOtherBuffersThrough) {
  SKIP_WITHOUT_SOXR();
  const MediaStreamID id(L"s"), other(L"o");
  auto source = ToneSource(id, kF32, 1, 3, 1000, 0);
  AudioBufferPtr foreign = Audio(Format(kF32, 48000, 1), 10, 0, Tone);
  source->script.emplace_front(foreign, VideoBufferPtr(), other);
  auto resampler = Resampler(id, kF32, 1, 44100);
  resampler->ConnectMediaSource(source);
  EXPECT_EQ(resampler->GetMediaData().audio.get(), foreign.get());
  // 3000 frames give 2756 at 44.1 kHz: two blocks, the rest is never flushed.
  int blocks = 0;
  for (MediaBuffer b; !(b = resampler->GetMediaData()).IsEmpty();) ++blocks;
  EXPECT_LE(blocks, 2);
  EXPECT_GE(blocks, 1);
  EXPECT_TRUE(resampler->GetMediaData().IsEmpty());

  // A buffer of the stream without frames makes that call empty.
  auto empty = std::make_shared<ScriptedSource>();
  empty->Add(AudioBuffer::Allocate(Format(kF32, 48000, 1), SampleCounter{0}), id);
  empty->Add(Audio(Format(kF32, 48000, 1), 4000, 0, Tone), id);
  resampler->ConnectMediaSource(empty);
  EXPECT_TRUE(resampler->GetMediaData().IsEmpty());
  EXPECT_TRUE(resampler->GetMediaData().audio);
}

TEST_F(StreamResampler, ClearingTheStateTakesThePositionFromTheNextInput) {
  SKIP_WITHOUT_SOXR();
  const MediaStreamID id(L"s");
  auto source = ToneSource(id, kF32, 1, 8, 1000, 0);
  auto resampler = Resampler(id, kF32, 1, 24000);
  resampler->ConnectMediaSource(source);
  ASSERT_EQ(resampler->GetMediaData().audio->GetAudioPositionCounter(), 0);
  // The source was positioned elsewhere.
  source->script = ToneSource(id, kF32, 1, 8, 1000, 96000)->script;
  resampler->ClearProcessingState();
  EXPECT_EQ(resampler->GetMediaData().audio->GetAudioPositionCounter(), 48000);
}

// Types narrower or wider than the engine's samples (8 and 24 bits run on
// 32-bit integers) reach it converted: a steady level comes out steady.
TEST_F(StreamResampler, EveryAgreedTypeFeedsTheEngineItsOwnSampleWidth) {
  SKIP_WITHOUT_SOXR();
  for (AudioCodecType type : {AudioCodecType::PCM8FixedU, AudioCodecType::PCM16Fixed,
                              AudioCodecType::PCM24Fixed, AudioCodecType::PCM32Fixed, kF32, kF64}) {
    SCOPED_TRACE(static_cast<int>(type));
    const MediaStreamID id(L"s");
    auto resampler = Resampler(id, type, 2, 32000);
    resampler->ConnectMediaSource(ToneSource(
        id, type, 2, 6, 4000, 0, [](SampleCounter, unsigned k) { return k ? -0.5 : 0.5; }));
    const std::vector<MediaBuffer> blocks = graph_test::Drain(*resampler);
    ASSERT_GE(blocks.size(), 10u);
    const std::vector<double> steady = Samples(*blocks[5].audio);
    EXPECT_EQ(blocks[5].audio->GetAudioCodecType(), type);
    for (std::size_t i = 0; i < steady.size(); ++i)
      ASSERT_NEAR(steady[i], i % 2 ? -0.5 : 0.5, 1.0 / 64) << i;
  }
}

// Input of the engine's type but another channel count or placement than
// set up is never read in place (the engine would read past it): it goes
// in converted, as silence when it cannot be.
TEST_F(StreamResampler, ReadsInPlaceOnlyTheLayoutItWasSetUpFor) {
  SKIP_WITHOUT_SOXR();
  const MediaStreamID id(L"s");
  auto resampler = Resampler(id, kF32, 2, 24000);
  resampler->ConnectMediaSource(ToneSource(id, kF32, 1, 8, 1000, 0));  // mono
  const std::vector<MediaBuffer> blocks = graph_test::Drain(*resampler);
  ASSERT_FALSE(blocks.empty());
  for (const MediaBuffer& b : blocks)
    for (double v : Samples(*b.audio)) ASSERT_EQ(v, 0.0);
}

}  // namespace
}  // namespace media
