// The plain FIFO stretch buffer: its pre-fill of silence, the admission of
// each push (refused when larger than the target, restarting an empty ring,
// cutting an overflowing one back to the target), the underflow of a pull,
// its fill statistic and the producer writing into the ring in place.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "metrics/registry.h"
#include "stretch/bypass_stretch_buffer.h"
#include "stretch/rtp_metrics_labels.h"
#include "stretch_test_support.h"
#include "support/test_environment.h"

namespace stretch_test {
namespace {

// 48 kHz stereo, target 20 ms (960 frames), size 40 ms (1920 frames).
struct BypassFixture {
  ScopedTestEnvironment env;
  metrics::Registry registry;
  std::unique_ptr<Media::BypassStretchBuffer> buffer;

  explicit BypassFixture(bool logEnabled = true, std::uint32_t sizeMs = 40) {
    Media::BypassStretchBufferInfo info;
    info.name = L"Out";
    info.sampleRate = 48000;
    info.channels = 2;
    info.targetDelayMs = 20;
    info.bufferSizeMs = sizeMs;
    info.logEnabled = logEnabled;
    buffer = std::make_unique<Media::BypassStretchBuffer>(
        registry, metrics::Labels{metrics::LabelCompBypassStretchBuffer}, info);
    env.Log().Clear();
  }

