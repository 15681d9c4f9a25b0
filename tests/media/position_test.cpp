// Audio and video positions: conversions with their rounding directions,
// the operators, comparisons and JSON forms. position_oracle_test.cpp checks
// the exact arithmetic against rational numbers over random pairs.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "base/json/json_value.h"
#include "media/buffer/audio_position.h"
#include "media/buffer/video_position.h"
#include "media_test_support.h"

namespace {

using media::AudioPosition;
using media::VideoPosition;
using ratio::NaturalRatio32;

using media_test::kMax;
using media_test::kMin;
// A frame lasts 1/25 s; the ratio is seconds per frame, not frames per second.
const NaturalRatio32 k25{1, 25};

// Reading a time rounds up, setting one from integer units rounds down, and setting one from
// seconds cuts toward 0. Negative values tell these apart: 1 sample at 48 kHz is 0.02 ms and reads
// as 1, while -1 sample reads as 0.
TEST(AudioPositionTest, ConversionsRoundInTheirDirections) {
  EXPECT_EQ(AudioPosition(48000, 48000).GetMillisecs(), 1000);
  EXPECT_EQ(AudioPosition(1, 48000).GetMillisecs(), 1);  // up
  EXPECT_EQ(AudioPosition(-1, 48000).GetMillisecs(), 0);
  EXPECT_EQ(AudioPosition(1, 48000).GetMicrosecs(), 21);
  EXPECT_DOUBLE_EQ(AudioPosition(-48000, 48000).GetSeconds(), -1.0);

  AudioPosition p(0, 44100);
  EXPECT_TRUE(p.SetMillisecs(1));
  EXPECT_EQ(p.GetSampleCounter(), 44);  // down
  // -1 ms is -44.1 samples, so rounding down gives -45 where cutting toward 0 would give -44.
  EXPECT_TRUE(p.SetMillisecs(-1));
  EXPECT_EQ(p.GetSampleCounter(), -45);
  EXPECT_TRUE(p.SetMicrosecs(-1));
  EXPECT_EQ(p.GetSampleCounter(), -1);
  // -0.99999 × 44100 is -44099.56; rounding down would give -44100.
  EXPECT_TRUE(p.SetSeconds(-0.99999));
  EXPECT_EQ(p.GetSampleCounter(), -44099);  // toward 0

  EXPECT_EQ(AudioPosition::FromMillisecs(44100, -1), AudioPosition(-45, 44100));
  EXPECT_EQ(AudioPosition::FromMicrosecs(48000, 1), AudioPosition(0, 48000));
  EXPECT_EQ(AudioPosition::FromSeconds(48000, 0.5), AudioPosition(24000, 48000));
  // Without a rate there is nothing to convert with, and the result stays unset.
  EXPECT_EQ(AudioPosition::FromSeconds(0, 0.5).GetSampleRate(), 0u);

  // An unset position converts to 0 and takes no value.
  AudioPosition unset;
  EXPECT_EQ(unset.GetMillisecs(), 0);
  EXPECT_EQ(unset.GetSeconds(), 0.0);
  EXPECT_FALSE(unset.SetMillisecs(5));
  EXPECT_FALSE(unset.SetSeconds(5));
  EXPECT_FALSE(unset.Set(AudioPosition(5, 48000)));
  EXPECT_FALSE(unset.IsValid());
  // Milliseconds that do not fit the result are 0.
  EXPECT_EQ(AudioPosition(kMax, 1).GetMillisecs(), 0);
}

// Seconds come as doubles, and converting NaN or a value out of range to an integer is undefined
// in C++. The positions give fixed results instead: NaN counts as 0 and larger values stop at the
// ends of the range.
TEST(AudioPositionTest, SecondsOutsideTheRangeGiveDefinedCounts) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(AudioPosition::FromSeconds(48000, nan).GetSampleCounter(), 0);
  EXPECT_EQ(AudioPosition::FromSeconds(48000, inf).GetSampleCounter(), kMax);
  EXPECT_EQ(AudioPosition::FromSeconds(48000, -1e300).GetSampleCounter(), kMin);
  AudioPosition p(5, 48000);
  EXPECT_TRUE(p.SetSeconds(nan));
  EXPECT_EQ(p.GetSampleCounter(), 0);
  p.AddSeconds(1e300);
  EXPECT_EQ(p.GetSampleCounter(), kMax);
  p.AddSeconds(1.0);
  EXPECT_EQ(p.GetSampleCounter(), kMax);
  // Subtracting minus infinity adds, and the counter is already at its upper end.
  p.SubtractSeconds(-inf);
  EXPECT_EQ(p.GetSampleCounter(), kMax);
  // The infinite amount is first limited to kMax, so kMax - kMax leaves 0 rather than the lower
  // end.
  p.SubtractSeconds(inf);
  EXPECT_EQ(p.GetSampleCounter(), 0);

