/*
 * Checks which timestamps BufferPtsChecker compares for two successive buffers and the exact text
 * it logs when they are out of order. AudioAt and VideoAt build buffers at a chosen position, and
 * the tests hand them over in pairs, either bare or inside a MediaBuffer. Each verdict is then
 * held against both the returned flag and the captured log. The log lives in the fixture's env_
 * and collects across calls, so it is cleared wherever lines are counted per case.
 */
#include <gtest/gtest.h>

#include "graph_test_support.h"
#include "media/video/video_buffer.h"
#include "media/video/video_format.h"
#include "mediafiles/processors/buffer_pts_checker.h"
#include "support/test_environment.h"

namespace media {
namespace {

using graph_test::Format;
using graph_test::kS16;

// At `position` milliseconds; a position without a rate when `rate` is 0.
AudioBufferPtr AudioAt(SampleCounter position, unsigned rate = 1000) {
  // One sample at 1000 Hz lasts a millisecond, so position 2500 is logged as 2.500000.
  AudioBufferPtr buffer = AudioBuffer::Allocate(Format(kS16, 1000, 1), SampleCounter{4});
  buffer->SetAudioPositionCounter(position);
  if (rate == 0) buffer->ResetAudioBuffer();
  return buffer;
}

VideoBufferPtr VideoAt(FrameCounter frame) {
  auto format = std::make_shared<VideoFormat>();
  // At one frame per second the frame number is the time in seconds, so VideoAt(2) is level with
  // AudioAt(2000).
  format->Setup(VideoCodecType::RGB24, ratio::NaturalRatio32(1, 1), 2, 2, ColorSpace::RGB);
  VideoBufferPtr buffer = VideoBuffer::Allocate(format, VideoBuffer::RasterFrame);
  buffer->SetVideoPositionCounter(frame);
  return buffer;
}

class BufferPtsCheckerTest : public graph_test::GraphTest {};

TEST_F(BufferPtsCheckerTest, LogsOneExactLinePerViolation) {
  const BufferPtsChecker checker("MediaFile", "/tmp/a.wav");
  const AudioBufferPtr three = AudioAt(3000), half = AudioAt(2500);
  EXPECT_TRUE(checker.CheckThatPts1LessThanPts2(*half, *three));
  EXPECT_TRUE(env_.Log().Texts().empty());
  EXPECT_FALSE(checker.CheckThatPts1LessThanPts2(*three, *half));
  // Equal times are a violation too, and passing one object twice adds "same buffer" to the line.
  EXPECT_FALSE(checker.CheckThatPts1LessThanPts2(*three, *three));
  EXPECT_EQ(env_.Log().Texts(),
            (std::vector<std::wstring>{
                L"PTS checker: MediaFile: Non-monotonic successive PTS detected: "
                L"audio.PTS1=3.000000, audio.PTS2=2.500000; /tmp/a.wav",
                L"PTS checker: MediaFile: Non-monotonic successive PTS detected: "
                L"audio.PTS1=3.000000, audio.PTS2=3.000000; same buffer; /tmp/a.wav"}));
}

TEST_F(BufferPtsCheckerTest, ChoosesThePairByWhatBothBuffersCarry) {
  const BufferPtsChecker checker(L"C", nullptr);
  const MediaStreamID id(L"s");
  struct Case {
    const char* name;
    MediaBuffer first, second;
    bool inOrder;
  };
  // Audio against audio must rise strictly, while video may share the time of the audio before it.
  const Case cases[] = {
      {"audio equal: strict", {AudioAt(5), {}, id}, {AudioAt(5), {}, id}, false},
      {"audio then video at the same time", {AudioAt(2000), {}, id}, {{}, VideoAt(2), id}, true},
      {"video then audio earlier", {{}, VideoAt(3), id}, {AudioAt(2000), {}, id}, false},
      {"video judged when only the second lacks audio",
       {AudioAt(9000), VideoAt(1), id},
       {{}, VideoAt(2), id},
       true},
      {"nothing to compare", {}, {AudioAt(0), {}, id}, true},
      {"unset rate reads as 0", {AudioAt(7, 0), {}, id}, {AudioAt(0), {}, id}, false},
      {"unset rate before a later time", {AudioAt(7, 0), {}, id}, {AudioAt(1), {}, id}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env_.Log().Clear();
    EXPECT_EQ(checker.CheckThatPts1LessThanPts2(c.first, c.second), c.inOrder);
    EXPECT_EQ(env_.Log().Texts().size(), c.inOrder ? 0u : 1u);
  }
  // A null wide subject prints as empty text.
  env_.Log().Clear();
  EXPECT_FALSE(checker.CheckThatPts1LessThanPts2(*VideoAt(2), *VideoAt(1)));
  EXPECT_EQ(env_.Log().Texts().at(0),
            L"PTS checker: C: Non-monotonic successive PTS detected: video.PTS1=2.000000, "
            L"video.PTS2=1.000000; ");
}

}  // namespace
}  // namespace media
