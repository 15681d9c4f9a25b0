#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "elements_test_support.h"
#include "file_test_support.h"
#include "graph_test_support.h"
#include "mediafiles/files/media_file_factory.h"
#include "mediafiles/processors/audio_stream_resampler.h"
#include "support/heap_meter.h"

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
  const MediaStreamID id(L"s"), other(L"o");
  auto source = ToneSource(id, kF32, 1, 3, 1000, 0);
  AudioBufferPtr foreign = Audio(Format(kF32, 48000, 1), 10, 0, Tone);
  source->script.emplace_front(foreign, VideoBufferPtr(), other);
  auto resampler = Resampler(id, kF32, 1, 44100);
  resampler->ConnectMediaSource(source);
  EXPECT_EQ(resampler->GetMediaData().audio.get(), foreign.get());
  // 3000 frames end at frame 2756 at 44.1 kHz: two blocks, and once the
  // source has answered nothing twice the rest in a shorter one.
  std::vector<SampleCounter> sizes;
  for (int quiet = 0, pulls = 0; quiet < 4 && pulls < 100; ++pulls) {
    const MediaBuffer b = resampler->GetMediaData();
    quiet = b.IsEmpty() ? quiet + 1 : 0;
    if (b.audio) sizes.push_back(b.audio->GetNumPcmSamples());
  }
  EXPECT_EQ(sizes, (std::vector<SampleCounter>{1024, 1024, 708}));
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
  const MediaStreamID id(L"s");
  auto resampler = Resampler(id, kF32, 2, 24000);
  resampler->ConnectMediaSource(ToneSource(id, kF32, 1, 8, 1000, 0));  // mono
  const std::vector<MediaBuffer> blocks = graph_test::Drain(*resampler);
  ASSERT_FALSE(blocks.empty());
  for (const MediaBuffer& b : blocks)
    for (double v : Samples(*b.audio)) ASSERT_EQ(v, 0.0);
}

// A 300 Hz tone (inside the pass band of every rate below) at `seconds`;
// the second channel a radian ahead.
double ToneAt(double seconds, unsigned k) {
  return 0.5 * std::sin(2 * M_PI * 300.0 * seconds + k);
}

// `frames` stereo frames of the tone at `rate` from position `start` on, in
// buffers of 4000 frames, made as they are pulled; after the last, nothing
// for good. Asked to, it answers nothing once, as a file's stream does
// while the file's queue holds the buffer its chain made last.
class FiniteToneSource final : public IMediaSource {
 public:
  FiniteToneSource(MediaStreamID id, AudioCodecType type, unsigned rate, SampleCounter start,
                   SampleCounter frames)
      : id_(std::move(id)), format_(Format(type, rate, 2)), next_(start), end_(start + frames) {}
  MediaBuffer GetMediaData() override {
    if (next_ >= end_ || std::exchange(nothingOnce_, false)) return {};
    const SampleCounter at = next_, frames = std::min<SampleCounter>(4000, end_ - at);
    const double rate = format_->GetSampleFrequency();
    next_ += frames;
    return MediaBuffer(Audio(format_, frames, at,
                             [&](SampleCounter f, unsigned k) {
                               return ToneAt(static_cast<double>(at + f) / rate, k);
                             }),
                       {}, id_);
  }
  AudioCodecType SuggestAudioFormat(AudioCodecType, const MediaStreamID&) override {
    return AudioCodecType::Undefined;
  }
  VideoCodecType SuggestVideoFormat(VideoCodecType, const MediaStreamID&) override { return {}; }
  SampleCounter SuggestAudioBufferSampleSize(SampleCounter, const MediaStreamID&) override {
    return 0;
  }
  void AnswerNothingOnce() { nothingOnce_ = true; }
  // Starts again at `start` (the source was positioned anew).
  void Restart(SampleCounter start, SampleCounter frames) {
    next_ = start;
    end_ = start + frames;
  }

 private:
  const MediaStreamID id_;
  const std::shared_ptr<const AudioFormat> format_;
  SampleCounter next_, end_;
  bool nothingOnce_ = false;
};