  VideoPosition v(3, k25);
  EXPECT_TRUE(v.SetSeconds(nan));
  EXPECT_EQ(v.GetFrameCounter(), 0);
  // For the same reason the result is 0 - kMax, which is one above kMin.
  v.SubtractSeconds(1e300);
  EXPECT_EQ(v.GetFrameCounter(), -kMax);
  EXPECT_EQ((AudioPosition(kMin, 48000) - std::int64_t{1}).GetSampleCounter(), kMin);
}

// The remainder is dropped whatever the sign: 1000 is 2 × 480 + 40, so 1000 becomes 960 and -1000
// becomes -960. Rounding down would give -1440.
TEST(AudioPositionTest, QuantifyMovesTowardZero) {
  AudioPosition p(1000, 48000);
  EXPECT_TRUE(p.Quantify(480));
  EXPECT_EQ(p.GetSampleCounter(), 960);
  p = AudioPosition(-1000, 48000);
  EXPECT_TRUE(p.Quantify(480));
  EXPECT_EQ(p.GetSampleCounter(), -960);
  // A step of 0 is refused and leaves the count alone, as the -960 checked after the step of 1
  // shows.
  EXPECT_FALSE(p.Quantify(0));
  EXPECT_TRUE(p.Quantify(1));
  EXPECT_EQ(p.GetSampleCounter(), -960);
  VideoPosition v(7, k25);
  EXPECT_TRUE(v.Quantify(4));
  EXPECT_EQ(v.GetFrameCounter(), 4);
  v = VideoPosition(-7, k25);
  EXPECT_TRUE(v.Quantify(4));
  EXPECT_EQ(v.GetFrameCounter(), -4);
}

TEST(AudioPositionTest, ComparisonsAreExactAcrossRates) {
  EXPECT_TRUE(AudioPosition(1, 1000) == AudioPosition(48, 48000));
  // Two unset positions are equal whatever their counts, and an unset one differs from a set one
  // even at count 0.
  EXPECT_TRUE(AudioPosition(0, 0) == AudioPosition(5, 0));
  EXPECT_FALSE(AudioPosition(0, 0) == AudioPosition(0, 48000));
  EXPECT_TRUE(AudioPosition(-1500, 1000) < AudioPosition(-48000, 48000));
  EXPECT_FALSE(AudioPosition(-1, 1000) < AudioPosition(-48, 48000));
  EXPECT_FALSE(AudioPosition(-1, 1000) > AudioPosition(-48, 48000));
  // An unset position has no order: both < and > are false against a set one.
  EXPECT_FALSE(AudioPosition(1, 0) < AudioPosition(2, 48000));
  EXPECT_FALSE(AudioPosition(2, 48000) > AudioPosition(1, 0));
  // Beyond 2^53 units a comparison in double precision would call the first
  // two equal.
  EXPECT_TRUE(AudioPosition(kMax - 1, 48000) < AudioPosition(kMax / 2 + 1, 24000));
  // kMax is odd, so kMax / 2 drops a half, and twice that is kMax - 1: the same time at half the
  // rate. One more unit at 24000 is two units at 48000, which makes the line above a strict
  // less-than.
  EXPECT_TRUE(AudioPosition(kMax - 1, 48000) == AudioPosition(kMax / 2, 24000));
  EXPECT_TRUE(AudioPosition(kMin, 3) < AudioPosition(kMin + 1, 3));
  // With equal negative counts the lower rate is the earlier time.
  EXPECT_TRUE(AudioPosition(kMin, 1) < AudioPosition(kMin, 2));

  const AudioPosition second(48000, 48000);
  EXPECT_TRUE(second == VideoPosition(25, k25));
  EXPECT_TRUE(VideoPosition(25, k25) == second);
  EXPECT_FALSE(second == VideoPosition(26, k25));
  EXPECT_TRUE(second < VideoPosition(26, k25));
  EXPECT_TRUE(VideoPosition(26, k25) > second);
  EXPECT_TRUE(AudioPosition() == VideoPosition());
  EXPECT_FALSE(AudioPosition() == VideoPosition(0, k25));
  EXPECT_FALSE(second < VideoPosition());
}

