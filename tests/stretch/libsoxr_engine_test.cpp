// The two users of libsoxr convert in every build, the device's static one
// included: a Soxr stretch buffer whose engine is libsoxr (kind 7), on pull
// and on push, carries a tone through, and the media chain's buffered
// resampler turns 44.1 kHz into 48 kHz. A build that links no working
// libsoxr fails here, not only in the cases that compare libsoxr's output.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

#include "dsp/resample/audio_resampler.h"
#include "metrics/registry.h"
#include "stretch/stretch_buffer_factory.h"
#include "stretch_test_support.h"
#include "support/test_environment.h"

namespace stretch_test {
namespace {

struct ToneFacts {
  double rms = 0;
  std::size_t crossings = 0;  // sign changes
};

ToneFacts Measure(const float* samples, std::size_t count, std::size_t stride) {
  ToneFacts facts;
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const float v = samples[i * stride];
    sum += double(v) * v;
    if (i > 0 && (v < 0) != (samples[(i - 1) * stride] < 0)) ++facts.crossings;
  }
  facts.rms = count ? std::sqrt(sum / double(count)) : 0.0;
  return facts;
}

float Tone(std::size_t frame, double rate) {
  return float(0.5 * std::sin(2 * M_PI * 1000.0 * double(frame) / rate));
}

TEST(LibsoxrEngine, ASoxrStretchBufferOnLibsoxrCarriesATone) {
  for (const bool onPull : {true, false}) {
    SCOPED_TRACE(onPull ? "on pull" : "on push");
    ScopedTestEnvironment env;
    metrics::Registry registry;
    ContextShape wanted;
    wanted.type = Network::StretchBufferType::Soxr;
    wanted.resampler = dsp::AudioResamplerType::Soxr;
    wanted.onPull = onPull;
    auto buffer = Media::StretchBufferFactory::CreateAndInitSyncStretchBuffer(
        registry, Context(wanted));
    ASSERT_TRUE(buffer) << "no Soxr stretch buffer on libsoxr; log: "
                        << ::testing::PrintToString(env.Log().Texts());
    // Two seconds in lock step, 1 ms per push and pull; the last half second
    // of the output is judged.
    constexpr std::size_t kBlocks = 2000, kJudged = 8000;
    std::vector<float> in(kBlock), out(kBlock), tail;
    std::size_t pushed = 0, pulled = 0;
    for (std::size_t b = 0; b < kBlocks; ++b) {
      for (std::size_t i = 0; i < kBlock; ++i) in[i] = Tone(b * kBlock + i, 16000);
      pushed += buffer->PushData(in.data(), kBlock) ? 1 : 0;
      pulled += buffer->PullData(out.data(), kBlock) ? 1 : 0;
      if (b >= kBlocks - kJudged / kBlock) tail.insert(tail.end(), out.begin(), out.end());
    }
    const ToneFacts facts = Measure(tail.data(), tail.size(), 1);
    const std::string seen = "pushes served " + std::to_string(pushed) + ", pulls served " +
                             std::to_string(pulled) + " of " + std::to_string(kBlocks) +
                             "; rms " + std::to_string(facts.rms) + ", sign changes " +
                             std::to_string(facts.crossings) + "; log: " +
                             ::testing::PrintToString(env.Log().Texts());
    // Only the warm-up (the target fill and libsoxr's delay: a few tens of
    // milliseconds) may go unserved.
    EXPECT_GT(pushed, kBlocks - 100) << seen;
    EXPECT_GT(pulled, kBlocks - 100) << seen;
    EXPECT_NEAR(facts.rms, 0.5 / std::sqrt(2.0), 0.02) << seen;
    EXPECT_NEAR(double(facts.crossings), 1000.0, 6.0) << seen;
  }
}

TEST(LibsoxrEngine, TheBufferedResamplerTurns44100Into48000) {
  ScopedTestEnvironment env;
  auto resampler = dsp::CreateAudioResamplerSoX();
  ASSERT_TRUE(resampler->SetPcmInFormat(44100, 2, 32, true, false));
  ASSERT_TRUE(resampler->SetPcmOutFormat(48000, 2, 32, true, false));
  ASSERT_TRUE(resampler->Start(0, false, 1.0))
      << "libsoxr did not start; log: " << ::testing::PrintToString(env.Log().Texts());
  std::vector<float> block(2 * 441), out;
  for (std::size_t b = 0; b < 100; ++b) {  // one second
    for (std::size_t i = 0; i < 441; ++i) {
      block[2 * i] = Tone(b * 441 + i, 44100);
      block[2 * i + 1] = -block[2 * i];
    }
    ASSERT_TRUE(resampler->Put(block.data(), 441)) << "block " << b;
    const unsigned held = resampler->GetAvailableOutputSamples();
    const std::size_t at = out.size();
    out.resize(at + 2 * std::size_t(held));
    if (held != 0) {
      ASSERT_TRUE(resampler->Get(out.data() + at, held));
    }
  }
  // All of the second but the converter's delay.
  const std::size_t frames = out.size() / 2;
  ASSERT_GT(frames, 48000u - 2 * 1024) << "frames out: " << frames;
  ASSERT_LE(frames, 48000u) << "frames out: " << frames;
  // The middle half second: a 1 kHz tone at 48 kHz on both channels.
  const ToneFacts left = Measure(out.data() + 2 * 12000, 24000, 2);
  const ToneFacts right = Measure(out.data() + 2 * 12000 + 1, 24000, 2);
  for (const ToneFacts& facts : {left, right}) {
    EXPECT_NEAR(facts.rms, 0.5 / std::sqrt(2.0), 0.01);
    EXPECT_NEAR(double(facts.crossings), 1000.0, 2.0);
  }
  EXPECT_EQ(out[2 * 20000], -out[2 * 20000 + 1]);
}

}  // namespace
}  // namespace stretch_test