// What a consumer gets until the resampler has answered nothing four times
// in a row: every frame (interleaved), where the first buffer stands, and
// the first buffer whose position does not follow on. After every buffer
// the source answers nothing once, as a file's does. At most `limit` pulls.
struct Delivered {
  SampleCounter first = -1, frames = 0;
  std::vector<double> samples;
  std::string gap;
  int pulls = 0;
};
Delivered Collect(IMediaSource& resampler, FiniteToneSource& source, int limit) {
  Delivered got;
  for (int quiet = 0; quiet < 4 && got.pulls < limit; ++got.pulls) {
    const MediaBuffer b = resampler.GetMediaData();
    quiet = b.IsEmpty() ? quiet + 1 : 0;
    if (!b.audio) continue;
    source.AnswerNothingOnce();
    const SampleCounter at = b.audio->GetAudioPositionCounter();
    if (got.first < 0) got.first = at;
    if (got.gap.empty() && at != got.first + got.frames)
      got.gap = "a buffer at " + std::to_string(at) + " after " + std::to_string(got.frames) +
                " frames from " + std::to_string(got.first);
    got.frames += b.audio->GetNumPcmSamples();
    const std::vector<double> samples = Samples(*b.audio);
    got.samples.insert(got.samples.end(), samples.begin(), samples.end());
  }
  return got;
}

// Every frame of the input comes out, the end too: the output runs from the
// input's start to its end, each converted to the output rate rounded down
// as every position is, whether or not that is a whole number of blocks, and
// its last part is the tone, not silence. Only the first and last 10 ms, where
// the filter meets the silence around the input, are not compared sample by
// sample.
TEST_F(StreamResampler, DeliversEveryFrameUpToTheEndOfTheInput) {
  struct Case {
    unsigned in, out;
    SampleCounter start, frames;
    AudioCodecType type;
  };
  const Case cases[] = {
      {48000, 44100, 0, 96000, kF32},     // 2 s: 88200 frames, not whole blocks
      {48000, 44100, 0, 163840, kF32},    // 150528 frames, 147 whole blocks
      {48000, 44100, 4801, 30000, kF64},  // from frame 4410 to frame 31973
      {44100, 48000, 0, 88200, kF32},     // 96000
      {44100, 48000, 0, 4704, kF64},      // 5120, five whole blocks
      {768000, 8000, 0, 1536000, kF32},   // 16000
      // From frame 0 (95/96 rounded down) to frame 1001 (96096/96), a frame
      // more than the 96001 frames times the ratio rounded.
      {768000, 8000, 95, 96001, kF32},
      {8000, 48000, 0, 16000, kF64},   // 96000
      {8000, 48000, 0, 12345, kF32},   // 74070
      {16000, 16000, 0, 3072, kF32},   // three whole blocks
      {16000, 16000, 0, 3000, kF32},
  };
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.in) + " Hz to " + std::to_string(c.out) + " Hz, " +
                             std::to_string(c.frames) + " frames from " + std::to_string(c.start);
    SCOPED_TRACE(what);
    const MediaStreamID id(L"s");
    auto resampler = CreateAudioStreamResampler();
    resampler->SelectStreamToProcess(id, MediaType::Audio);
    ASSERT_EQ(resampler->SuggestAudioFormat(c.type, id), c.type);
    ASSERT_TRUE(resampler->SetupResampling(2, c.in, c.out));
    auto source = std::make_shared<FiniteToneSource>(id, c.type, c.in, c.start, c.frames);
    resampler->ConnectMediaSource(source);
    const SampleCounter first = c.start * c.out / c.in;
    const SampleCounter end = (c.start + c.frames) * c.out / c.in;
    const int limit = static_cast<int>(4 * ((end - first) / 1024 + c.frames / 4000) + 100);
    // The output's first frame is the input's first; its position is that
    // of the input rounded down.
    const double seconds = static_cast<double>(c.start) / c.in;
    const Delivered got = Collect(*resampler, *source, limit);
    std::printf("%s: %lld of %lld frames\n", what.c_str(), static_cast<long long>(got.frames),
                static_cast<long long>(end - first));
    ASSERT_LT(got.pulls, limit) << "still delivering after " << got.pulls << " pulls";
    EXPECT_EQ(got.first, first);
    EXPECT_EQ(got.gap, "");
    ASSERT_EQ(got.frames, end - first) << "the last frames are missing or too many";

    const SampleCounter edge = c.out / 100;
    double worst = 0;
    SampleCounter worstAt = 0;
    for (SampleCounter f = edge; f < got.frames - edge; ++f)
      for (unsigned k = 0; k < 2; ++k) {
        const double want = ToneAt(seconds + static_cast<double>(f) / c.out, k);
        const double error = std::fabs(got.samples[2 * f + k] - want);
        if (error > worst) std::tie(worst, worstAt) = std::make_pair(error, f);
      }
    EXPECT_LT(worst, 1e-4) << "at frame " << worstAt << " of " << got.frames;
    // The last 10 ms: the tone (its power 0.125), fading into the silence
    // after it only in the last frames.
    double power = 0;
    for (SampleCounter f = got.frames - edge; f < got.frames; ++f)
      power += got.samples[2 * f] * got.samples[2 * f];
    EXPECT_GT(power / edge, 0.08) << "the last 10 ms are not the tone";
  }
}

