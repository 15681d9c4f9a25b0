// The MPEG decoder engine: frame detection in garbage, skipping and the
// stream description, delivery into caller memory of any size, the four
// output types and forced stereo, resets.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <tuple>

#include "codecs/mpeg/mpeg_decoder.h"
#include "mpeg_test_support.h"

namespace mpeg_decoder_test {

using namespace mpeg_test;

// The fixed seed gives the same bytes on each run, so a test that passes once keeps its offsets.
// Nothing keeps sync patterns out of the bytes: a new seed or length may put one ahead of the real
// frames and shift what the tests expect.
MpegBytes Garbage(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  MpegBytes bytes(n);
  for (auto& b : bytes) b = static_cast<unsigned char>(random());
  return bytes;
}

MpegBytes Join(std::initializer_list<MpegBytes> parts) {
  MpegBytes all;
  for (const MpegBytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Compares the raw bytes of the struct, so a field added to StreamInfo is covered with no change
// here.
bool AllZero(const MPEG::StreamInfo& info) {
  const MPEG::StreamInfo zero{};
  return std::memcmp(&info, &zero, sizeof zero) == 0;
}

// Detection is asked for different numbers of consecutive frames over the same garbage. The
// expected offset of 100 is the length of that garbage, so the answer has to point at the first
// byte of frames[0].
TEST(MpegDecoderTest, DetectFrameFindsConsecutiveFramesBehindGarbage) {
  const auto frames = SplitFrames(EncodeTone(3, 44100, 2, 128, 1152 * 6));
  ASSERT_GE(frames.size(), 3u);
  const MpegBytes three = Join({Garbage(100, 1), frames[0], frames[1], frames[2]});
  // With only two frames behind the garbage a request for three cannot be confirmed, and the
  // answer is kNeedMore with offset 0 rather than the likely position 100.
  const MpegBytes two = Join({Garbage(100, 1), frames[0], frames[1]});
  auto decoder = MPEG::Decoder::Create(nullptr);
  ASSERT_TRUE(decoder);
  struct Case {
    const MpegBytes* data;
    unsigned count;
    unsigned code;
    unsigned offset;
  } const cases[] = {
      {&three, 0, MPEG::kDone, 100}, {&three, 1, MPEG::kDone, 100}, {&three, 3, MPEG::kDone, 100},
      {&three, 2, MPEG::kDone, 100}, {&two, 3, MPEG::kNeedMore, 0},
  };
  // One decoder serves the whole table, so state left behind by one case would reach the next one.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "count " << c.count << ", " << c.data->size() << " bytes");
    // Starts at a value no case expects, so the 0 of the kNeedMore case proves that the call wrote
    // the offset.
    unsigned offset = 12345;
    EXPECT_EQ(decoder->DetectFrame(c.data->data(), static_cast<unsigned>(c.data->size()), offset,
                                   c.count),
              c.code);
    EXPECT_EQ(offset, c.offset);
    EXPECT_TRUE(AllZero(*decoder->GetInfo())) << "detection leaves the engine reset";
  }
  // Starts nonzero for the same reason. A valid pointer with size 0 and a null pointer with size
  // 100 both count as no data, not as a failure.
  unsigned offset = 7;
  EXPECT_EQ(decoder->DetectFrame(three.data(), 0, offset, 3), MPEG::kNeedMore);
  EXPECT_EQ(decoder->DetectFrame(nullptr, 100, offset, 3), MPEG::kNeedMore);
  EXPECT_EQ(offset, 0u);
  EXPECT_TRUE(AllZero(*decoder->GetInfo()));
}

TEST(MpegDecoderTest, DetectFramePassesOverAFalseSyncWord) {
  const auto frames = SplitFrames(EncodeTone(2, 48000, 2, 192, 1152 * 5));
  ASSERT_GE(frames.size(), 4u);
  // A header whose frame would end inside the real frames: what follows it
  // is no frame, so the search goes on one byte after it.
  MpegBytes falseHeader = {frames[0][0], frames[0][1], frames[0][2], frames[0][3]};
  // The copied header sits at offset 2 and claims the length of frames[0]. At 192 kbps and 48000
  // Hz a layer II frame has 144 * 192000 / 48000 = 576 bytes, so the false frame would end at 578,
  // while the real one runs from 12 to 588. No header stands at 578, which is what exposes the
  // false one.
  const MpegBytes data = Join(
      {MpegBytes{1, 2}, falseHeader, MpegBytes(6, 0), frames[0], frames[1], frames[2], frames[3]});
  auto decoder = MPEG::Decoder::Create(nullptr);
  unsigned offset = 0;
  EXPECT_EQ(decoder->DetectFrame(data.data(), static_cast<unsigned>(data.size()), offset, 3),
            MPEG::kDone);
  // Two leading bytes, four of the false header and six zeros: 2 + 4 + 6 = 12.
  EXPECT_EQ(offset, 12u);
}

TEST(MpegDecoderTest, SkipFrameDescribesEachFrameAndItsPosition) {
  const auto frames = SplitFrames(EncodeTone(3, 22050, 1, 64, 576 * 4));
  ASSERT_GE(frames.size(), 3u);
  const MpegBytes data = Join({Garbage(37, 5), frames[0], frames[1], frames[2]});
  auto decoder = MPEG::Decoder::Create(nullptr);
  // In two pieces: the first frame is cut.
  EXPECT_EQ(decoder->SkipFrame(data.data(), 50), MPEG::kNeedMore);
  // The first call got the 37 garbage bytes and 13 bytes of the frame. The decoder keeps those, so
  // this call continues at byte 50 and must not repeat them.
  EXPECT_EQ(decoder->SkipFrame(data.data() + 50, static_cast<unsigned>(data.size() - 50)),
            MPEG::kDone);
  const MPEG::StreamInfo first = *decoder->GetInfo();
  // Positions count from the start of the stream across calls, not from the start of the latest
  // piece: the frame begins at 37 although its end came with the second call.
  EXPECT_EQ(first.firstFramePosition, 37);
  EXPECT_EQ(first.framePosition, 37);
  EXPECT_EQ(first.sampleRate, 22050u);
  EXPECT_EQ(first.sampleRateIndex, 3u);
  EXPECT_EQ(first.version, 2u);
  EXPECT_EQ(first.layer, 3u);
  EXPECT_EQ(first.channels, 1u);
  EXPECT_EQ(first.mode, 3u);
  // At 22050 Hz, a version 2 rate, a layer III frame carries 576 samples, half of the 1152 it has
  // in version 1.
  EXPECT_EQ(first.samplesPerFrame, 576u);
  EXPECT_EQ(first.bitRate, 64u);
  EXPECT_EQ(first.frameSize, frames[0].size());
  // A call without data works on what is already buffered and steps to the second frame, so its
  // position is that of the first plus the first frame's size.
  EXPECT_EQ(decoder->SkipFrame(nullptr, 0), MPEG::kDone);
  EXPECT_EQ(decoder->GetInfo()->framePosition, 37 + static_cast<std::int64_t>(frames[0].size()));
  EXPECT_EQ(decoder->GetInfo()->firstFramePosition, 37);
  EXPECT_EQ(decoder->SkipFrame(nullptr, 0), MPEG::kDone);
  // The three frames are used up, so a fourth step has nothing left and asks for more.
  EXPECT_EQ(decoder->SkipFrame(nullptr, 0), MPEG::kNeedMore);

  // Reset with true keeps the stream description, here still that of the third frame at 37 plus
  // the two sizes before it. Reset with false clears it to zeros.
  decoder->ResetDecoder(true);
  EXPECT_EQ(decoder->GetInfo()->framePosition,
            first.framePosition + static_cast<std::int64_t>(frames[0].size() + frames[1].size()));
  decoder->ResetDecoder(false);
  EXPECT_TRUE(AllZero(*decoder->GetInfo()));
}

// A layer II stereo frame gives 1152 * 2 = 2304 samples. They are fetched in two calls with a
// smaller capacity first, so the decoder has to hold the rest in between.
TEST(MpegDecoderTest, AFrameThatDoesNotFitWaitsForTheNextCall) {
  const auto frames = SplitFrames(EncodeTone(2, 48000, 2, 192, 1152 * 3));
  ASSERT_GE(frames.size(), 2u);
  auto decoder = MPEG::Decoder::Create(nullptr);
  // The fill value marks untouched elements. It is checked at index 1000 after the first call and
  // at 2304 after the second, the first element past what each may write.
  std::vector<short> out(4000, 0x5A5A);
  unsigned produced = 0;
  unsigned clipped = 0;
  ASSERT_EQ(decoder->Append(frames[0].data(), static_cast<unsigned>(frames[0].size())),
            MPEG::kDone);
  EXPECT_EQ(decoder->Decode(nullptr, 0, out.data(), 1000, produced, clipped), MPEG::kDone);
  EXPECT_EQ(produced, 1000u);
  EXPECT_EQ(out[1000], 0x5A5A) << "nothing is written past the capacity";
  // Only the 2304 - 1000 = 1304 samples left over come out, although there is room for 3000, since
  // no further frame was appended.
  EXPECT_EQ(decoder->Decode(nullptr, 0, out.data() + 1000, 3000, produced, clipped), MPEG::kDone);
  EXPECT_EQ(produced, 1304u);
  EXPECT_EQ(out[2304], 0x5A5A);
  // Another output type needs a reset first.
  std::vector<float> floats(2304);
  // The earlier calls fixed the output type as short. Asking for float now fails and produces
  // nothing, even though a complete frame is supplied.
  EXPECT_EQ(decoder->Decode(frames[1].data(), static_cast<unsigned>(frames[1].size()),
                            floats.data(), 2304, produced),
            MPEG::kFailure);
  EXPECT_EQ(produced, 0u);
  // The reset releases the output type and drops buffered data, so decoding starts over with
  // frames[0] and yields its full 2304 samples as float.
  decoder->ResetDecoder(false);
  EXPECT_EQ(decoder->Decode(frames[0].data(), static_cast<unsigned>(frames[0].size()),
                            floats.data(), 2304, produced),
            MPEG::kDone);
  EXPECT_EQ(produced, 2304u);
}

// Decodes all of `stream` into `T` (`two`: always two channels) in pieces
// of 700 samples; the samples limited are added to `clipped`.
template <class T>
std::vector<T> DecodeAll(const MpegBytes& stream, bool two, unsigned& clipped) {
  auto decoder = MPEG::Decoder::Create(nullptr);
  std::vector<T> all;
  std::vector<T> out(700);
  decoder->Append(stream.data(), static_cast<unsigned>(stream.size()));
  for (;;) {
    // Set to zero for each call. The floating-point calls have no limited count to fill, so for
    // them it stays 0 and the caller's total is unchanged.
    unsigned produced = 0;
    unsigned limited = 0;
    unsigned code;
    // Decode counts capacity in single samples over the channels, Decode2 in samples per channel.
    // 350 for two channels therefore fills the same 700 elements as 700 does for Decode.
    const unsigned capacity = two ? 350 : 700;
    if constexpr (std::is_floating_point_v<T>)
      code = two ? decoder->Decode2(nullptr, 0, out.data(), capacity, produced)
                 : decoder->Decode(nullptr, 0, out.data(), capacity, produced);
    else
      code = two ? decoder->Decode2(nullptr, 0, out.data(), capacity, produced, limited)
                 : decoder->Decode(nullptr, 0, out.data(), capacity, produced, limited);
    // Any code but kDone ends the loop. With the whole stream appended beforehand that is normally
    // kNeedMore once it is drained; a failure would end it too, which the caller sees as too few
    // samples.
    if (code != MPEG::kDone) break;
    clipped += limited;
    // produced counts in the same unit as capacity, so a Decode2 result of 350 stands for 700
    // elements to copy.
    all.insert(all.end(), out.begin(), out.begin() + produced * (two ? 2 : 1));
  }
  return all;
}

// One stream decoded into each output type gives the same samples at each
// type's scale: the floating-point types as the decoder computes them, the
// integers rounded to nearest from them and limited at full scale; forced
// stereo of a mono stream repeats every sample. A loud stream comes out of
// the floating-point types beyond full scale, unlimited.
TEST(MpegDecoderTest, EveryOutputTypeCarriesTheSameSamples) {
  // Mono input, so that forced stereo has one channel to repeat and each sample of the plain
  // decode matches exactly one pair.
  const MpegBytes tone = EncodeTone(3, 44100, 1, 96, 1152 * 8);
  // A square wave at full scale: its coded form overshoots.
  const MpegBytes loud = EncodeSignal(3, 44100, 1, 128, 1152 * 8, [](SampleCounter f, unsigned) {
    // A period of 100 samples, 50 up and 50 down, which is 441 Hz at this rate.
    return f % 100 < 50 ? 1.0 : -1.0;
  });
  for (const auto& [name, stream, peaksBeyondFullScale] :
       {std::tuple{"half-scale tone", &tone, false}, {"full-scale square wave", &loud, true}}) {
    SCOPED_TRACE(name);
    unsigned clipped16 = 0;
    unsigned clipped32 = 0;
    unsigned none = 0;
    const std::vector<short> s16 = DecodeAll<short>(*stream, false, clipped16);
    const std::vector<int> s32 = DecodeAll<int>(*stream, false, clipped32);
    const std::vector<float> f32 = DecodeAll<float>(*stream, false, none);
    const std::vector<double> f64 = DecodeAll<double>(*stream, false, none);
    const std::vector<double> two = DecodeAll<double>(*stream, true, none);
    // Eight frames' worth of input has to give at least six frames of output. The size checks that
    // follow make the indexing in the loop valid for all five vectors.
    ASSERT_GE(s16.size(), 1152u * 6);
    ASSERT_EQ(s32.size(), s16.size());
    ASSERT_EQ(f32.size(), s16.size());
    ASSERT_EQ(f64.size(), s16.size());
    ASSERT_EQ(two.size(), 2 * s16.size());
    double energy = 0;
    double peak = 0;
    unsigned beyond = 0;
    for (std::size_t i = 0; i < s16.size(); ++i) {
      const double v = f64[i];
      // Exact equality is meant: the float output is the double narrowed, not a separate
      // calculation with its own rounding.
      ASSERT_EQ(f32[i], static_cast<float>(v)) << i;
      ASSERT_EQ(two[2 * i], v) << i;
      ASSERT_EQ(two[2 * i + 1], v) << i;
      // Rounded to nearest (ties aside) and limited.
      ASSERT_LE(std::abs(s16[i] - std::clamp(v * 32768, -32768.0, 32767.0)), 0.5 + 1e-6) << i;
      ASSERT_LE(std::abs(s32[i] - std::clamp(v * 2147483648.0, -2147483648.0, 2147483647.0)),
                0.5 + 1e-6)
          << i;
      energy += v * v;
      peak = std::max(peak, std::abs(v));
      // Counts samples whose rounded value leaves the range of short. 32767.4 rounds to 32767 and
      // is not limited; 32767.6 would round to 32768 and is.
      beyond += v * 32768 > 32767.5 || v * 32768 < -32768.5 ? 1 : 0;
    }
    // Silence would pass every comparison in the loop, so the mean square has to show a signal. A
    // sine of amplitude 0.5 has 0.125, well above the bound.
    EXPECT_GT(energy / static_cast<double>(s16.size()), 0.05) << "the signal is there";
    EXPECT_EQ(clipped16, beyond);
    if (peaksBeyondFullScale) {
      EXPECT_GT(peak, 1.02) << "the overshoot is kept";
      EXPECT_GT(clipped16, 0u);
      EXPECT_GT(clipped32, 0u);
    } else {
      EXPECT_LT(peak, 0.9);
      EXPECT_EQ(clipped32, 0u);
    }
  }
}

TEST(MpegDecoderTest, GarbageBetweenFramesIsDroppedAndPositionsCountIt) {
  const auto frames = SplitFrames(EncodeTone(2, 32000, 2, 128, 1152 * 4));
  ASSERT_GE(frames.size(), 3u);
  const MpegBytes data = Join({frames[0], MpegBytes(5, 0), frames[1], frames[2]});
  auto decoder = MPEG::Decoder::Create(nullptr);
  // Room for four stereo frames while the stream has three, so the call stops for lack of data and
  // not for lack of space.
  std::vector<double> out(2304 * 4);
  unsigned produced = 0;
  EXPECT_EQ(decoder->Decode(data.data(), static_cast<unsigned>(data.size()), out.data(),
                            static_cast<unsigned>(out.size()), produced),
            MPEG::kDone);
  // One call runs through several frames and over the five zero bytes: 3 * 2304 = 6912 samples,
  // none added for the gap.
  EXPECT_EQ(produced, 3u * 2304);
  // The position is the start of the last frame decoded. At 128 kbps and 32000 Hz a frame has 576
  // bytes, so it is 576 + 5 + 576 = 1157, with the dropped bytes counted.
  EXPECT_EQ(decoder->GetInfo()->framePosition,
            static_cast<std::int64_t>(frames[0].size() + 5 + frames[1].size()));
  EXPECT_EQ(decoder->Decode(nullptr, 0, out.data(), 10, produced), MPEG::kNeedMore);
}

// The Xing/Info header of a stream's first frame gives frame count, delay
// and padding.
TEST(MpegDecoderTest, InfoHeaderOfTheFirstFrameIsRead) {
  const auto frames = SplitFrames(EncodeTone(3, 44100, 2, 128, 1152 * 4));
  ASSERT_GE(frames.size(), 2u);
  // Built on a real frame so that the four header bytes, and with them the frame length, stay
  // valid. The rest is cleared and then filled with the tag.
  MpegBytes tag = frames[0];
  std::fill(tag.begin() + 4, tag.end(), 0);
  const std::size_t at = 4 + 32;  // MPEG-1 stereo side information
  // After the name come two big-endian 32-bit numbers: the flags, where 1 says that only a frame
  // count follows, and the count, 0x012C = 300.
  const unsigned char header[] = {'I', 'n', 'f', 'o', 0, 0, 0, 1, 0, 0, 0x01, 0x2C};
  std::memcpy(tag.data() + at, header, sizeof header);
  // Delay 576 and padding 1234 in the encoder's extension.
  const std::size_t ext = at + sizeof header + 21;
  // Two 12-bit numbers share three bytes: 576 is 0x240 and 1234 is 0x4D2, which gives 0x24, 0x04,
  // 0xD2. The middle byte holds the low four bits of the delay and the high four of the padding.
  tag[ext] = 576 >> 4;
  tag[ext + 1] = static_cast<unsigned char>(((576 & 0xF) << 4) | (1234 >> 8));
  tag[ext + 2] = 1234 & 0xFF;
  const MpegBytes data = Join({tag, frames[1]});
  auto decoder = MPEG::Decoder::Create(nullptr);
  EXPECT_EQ(decoder->SkipFrame(data.data(), static_cast<unsigned>(data.size())), MPEG::kDone);
  EXPECT_EQ(decoder->GetInfo()->totalFrames, 300);
  EXPECT_EQ(decoder->GetInfo()->encoderDelay, 576u);
  EXPECT_EQ(decoder->GetInfo()->encoderPadding, 1234u);
  EXPECT_TRUE(decoder->GetVbrTagData()->found);
  EXPECT_TRUE(decoder->GetVbrTagData()->isInfo);
  EXPECT_EQ(decoder->SkipFrame(nullptr, 0), MPEG::kDone);
  // The second frame is ordinary audio without a tag, and stepping to it must not clear the count.
  EXPECT_EQ(decoder->GetInfo()->totalFrames, 300) << "kept for the stream";
}

// A layer III frame's data may begin in earlier frames: the look-back
// counts them from the main-data start pointer.
TEST(MpegDecoderTest, LookBackCountsTheEarlierFramesAFrameReachesInto) {
  const auto frames = SplitFrames(EncodeTone(3, 48000, 2, 128, 1152 * 6));
  ASSERT_GE(frames.size(), 4u);
  MPEG::FrameHeader header;
  ASSERT_TRUE(MPEG::ParseFrameHeader(frames[2].data(), header));
  // A checksum would put two bytes between the header and the side information, and the bytes
  // patched below would then be the wrong ones.
  ASSERT_FALSE(header.protectedByCrc);
  MPEG::FrameHeader before;
  ASSERT_TRUE(MPEG::ParseFrameHeader(frames[1].data(), before));
  // The main data the frame before the last one contributes. It sets the boundary for the cases: a
  // start pointer up to this many bytes stays within one earlier frame, one byte more reaches into
  // a second.
  const unsigned previous = before.MainDataBytes();
  struct Case {
    unsigned begin;
    unsigned frames;
  } const cases[] = {{0, 0}, {5, 1}, {previous, 1}, {previous + 1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.begin);
    MpegBytes third = frames[2];
    // Nine bits of main-data start at the front of the side information.
    third[4] = static_cast<unsigned char>(c.begin >> 1);
    // The ninth and lowest bit goes into the top bit of this byte, whose other seven bits belong
    // to other fields and are kept. A start of 349 gives 174 in the byte before and a set top bit
    // here.
    third[5] = static_cast<unsigned char>((third[5] & 0x7F) | ((c.begin & 1) << 7));
    const MpegBytes data = Join({frames[0], frames[1], third});
    auto decoder = MPEG::Decoder::Create(nullptr);
    decoder->Append(data.data(), static_cast<unsigned>(data.size()));
    // Three steps make the patched frame the current one, which is the one the look-back is asked
    // about.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(decoder->SkipFrame(nullptr, 0), MPEG::kDone);
    EXPECT_EQ(decoder->AudioPrecedesFrames(), c.frames);
  }
  // Layer II frames carry their data whole, so the answer is 0 without any start pointer to read.
  const auto layer2 = SplitFrames(EncodeTone(2, 48000, 2, 128, 1152 * 3));
  auto decoder = MPEG::Decoder::Create(nullptr);
  ASSERT_EQ(decoder->SkipFrame(layer2[0].data(), static_cast<unsigned>(layer2[0].size())),
            MPEG::kDone);
  EXPECT_EQ(decoder->AudioPrecedesFrames(), 0u);
}

TEST(MpegDecoderTest, InfoTextNamesVersionLayerRateModeAndBitRate) {
  struct Case {
    MPEG::StreamInfo info;
    const char* text;
  };
  MPEG::StreamInfo mp3{};
  mp3.version = 1;
  mp3.layer = 3;
  mp3.sampleRate = 44100;
  mp3.mode = 1;
  mp3.bitRate = 128;
  // An all-zero description still gives a full line: version and layer have words for unknown,
  // while mode 0 reads as stereo.
  MPEG::StreamInfo unknown{};
  // Version 3 stands for MPEG 2.5 in this struct, and mode 3 for mono.
  MPEG::StreamInfo low = mp3;
  low.version = 3;
  low.layer = 2;
  low.mode = 3;
  low.sampleRate = 8000;
  low.bitRate = 8;
  const Case cases[] = {
      {mp3, "MPEG 1.0 layer III 44100Hz joint-stereo 128Kbps"},
      {unknown, "MPEG X.X layer Unknown 0Hz stereo 0Kbps"},
      {low, "MPEG 2.5 layer II 8000Hz mono 8Kbps"},
  };
  for (const Case& c : cases) {
    // Old content shows that the call replaces the string instead of appending to it.
    std::string text = "old";
    EXPECT_TRUE(MPEG::Info2String(c.info, text));
    EXPECT_EQ(text, c.text);
  }
}

}  // namespace mpeg_decoder_test
