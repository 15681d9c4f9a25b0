/*
 * Tests a source that plays the marked part of another one in element time, where 0 is the roll-in
 * and the duration is what lies between roll-in and roll-out. The first group pulls from in-memory
 * sources, whose recorded positions and pull counts show what was asked of them. The second group
 * runs the factories over files made by sox. Both flatten what is delivered into one sample list,
 * so a mono length is a frame count and a stereo length is twice that.
 */
#include "mediafiles/playout/media_source_with_marking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "elements_test_support.h"
#include "file_test_support.h"
#include "media/video/video_buffer.h"
#include "media/video/video_format.h"

namespace media {
namespace {

using file_test::Output;
using file_test::Quote;
using file_test::Wide;

// About 0.0316 as an amplitude factor, since 20 * log10 of it is -30. Marking hands it to every
// marking as the gain where a fade-in starts and a fade-out ends.
const double kLeast = std::pow(10.0, -1.5);

// A positionable file of `seconds` of mono samples 0.5 at `rate`, delivered
// in buffers of `frames`; it records where it was positioned.
class ConstantFile : public IPositionableMediaSource {
 public:
  // The length is cut down to whole frames: 10 s at 48000 Hz gives 480000.
  ConstantFile(AudioCodecType type, unsigned rate, double seconds, SampleCounter frames)
      : format_(graph_test::Format(type, rate, 1)),
        total_(static_cast<SampleCounter>(seconds * rate)),
        frames_(frames) {
    stream_.SetStreamId(L"a");
  }

  // The pull is counted before the end is tested, so an unchanged count proves that the file was
  // not asked at all. The last buffer holds only what is left: in buffers of 4410, 480000 frames
  // end with one of 3720.
  MediaBuffer GetMediaData() override {
    ++pulls;
    if (at_ >= total_) return {};
    const SampleCounter n = std::min(frames_, total_ - at_);
    AudioBufferPtr audio =
        graph_test::Audio(format_, n, at_, [](SampleCounter, unsigned) { return 0.5; });
    at_ += n;
    return MediaBuffer(audio, nullptr, stream_);
  }
  AudioCodecType SuggestAudioFormat(AudioCodecType codec, const MediaStreamID&) override {
    return codec == AudioCodecType::Undefined ? format_->GetCodecType() : codec;
  }
  VideoCodecType SuggestVideoFormat(VideoCodecType, const MediaStreamID&) override {
    return VideoCodecType::BGR24;
  }
  // One more than asked, so that a forwarded answer (10 gives 11) can be told from a request
  // merely handed back.
  SampleCounter SuggestAudioBufferSampleSize(SampleCounter frames, const MediaStreamID&) override {
    return frames + 1;
  }
  // Accepts any position. One at or past the end shows only at the next pull, which is then empty.
  bool SetMediaPosition(double seconds) override {
    positions.push_back(seconds);
    at_ = AudioPosition::FromSeconds(format_->GetSampleFrequency(), seconds).GetSampleCounter();
    return true;
  }
  // Both overloads go through seconds, so `positions` holds one unit whichever of them was called.
  bool SetMediaPosition(const AudioPosition& position) override {
    return SetMediaPosition(position.GetSeconds());
  }
  bool SetMediaPosition(const VideoPosition& position) override {
    return SetMediaPosition(position.GetSeconds());
  }
  double GetMediaDuration() const override {
    return static_cast<double>(total_) / format_->GetSampleFrequency();
  }

  int pulls = 0;
  std::vector<double> positions;