// Input after the end (the source positioned anew without a clear) starts
// the conversion afresh: positioned from that input, and drained again at
// its end.
TEST_F(StreamResampler, InputAfterTheEndStartsAfresh) {
  const MediaStreamID id(L"s");
  auto source = std::make_shared<FiniteToneSource>(id, kF32, 48000, 0, 10000);
  auto resampler = Resampler(id, kF32, 2, 44100);
  resampler->ConnectMediaSource(source);
  EXPECT_EQ(Collect(*resampler, *source, 100).frames, 9187);
  source->Restart(96000, 5000);
  const Delivered again = Collect(*resampler, *source, 100);
  EXPECT_EQ(again.first, 88200);
  EXPECT_EQ(again.gap, "");
  EXPECT_EQ(again.frames, SampleCounter{96000 + 5000} * 44100 / 48000 - 88200);
}

// A WAVE file played at another rate than its own: its stream ends where
// the file reports it does, at the last frame.
TEST_F(StreamResampler, AFileAtAnotherRateEndsWithItsLastFrame) {
  constexpr SampleCounter kFrames = 96000;  // 2 s at 48 kHz
  std::string bytes = file_test::PlainWave(1, 1, 48000, 16, kFrames * 2, kFrames * 2);
  for (SampleCounter f = 0; f < kFrames; ++f) {
    const auto v = static_cast<std::int16_t>(std::lround(32767 * ToneAt(f / 48000.0, 0)));
    std::memcpy(bytes.data() + 44 + 2 * f, &v, 2);
  }
  const test_support::TempDir dir;
  IMediaFilePtr file = OpenMediaFile(file_test::Wide(dir.Write("tone.wav", bytes)));
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->SetupAudioStreaming(0, Format(kF32, 44100, 1), L"s"));
  ASSERT_EQ(file->GetStreamAudioDuration(0), AudioPosition(88200, 44100));
  SampleCounter next = 0;
  std::vector<double> last;
  for (const MediaBuffer& b : graph_test::Drain(*file)) {
    ASSERT_EQ(b.audio->GetAudioPositionCounter(), next);
    next += b.audio->GetNumPcmSamples();
    last = Samples(*b.audio);
  }
  std::printf("a 2 s WAVE file at 48 kHz played at 44.1 kHz: %lld of 88200 frames\n",
              static_cast<long long>(next));
  EXPECT_EQ(next, 88200) << "frames delivered";
  ASSERT_FALSE(last.empty());
  EXPECT_GT(*std::max_element(last.begin(), last.end()), 0.25) << "the last buffer is silent";
}

// Buffers of `frames` frames of a steady tone, made as they are pulled,
// without end.
class EndlessSource final : public IMediaSource {
 public:
  EndlessSource(MediaStreamID id, std::shared_ptr<const AudioFormat> format, SampleCounter frames)
      : id_(std::move(id)), format_(std::move(format)), frames_(frames) {}
  MediaBuffer GetMediaData() override {
    AudioBufferPtr buffer =
        Audio(format_, frames_, next_, [](SampleCounter f, unsigned) { return f % 2 ? 0.25 : -0.25; });
    next_ += frames_;
    return MediaBuffer(std::move(buffer), {}, id_);
  }
  AudioCodecType SuggestAudioFormat(AudioCodecType, const MediaStreamID&) override {
    return AudioCodecType::Undefined;
  }
  VideoCodecType SuggestVideoFormat(VideoCodecType, const MediaStreamID&) override { return {}; }
  SampleCounter SuggestAudioBufferSampleSize(SampleCounter, const MediaStreamID&) override {
    return 0;
  }

