// The pull-graph codec processor bases with codecs of the test's own: type
// negotiation, buffer sizes, stream rules, delivery when the codec fails,
// input conversion and coded-buffer positions.

#include <gtest/gtest.h>

#include <stdexcept>

#include "codecs/async/audio_decoder_base.h"
#include "codecs/async/audio_encoder_base.h"
#include "media/format/library_init_term.h"
#include "mpeg_test_support.h"

namespace codec_processor_base_test {

using namespace mpeg_test;
using media::AudioDecoderBase;
using media::AudioEncoderBase;

// Small codecs with predictable output are plugged into the decoder and encoder bases, which pull
// from a ScriptedSource on each GetMediaData call. ByteDecoder turns one coded byte into one
// frame, so frame counts and sample values can be worked out from the bytes queued.
// RecordingEncoder keeps what it was fed and answers with small coded buffers. A test connects the
// source, suggests a format or size, queues buffers and pulls; the order matters, because formats
// are fixed once decoding starts and an encoder pulls nothing before its set-up.
constexpr AudioCodecType kWidestFirst[] = {AudioCodecType::PCM64Float, AudioCodecType::PCM32Float,
                                           AudioCodecType::PCM32Fixed, AudioCodecType::PCM16Fixed,
                                           AudioCodecType::Undefined};

// Every coded byte decodes to one frame whose samples are byte / 256. The
// codec may be made to fail (throw) once it has written some frames.
class ByteDecoder final : public AudioDecoderBase {
 public:
  // One entry per request for samples, noted before a possible throw, so front() is the type the
  // base chose first.
  std::vector<AudioCodecType> written;
  MpegBytes input;
  int resets = 0;
  // A total of frames after which the codec throws; a negative value means it does not fail.
  SampleCounter failAfter = -1;
  // Counts over the decoder's whole life: a reset leaves it alone, so failAfter is measured from
  // construction and not from the last reset.
  SampleCounter writtenFrames = 0;

 protected:
  void _ResetDecoder() override {
    input.clear();
    ++resets;
  }
  const AudioCodecType* _GetSupportedSampleFormatList() const override { return kWidestFirst; }
  void _AddBytesToDecoder(const AudioBuffer& buffer) override {
    input.insert(input.end(), buffer.GetMemoryPtr(), buffer.GetMemoryPtr() + buffer.GetDataSize());
  }
  // The failure comes in two steps. The call that reaches the limit is cut short and returns
  // normally; the next one throws before it touches buffer or input. With 400 bytes queued and
  // failAfter at 150, the first call writes 150 frames and the second throws.
  SampleCounter _AddSamplesToBuffer(AudioBuffer& buffer, const SampleCounter& offset,
                                    const SampleCounter& count, AudioCodecType type) override {
    written.push_back(type);
    EXPECT_EQ(buffer.GetAudioCodecType(), type);
    if (failAfter >= 0 && writtenFrames >= failAfter) throw std::runtime_error("codec failure");
    SampleCounter n = std::min<SampleCounter>(count, static_cast<SampleCounter>(input.size()));
    if (failAfter >= 0) n = std::min(n, failAfter - writtenFrames);
    writtenFrames += n;
    const unsigned channels = buffer.GetNumChannels();
    std::vector<double> samples;
    for (SampleCounter f = 0; f < n; ++f)
      samples.insert(samples.end(), channels, input[static_cast<std::size_t>(f)] / 256.0);
    // The space a codec asks for first, as the real one does.
    EXPECT_NE(buffer.GetBufferSpaceForWriting(offset, count).first, nullptr);
    if (n > 0) {
      // Samples go in as interleaved 64-bit floats whatever the buffer's type, so the buffer does
      // the conversion to the type under test.
      EXPECT_EQ(buffer.PutAudioSamplesToBufferInterleaved(samples.data(), 64, true, offset, n), n);
    }
    // One byte is one frame for any channel count, so n frames use up n bytes. Bytes beyond count
    // stay for the next call.
    input.erase(input.begin(), input.begin() + n);
    return n;
  }
};

// Takes every frame it is given and makes a 4-byte coded buffer of it,
// recording the channels and samples it was fed.
class RecordingEncoder final : public AudioEncoderBase {
 public:
  struct Fed {
    unsigned channels;
    AudioCodecType type;
    std::vector<double> samples;
  };
  // One entry per call, holding the samples from the given offset on, so frames fed twice or left
  // over from an earlier input would show.
  std::vector<Fed> fed;
  bool setupAnswer = true;
  // Has to end at Undefined and outlive the encoder's use of it, as only the pointer is kept.
  const AudioCodecType* list = kInputs;
  // Makes the base's protected choice of input type visible to the tests.
  AudioCodecType InputType() const { return EncoderInputType(); }

