/*
 * Exercises stream identities and the buffers that carry them. The identity tests separate two
 * kinds of change: plain setters give a handle its own description, while the in-place ones write
 * to the description that copies share. Order and equality both rest on a hash of the text, so the
 * tests compare with `std::hash` rather than fixed numbers. The buffer tests use a fixture that
 * holds a library user, and check positions worked out from counters and rates, with a positioned
 * audio buffer taking precedence over video.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "base/text/random.h"
#include "media/format/audio_format.h"
#include "media/video/media_buffer.h"
#include "media/video/media_stream_id.h"
#include "media/video/video_format.h"
#include "media_test_support.h"

namespace media {
namespace {

TEST(MediaStreamId, DefaultAndEmptyIdentities) {
  const MediaStreamID none, other;
  EXPECT_TRUE(none.IsCleared());
  EXPECT_EQ(none.GetHash(), 0u);
  EXPECT_EQ(none.GetStreamId(), L"");
  EXPECT_TRUE(none == other);
  EXPECT_FALSE(none < other);
  EXPECT_FALSE(other < none);

  // An empty text makes a fresh random identifier.
  const MediaStreamID fresh(L"");
  EXPECT_FALSE(fresh.IsCleared());
  EXPECT_EQ(fresh.GetStreamId().size(), 35u);
  // The hash is taken from the generated text, so a random identity follows the same hash rule as
  // a named one.
  EXPECT_EQ(fresh.GetHash(), std::hash<std::wstring>{}(fresh.GetStreamId()));
  EXPECT_NE(MediaStreamID(L"").GetStreamId(), fresh.GetStreamId());

  // Set to the empty text: cleared, but with a description, so not equal to
  // a handle without one; two such handles are equal (equal hashes).
  MediaStreamID emptied(L"abc"), emptied2;
  emptied.SetStreamId(L"");
  emptied2.SetStreamId(L"");
  EXPECT_TRUE(emptied.IsCleared());
  EXPECT_FALSE(emptied == none);
  EXPECT_TRUE(emptied != none);
  EXPECT_TRUE(emptied == emptied2);
  EXPECT_TRUE(none < emptied);
  EXPECT_FALSE(emptied < none);
  // An emptied description reports the hash of the empty text, while a handle without a
  // description reports 0. That difference is what keeps the two unequal although both are
  // cleared.
  EXPECT_EQ(emptied.GetHash(), std::hash<std::wstring>{}(L""));
}

// The process-wide counter that every new random identifier carries in its
// bytes 8 and 9 (14 bits).
unsigned IdentifierCount() {
  Random::UUIDdata id;
  Random::UUIDdata::MakeNewUuid(&id);
  // The mask drops the two top bits of byte 8 and keeps six, which with the eight bits of byte 9
  // make 14. Bytes 0x81 and 0x05 give 0x01 << 8 | 0x05 = 261.
  return (id.bytes[8] & 0x3Fu) << 8 | id.bytes[9];
}

TEST(MediaStreamId, SettingATextDrawsNoRandomIdentifier) {
  MediaStreamID id;
  // Reading the counter draws an identifier itself, so two readings in a row differ by 1. The
  // difference below is masked to 14 bits to survive a wrap: from 0x3FFF to 0 it is still 1.
  const unsigned before = IdentifierCount();
  for (int i = 0; i < 10; ++i) {
    id.SetStreamId(L"text");
    id.SetStreamId(L"");
  }
  // Only the second count itself was drawn in between.
  EXPECT_EQ((IdentifierCount() - before) & 0x3FFFu, 1u);
  EXPECT_TRUE(id.IsCleared());
  EXPECT_EQ(id.SetStreamId(L"text"), L"text");
  EXPECT_EQ(id.GetHash(), std::hash<std::wstring>{}(L"text"));
}

TEST(MediaStreamId, CopiesShareInPlaceChangesOnly) {
  MediaStreamID a(L"first");
  const MediaStreamID b = a;
  EXPECT_TRUE(a == b);
  // Written into the shared description, so b changes too although it is const.
  a.SetStreamIdUnsafe(L"x");
  EXPECT_EQ(b.GetStreamId(), L"x");
  EXPECT_EQ(b.GetHash(), std::hash<std::wstring>{}(L"x"));
  // The plain setter detaches a first, which leaves b at "x".
  a.SetStreamId(L"y");
  EXPECT_EQ(b.GetStreamId(), L"x");
  EXPECT_EQ(a.GetStreamId(), L"y");
  EXPECT_TRUE(a != b);

  // c shares with b only, since a left that description above.
  MediaStreamID c = b;
  const std::wstring random = c.SetRandomStreamIdUnsafe();
  EXPECT_EQ(b.GetStreamId(), random);
  EXPECT_EQ(random.size(), 35u);
  c.SetRandomStreamId();
  EXPECT_NE(c.GetStreamId(), b.GetStreamId());

  MediaStreamID d = b;
  d.ClearStreamIdUnsafe();
  EXPECT_TRUE(b.IsCleared());
  EXPECT_FALSE(b == MediaStreamID());  // the shared description stays
  MediaStreamID e = a;
  e.ClearStreamId();
  EXPECT_TRUE(e.IsCleared());
  EXPECT_EQ(a.GetStreamId(), L"y");
  // Without a description the in-place forms act as the others.
  MediaStreamID f;
  f.ClearStreamIdUnsafe();
  EXPECT_TRUE(f == MediaStreamID());
  EXPECT_EQ(f.SetStreamIdUnsafe(L"z"), L"z");
  MediaStreamID g;
  EXPECT_EQ(g.SetRandomStreamIdUnsafe().size(), 35u);
}

TEST(MediaStreamId, ClonesAndOrder) {
  MediaStreamID a(L"stream");
  const MediaStreamID c = a.Clone();
  EXPECT_TRUE(c == a);
  EXPECT_EQ(c.GetStreamId(), L"stream");
  a.SetStreamIdUnsafe(L"changed");
  EXPECT_EQ(c.GetStreamId(), L"stream");
  EXPECT_FALSE(c == a);
  EXPECT_TRUE(MediaStreamID().Clone() == MediaStreamID());
  // Ordered by hash; equal texts are the same stream.
  const MediaStreamID p(L"p"), q(L"q"), p2(L"p");
  EXPECT_TRUE(p == p2);
  // The expected order is computed from the hashes at run time, because `std::hash` values differ
  // between standard libraries.
  EXPECT_EQ(p < q, std::hash<std::wstring>{}(L"p") < std::hash<std::wstring>{}(L"q"));
  EXPECT_NE(p < q, q < p);
  EXPECT_FALSE(p < p2);
  EXPECT_FALSE(p < p);
  // p2 is equivalent to p and is dropped, which leaves p, q and the handle without a description.
  std::set<MediaStreamID> streams = {p, q, p2, MediaStreamID()};
  EXPECT_EQ(streams.size(), 3u);
}

class MediaBufferTest : public ::testing::Test {
 protected:
  // Makes a 2x2 RGB frame at 25 frames per second, so a counter of n stands for n / 25 seconds.
  VideoBufferPtr Video(FrameCounter frame) {
    auto format = std::make_shared<VideoFormat>();
    format->Setup(VideoCodecType::RGB24, {1, 25}, 2, 2, ColorSpace::RGB);
    VideoBufferPtr video = VideoBuffer::Allocate(format, VideoBuffer::RasterFrame);
    video->SetVideoPositionCounter(frame);
    return video;
  }
  // Built before each test body and destroyed after it, so the library user outlives the buffers
  // local to the test.
  media_test::LibraryUser library_;
};

TEST_F(MediaBufferTest, PositionsComeFromAudioThenVideo) {
  MediaBuffer buffer;
  EXPECT_TRUE(buffer.IsEmpty());
  EXPECT_TRUE(buffer.IsNull());
  EXPECT_EQ(buffer.GetPosSeconds(), 0.0);
  EXPECT_EQ(buffer.GetDurationMicrosecs(), 0);

  // Frame 50 at 1/25 second each starts at 2 s, lasts 0.04 s and so ends at 2.04 s.
  buffer.video = Video(50);
  EXPECT_FALSE(buffer.IsEmpty());
  EXPECT_DOUBLE_EQ(buffer.GetPosSeconds(), 2.0);
  EXPECT_EQ(buffer.GetPosMicroseconds(), 2000000);
  EXPECT_DOUBLE_EQ(buffer.GetEndingPosSeconds(), 2.04);
  EXPECT_EQ(buffer.GetEndingPosMicroseconds(), 2040000);
  EXPECT_DOUBLE_EQ(buffer.GetDurationSeconds(), 0.04);
  EXPECT_EQ(buffer.GetDurationMicrosecs(), 40000);

  // An audio buffer whose position has no rate leaves the video's.
  AudioBufferPtr unset = AudioBuffer::Allocate();
  ASSERT_TRUE(unset);
  buffer.audio = unset;
  EXPECT_DOUBLE_EQ(buffer.GetPosSeconds(), 2.0);
  EXPECT_EQ(buffer.GetEndingPosMicroseconds(), 2040000);

  // A positioned one wins: 48000 at 48000 Hz, 480 frames.
  auto format = std::make_shared<AudioFormat>(AudioCodecType::PCM16Fixed, 48000, 1, nullptr);
  buffer.audio = AudioBuffer::Allocate(format, SampleCounter{480});
  buffer.audio->SetAudioPositionCounter(48000);
  EXPECT_DOUBLE_EQ(buffer.GetPosSeconds(), 1.0);
  EXPECT_EQ(buffer.GetPosMicroseconds(), 1000000);
  EXPECT_DOUBLE_EQ(buffer.GetEndingPosSeconds(), 1.01);
  EXPECT_EQ(buffer.GetEndingPosMicroseconds(), 1010000);
  // The video is still attached with its 40000 microseconds. The expected 480 / 48000 s = 10000
  // shows that the duration follows the audio alone and is not a sum.
  EXPECT_EQ(buffer.GetDurationMicrosecs(), 10000);

  // Neither buffer positioned: 0.
  MediaBuffer bare(AudioBuffer::Allocate(), VideoBuffer::Allocate(), MediaStreamID());
  EXPECT_EQ(bare.GetPosSeconds(), 0.0);
  EXPECT_EQ(bare.GetDurationMicrosecs(), 0);
}

TEST_F(MediaBufferTest, EmptyIsNotNullWithAStream) {
  MediaBuffer buffer;
  buffer.stream = MediaStreamID(L"s");
  EXPECT_TRUE(buffer.IsEmpty());
  EXPECT_FALSE(buffer.IsNull());
  buffer.stream.SetStreamId(L"");
  EXPECT_TRUE(buffer.IsNull());  // cleared by its text
  const MediaBuffer copy(AudioBufferPtr(), Video(1), MediaStreamID(L"v"));
  const MediaBuffer second = copy;
  // Compares the pointers: copying a media buffer shares the video buffer instead of duplicating
  // the picture.
  EXPECT_EQ(second.video, copy.video);
  EXPECT_TRUE(second.stream == copy.stream);
}

}  // namespace
}  // namespace media