 private:
  std::shared_ptr<const AudioFormat> format_;
  SampleCounter total_;
  SampleCounter frames_;
  // The next frame to deliver, in file time. The buffers carry this position, and the source under
  // test has to shift it by the roll-in.
  SampleCounter at_ = 0;
  MediaStreamID stream_;
};

// All times are in seconds, and the roll-out is counted back from the end of the source:
// Marking(10, 2, 1) plays file time 2 s to 9 s, which is 7 s. A roll-in and roll-out that overlap
// leave an element of no length.
IMediaElemMarkingPtr Marking(double source, double rollIn, double rollOut, double fadeIn = 0,
                             double fadeOut = 0) {
  IMediaElemMarkingPtr m = CreateMediaElemMarkingObject();
  m->SetSourceDuration(source);
  m->SetRollIn(rollIn);
  m->SetRollOut(rollOut);
  m->SetFadeIn(fadeIn);
  m->SetFadeOut(fadeOut);
  m->SetFadesLeastGain(kLeast);
  return m;
}

// Every frame delivered until the first empty answer (mono samples), and
// checks that positions follow each other from `first`.
std::vector<double> Play(IMediaSource& source, SampleCounter first = 0) {
  std::vector<double> out;
  SampleCounter next = first;
  for (const MediaBuffer& b : graph_test::Drain(source)) {
    EXPECT_TRUE(b.audio);
    // EXPECT_TRUE does not stop the function, so a buffer without audio has to be skipped before
    // it is dereferenced.
    if (!b.audio) continue;
    EXPECT_EQ(b.audio->GetAudioPositionCounter(), next);
    // Taken from the buffer itself rather than from a running sum, so one gap is reported once and
    // not again for every buffer after it.
    next = b.audio->GetEndingAudioPosition().GetSampleCounter();
    const std::vector<double> samples = graph_test::Samples(*b.audio);
    out.insert(out.end(), samples.begin(), samples.end());
  }
  return out;
}

class SourceWithMarking : public graph_test::GraphTest {};

TEST_F(SourceWithMarking, PlaysFromRollInToRollOut) {
  // Buffers of 4410 frames do not divide the element: one crosses its end.
  auto file = std::make_shared<ConstantFile>(graph_test::kF32, 48000, 10.0, 4410);
  MediaSourceWithMarking source(Marking(10, 2, 1));
  source.ConnectMediaSource(file);
  // Connecting alone positions the file, before any pull. Comparing the whole vector also shows
  // that it happened just once.
  EXPECT_EQ(file->positions, std::vector<double>{2.0});
  EXPECT_EQ(source.GetMediaDuration(), 7.0);
  EXPECT_EQ(source.QueryMediaSource(), file);

  MediaBuffer first = source.GetMediaData();
  ASSERT_TRUE(first.audio);
  EXPECT_EQ(first.audio->GetAudioPositionSeconds(), 0.0);
  EXPECT_EQ(first.stream.GetStreamId(), L"a");
  // One buffer is already taken, so the rest must start at frame 4410. The element has 336000
  // frames, which is 76 * 4410 + 840: the 77th buffer has to be cut to its first 840 frames.
  const std::vector<double> rest = Play(source, 4410);
  // Exactly the element, nothing of the roll-out.
  EXPECT_EQ(rest.size() + 4410, 7u * 48000);
  EXPECT_TRUE(std::all_of(rest.begin(), rest.end(), [](double v) { return v == 0.5; }));
  const int pulls = file->pulls;
  EXPECT_TRUE(source.GetMediaData().IsNull());
  EXPECT_EQ(file->pulls, pulls);  // the end answers without reading
}

TEST_F(SourceWithMarking, NothingPlaysAtFullGainAfterTheFadeOut) {
  auto file = std::make_shared<ConstantFile>(graph_test::kF32, 48000, 10.0, 4410);
  MediaSourceWithMarking source(Marking(10, 2, 1, 0.5, 1.0));
  source.ConnectMediaSource(file);
  const std::vector<double> played = Play(source);
  ASSERT_EQ(played.size(), 7u * 48000);
  // The expected gain is linear in amplitude between kLeast and 1. The assertion stops at the
  // first wrong frame and prints its index, instead of reporting up to 336000 of them.
  for (std::size_t k = 0; k < played.size(); ++k) {
    double gain = 1.0;
    // The fade-in of 0.5 s covers 24000 frames: frame 0 has gain 0.0316, frame 12000 about 0.516,
    // and frame 24000 is the first at full gain.
    if (k < 24000) gain = kLeast + (1 - kLeast) * k / 24000.0;
    // The fade-out takes the last second, from frame 288000 on; frame 312000 is halfway, at about
    // 0.516. The condition also keeps the unsigned difference from wrapping below zero.
    if (k >= 6 * 48000) gain = 1 - (1 - kLeast) * (k - 6 * 48000) / 48000.0;
    ASSERT_NEAR(played[k], 0.5 * gain, 1e-6) << k;
  }
}

TEST_F(SourceWithMarking, PositionsInElementTime) {
  // Buffers of 4800 frames divide a second evenly, so here the end of the element falls on a
  // buffer boundary.
  auto file = std::make_shared<ConstantFile>(graph_test::kF32, 48000, 10.0, 4800);
  MediaSourceWithMarking source(Marking(10, 2, 1));
  source.ConnectMediaSource(file);
  // The roll-in is added on the way to the file (3 s becomes 5 s) and taken off again from the
  // positions of the buffers that come back.
  ASSERT_TRUE(source.SetMediaPosition(3.0));
  EXPECT_EQ(file->positions.back(), 5.0);
  MediaBuffer b = source.GetMediaData();
  ASSERT_TRUE(b.audio);
  EXPECT_EQ(b.audio->GetAudioPositionSeconds(), 3.0);
  ASSERT_TRUE(source.SetMediaPosition(AudioPosition(6 * 48000, 48000)));
  EXPECT_EQ(file->positions.back(), 8.0);
  // From 6 s only the last second of the 7 s element is left.
  EXPECT_EQ(Play(source, 6 * 48000).size(), 48000u);

  // At the end: nothing is read.
  ASSERT_TRUE(source.SetMediaPosition(7.0));
  EXPECT_EQ(file->positions.back(), 9.0);
  const int pulls = file->pulls;
  EXPECT_TRUE(source.GetMediaData().IsEmpty());
  EXPECT_EQ(file->pulls, pulls);
  // Pulling on after the end was forgotten reads what lies past the
  // roll-out, and none of it plays.
  source.ClearProcessingState();
  EXPECT_TRUE(source.GetMediaData().IsEmpty());
  EXPECT_EQ(file->pulls, pulls + 1);
  // The buffer read past the roll-out has set the end again, so this call answers without another
  // pull.
  EXPECT_TRUE(source.GetMediaData().IsEmpty());
  EXPECT_EQ(file->pulls, pulls + 1);
}

TEST_F(SourceWithMarking, WithoutMarkingBuffersPassUnchanged) {
  // 5 s at 8000 Hz are 40000 frames; from 1.5 s, which is frame 12000, 28000 are left to play.
  auto file = std::make_shared<ConstantFile>(graph_test::kS16, 8000, 5.0, 1000);
  auto source = CreateMediaSourceWithMarking(nullptr);
  EXPECT_FALSE(source->SetMediaPosition(1.0));  // no source yet
  EXPECT_TRUE(source->GetMediaData().IsNull());
  EXPECT_EQ(source->SuggestAudioBufferSampleSize(10, MediaStreamID()), 0);
  source->ConnectMediaSource(file);
  EXPECT_EQ(source->GetMediaDuration(), 5.0);  // the source's own
  // Without a marking there is no roll-in, yet connecting still positions the source, at its
  // start.
  EXPECT_EQ(file->positions, std::vector<double>{0.0});
  ASSERT_TRUE(source->SetMediaPosition(1.5));
  EXPECT_EQ(file->positions.back(), 1.5);
  const std::vector<double> played = Play(*source, 12000);
  EXPECT_EQ(played.size(), 28000u);
  EXPECT_TRUE(std::all_of(played.begin(), played.end(), [](double v) { return v == 0.5; }));
  // The suggestions are the source's.
  EXPECT_EQ(source->SuggestAudioFormat(AudioCodecType::Undefined, MediaStreamID()),
            graph_test::kS16);
  EXPECT_EQ(source->SuggestVideoFormat(VideoCodecType::Undefined, MediaStreamID()),
            VideoCodecType::BGR24);
  EXPECT_EQ(source->SuggestAudioBufferSampleSize(10, MediaStreamID()), 11);
}

TEST_F(SourceWithMarking, MarkingAndSourceChanges) {
  // At 1000 Hz a frame is a millisecond, so the 9 s element below must give 9000 frames.
  auto file = std::make_shared<ConstantFile>(graph_test::kF32, 1000, 10.0, 100);
  IMediaElemMarkingPtr marking = Marking(10, 2, 1);
  auto source = CreateMediaSourceWithMarking(marking);
  // The marking alone gives the duration; no source is connected yet.
  EXPECT_EQ(source->GetMediaDuration(), 7.0);
  source->ConnectMediaSource(file);
  source->ConnectMediaSource(file);
  source->SetMarking(marking);
  EXPECT_EQ(file->positions, std::vector<double>{2.0});  // the same ones change nothing
  // Another marking on a connected source positions it at once, at the new roll-in.
  source->SetMarking(Marking(10, 1, 0));
  EXPECT_EQ(file->positions.back(), 1.0);
  EXPECT_EQ(source->GetMediaDuration(), 9.0);
  EXPECT_EQ(Play(*source).size(), 9000u);

  // An element of no length delivers nothing.
  source->SetMarking(Marking(10, 6, 5));
  EXPECT_EQ(source->GetMediaDuration(), 0.0);
  const int pulls = file->pulls;
  EXPECT_TRUE(source->GetMediaData().IsEmpty());
  EXPECT_EQ(file->pulls, pulls);

  // Reset drops both the marking and the source, so positioning fails again as it does before any
  // source is connected.
  source->Reset();
  EXPECT_FALSE(source->GetMarking());
  EXPECT_FALSE(source->QueryMediaSource());
  EXPECT_FALSE(source->SetMediaPosition(0.0));
  EXPECT_EQ(source->GetMediaDuration(), 0.0);
}

TEST_F(SourceWithMarking, CompressedAudioAndVideoAreShiftedNotGained) {
  graph_test::ScriptedSource script;
  auto mp3 = std::make_shared<const AudioFormat>(AudioCodecType::MP3, 48000, 2, nullptr);
  // The size is in bytes here, as the GetDataSize check below confirms.
  AudioBufferPtr coded = AudioBuffer::Allocate(mp3, 417u);
  ASSERT_TRUE(coded);
  std::fill_n(coded->GetMemoryPtr(), 417, std::uint8_t{0x55});
  coded->SetAudioPositionCounter(9 * 48000);  // file time 9 s: element time 7 s
  auto scripted = std::make_shared<graph_test::ScriptedSource>();
  scripted->script.emplace_back(coded, nullptr, MediaStreamID());
  VideoFormat frameFormat;
  // With 1/25 s a frame, a video position counts frames: 3 s is frame 75, and taking off the 2 s
  // roll-in (50 frames) leaves 25.
  frameFormat.Setup(VideoCodecType::BGR24, ratio::NaturalRatio32(1, 25), 8, 8, ColorSpace::RGB);
  VideoBufferPtr frame = VideoBuffer::Allocate(frameFormat, VideoBuffer::CreateType::RasterEmpty);
  ASSERT_TRUE(frame);
  frame->SetVideoPositionCounter(3 * 25);  // file time 3 s: element time 1 s
  scripted->script.emplace_back(nullptr, frame, MediaStreamID());

  MediaSourceWithMarking source(Marking(10, 2, 0));  // 8 s
  source.ConnectMediaSource(scripted);
  // The refusal must not block the pulls that follow.
  EXPECT_FALSE(source.SetMediaPosition(1.0));  // a source that cannot be positioned
  MediaBuffer audio = source.GetMediaData();
  ASSERT_TRUE(audio.audio);
  EXPECT_EQ(audio.audio->GetAudioPositionSeconds(), 7.0);
  EXPECT_EQ(audio.audio->GetDataSize(), 417u);
  EXPECT_EQ(audio.audio->GetMemoryPtr()[416], 0x55);
  // Its start (7 s) is before the end: the video frame follows.
  MediaBuffer video = source.GetMediaData();
  ASSERT_TRUE(video.video);
  EXPECT_EQ(video.video->GetVideoPositionCounter(), 25);
}

// --- Through real files. ----------------------------------------------------

class SourceWithMarkingFiles : public graph_test::GraphTest {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so no test here calls sox when it is
    // missing.
    if (!elements_test::HaveProgram("sox")) GTEST_SKIP() << "sox is not installed";
  }
  test_support::TempDir dir_;
};

// Copies the bytes instead of casting the pointer, since a string's buffer need not be aligned for
// float. An incomplete sample at the end is dropped.
std::vector<float> RawFloats(const std::string& path) {
  const std::string bytes = test_support::ReadAll(path);
  std::vector<float> out(bytes.size() / sizeof(float));
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
  return out;
}

// Like Play but for any channel count, with the samples interleaved and positions left unchecked.
// Every buffer drained must hold audio.
std::vector<double> PlayAll(IMediaSource& source) {
  std::vector<double> out;
  for (const MediaBuffer& b : graph_test::Drain(source)) {
    const std::vector<double> samples = graph_test::Samples(*b.audio);
    out.insert(out.end(), samples.begin(), samples.end());
  }
  return out;
}

TEST_F(SourceWithMarkingFiles, FadesAgreeWithTheReferenceTool) {
  // A 10 s stereo file; the element plays 2 s to 9 s with a 1.5 s fade-in
  // and a 2 s fade-out down to -30 dB. The reference: g0 times the dry
  // element plus (1 - g0) times the tool's linear fade of it.
  const std::string dry = dir_ / "dry.wav";
  // std::to_string writes six decimals, 0.031623 and 0.968377, so the two weights still add up to
  // 1.
  const std::string g0 = std::to_string(kLeast);
  const std::string g1 = std::to_string(1.0 - kLeast);
  // The -D option turns dither off, which would otherwise add noise to the reference. Halfway
  // through a fade the tool's gain is 0.5, so the mix gives 0.0316 + 0.9684 * 0.5, about 0.516,
  // the same line the marking's fades follow.
  Output("sox -D -n -r 48000 -c 2 -b 32 -e floating-point " + Quote(dry) +
         " synth 10 sine 440 sine 1000-3000 gain -3 && cd " + Quote(dir_.path()) +
         " && sox -D dry.wav element.wav trim 2 7 && sox -D element.wav fade.wav fade t 1.5 7 2"
         " && sox -D -m -v " +
         g0 + " element.wav -v " + g1 +
         " fade.wav -e floating-point -b 32 ref.wav && sox ref.wav -t f32 ref.raw");
  const std::vector<float> reference = RawFloats(dir_ / "ref.raw");
  // Stops here if sox made nothing or too little, before the samples are compared by index.
  ASSERT_EQ(reference.size(), 2u * 7 * 48000);

  for (AudioCodecType output : {graph_test::kF32, graph_test::kS16}) {
    SCOPED_TRACE(elements_test::Utf8(AudioCodecTypeToName(output)));
    IMediaElemMarkingPtr marking = Marking(10, 2, 1, 1.5, 2);
    marking->SetFreq(48000);
    IMediaSourceWithMarkingPtr source =
        CreateAudioSourceWithMarking(Wide(dry), marking, 4096, 48000, output, L"a");
    ASSERT_TRUE(source);
    MediaBuffer first = source->GetMediaData();
    ASSERT_TRUE(first.audio);
    EXPECT_EQ(first.audio->GetAudioPositionCounter(), 0);
    EXPECT_EQ(first.stream.GetStreamId(), L"a");
    // The buffer pulled for the checks above belongs to the comparison too; without it every later
    // sample would be held against the wrong one.
    std::vector<double> played = graph_test::Samples(*first.audio);
    const std::vector<double> rest = PlayAll(*source);
    played.insert(played.end(), rest.begin(), rest.end());
    ASSERT_EQ(played.size(), reference.size());
    // The float output agrees to the reference's own precision; the 16-bit
    // one is cut toward zero twice (by the chain's conversion and after the
    // gains), so within two steps of its samples.
    const double tolerance = output == graph_test::kF32 ? 1e-6 : 2.0 / 32768 + 1e-6;
    double worst = 0;
    for (std::size_t i = 0; i < played.size(); ++i)
      worst = std::max(worst, std::abs(played[i] - reference[i]));
    EXPECT_LE(worst, tolerance);
  }
}

TEST_F(SourceWithMarkingFiles, FactoriesOpenSetUpOrRefuse) {
  const std::string wav = dir_ / "tone.wav";
  Output("sox -D -n -r 22050 -c 2 -b 16 " + Quote(wav) + " synth 1 sine 440");
  // The name ends in .wav but the contents are plain text, so a refusal has to come from reading
  // the file.
  const std::string text = dir_.Write("text.wav", std::string(4000, 'x'));
  // 1 - 0.25 - 0.25 leaves an element of 0.5 s.
  IMediaElemMarkingPtr marking = Marking(1, 0.25, 0.25);

  EXPECT_FALSE(
      CreateAudioSourceWithMarking(Wide(wav), marking, 0, 48000, AudioCodecType::MP3, L"a"));
  EXPECT_FALSE(CreateAudioSourceWithMarking(Wide(text), marking, 0, 48000, graph_test::kS16, L"a"));
  EXPECT_FALSE(CreateAudioSourceWithMarking(Wide(dir_ / "none.wav"), marking, 0, 48000,
                                            graph_test::kS16, L"a"));
  // The requested coding alone is enough for a refusal, although this file has no video to be
  // coded.
  EXPECT_FALSE(CreateAudioVideoSourceWithMarking(Wide(wav), marking, 512, 48000, graph_test::kF32,
                                                 L"a", VideoCodecType::H264AVC, L"v"));
  EXPECT_FALSE(CreateAudioVideoSourceWithMarking(
      Wide(wav), marking, 512, 48000, AudioCodecType::AAC, L"a", VideoCodecType::BGR24, L"v"));
  EXPECT_FALSE(CreateAudioVideoSourceWithMarking(Wide(text), marking, 512, 48000, graph_test::kF32,
                                                 L"a", VideoCodecType::BGR24, L"v"));
  // What the factories set up resamples the file to 48 kHz.
  // Resampled to 48 kHz, 512 frames a buffer, the file's two channels.
  IMediaSourceWithMarkingPtr audio =
      CreateAudioSourceWithMarking(Wide(wav), marking, 512, 48000, graph_test::kF32, L"a");
  ASSERT_TRUE(audio);
  MediaBuffer b = audio->GetMediaData();
  ASSERT_TRUE(b.audio);

  EXPECT_EQ(b.audio->GetSampleFrequency(), 48000u);
  EXPECT_EQ(b.audio->GetNumChannels(), 2u);
  EXPECT_EQ(audio->GetMarking(), marking);
  EXPECT_EQ(audio->GetMediaDuration(), 0.5);

  // Without video the audio-and-video factory is the audio one; with a
  // raster coding an audio-only file plays its audio.
  for (auto [codec, id] :
       {std::pair{VideoCodecType::Undefined, L"v"}, std::pair{VideoCodecType::BGR24, L""},
        std::pair{VideoCodecType::BGR24, L"v"}}) {
    IMediaSourceWithMarkingPtr av = CreateAudioVideoSourceWithMarking(
        Wide(wav), marking, 512, 48000, graph_test::kF32, L"a", codec, id);
    ASSERT_TRUE(av);
    // 0.5 s at 48 kHz is 24000 frames of two samples each. The count is exact although the file
    // holds 22050 frames a second.
    EXPECT_EQ(PlayAll(*av).size(), 2u * 24000);
  }
}

}  // namespace
}  // namespace media