  static constexpr AudioCodecType kInputs[] = {
      AudioCodecType::PCM64Float, AudioCodecType::PCM16Fixed, AudioCodecType::Undefined};

 protected:
  void _CleanupEncoder() override {}
  bool _SetupEncoder(const AudioFormat&) override { return setupAnswer; }
  void _ResetEncoderState() override { pending_.reset(); }
  const AudioCodecType* _GetSupportedSampleFormatList() const override { return list; }
  SampleCounter _AddSamplesToEncoder(const AudioBuffer& input, SampleCounter offset) override {
    const std::vector<double> all = mpeg_test::Samples(input);
    const unsigned channels = input.GetNumChannels();
    // The samples are interleaved, so skipping offset frames means skipping offset * channels
    // values.
    fed.push_back({channels, input.GetAudioCodecType(),
                   std::vector<double>(all.begin() + offset * channels, all.end())});
    const SampleCounter frames = input.GetNumPcmSamples() - offset;
    // The output buffer must be created before the position advances, since it carries the
    // position of the first frame in it. For inputs of 4 frames that gives 0, 4, 8; the other way
    // round the first would be at 4.
    pending_ = _CreateOutputAudioBuffer(4);
    AdvancePosition(frames);
    return frames;
  }
  // Moving the buffer out leaves pending_ empty, so a coded buffer is handed over once and the
  // next request finds nothing.
  media::AudioBufferPtr _GetDataFromEncoder() override { return std::move(pending_); }

 private:
  AudioBufferPtr pending_;
};

class CodecProcessorBaseTest : public ::testing::Test {
 protected:
  // Declared first, so the library is set up before the other members are built and ends after
  // they are gone.
  media::impl::LibraryInitTerm library_;
  const MediaStreamID stream_{L"coded"};
  std::shared_ptr<ScriptedSource> source_ = std::make_shared<ScriptedSource>();

