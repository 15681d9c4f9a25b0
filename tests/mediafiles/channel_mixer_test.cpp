/*
 * Drives the channel mixer as a pull stage: a ScriptedSource queues buffers, the mixer is given a
 * sample type and a channel layout, and GetMediaData returns the mixed result. The tests cover the
 * gains of each layout, the negotiation of sample types, learning the input from the first buffer,
 * and the treatment of buffers that do not fit the set-up. One test repeats the layouts with noise
 * and compares them with sox, so the gains are checked both by hand-worked numbers and by a
 * separate program.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "elements_test_support.h"
#include "file_test_support.h"
#include "graph_test_support.h"
#include "mediafiles/processors/audio_channel_mixer.h"

namespace media {
namespace {

using namespace graph_test;

std::shared_ptr<IAudioStreamChannelMixer> Mixer() {
  return CreateAudioStreamChannelMixer(ChannelMixerType::Default);
}

class ChannelMixer : public GraphTest {};

struct MixCase {
  const char* name;
  unsigned in, out;
  AudioCodecType inType, outType;
  std::vector<double> frame;     // one input frame
  std::vector<double> expected;  // the output frame
};

TEST_F(ChannelMixer, MixesEachChannelLayoutAsTheTableSays) {
  // The fold from six to two adds the mean of channels 3 to 5, times 0.707, to each front channel.
  // With 0.3 in all three that is 0.2121, so 0.2 becomes 0.4121 and -0.2 becomes 0.0121. The sixth
  // channel is 1.0 in one row and -1.0 in the next with the same result, which shows that it is
  // left out. Stereo to mono is a plain mean: (0.5 - 0.25) / 2 = 0.125.
  const MixCase cases[] = {
      {"stereo to mono", 2, 1, kS16, kF32, {0.5, -0.25}, {0.125}},
      {"mono to stereo", 1, 2, kF32, kF32, {0.25}, {0.25, 0.25}},
      {"six folded to two", 6, 2, kF32, kF32, {0.2, -0.2, 0.3, 0.3, 0.3, 1.0}, {0.4121, 0.0121}},
      {"six folded, surround ignored",
       6,
       2,
       kF32,
       kF32,
       {0.2, -0.2, 0.3, 0.3, 0.3, -1.0},
       {0.4121, 0.0121}},
      {"four to two keeps the front", 4, 2, kF32, kF32, {0.1, 0.2, 0.3, 0.4}, {0.1, 0.2}},
      {"two to four adds silence", 2, 4, kF32, kF32, {0.1, 0.2}, {0.1, 0.2, 0.0, 0.0}},
      {"same count converts", 2, 2, kF32, kS16, {0.5, -0.5}, {0.5, -0.5}},
      {"mono mean into 16-bit", 2, 1, kF32, kS16, {0.5, 0.25}, {0.375}},
      {"fold into 16-bit", 6, 2, kF32, kS16, {0.2, -0.2, 0.3, 0.3, 0.3, 0.0}, {0.4121, 0.0121}},
  };
  for (const MixCase& c : cases) {
    SCOPED_TRACE(c.name);
    const MediaStreamID id(L"s");
    auto source = std::make_shared<ScriptedSource>();
    // All three frames are alike, so one expected frame serves for the whole buffer. The start
    // position 77 is not zero, so a mixer that dropped the position would be noticed.
    source->Add(Audio(Format(c.inType, 48000, c.in), 3, 77,
                      [&](SampleCounter, unsigned k) { return c.frame[k]; }),
                id);
    auto mixer = Mixer();
    mixer->SelectStreamToProcess(id, MediaType::Audio);
    ASSERT_EQ(mixer->SuggestAudioFormat(c.outType, id), c.outType);
    ASSERT_TRUE(mixer->SetupChannelMixing(c.in, c.out, 48000));
    mixer->ConnectMediaSource(source);
    const MediaBuffer mixed = mixer->GetMediaData();
    ASSERT_TRUE(mixed.audio);
    EXPECT_EQ(mixed.audio->GetAudioCodecType(), c.outType);
    EXPECT_EQ(mixed.audio->GetNumChannels(), c.out);
    EXPECT_EQ(mixed.audio->GetAudioPositionCounter(), 77);
    const std::vector<double> got = Samples(*mixed.audio);
    ASSERT_EQ(got.size(), 3 * c.out);
    // A 16-bit result may be off by one quantisation step, since a value such as 0.4121 has no
    // exact 16-bit form.
    const double tolerance = c.outType == kS16 ? 1.0 / 32768 : 1e-6;
    for (std::size_t i = 0; i < got.size(); ++i)
      EXPECT_NEAR(got[i], c.expected[i % c.out], tolerance) << i;
  }
}

// The calls depend on their order, because asking with Undefined returns the working type that
// follows from the last agreement: nothing before any agreement, kF32 after kS16, kF64 after kS32,
// and nothing again after the refusals at the end.
TEST_F(ChannelMixer, AgreesOnlyInterleavedTypesAndWorksInFloat) {
  const MediaStreamID id(L"s");
  auto mixer = Mixer();
  EXPECT_EQ(mixer->SuggestAudioFormat(AudioCodecType::Undefined, id), AudioCodecType::Undefined);
  EXPECT_EQ(mixer->SuggestAudioFormat(AudioCodecType::MP3, id), AudioCodecType::Undefined);
  EXPECT_EQ(mixer->SuggestAudioFormat(kS16, id), kS16);
  EXPECT_EQ(mixer->SuggestAudioFormat(AudioCodecType::Undefined, id), kF32);  // working type
  EXPECT_EQ(mixer->SuggestAudioFormat(kS32, id), kS32);
  EXPECT_EQ(mixer->SuggestAudioFormat(AudioCodecType::Undefined, id), kF64);
  EXPECT_EQ(mixer->SuggestAudioFormat(kS16, MediaStreamID(L"other")), AudioCodecType::Undefined);
  EXPECT_EQ(mixer->SuggestAudioFormat(AudioCodecType::PCM16FixedM, id), AudioCodecType::Undefined);
  EXPECT_EQ(mixer->SuggestAudioFormat(AudioCodecType::Undefined, id), AudioCodecType::Undefined);
  // Only the Default type yields a mixer; the values 0 and 2 yield a null pointer.
  EXPECT_FALSE(CreateAudioStreamChannelMixer(static_cast<ChannelMixerType>(0)));
  EXPECT_FALSE(CreateAudioStreamChannelMixer(static_cast<ChannelMixerType>(2)));
}

TEST_F(ChannelMixer, LearnsTheInputFromTheFirstBufferAndPassesOtherStreams) {
  const MediaStreamID id(L"s"), other(L"o");
  auto source = std::make_shared<ScriptedSource>();
  source->sizeAnswer = 512;
  AudioBufferPtr foreign = Audio(Format(kF32, 44100, 3), 2, 0, [](auto, auto) { return 0.1; });
  source->Add(foreign, other);
  source->Add(Audio(Format(kF32, 44100, 1), 2, 0, [](auto, auto) { return 0.3; }), id);
  // The output channel count is required, whereas an input count or rate of 0 is accepted and
  // means that the first buffer of the stream decides it.
  EXPECT_FALSE(Mixer()->SetupChannelMixing(0, 0, 48000));
  auto mixer = Mixer();
  EXPECT_TRUE(mixer->SetupChannelMixing(0, 2, 0));
  EXPECT_EQ(mixer->SuggestAudioBufferSampleSize(512, id), 0);  // no source yet
  mixer->ConnectMediaSource(source);
  EXPECT_EQ(mixer->SuggestAudioBufferSampleSize(512, id), 512);
  EXPECT_EQ(mixer->SuggestAudioBufferSampleSize(512, other), 0);
  // The same pointer comes back, so a buffer of another stream is passed on without a copy. Its
  // three channels must not be learned as the input layout either, or the mono buffer after it
  // would not mix.
  EXPECT_EQ(mixer->GetMediaData().audio.get(), foreign.get());
  const AudioBufferPtr mixed = mixer->GetMediaData().audio;
  ASSERT_TRUE(mixed);
  // The set-up gave rate 0, so 44100 can only have come from the buffer.
  EXPECT_EQ(mixed->GetSampleFrequency(), 44100u);
  for (double v : Samples(*mixed)) EXPECT_NEAR(v, 0.3, 1e-7);
}

// A buffer whose channel count differs from the learned one cannot be mixed:
// it comes out silent at its length instead of with the pool's old bytes.
TEST_F(ChannelMixer, NeverDeliversUnwrittenSamples) {
  struct Layout {
    unsigned in, out, actual;
  };
  // In each layout the buffer fed has a different channel count from the one set up. The first has
  // as many channels as the output and the last belongs to a set-up that needs no mixing, so
  // neither may slip through as a plain copy.
  for (const Layout l : {Layout{1, 2, 2}, Layout{2, 4, 3}, Layout{6, 2, 4}, Layout{2, 2, 3}}) {
    SCOPED_TRACE(testing::Message() << l.in << "->" << l.out << " fed " << l.actual);
    const MediaStreamID id(L"s");
    auto source = std::make_shared<ScriptedSource>();
    source->Add(Audio(Format(kF32, 48000, l.actual), 256, 0, [](auto, auto) { return 0.5; }), id);
    auto mixer = Mixer();
    mixer->SetupChannelMixing(l.in, l.out, 48000);
    mixer->ConnectMediaSource(source);
    // The poisoned format and length equal those of the expected output, so a block reused from
    // the pool would show its old contents if the mixer left it unwritten. This has to happen
    // before GetMediaData.
    graph_test::PoisonPool(Format(kF32, 48000, l.out), 256);
    const AudioBufferPtr mixed = mixer->GetMediaData().audio;
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->GetNumPcmSamples(), 256);
    for (double v : Samples(*mixed)) ASSERT_EQ(v, 0.0);
  }
}

// A later agreement makes new formats: a buffer already handed out keeps
// the format its samples were written in.
TEST_F(ChannelMixer, DeliveredBuffersKeepTheirFormatThroughLaterSetUps) {
  const MediaStreamID id(L"s");
  auto source = std::make_shared<ScriptedSource>();
  source->Add(Audio(Format(kF32, 48000, 2), 8, 0, [](auto, auto) { return 0.25; }), id);
  auto mixer = Mixer();
  mixer->SetupChannelMixing(2, 2, 48000);
  mixer->ConnectMediaSource(source);
  const AudioBufferPtr delivered = mixer->GetMediaData().audio;
  ASSERT_TRUE(delivered);
  // The new agreement must come after delivery. If the mixer changed a shared format in place, the
  // 32-bit samples already handed out would now be read as 64-bit ones.
  ASSERT_EQ(mixer->SuggestAudioFormat(kF64, id), kF64);
  EXPECT_EQ(delivered->GetAudioCodecType(), kF32);
  for (double v : Samples(*delivered)) EXPECT_EQ(v, 0.25);
}

// Every layout the mixer knows against sox's remix of the same samples
// (independent noise on every channel, so that each output channel shows
// which inputs went into it and at what gain).
TEST_F(ChannelMixer, MixesAsSoxRemixesTheSameLayout) {
  if (!elements_test::HaveProgram("sox")) GTEST_SKIP() << "sox is not installed";
  // The centre and surround pair (channels 3 to 5) are folded into each
  // front channel as their mean at 0.707; the sixth is left out.
  char third[32];
  // Each of the three folded channels gets 0.707 / 3, about 0.235666667, which equals 0.707 times
  // their mean.
  std::snprintf(third, sizeof third, "%.9f", 0.707 / 3);
  const std::string fold = std::string("1v1,3v") + third + ",4v" + third + ",5v" + third;
  // Swapping the leading input number turns "1v1,3v..." into "2v1,3v...", so the right side has
  // the same fold on top of channel 2.
  const std::string foldRight = "2" + fold.substr(1);
  struct Case {
    unsigned in, out;
    std::string remix;
  };
  // In a remix list each space-separated item is one output channel, inputs count from 1, and 0
  // stands for silence.
  const Case cases[] = {
      {2, 1, "1v0.5,2v0.5"}, {1, 2, "1 1"},     {6, 2, fold + " " + foldRight},
      {4, 2, "1 2"},         {2, 4, "1 2 0 0"}, {3, 3, "1 2 3"},
  };
  constexpr SampleCounter kFrames = 4800;
  std::mt19937 random(7);
  // The largest folded sum is 0.3 * 1.707, about 0.51, so no sample reaches full scale and
  // clipping cannot blur the comparison.
  std::uniform_real_distribution<double> noise(-0.3, 0.3);
  const test_support::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in << " -> " << c.out << ": remix " << c.remix);
    std::vector<float> input(static_cast<std::size_t>(kFrames) * c.in);
    for (float& v : input) v = static_cast<float>(noise(random));
    const MediaStreamID id(L"s");
    auto source = std::make_shared<ScriptedSource>();
    source->Add(Audio(Format(kF32, 48000, c.in), kFrames, 0,
                      [&](SampleCounter f, unsigned k) { return input[f * c.in + k]; }),
                id);
    auto mixer = Mixer();
    mixer->SelectStreamToProcess(id, MediaType::Audio);
    ASSERT_EQ(mixer->SuggestAudioFormat(kF32, id), kF32);
    ASSERT_TRUE(mixer->SetupChannelMixing(c.in, c.out, 48000));
    mixer->ConnectMediaSource(source);
    const AudioBufferPtr mixed = mixer->GetMediaData().audio;
    ASSERT_TRUE(mixed);
    const std::vector<double> ours = Samples(*mixed);

    const std::string in = dir.Write(
        "in.f32", std::string(reinterpret_cast<const char*>(input.data()), input.size() * 4));
    const std::string out = dir / "out.f32";
    // Raw files have no header, so type, rate and channel count are given for the input. -D keeps
    // dither out of the result, and -m stops remix from scaling the gains by itself.
    file_test::Output("sox -D -t f32 -r 48000 -c " + std::to_string(c.in) + " " +
                      file_test::Quote(in) + " -t f32 " + file_test::Quote(out) + " remix -m " +
                      c.remix);
    const std::string bytes = test_support::ReadAll(out);
    std::vector<float> reference(bytes.size() / 4);
    std::memcpy(reference.data(), bytes.data(), reference.size() * 4);
    // Both sizes are asserted before the loop, which indexes the two vectors with the same i.
    ASSERT_EQ(ours.size(), reference.size());
    ASSERT_EQ(ours.size(), static_cast<std::size_t>(kFrames) * c.out);
    for (std::size_t i = 0; i < ours.size(); ++i)
      ASSERT_NEAR(ours[i], reference[i], 1e-6) << "frame " << i / c.out << " channel " << i % c.out;
  }
}

}  // namespace
}  // namespace media