 private:
  const MediaStreamID id_;
  const std::shared_ptr<const AudioFormat> format_;
  const SampleCounter frames_;
  SampleCounter next_ = 0;
};

// Rates far apart: what one call makes (and so holds in memory) stays about
// a block, however large the buffers it pulls; rates too far apart are not
// taken at all. A 4096-frame buffer fed whole at 1 kHz to 1024 kHz would
// make four million frames in the first call.
TEST_F(StreamResampler, OneCallMakesAboutABlockWhateverTheRatio) {
  const MediaStreamID id(L"s");
  struct Refused {
    unsigned in, out;
  };
  for (const Refused r : {Refused{1, 48000}, {48000, 1}, {1000, 1024001}, {1024001, 1000},
                          {4294967295u, 48000}, {48000, 4294967295u}}) {
    auto resampler = CreateAudioStreamResampler();
    EXPECT_FALSE(resampler->SetupResampling(1, r.in, r.out)) << r.in << " Hz to " << r.out;
  }
  if (!test_support::AllocationMeter::Available())
    GTEST_SKIP() << "this build cannot measure the heap";
  struct Case {
    unsigned in, out;
    SampleCounter inputFrames;
  };
  for (const Case c : {Case{1000, 1024000, 4096}, {8000, 768000, 4096}, {1024000, 1000, 4096}}) {
    SCOPED_TRACE(std::to_string(c.in) + " Hz to " + std::to_string(c.out));
    auto source = std::make_shared<EndlessSource>(id, Format(kF64, c.in, 1), c.inputFrames);
    auto resampler = CreateAudioStreamResampler();
    resampler->SelectStreamToProcess(id, MediaType::Audio);
    ASSERT_EQ(resampler->SuggestAudioFormat(kF64, id), kF64);
    ASSERT_TRUE(resampler->SetupResampling(1, c.in, c.out));
    resampler->ConnectMediaSource(source);
    // The first call sets the engine up (its filter tables) and is measured
    // apart from the later ones.
    std::vector<std::size_t> peaks;
    SampleCounter next = 0;
    for (int call = 0; call < 12; ++call) {
      test_support::AllocationMeter meter;
      meter.Start();
      const MediaBuffer block = resampler->GetMediaData();
      meter.Stop();
      peaks.push_back(meter.PeakGrowth());
      ASSERT_TRUE(block.audio) << "call " << call;
      ASSERT_EQ(block.audio->GetNumPcmSamples(), 1024);
      if (call > 0) {
        EXPECT_EQ(block.audio->GetAudioPositionCounter(), next);
      }
      next = block.audio->GetAudioPositionCounter() + 1024;
    }
    std::string seen;
    for (std::size_t peak : peaks) seen += " " + std::to_string(peak / 1024) + "k";
    std::printf("%u Hz to %u Hz, %lld-frame buffers: heap growth per call:%s\n", c.in, c.out,
                static_cast<long long>(c.inputFrames), seen.c_str());
    // A block of doubles is 8 KiB; the engine holds a block, a feed's 8192
    // frames (64 KiB) and what a frame makes, in room it doubles as it
    // grows; the resampler holds a pulled buffer of 32 KiB.
    EXPECT_LT(peaks.front(), std::size_t{4} << 20) << "first call:" << seen;
    EXPECT_LT(*std::max_element(peaks.begin() + 1, peaks.end()), std::size_t{1} << 20)
        << "later calls:" << seen;
  }
}