  // Byte i is i % 200 + 1, a pattern from 1 to 200 that is never 0, so silence cannot pass for
  // decoded data. Frame i of a buffer therefore decodes to (i % 200 + 1) / 256.
  void AddCoded(std::size_t bytes, SampleCounter start, unsigned channels = 2) {
    MpegBytes data(bytes);
    for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<unsigned char>(i % 200 + 1);
    source_->Add(Coded(AudioCodecType::MP3, 48000, channels, data, start), stream_);
  }
};

// An exact match wins. Otherwise PCM24Fixed goes up to PCM32Fixed and PCM8FixedU to PCM16Fixed,
// though wider types stand earlier in the list. The planar and the most-significant-byte-first
// type fall back to PCM64Float. The caller sees just the type it asked for; the written one shows
// only inside the codec.
TEST_F(CodecProcessorBaseTest, DecoderWritesTheNearestTypeItHasAndConvertsOnDelivery) {
  struct Case {
    AudioCodecType asked;
    AudioCodecType written;
  } const cases[] = {
      {AudioCodecType::PCM16Fixed, AudioCodecType::PCM16Fixed},
      {AudioCodecType::PCM24Fixed, AudioCodecType::PCM32Fixed},
      {AudioCodecType::PCM32Fixed, AudioCodecType::PCM32Fixed},
      {AudioCodecType::PCM8FixedU, AudioCodecType::PCM16Fixed},
      {AudioCodecType::PCM32Float, AudioCodecType::PCM32Float},
      {AudioCodecType::PCM64Float, AudioCodecType::PCM64Float},
      {AudioCodecType::PCM16FixedM, AudioCodecType::PCM64Float},
      {AudioCodecType::PCM32FloatP, AudioCodecType::PCM64Float},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(media::AudioCodecTypeToName(c.asked).size());
    source_ = std::make_shared<ScriptedSource>();
    AddCoded(300, 0);
    auto decoder = std::make_shared<ByteDecoder>();
    decoder->ConnectMediaSource(source_);
    EXPECT_EQ(decoder->SuggestAudioFormat(c.asked, stream_), c.asked);
    EXPECT_EQ(decoder->SuggestAudioBufferSampleSize(100, stream_), 100);
    const MediaBuffer out = decoder->GetMediaData();
    ASSERT_TRUE(out.audio);
    EXPECT_EQ(decoder->written.front(), c.written);
    EXPECT_EQ(out.audio->GetAudioCodecType(), c.asked);
    EXPECT_EQ(out.audio->GetNumPcmSamples(), 100);
    EXPECT_EQ(out.stream, stream_);
    // Types stored most significant byte first are checked for type and length alone.
    if (!media::GetPcmFormatInfo(c.asked).IsMsbFirst) {
      // Planar or interleaved, the samples arrive: frame 7 of both channels.
      double left = 0;
      double right = 0;
      void* const channels[] = {&left, &right};
      EXPECT_EQ(out.audio->ScatterAudioFromBuffer(channels, 64, true, 0, 1, 7), 1);
      // Byte 7 is 8, hence 8 / 256. The tolerance of 1 / 128 is one step of an 8-bit sample, the
      // coarsest type in the table.
      EXPECT_NEAR(left, 8 / 256.0, 1.0 / 128);
      EXPECT_NEAR(right, 8 / 256.0, 1.0 / 128);
    }
  }
  // Not a PCM type, or asked after decoding began: refused, unchanged.
  auto decoder = std::make_shared<ByteDecoder>();
  source_ = std::make_shared<ScriptedSource>();
  AddCoded(10, 0);
  decoder->ConnectMediaSource(source_);
  EXPECT_EQ(decoder->SuggestAudioFormat(AudioCodecType::MP2, stream_), AudioCodecType::Undefined);
  EXPECT_EQ(decoder->SuggestAudioFormat(AudioCodecType::PCM16Fixed, stream_),
            AudioCodecType::PCM16Fixed);
  // Ten frames are far below the default buffer size, so nothing is delivered, yet decoding has
  // begun and the format is now fixed.
  EXPECT_TRUE(decoder->GetMediaData().IsEmpty());
  EXPECT_EQ(decoder->SuggestAudioFormat(AudioCodecType::PCM32Float, stream_),
            AudioCodecType::Undefined);
  // Suggesting Undefined works as a question: it returns the format in force for the decoder's own
  // stream, and Undefined for another.
  EXPECT_EQ(decoder->SuggestAudioFormat(AudioCodecType::Undefined, stream_),
            AudioCodecType::PCM16Fixed);
  EXPECT_EQ(decoder->SuggestAudioFormat(AudioCodecType::Undefined, MediaStreamID(L"other")),
            AudioCodecType::Undefined);
}

// A buffer size below one frame would deliver empty buffers for ever
// without taking input.
TEST_F(CodecProcessorBaseTest, ABufferSizeBelowOneFrameIsIgnored) {
  auto decoder = std::make_shared<ByteDecoder>();
  decoder->ConnectMediaSource(source_);
  // The answer is the size in force, so a refused suggestion gives back the default of 4608. An
  // empty stream ID is refused in the same way.
  for (SampleCounter size : {SampleCounter{0}, SampleCounter{-5}})
    EXPECT_EQ(decoder->SuggestAudioBufferSampleSize(size, stream_), 4608);
  EXPECT_EQ(decoder->SuggestAudioBufferSampleSize(10, MediaStreamID()), 4608);
  // Five buffers make 5000 frames; four would fall short of the 4608 needed for one delivery.
  for (int i = 0; i < 5; ++i) AddCoded(1000, 0);
  const MediaBuffer out = decoder->GetMediaData();
  ASSERT_TRUE(out.audio);
  EXPECT_EQ(out.audio->GetNumPcmSamples(), 4608);
  EXPECT_EQ(decoder->SuggestAudioBufferSampleSize(64, MediaStreamID(L"other")), 4608)
      << "another stream changes nothing";
  EXPECT_EQ(decoder->SuggestAudioBufferSampleSize(64, stream_), 64);
}

// Positions come from counting: the first coded buffer sets 7000, and each delivery adds its own
// length. The first two buffers hold 600 frames, of which 500 go out and 100 wait. Another 300
// make 400, still too few, and the last 300 make 700, enough for the second delivery at 7500.
TEST_F(CodecProcessorBaseTest, DecodedBuffersFollowOneAnotherFromTheFirstCodedPosition) {
  auto decoder = std::make_shared<ByteDecoder>();
  decoder->ConnectMediaSource(source_);
  decoder->SuggestAudioBufferSampleSize(500, stream_);
  AddCoded(300, 7000);
  AddCoded(300, 123);  // positions after the first are not read
  const MediaStreamID other(L"other");
  source_->Add(Coded(AudioCodecType::MP3, 48000, 2, MpegBytes(50, 1), 0), other);
  AddCoded(300, 0);
  // Kept before anything is pulled, so that the later check can show it is the very same buffer
  // and not a copy.
  const AudioBufferPtr otherBuffer = source_->script[2].audio;
  MediaBuffer a = decoder->GetMediaData();
  ASSERT_TRUE(a.audio);
  EXPECT_EQ(a.audio->GetAudioPositionCounter(), 7000);
  EXPECT_EQ(a.audio->GetNumPcmSamples(), 500);
  // The other stream's buffer comes through unchanged while 100 frames wait.
  const MediaBuffer passed = decoder->GetMediaData();
  EXPECT_EQ(passed.audio, otherBuffer);
  EXPECT_EQ(passed.stream, other);
  EXPECT_TRUE(decoder->GetMediaData().IsEmpty()) << "the source ran dry: 400 frames wait";
  AddCoded(300, 0);
  const MediaBuffer b = decoder->GetMediaData();
  ASSERT_TRUE(b.audio);
  EXPECT_EQ(b.audio->GetAudioPositionCounter(), 7500);
  // Frame 500 is byte 200 of the second coded buffer.
  EXPECT_EQ(mpeg_test::Samples(*b.audio)[0], 1 / 256.0);

  // The same source again keeps the state; another one clears it.
  decoder->ConnectMediaSource(source_);
  // The one reset so far came from the first connection.
  EXPECT_EQ(decoder->resets, 1);
  // Of the 700 frames 500 were delivered; the 200 left belong to the old source and must not run
  // into the new one's.
  decoder->ConnectMediaSource(std::make_shared<ScriptedSource>());
  EXPECT_EQ(decoder->resets, 2);
  EXPECT_TRUE(decoder->input.empty());
}

// A codec that fails mid-buffer: what it wrote is delivered, and nothing
// that was never written.
TEST_F(CodecProcessorBaseTest, AFailingCodecDeliversOnlyTheFramesWritten) {
  auto decoder = std::make_shared<ByteDecoder>();
  decoder->ConnectMediaSource(source_);
  decoder->SuggestAudioFormat(AudioCodecType::PCM16Fixed, stream_);
  decoder->SuggestAudioBufferSampleSize(1000, stream_);
  AddCoded(400, 50);
  AddCoded(400, 0);
  // Well inside the first coded buffer and below the 1000 frames asked for, so the delivery is
  // short because of the failure and not for lack of input.
  decoder->failAfter = 150;
  const MediaBuffer out = decoder->GetMediaData();
  ASSERT_TRUE(out.audio);
  EXPECT_EQ(out.audio->GetNumPcmSamples(), 150);
  EXPECT_EQ(out.audio->GetAudioPositionCounter(), 50);
  decoder->failAfter = -1;
  const MediaBuffer next = decoder->GetMediaData();
  // At most 250 + 400 frames can be waiting, below the buffer size of 1000, so recovery alone
  // delivers nothing.
  EXPECT_TRUE(next.IsEmpty());
  AddCoded(1000, 0);
  const MediaBuffer later = decoder->GetMediaData();
  ASSERT_TRUE(later.audio);
  // 50 plus the 150 frames delivered: the failure moves the position on by what was written, not
  // by the 1000 asked for.
  EXPECT_EQ(later.audio->GetAudioPositionCounter(), 200);
}

// A listed type is used as it is. Otherwise the nearest one that can hold the request is taken,
// even if a wider one stands earlier: PCM8FixedU gives PCM16Fixed, and PCM32Float, with its 24
// significant bits, gives PCM24Fixed. With no request PCM64Float is chosen, in either list order.
// An empty list leaves nothing to feed, so set-up fails.
TEST_F(CodecProcessorBaseTest, EncoderChoosesTheTypeItIsFedWith) {
  struct Case {
    AudioCodecType requested;
    const AudioCodecType* list;
    AudioCodecType chosen;
  };
  static constexpr AudioCodecType kNarrowFirst[] = {
      AudioCodecType::PCM16Fixed, AudioCodecType::PCM24Fixed, AudioCodecType::PCM64Float,
      AudioCodecType::PCM32Fixed, AudioCodecType::Undefined};
  static constexpr AudioCodecType kNone[] = {AudioCodecType::Undefined};
  const Case cases[] = {
      {AudioCodecType::PCM32Float, RecordingEncoder::kInputs, AudioCodecType::PCM64Float},
      {AudioCodecType::PCM16Fixed, RecordingEncoder::kInputs, AudioCodecType::PCM16Fixed},
      {AudioCodecType::Undefined, RecordingEncoder::kInputs, AudioCodecType::PCM64Float},
      {AudioCodecType::PCM32Float, kNarrowFirst, AudioCodecType::PCM24Fixed},
      {AudioCodecType::PCM32Fixed, kNarrowFirst, AudioCodecType::PCM32Fixed},
      {AudioCodecType::PCM64Float, kNarrowFirst, AudioCodecType::PCM64Float},
      {AudioCodecType::Undefined, kNarrowFirst, AudioCodecType::PCM64Float},
      {AudioCodecType::PCM8FixedU, kNarrowFirst, AudioCodecType::PCM16Fixed},
      {AudioCodecType::PCM16Fixed, kNone, AudioCodecType::Undefined},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.requested));
    RecordingEncoder encoder;
    encoder.list = c.list;
    // The suggestion is merely noted, even if the codec has no types at all; the list is consulted
    // at set-up.
    EXPECT_EQ(encoder.SuggestAudioFormat(c.requested, stream_), c.requested);
    EXPECT_EQ(encoder.SetupAudioEncoder(Format(AudioCodecType::MP2, 48000, 2)),
              c.chosen != AudioCodecType::Undefined);
    EXPECT_EQ(encoder.InputType(), c.chosen);
    EXPECT_EQ(encoder.QueryEncoderAudioFormat() != nullptr, c.chosen != AudioCodecType::Undefined);
  }
  RecordingEncoder refusing;
  refusing.setupAnswer = false;
  // A codec's refusal and a null format both leave the encoder without a format to report.
  EXPECT_FALSE(refusing.SetupAudioEncoder(Format(AudioCodecType::MP2, 48000, 2)));
  EXPECT_FALSE(refusing.SetupAudioEncoder(nullptr));
  EXPECT_FALSE(refusing.QueryEncoderAudioFormat());
}