  bool Push(media::SampleCounter frames, float value = 0.5f) {
    const std::vector<float> planar(std::size_t(frames) * 2, value);
    return buffer->PushData(planar.data(), frames);
  }
  bool Pull(media::SampleCounter frames, std::vector<float>* out = nullptr) {
    std::vector<float> planar(std::size_t(frames) * 2, 7.0f);
    const bool ok = buffer->PullData(planar.data(), frames);
    if (out) *out = planar;
    return ok;
  }
  metrics::ValueStat<double>& FillStat() {
    return registry
        .Add<metrics::CustomFamily<metrics::ValueStat<double>>>(
            "buffer_size", "Stretch buffer size statistics (ms)",
            {metrics::LabelCompBypassStretchBuffer})
        .Add({metrics::LabelBufferSize});
  }
};

TEST(BypassStretchBuffer, StartsWithTheTargetOfSilenceAndTakesAFittingPush) {
  BypassFixture f;
  EXPECT_EQ(f.buffer->GetNumElems(), 960);
  EXPECT_TRUE(f.Push(480));
  std::vector<float> out;
  EXPECT_TRUE(f.Pull(960, &out));
  EXPECT_EQ(out, std::vector<float>(1920, 0.0f));
  EXPECT_TRUE(f.Pull(480, &out));
  EXPECT_EQ(out, std::vector<float>(960, 0.5f));
  f.buffer->SetIoRatio(1.5);
  EXPECT_EQ(f.buffer->GetIoRatio(), 1.0);
}

TEST(BypassStretchBuffer, AdmitsRestartsOrCutsBackEachPush) {
  struct Row {
    const char* what;
    media::SampleCounter pullFirst;  // frames pulled before (may underflow)
    media::SampleCounter pushFirst;  // frames pushed before
    media::SampleCounter push;
    std::uint32_t sizeMs;
    bool result;
    media::SampleCounter heldAfter;
    std::vector<std::wstring> lines;
  };
  const Row rows[] = {
      {"fits", 0, 0, 960, 40, true, 1920, {}},
      {"larger than the target: refused though there is room",
       900,
       0,
       961,
       40,
       false,
       60,
       {L"Out.Bypass: Trying to push 961 samples with max capacity of 1920 samples."}},
      {"into a ring an underflow emptied: behind the target of silence",
       1000,
       0,
       100,
       40,
       false,
       1060,
       {}},
      {"not fitting: cut back to the target, then stored",
       0,
       900,
       100,
       40,
       false,
       1060,
       {L"Out.Bypass: Total overflow"}},
      {"not fitting at the target: the ring grows",
       0,
       0,
       960,
       30,
       false,
       1920,
       {L"Out.Bypass: Total overflow"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    BypassFixture f(true, row.sizeMs);
    if (row.pullFirst) {
      f.Pull(row.pullFirst);
    }
    if (row.pushFirst) {
      ASSERT_TRUE(f.Push(row.pushFirst));
    }
    f.env.Log().Clear();
    EXPECT_EQ(f.Push(row.push), row.result);
    EXPECT_EQ(f.buffer->GetNumElems(), row.heldAfter);
    EXPECT_EQ(f.env.Log().Texts(), row.lines);
  }
}

TEST(BypassStretchBuffer, AnUnderflowEmptiesTheRingAndDeliversSilence) {
  BypassFixture f;
  ASSERT_TRUE(f.Push(100, 0.25f));
  std::vector<float> out;
  EXPECT_FALSE(f.Pull(1061, &out));
  EXPECT_EQ(out, std::vector<float>(2122, 0.0f));
  EXPECT_EQ(f.buffer->GetNumElems(), 0);
  EXPECT_EQ(f.env.Log().Texts(), std::vector<std::wstring>{L"Out.Bypass: Total underflow"});
  // A pull beyond the ring's memory is refused before anything is taken.
  f.env.Log().Clear();
  EXPECT_FALSE(f.Push(100, 0.25f));  // restarts behind the target of silence
  EXPECT_FALSE(f.Pull(1921, &out));
  EXPECT_EQ(out, std::vector<float>(3842, 0.0f));
  EXPECT_EQ(f.buffer->GetNumElems(), 1060);
  EXPECT_EQ(f.env.Log().Texts().front(),
            L"Out.Bypass: Trying to pull 1921 samples with max capacity of 1920 samples.");
}

// The statistic covers about the last second of pulled audio: 960 frames
// at 48 kHz are 20 ms, and the 51st such pull (1020 ms) starts it anew.
TEST(BypassStretchBuffer, TheFillStatisticCoversAboutTheLastSecond) {
  BypassFixture f(false);
  for (int pull = 1; pull <= 51; ++pull) {
    ASSERT_TRUE(f.Push(960));
    ASSERT_TRUE(f.Pull(960));
    if (pull == 50) {
      EXPECT_EQ(f.FillStat().Get(false).Steps, 50u);
    }
  }
  const auto figures = f.FillStat().Get(false);
  EXPECT_EQ(figures.Steps, 1u);
  EXPECT_EQ(figures.Max, 20.0);  // 960 frames held after the pull
}

// The producer writes into the ring itself: in two pieces when the free
// space wraps at the ring's end, the second told where the first ended.
TEST(BypassStretchBuffer, TheProducerFillsTheRingInPlaceInOneOrTwoPieces) {
  BypassFixture f;
  ASSERT_TRUE(f.Pull(900));  // the read index moves on: the free space wraps
  ASSERT_TRUE(f.Push(860));
  std::vector<std::pair<media::SampleCounter, media::SampleCounter>> pieces;
  const bool ok = f.buffer->PushData(
      [&](float* dst, const media::SampleCounter& frames, const media::SampleCounter& offset,
          dsp::AudioChannelPlacement placement, std::optional<unsigned> channel) {
        EXPECT_EQ(placement, dsp::AudioChannelPlacement::Interleaved);
        EXPECT_FALSE(channel);
        pieces.emplace_back(frames, offset);
        for (media::SampleCounter i = 0; i < frames * 2; ++i) dst[i] = float(offset + i / 2);
      },
      400);
  EXPECT_TRUE(ok);
  const std::vector<std::pair<media::SampleCounter, media::SampleCounter>> expected{{100, 0},
                                                                                    {300, 100}};
  EXPECT_EQ(pieces, expected);
  std::vector<float> out;
  ASSERT_TRUE(f.Pull(920, &out));
  ASSERT_TRUE(f.Pull(400, &out));
  for (int i = 0; i < 400; ++i) ASSERT_EQ(out[i], float(i)) << i;  // channel 0, planar
}

}  // namespace
}  // namespace stretch_test