// A stereo sweep from 50 Hz to 18 kHz, inside both resamplers' pass band:
// sample k of frame f at 44.1 kHz.
double Sweep(SampleCounter f, unsigned k) {
  constexpr double kSeconds = 3.0, kLow = 50.0, kHigh = 18000.0;
  const double t = static_cast<double>(f) / 44100.0;
  const double rise = std::log(kHigh / kLow) / kSeconds;
  const double phase = 2 * M_PI * kLow * (std::exp(rise * t) - 1) / rise;
  return 0.5 * std::sin(k == 0 ? phase : phase + 1.0);
}

// The bytes of interleaved 32-bit float samples, and back.
std::string FloatBytes(const std::vector<float>& samples) {
  return std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 4);
}
std::vector<float> BytesToFloats(const std::string& bytes) {
  std::vector<float> samples(bytes.size() / 4);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
  return samples;
}

// 44.1 to 48 kHz through the stream resampler and through ffmpeg's libsoxr
// resampler at the same 20-bit precision: after the two are aligned, they
// differ by less than 80 dB below the signal over the sweep (the ends,
// where the filters start and stop, left out).
TEST_F(StreamResampler, AgreesWithTheReferenceResamplerOnASweep) {
  if (!elements_test::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  constexpr SampleCounter kFrames = 3 * 44100, kBlock = 4410;
  const MediaStreamID id(L"s");
  auto source = std::make_shared<ScriptedSource>();
  std::vector<float> input;
  for (SampleCounter at = 0; at < kFrames; at += kBlock) {
    source->Add(Audio(Format(kF32, 44100, 2), kBlock, at,
                      [at](SampleCounter f, unsigned k) { return Sweep(at + f, k); }),
                id);
    for (SampleCounter f = at; f < at + kBlock; ++f)
      for (unsigned k = 0; k < 2; ++k) input.push_back(static_cast<float>(Sweep(f, k)));
  }
  auto resampler = CreateAudioStreamResampler();
  resampler->SelectStreamToProcess(id, MediaType::Audio);
  ASSERT_EQ(resampler->SuggestAudioFormat(kF32, id), kF32);
  ASSERT_TRUE(resampler->SetupResampling(2, 44100, 48000));
  resampler->ConnectMediaSource(source);
  std::vector<float> ours;
  for (const MediaBuffer& block : graph_test::Drain(*resampler))
    for (double v : Samples(*block.audio)) ours.push_back(static_cast<float>(v));

  const test_support::TempDir dir;
  const std::string in = dir.Write("sweep.f32", FloatBytes(input));
  const std::string out = dir / "ffmpeg.f32";
  file_test::Output("ffmpeg -v error -f f32le -ar 44100 -ac 2 -i " + file_test::Quote(in) +
                    " -af aresample=48000:resampler=soxr:precision=20 -f f32le -y " +
                    file_test::Quote(out));
  const std::vector<float> reference = BytesToFloats(test_support::ReadAll(out));
  ASSERT_GT(reference.size(), 2u * 48000 * 2);
  ASSERT_GT(ours.size(), 2u * 48000 * 2);

  // The frame lag of ours behind the reference with the least difference,
  // over all but the first and last 0.1 s.
  const std::ptrdiff_t from = 2 * 4800,
                       to = static_cast<std::ptrdiff_t>(std::min(ours.size(), reference.size())) -
                            2 * 4800;
  const auto noiseAt = [&](std::ptrdiff_t lag) {
    double noise = 0;
    for (std::ptrdiff_t i = from; i < to; ++i) {
      const double d = reference[i] - ours[i + 2 * lag];
      noise += d * d;
    }
    return noise;
  };
  std::ptrdiff_t best = 0;
  double noise = noiseAt(0);
  for (std::ptrdiff_t lag = -64; lag <= 64; ++lag) {
    const double n = noiseAt(lag);
    if (n < noise) std::tie(best, noise) = std::make_pair(lag, n);
  }
  double signal = 0;
  for (std::ptrdiff_t i = from; i < to; ++i) signal += double{reference[i]} * reference[i];
  const double snr = 10 * std::log10(signal / std::max(noise, 1e-30));
  EXPECT_GE(snr, 80.0) << "lag " << best;
  std::printf("sweep 44.1 -> 48 kHz against ffmpeg's soxr: lag %td frames, SNR %.1f dB\n", best,
              snr);
}

}  // namespace
}  // namespace media