// Input of a new channel count or rate gets an interim buffer of its own:
// the samples of the input before are never fed again.
TEST_F(CodecProcessorBaseTest, EncoderConvertsEveryInputIntoItsOwnLayout) {
  auto encoder = std::make_shared<RecordingEncoder>();
  encoder->ConnectMediaSource(source_);
  encoder->SuggestAudioFormat(AudioCodecType::PCM32Float, stream_);
  ASSERT_TRUE(encoder->SetupAudioEncoder(Format(AudioCodecType::MP2, 48000, 2)));
  const auto pcm = [](unsigned rate, unsigned channels, double value) {
    AudioBufferPtr buffer =
        AudioBuffer::Allocate(Format(AudioCodecType::PCM32Float, rate, channels), SampleCounter{4});
    std::vector<float> samples(4 * channels, static_cast<float>(value));
    buffer->PutAudioSamplesToBufferInterleaved(samples.data(), 32, true, 0, 4);
    // An arbitrary position the encoder must not take over: its output counts frames from 0.
    buffer->SetAudioPositionCounter(5555);
    return buffer;
  };
  // One property changes at a time: channels from 2 to 1, then the rate, then channels back to 2.
  // The values differ from input to input, so stale samples would show, and they are exact in
  // binary, so they survive the conversion to PCM64Float and can be compared for equality.
  source_->Add(pcm(48000, 2, 0.25), stream_);
  source_->Add(pcm(48000, 1, 0.5), stream_);
  source_->Add(pcm(44100, 1, -0.5), stream_);
  source_->Add(pcm(44100, 2, 0.125), stream_);
  std::vector<SampleCounter> positions;
  for (int i = 0; i < 4; ++i) {
    const MediaBuffer out = encoder->GetMediaData();
    ASSERT_TRUE(out.audio);
    positions.push_back(out.audio->GetAudioPositionCounter());
  }
  EXPECT_EQ(positions, (std::vector<SampleCounter>{0, 4, 8, 12}));
  ASSERT_EQ(encoder->fed.size(), 4u);
  const double values[] = {0.25, 0.5, -0.5, 0.125};
  const unsigned channels[] = {2, 1, 1, 2};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(encoder->fed[i].type, AudioCodecType::PCM64Float);
    EXPECT_EQ(encoder->fed[i].channels, channels[i]);
    EXPECT_EQ(encoder->fed[i].samples, std::vector<double>(4 * channels[i], values[i]));
  }
  // Clearing restarts the count: without it the next buffer would be at 16.
  encoder->ClearProcessingState();
  source_->Add(pcm(48000, 2, 0.25), stream_);
  EXPECT_EQ(encoder->GetMediaData().audio->GetAudioPositionCounter(), 0);
}