// The right operand is first converted to the left one's rate, and the rounding of that step
// differs by operator. The 1/48000 s here is 0.02 units at rate 1000: binary minus takes off 0 and
// -= takes off 1, so a - b and a -= b are not interchangeable.
TEST(AudioPositionTest, OperatorsRoundTheReExpressedAmount) {
  const AudioPosition thousand(1000, 1000);
  const AudioPosition tiny(1, 48000);
  EXPECT_EQ((thousand - tiny).GetSampleCounter(), 1000);  // down: nothing taken off
  AudioPosition p = thousand;
  p -= tiny;
  EXPECT_EQ(p.GetSampleCounter(), 999);  // up
  p += tiny;
  EXPECT_EQ(p.GetSampleCounter(), 999);
  // An unset amount leaves += without effect, while binary + passes the unset state on to its
  // result.
  p += AudioPosition(3, 0);
  EXPECT_EQ(p, AudioPosition(999, 1000));
  EXPECT_EQ((p + AudioPosition(3, 0)).GetSampleRate(), 0u);
  EXPECT_EQ(p + AudioPosition(0, 8000), p);
  // A plain integer is a count in the position's own units, so no conversion takes place.
  EXPECT_EQ((p + std::int64_t{5}).GetSampleCounter(), 1004);

  AudioPosition audio(0, 48000);
  audio += VideoPosition(1, k25);
  EXPECT_EQ(audio.GetSampleCounter(), 1920);
  audio -= VideoPosition(1, {1, 7});  // 6857.14 rounded up
  EXPECT_EQ(audio.GetSampleCounter(), 1920 - 6858);
  // 6857 here against 6858 above: binary minus rounds the same amount down.
  EXPECT_EQ((audio - VideoPosition(1, {1, 7})).GetSampleCounter(), 1920 - 6858 - 6857);
  EXPECT_TRUE(audio.Set(VideoPosition(-1, {1, 7})));
  EXPECT_EQ(audio.GetSampleCounter(), -6858);  // down
  // An amount that does not fit leaves += alone and makes + unset.
  AudioPosition big(10, 1);
  // kMax samples at 48 kHz re-expressed at rate 1 are kMax / 48000 whole seconds, which fit. The
  // reverse, kMax seconds at 48 kHz, does not.
  big += AudioPosition(kMax, 48000);
  EXPECT_EQ(big.GetSampleCounter(), 10 + kMax / 48000);
  const AudioPosition huge = AudioPosition(0, 48000) + AudioPosition(kMax, 1);
  EXPECT_FALSE(huge.IsValid());
  AudioPosition unchanged(7, 48000);
  unchanged += AudioPosition(kMax, 1);
  EXPECT_EQ(unchanged.GetSampleCounter(), 7);
}

