/*
 * Tests the copy-convert and transparent processors and the audio and video prerollers. Each test
 * scripts the buffers of a source, connects the processor and pulls results with GetMediaData,
 * then checks codec, position, length or the identity of the buffer object. Copy-convert and the
 * audio preroller work on one stream and hand buffers of other streams on as they are. A preroll
 * target has to be set after the source is connected, because connecting a source ends the
 * preroll.
 */
#include <gtest/gtest.h>

#include <limits>

#include "graph_test_support.h"
#include "media/video/video_buffer.h"
#include "media/video/video_format.h"
#include "mediafiles/processors/prerollers.h"
#include "mediafiles/processors/simple_media_processors.h"

namespace media {
namespace {

using namespace graph_test;

// Used as a target together with a position of -kFar, whose distance from it does not fit into the
// counter type.
constexpr SampleCounter kFar = std::numeric_limits<SampleCounter>::max();

// Neighbouring values differ by 1/1024, which a double holds exactly, so samples can be compared
// without a tolerance. f counts from the start of the buffer, not from its position; the trimming
// test below relies on that.
double Ramp(SampleCounter f, unsigned k) { return (static_cast<double>(f) + k) / 1024.0; }

// A format of its own each time: a format kept in a static would hold the
// media library up past the test (tests of the library's start-up see it).
VideoBufferPtr Frame(FrameCounter number) {
  auto format = std::make_shared<VideoFormat>();
  format->Setup(VideoCodecType::RGB24, ratio::NaturalRatio32(25, 1), 4, 2, ColorSpace::RGB);
  VideoBufferPtr frame = VideoBuffer::Allocate(format, VideoBuffer::RasterFrame);
  EXPECT_TRUE(frame);
  frame->SetVideoPositionCounter(number);
  return frame;
}

class SimpleProcessors : public GraphTest {};

TEST_F(SimpleProcessors, CopyConvertAdoptsTheFirstStreamAndPassesOthersUntouched) {
  auto source = std::make_shared<ScriptedSource>();
  const MediaStreamID mine(L"mine"), other(L"other");
  source->Add(Audio(Format(kS16, 44100, 2), 100, 7, Ramp), mine);
  // Kept in a variable so that the test can compare pointers: a buffer of another stream must come
  // out as the same object, not as a copy.
  AudioBufferPtr foreign = Audio(Format(kS16, 44100, 2), 10, 0, Ramp);
  source->Add(foreign, other);
  source->script.emplace_back(AudioBufferPtr(), Frame(3), mine);              // video only
  source->Add(Audio(Format(kS16, 44100, 2), 5, 107, Ramp), MediaStreamID());  // cleared id

  std::shared_ptr<IMediaProcessor> converter = CreateCopyConvertMediaProcessor();
  // Suggesting Undefined changes nothing; it asks which codec is in force for the stream.
  EXPECT_EQ(converter->SuggestAudioFormat(AudioCodecType::Undefined, mine),
            AudioCodecType::Undefined);  // nothing selected yet
  converter->ConnectMediaSource(source);

  // The first buffer makes its stream the one to process. The codec becomes kF32, while rate,
  // position and sample values stay as they were.
  const MediaBuffer first = converter->GetMediaData();
  ASSERT_TRUE(first.audio);
  EXPECT_EQ(first.audio->GetAudioCodecType(), kF32);
  EXPECT_EQ(first.audio->GetSampleFrequency(), 44100u);
  EXPECT_EQ(first.audio->GetAudioPositionCounter(), 7);
  EXPECT_EQ(Samples(*first.audio), Samples(*Audio(Format(kS16, 44100, 2), 100, 7, Ramp)));
  EXPECT_EQ(converter->SuggestAudioFormat(AudioCodecType::Undefined, mine), kF32);

  EXPECT_EQ(converter->GetMediaData().audio.get(), foreign.get());
  const MediaBuffer video = converter->GetMediaData();
  EXPECT_FALSE(video.audio);
  EXPECT_TRUE(video.video);
  // A cleared id does not match the adopted stream, so this buffer keeps its 16-bit samples.
  EXPECT_EQ(converter->GetMediaData().audio->GetAudioCodecType(), kS16);  // cleared id
}

TEST_F(SimpleProcessors, CopyConvertSuggestionsRebuildTheTargetFromTheNextBuffer) {
  auto source = std::make_shared<ScriptedSource>();
  const MediaStreamID id(L"s");
  source->Add(Audio(Format(kF32, 48000, 1), 4, 0, Ramp), id);
  source->Add(Audio(Format(kF32, 22050, 1), 4, 4, Ramp), id);
  AudioBufferPtr mp3 = AudioBuffer::Allocate(Format(AudioCodecType::MP3, 48000, 1), 16u);
  mp3->SetAudioPositionCounter(8);
  source->Add(mp3, id);
  std::shared_ptr<IMediaProcessor> converter = CreateCopyConvertMediaProcessor();
  converter->ConnectMediaSource(source);
  // Selecting the stream as video must not count as a choice for audio, so the question below
  // still finds nothing.
  converter->SelectStreamToProcess(id, MediaType::Video);  // not its media type
  EXPECT_EQ(converter->SuggestAudioFormat(AudioCodecType::Undefined, id),
            AudioCodecType::Undefined);
  converter->SelectStreamToProcess(id, MediaType::Audio);
  EXPECT_EQ(converter->SuggestAudioFormat(AudioCodecType::Undefined, id), kF32);
  // Neither a compressed codec nor a suggestion for another stream is taken up. The kS16
  // suggestion after them is accepted and decides the codec of the first buffer.
  EXPECT_EQ(converter->SuggestAudioFormat(AudioCodecType::MP3, id), AudioCodecType::Undefined);
  EXPECT_EQ(converter->SuggestAudioFormat(kS16, MediaStreamID(L"x")), AudioCodecType::Undefined);
  EXPECT_EQ(converter->SuggestAudioFormat(kS16, id), kS16);

  const AudioBufferPtr first = converter->GetMediaData().audio;
  ASSERT_TRUE(first);
  EXPECT_EQ(first->GetAudioCodecType(), kS16);
  // The target keeps the first buffer's rate.
  const AudioBufferPtr second = converter->GetMediaData().audio;
  // The 22050 buffer is brought to the 48000 of the first one, and its position counter is passed
  // on as it was.
  EXPECT_EQ(second->GetSampleFrequency(), 48000u);
  EXPECT_EQ(second->GetAudioPositionCounter(), 4);
  // A compressed buffer has no frames to convert.
  const AudioBufferPtr coded = converter->GetMediaData().audio;
  ASSERT_TRUE(coded);
  // The result is a buffer with no frames that still carries its position, not a null pointer.
  EXPECT_EQ(coded->GetNumPcmSamples(), 0);
  EXPECT_EQ(coded->GetAudioPositionCounter(), 8);

  converter->Reset();
  EXPECT_TRUE(converter->GetMediaData().IsEmpty());
  // Reset also forgets the selected stream, so the codec question is back to having no answer.
  EXPECT_EQ(converter->SuggestAudioFormat(AudioCodecType::Undefined, id),
            AudioCodecType::Undefined);
}

// A buffer the conversion refuses (here: three channels while the target
// was built for two) comes out silent, never with the pool's old bytes.
TEST_F(SimpleProcessors, CopyConvertNeverDeliversUnwrittenSamples) {
  auto source = std::make_shared<ScriptedSource>();
  const MediaStreamID id(L"s");
  source->Add(Audio(Format(kS16, 48000, 2), 64, 0, Ramp), id);
  source->Add(Audio(Format(kS16, 48000, 3), 64, 64, Ramp), id);
  std::shared_ptr<IMediaProcessor> converter = CreateCopyConvertMediaProcessor();
  converter->ConnectMediaSource(source);
  // This first read builds the two-channel target that the next buffer will not fit.
  ASSERT_TRUE(converter->GetMediaData().audio);
  // The format and the length are those of the output buffer that comes next, so bytes left over
  // in the pool would show up as samples other than 0.
  graph_test::PoisonPool(Format(kF32, 48000, 2), 64);
  const AudioBufferPtr refused = converter->GetMediaData().audio;
  ASSERT_TRUE(refused);
  // The refused buffer keeps its length, so the time line has 64 silent frames instead of a gap.
  EXPECT_EQ(refused->GetNumPcmSamples(), 64);
  for (double v : Samples(*refused)) ASSERT_EQ(v, 0.0);
}

TEST_F(SimpleProcessors, TransparentPassesEverythingOn) {
  std::shared_ptr<IMediaProcessor> transparent = CreateTransparentMediaProcessor();
  const MediaStreamID id(L"s");
  // Without a source there is no data and the size suggestion is 0; neither call fails.
  EXPECT_TRUE(transparent->GetMediaData().IsEmpty());
  EXPECT_EQ(transparent->SuggestAudioBufferSampleSize(10, id), 0);
  auto source = std::make_shared<ScriptedSource>();
  source->sizeAnswer = 321;
  AudioBufferPtr audio = Audio(Format(kS16, 8000, 1), 3, 0, Ramp);
  source->Add(audio, id);
  transparent->ConnectMediaSource(source);
  EXPECT_EQ(transparent->QueryMediaSource(), source);
  // The answer is the source's own, which shows that the question is handed on rather than decided
  // here.
  EXPECT_EQ(transparent->SuggestAudioBufferSampleSize(10, id), 321);
  EXPECT_EQ(transparent->GetMediaData().audio.get(), audio.get());
  transparent->Reset();
  EXPECT_FALSE(transparent->QueryMediaSource());
}

// Buffers that are dropped whole are simply absent from the expected output.
struct PrerollCase {
  const char* name;
  SampleCounter target;
  std::vector<std::pair<SampleCounter, SampleCounter>> in;   // position, frames
  std::vector<std::pair<SampleCounter, SampleCounter>> out;  // position, frames
};

TEST_F(SimpleProcessors, AudioPrerollerCutsExactlyAtTheTarget) {
  // A buffer covers its position up to, but not including, position plus frames. For the target
  // 1000 the buffers ending at 441 and 882 go; the one from 882 loses 1000 - 882 = 118 frames and
  // keeps 441 - 118 = 323; the one from 1323 passes whole. A buffer that ends exactly at the
  // target goes, and an empty one passes only from the target on.
  const PrerollCase cases[] = {
      {"worked example",
       1000,
       {{0, 441}, {441, 441}, {882, 441}, {1323, 441}},
       {{1000, 323}, {1323, 441}}},
      {"starts at the target", 441, {{0, 441}, {441, 441}}, {{441, 441}}},
      {"one frame before the end", 440, {{0, 441}}, {{440, 1}}},
      {"no preroll", media::kNoPrerollTarget, {{0, 10}, {10, 0}}, {{0, 10}, {10, 0}}},
      {"empty buffer before the target", 5, {{0, 0}, {5, 0}}, {{5, 0}}},
      {"target behind the source", 100, {{300, 10}}, {{300, 10}}},
      {"far apart", kFar, {{-kFar, 10}}, {}},
  };
  for (const PrerollCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = std::make_shared<ScriptedSource>();
    const MediaStreamID id(L"s");
    for (auto [position, frames] : c.in)
      source->Add(Audio(Format(kS16, 44100, 2), frames, position, Ramp), id);
    std::shared_ptr<IAudioPcmPrerollProcessor> preroller = CreateAudioPcmPrerollProcessor();
    preroller->ConnectMediaSource(source);
    // This must follow the connection, which would otherwise clear the target again.
    preroller->ResetPreroll(c.target);
    std::vector<std::pair<SampleCounter, SampleCounter>> got;
    for (const MediaBuffer& b : graph_test::Drain(*preroller))
      got.emplace_back(b.audio->GetAudioPositionCounter(), b.audio->GetNumPcmSamples());
    EXPECT_EQ(got, c.out);
  }
}

TEST_F(SimpleProcessors, AudioPrerollerTrimsInPlaceAndLetsOtherBuffersThrough) {
  auto source = std::make_shared<ScriptedSource>();
  const MediaStreamID id(L"s"), other(L"o");
  AudioBufferPtr straddling = Audio(Format(kS16, 44100, 2), 441, 882, Ramp);
  AudioBufferPtr foreign = Audio(Format(kS16, 44100, 2), 10, 0, Ramp);
  source->Add(foreign, other);
  source->script.emplace_back(AudioBufferPtr(), Frame(0), id);
  source->Add(straddling, id);
  source->Add(Audio(Format(kS16, 44100, 2), 441, 0, Ramp), id);  // the source went back
  source->Add(Audio(Format(kS16, 44100, 2), 441, 900, Ramp), id);
  std::shared_ptr<IAudioPcmPrerollProcessor> preroller = CreateAudioPcmPrerollProcessor();
  // With the stream chosen beforehand, the foreign buffer that arrives first passes although it
  // lies wholly before the target.
  preroller->SelectStreamToProcess(id, MediaType::Audio);
  preroller->ConnectMediaSource(source);
  preroller->ResetPreroll(1000);

  EXPECT_EQ(preroller->GetMediaData().audio.get(), foreign.get());
  EXPECT_TRUE(preroller->GetMediaData().video);
  const MediaBuffer cut = preroller->GetMediaData();
  EXPECT_EQ(cut.audio.get(), straddling.get());  // the same object, shortened
  EXPECT_EQ(cut.audio->GetAudioPositionCounter(), 1000);
  const std::vector<double> samples = Samples(*cut.audio);
  // 323 frames of two channels each.
  ASSERT_EQ(samples.size(), 323u * 2);
  // The first sample left is that of frame 118 in the untrimmed buffer, which shows that the front
  // was cut off and not the end.
  EXPECT_DOUBLE_EQ(samples[0], Samples(*Audio(Format(kS16, 44100, 2), 441, 0, Ramp))[118 * 2]);
  // The target stays: the later buffer from 0 goes, the one from 900 is cut.
  EXPECT_EQ(preroller->GetMediaData().audio->GetAudioPositionCounter(), 1000);

  // A new source ends the preroll.
  auto next = std::make_shared<ScriptedSource>();
  next->Add(Audio(Format(kS16, 44100, 2), 10, 0, Ramp), id);
  // Set before the connection on purpose: the buffer from 0 comes out uncut only if connecting
  // drops this target.
  preroller->ResetPreroll(1000);
  preroller->ConnectMediaSource(next);
  EXPECT_EQ(preroller->GetMediaData().audio->GetAudioPositionCounter(), 0);
  EXPECT_TRUE(preroller->GetMediaData().IsEmpty());  // the end comes through
}

TEST_F(SimpleProcessors, VideoPrerollerDropsWholeFramesBeforeTheTarget) {
  auto source = std::make_shared<ScriptedSource>();
  const MediaStreamID id(L"v");
  for (FrameCounter n : {0, 4, 8}) source->script.emplace_back(AudioBufferPtr(), Frame(n), id);
  // A frame before the target that carries audio too goes whole.
  source->script.emplace_back(Audio(Format(kS16, 8000, 1), 8, 0, Ramp), Frame(9), id);
  source->Add(Audio(Format(kS16, 8000, 1), 8, 0, Ramp), id);  // audio only passes
  source->script.emplace_back(AudioBufferPtr(), Frame(12), id);
  source->script.emplace_back(AudioBufferPtr(), Frame(13), id);
  std::shared_ptr<IVideoPrerollProcessor> preroller = CreateVideoPrerollProcessor();
  EXPECT_TRUE(InterfaceOf<IVideoPrerollProcessor>(*preroller));
  preroller->ConnectMediaSource(source);
  // The target counts video frames, not samples.
  preroller->ResetPreroll(10);
  // One call skips the frames 0, 4, 8 and 9 and returns the next buffer that may pass, so the
  // caller gets no empty result for dropped frames.
  const MediaBuffer audioOnly = preroller->GetMediaData();
  EXPECT_TRUE(audioOnly.audio);
  EXPECT_FALSE(audioOnly.video);
  // No frame has the number 10, so the first one beyond it is delivered. Whole frames are dropped
  // or passed, and the number is not changed to match the target.
  EXPECT_EQ(preroller->GetMediaData().video->GetVideoPositionCounter(), 12);
  EXPECT_EQ(preroller->GetMediaData().video->GetVideoPositionCounter(), 13);
  EXPECT_TRUE(preroller->GetMediaData().IsEmpty());
}

}  // namespace
}  // namespace media