TEST_F(CodecProcessorBaseTest, EncoderPassesOnWhatItDoesNotCode) {
  auto encoder = std::make_shared<RecordingEncoder>();
  EXPECT_TRUE(encoder->GetMediaData().IsEmpty()) << "no source";
  encoder->ConnectMediaSource(source_);
  AddCoded(10, 0);
  EXPECT_TRUE(encoder->GetMediaData().IsEmpty()) << "no set-up: nothing pulled";
  // The pull count shows that the coded buffer is still in the source and not taken and dropped;
  // the pull after set-up then gets it.
  EXPECT_EQ(source_->pulls, 0);
  ASSERT_TRUE(encoder->SetupAudioEncoder(Format(AudioCodecType::MP2, 48000, 2)));
  const AudioBufferPtr coded = source_->script.front().audio;
  EXPECT_EQ(encoder->GetMediaData().audio, coded) << "coded input is passed on";
  const MediaStreamID other(L"other");
  AudioBufferPtr pcm =
      AudioBuffer::Allocate(Format(AudioCodecType::PCM16Fixed, 48000, 2), SampleCounter{8});
  source_->Add(pcm, stream_);
  AudioBufferPtr foreign =
      AudioBuffer::Allocate(Format(AudioCodecType::PCM16Fixed, 48000, 2), SampleCounter{8});
  source_->Add(foreign, other);
  // Passing coded input on has not tied the encoder to a stream, so a suggestion for any stream is
  // still accepted. The PCM buffer encoded next ties it to stream_, after which the same call is
  // refused and the foreign PCM passes through untouched.
  EXPECT_EQ(encoder->SuggestAudioFormat(AudioCodecType::PCM16Fixed, other),
            AudioCodecType::PCM16Fixed)
      << "no stream yet";
  EXPECT_TRUE(encoder->GetMediaData().audio != pcm);
  const MediaBuffer passed = encoder->GetMediaData();
  EXPECT_EQ(passed.audio, foreign);
  EXPECT_EQ(passed.stream, other);
  EXPECT_EQ(encoder->SuggestAudioFormat(AudioCodecType::PCM16Fixed, other),
            AudioCodecType::Undefined);
}

}  // namespace codec_processor_base_test