TEST(VideoPositionTest, ConversionsAndOperators) {
  EXPECT_DOUBLE_EQ(VideoPosition(50, k25).GetSeconds(), 2.0);
  // One frame is 33.33 ms and reads as 34. Setting 34 ms gives 1.02 frames, down to 1, so the
  // frame survives the round trip; 33 ms would give 0.99 and fall back to 0.
  EXPECT_EQ(VideoPosition(1, {1, 30}).GetMillisecs(), 34);
  VideoPosition v(0, {1, 30});
  EXPECT_TRUE(v.SetMillisecs(34));
  EXPECT_EQ(v.GetFrameCounter(), 1);
  v = VideoPosition(0, k25);
  EXPECT_TRUE(v.SetSeconds(0.999));
  EXPECT_EQ(v.GetFrameCounter(), 24);
  v.AddSeconds(1.0);
  EXPECT_EQ(v.GetFrameCounter(), 49);

  const VideoPosition ten(10, k25);
  const VideoPosition half(1, {1, 50});
  // Half a frame taken from 10 gives 9 in both forms of minus, unlike the audio case, where binary
  // minus takes off nothing for a fraction of a unit.
  EXPECT_EQ((ten - half).GetFrameCounter(), 9);
  EXPECT_EQ((ten + half).GetFrameCounter(), 10);
  VideoPosition w = ten;
  w -= half;
  EXPECT_EQ(w.GetFrameCounter(), 9);
  // Half a frame added rounds down to nothing, so subtracting and adding it again does not return
  // to 10.
  w += half;
  EXPECT_EQ(w.GetFrameCounter(), 9);

  EXPECT_EQ((VideoPosition(0, k25) + AudioPosition(48000, 48000)).GetFrameCounter(), 25);
  VideoPosition zero(0, k25);
  zero += AudioPosition(48000, 48000);
  EXPECT_EQ(zero.GetFrameCounter(), 25);
  // One unset operand on either side is enough to make the sum unset.
  EXPECT_FALSE((VideoPosition() + ten).IsValid());
  EXPECT_FALSE((ten + AudioPosition(5, 0)).IsValid());

  EXPECT_TRUE(VideoPosition(25, k25) == VideoPosition(50, {1, 50}));
  EXPECT_FALSE(VideoPosition(25, k25) == VideoPosition(100, {1, 50}));
  EXPECT_TRUE(VideoPosition(1, {1, 3}) == VideoPosition(2, {1, 6}));
  EXPECT_TRUE(VideoPosition() == VideoPosition());
  EXPECT_FALSE(VideoPosition() < ten);
  EXPECT_FALSE(ten < VideoPosition());
  // Frames of half a second against frames of one second: the same pair of neighbouring and equal
  // times as in the audio test, at the end of the 64-bit range.
  EXPECT_TRUE(VideoPosition(kMax - 1, {1, 2}) < VideoPosition(kMax / 2 + 1, {1, 1}));
  EXPECT_TRUE(VideoPosition(kMax - 1, {1, 2}) == VideoPosition(kMax / 2, {1, 1}));
  EXPECT_FALSE(VideoPosition().SetMillisecs(1));
  EXPECT_FALSE(VideoPosition().Set(ten));
}

TEST(PositionJsonTest, FormsAndTolerantReading) {
  const media_test::LibraryUser user;
  EXPECT_EQ(media_test::Written(AudioPosition(-10, 48000)), L"{\"Fs\":48000,\"pos\":-10}");
  EXPECT_EQ(media_test::Written(VideoPosition(7, {1001, 30000})),
            L"{\"FP\":[1001,30000],\"pos\":7}");

  AudioPosition audio(3, 8000);
  // The return value says whether the position was complete, not whether it was left alone: the
  // count is taken, and the missing rate becomes 0 instead of staying 8000.
  EXPECT_FALSE(audio.SetFromJson(media_test::Doc(L"{\"pos\": 10}")));
  EXPECT_EQ(audio.GetSampleCounter(), 10);
  EXPECT_EQ(audio.GetSampleRate(), 0u);
  EXPECT_FALSE(audio.SetFromJson(media_test::Doc(L"{\"pos\": 10, \"Fs\": -1}")));
  EXPECT_EQ(audio.GetSampleRate(), 0u);
  // A document that is not an object also clears the count.
  EXPECT_FALSE(audio.SetFromJson(media_test::Doc(L"[1, 2]")));
  EXPECT_EQ(audio.GetSampleCounter(), 0);
  EXPECT_TRUE(audio.SetFromJson(media_test::Doc(L"{\"pos\": -5, \"Fs\": 44100}")));
  EXPECT_EQ(audio, AudioPosition(-5, 44100));

  VideoPosition video(3, k25);
  // Unlike audio, a missing frame duration keeps the one the position had.
  EXPECT_FALSE(video.SetFromJson(media_test::Doc(L"{\"pos\": 9}")));
  EXPECT_EQ(video, VideoPosition(9, k25));
  EXPECT_FALSE(video.SetFromJson(media_test::Doc(L"{\"pos\": 9, \"FP\": [1]}")));
  EXPECT_TRUE(video.SetFromJson(media_test::Doc(L"{\"pos\": 2, \"FP\": [1, 30]}")));
  EXPECT_EQ(video, VideoPosition(2, {1, 30}));
  // A bare number throws, and the count of 2 is already reset to 0 by then, so a caller that
  // catches the exception does not find the old position.
  EXPECT_THROW(video.SetFromJson(media_test::Doc(L"7")), JSON::Exception);
  EXPECT_EQ(video.GetFrameCounter(), 0);
}

}  // namespace
