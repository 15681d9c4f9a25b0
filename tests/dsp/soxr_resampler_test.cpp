// The two libsoxr resamplers: the variable-ratio kind Soxr with its clamp
// at the largest ratio of its start rates, and the buffered resampler of the
// media chain, set against soxr_process itself and against the sox program.

#include <gtest/gtest.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "dsp/resample/audio_resampler.h"
#include "dsp/resample/audio_resampler_sox.h"
#include "dsp/resample/audio_resampler_soxr.h"
#include "dsp_test_support.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace dsp::test {
namespace {

std::vector<float> SoxrNoise(std::size_t n, std::uint64_t seed) {
  SplitMix rng(seed);
  std::vector<float> v(n);
  for (float& x : v) x = float(rng.UnitDouble() * 0.4);
  return v;
}

TEST(SoxrDirect, RatioAboveTheStartRatesIsClampedAndLoggedOnce) {
  ScopedTestEnvironment env;
  AudioResamplerSoxr r;
  ASSERT_TRUE(r.Start(1.1, 1.0, 1, true, 0));
  EXPECT_DOUBLE_EQ(r.MaxIoRatio(), 1.1);
  r.SetIoRatio(1.5, 0);
  r.SetIoRatio(1.4, 0);
  const auto texts = env.Log().Texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find(L"io ratio 1.500000 clamped to the largest ratio 1.100000"),
            std::wstring::npos);
  // The converter follows 1.1, not the 1.4 asked for.
  const std::vector<float> in(48000, 0.25f);
  std::vector<float> out(48000);
  unsigned used = 0, made = 0;
  ASSERT_TRUE(r.Process(in.data(), 48000, used, out.data(), 48000, made));
  EXPECT_NEAR(double(used) / made, 1.1, 0.01);

  // A ratio inside the range passes unchanged, and a new Start logs again.
  r.SetIoRatio(1.05, 0);
  EXPECT_EQ(env.Log().Texts().size(), 1u);
  ASSERT_TRUE(r.Start(1.1, 1.0, 1, true, 0));
  r.SetIoRatio(2.0, 0);
  EXPECT_EQ(env.Log().Texts().size(), 2u);
}

TEST(SoxrDirect, FixedRateAndFailures) {
  AudioResamplerSoxr unstarted;
  unsigned used = 1, made = 1;
  float in[4] = {}, out[4] = {};
  EXPECT_FALSE(unstarted.Process(in, 4, used, out, 4, made));
  EXPECT_EQ(used + made, 0u);
  unstarted.SetIoRatio(1.0, 0);  // no converter: nothing to do
  unstarted.Clear();
  AudioResamplerSoxr r;
  EXPECT_TRUE(r.Start(48000, 16000, 2, false, 99));  // recipe clamped to 7
  EXPECT_FALSE(r.Start(48000, -1, 2, false, 4));     // libsoxr refuses
}

// A ratio from a measurement gone wrong (a division by a zero count, a
// median of nothing) reaches libsoxr only as a finite positive number: the
// ratio in force stays and the converter goes on.
TEST(SoxrWrappers, RatiosThatAreNoFinitePositiveNumberAreRefused) {
  const double refused[] = {std::nan(""), HUGE_VAL, -HUGE_VAL, 0.0, -1.0};
  for (double ratio : refused) {
    SCOPED_TRACE(ratio);
    ScopedTestEnvironment env;
    AudioResamplerSoxr direct;
    EXPECT_FALSE(direct.Start(ratio, 1.0, 1, true, 4));
    EXPECT_FALSE(direct.Start(1.1, ratio, 1, true, 4));
    ASSERT_TRUE(direct.Start(1.1, 1.0, 1, true, 7));
    direct.SetIoRatio(1.05, 0);
    direct.SetIoRatio(ratio, 0);
    direct.SetIoRatio(ratio, 64);
    const std::vector<float> in(48000, 0.25f);
    std::vector<float> out(48000);
    unsigned used = 0, made = 0;
    ASSERT_TRUE(direct.Process(in.data(), 48000, used, out.data(), 48000, made));
    ASSERT_GT(made, 0u);
    EXPECT_NEAR(double(used) / made, 1.05, 0.01) << "the ratio in force must stay";
    EXPECT_EQ(env.Log().Texts().size(), 1u) << "one record per Start";

    AudioResamplerSoX buffered;
    ASSERT_TRUE(buffered.SetPcmInFormat(48000, 1, 32, true, false));
    ASSERT_TRUE(buffered.SetPcmOutFormat(48000, 1, 32, true, false));
    EXPECT_FALSE(buffered.Start(0, true, ratio));
    ASSERT_TRUE(buffered.Start(0, true, 2.0));
    EXPECT_TRUE(buffered.SetIoRatio(1.5, 0));
    EXPECT_FALSE(buffered.SetIoRatio(ratio, 0));
    ASSERT_TRUE(buffered.Put(in.data(), 4800));
    const unsigned held = buffered.GetAvailableOutputSamples();
    EXPECT_NEAR(held, 4800 / 1.5, 200.0) << "the ratio in force must stay";
  }
}

// Buffered resampler.

std::shared_ptr<IAudioResampler> Stereo(unsigned inRate, unsigned outRate, unsigned bits,
                                        bool isFloat) {
  auto r = CreateAudioResamplerSoX();
  EXPECT_TRUE(r->SetPcmInFormat(inRate, 2, bits, isFloat, false));
  EXPECT_TRUE(r->SetPcmOutFormat(outRate, 2, bits, isFloat, false));
  return r;
}

TEST(SoxBuffered, FormatsTakenAndRefused) {
  struct Case {
    unsigned bits;
    bool isFloat;
    bool taken;
  };
  const Case cases[] = {{16, false, true}, {32, false, true}, {32, true, true},
                        {64, true, true},  {8, false, false}, {24, false, false},
                        {16, true, false}, {0, false, false}};
  for (const Case& c : cases) {
    auto r = CreateAudioResamplerSoX();
    EXPECT_EQ(r->SetPcmInFormat(48000, 2, c.bits, c.isFloat, false), c.taken) << c.bits;
    EXPECT_EQ(r->SetPcmOutFormat(48000, 2, c.bits, c.isFloat, false), c.taken) << c.bits;
  }
}

TEST(SoxBuffered, ChannelCountsAtStart) {
  auto r = CreateAudioResamplerSoX();
  r->SetPcmInFormat(48000, 2, 16, false, false);
  r->SetPcmOutFormat(44100, 1, 16, false, false);
  EXPECT_FALSE(r->Start(0, false, 1.0));
  r->Reset();
  r->SetPcmInFormat(48000, 0, 16, false, false);
  r->SetPcmOutFormat(44100, 0, 16, false, false);
  ASSERT_TRUE(r->Start(0, false, 1.0));  // both 0: stereo
  const std::vector<std::int16_t> in(2 * 4800, 1000);
  ASSERT_TRUE(r->Put(in.data(), 4800));
  EXPECT_GT(r->GetAvailableOutputSamples(), 3000u);
  // Planar formats are taken, but a buffer of interleaved frames cannot
  // hold their output.
  r->SetPcmInFormat(48000, 2, 16, false, true);
  EXPECT_FALSE(r->Start(0, false, 1.0));
}

TEST(SoxBuffered, OutputBufferOperations) {
  auto r = Stereo(48000, 44100, 16, false);
  auto& sox = static_cast<AudioResamplerSoX&>(*r);
  ASSERT_TRUE(r->Start(0, false, 1.0));
  EXPECT_EQ(r->GetAvailableOutputSamples(), 0u);
  EXPECT_FALSE(r->Get(nullptr, 0));  // none held
  std::vector<std::int16_t> in(2 * 480);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = std::int16_t(i * 37);
  ASSERT_TRUE(r->Put(in.data(), 480));
  // 480 x 44100 / 48000 + 1 = 442 frames estimated, room for 442 + 27 + 16.
  EXPECT_EQ(sox.OutputCapacityBytes(), 485u * 4);
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(r->Put(in.data(), 480));  // past the filter's delay
  const unsigned held = r->GetAvailableOutputSamples();
  ASSERT_GT(held, 1000u);

  std::vector<std::int16_t> out(2 * held + 2, 0x5555);
  const void* front = r->GetPtrToOutSamples(held);
  ASSERT_NE(front, nullptr);
  std::vector<std::int16_t> peek(static_cast<const std::int16_t*>(front),
                                 static_cast<const std::int16_t*>(front) + 2 * held);
  EXPECT_EQ(r->GetPtrToOutSamples(held + 1), nullptr);
  EXPECT_FALSE(r->Get(out.data(), held + 1));  // more than held: nothing taken
  EXPECT_EQ(r->GetAvailableOutputSamples(), held);
  ASSERT_TRUE(r->Get(out.data(), 3));
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 6, peek.begin()));
  EXPECT_EQ(r->GetAvailableOutputSamples(), held - 3);
  EXPECT_TRUE(r->DropSamples(0));
  EXPECT_TRUE(r->DropSamples(2));
  ASSERT_TRUE(r->Get(out.data(), 1));
  EXPECT_EQ(out[0], peek[10]);
  const unsigned left = r->GetAvailableOutputSamples();
  EXPECT_TRUE(r->DropSamples(left));  // exactly all
  EXPECT_EQ(r->GetAvailableOutputSamples(), 0u);
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(r->Put(in.data(), 480));
  ASSERT_GT(r->GetAvailableOutputSamples(), 0u);
  EXPECT_FALSE(r->DropSamples(r->GetAvailableOutputSamples() + 1));  // more: emptied
  EXPECT_EQ(r->GetAvailableOutputSamples(), 0u);
  r->Clear();
  EXPECT_EQ(r->GetAvailableOutputSamples(), 0u);
  EXPECT_TRUE(r->Put(in.data(), 0));
  r->Reset();
  EXPECT_FALSE(r->Put(in.data(), 480));  // no converter
}

// The buffered resampler is soxr_process with buffering: its output equals
// a converter set up the same way and fed the same blocks.
TEST(SoxBuffered, EqualsSoxrProcess) {
  const std::vector<float> in = SoxrNoise(2 * 48000, 21);
  auto r = Stereo(48000, 44100, 32, true);
  ASSERT_TRUE(r->Start(0, false, 1.0));
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
  const soxr_runtime_spec_t rt = soxr_runtime_spec(1);
  soxr_t raw = soxr_create(48000, 44100, 2, nullptr, &io, &q, &rt);
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(r->GetDelay(), soxr_delay(raw));
  std::vector<float> ours, theirs, block(2 * 1024);
  for (std::size_t at = 0; at < 48000; at += 480) {
    ASSERT_TRUE(r->Put(in.data() + 2 * at, 480));
    const unsigned n = r->GetAvailableOutputSamples();
    std::vector<float> got(2 * n);
    if (n != 0) {
      ASSERT_TRUE(r->Get(got.data(), n));
    }
    ours.insert(ours.end(), got.begin(), got.end());
    std::size_t used = 0, made = 0;
    ASSERT_EQ(soxr_process(raw, in.data() + 2 * at, 480, &used, block.data(), 1024, &made),
              nullptr);
    ASSERT_EQ(used, 480u);
    theirs.insert(theirs.end(), block.begin(), block.begin() + 2 * made);
  }
  soxr_delete(raw);
  // A Put stops once its input is used: what libsoxr has made beyond its
  // room comes with the next Put.
  ASSERT_LE(ours.size(), theirs.size());
  EXPECT_LT(theirs.size() - ours.size(), 2u * 485);
  EXPECT_EQ(std::memcmp(ours.data(), theirs.data(), ours.size() * sizeof(float)), 0);
}

// A ratio far below the largest one given to Start needs more room than the
// first estimate: once that room is full libsoxr takes no more input, and
// Put grows the buffer from the ratio in force instead of calling libsoxr
// again and again without room.
TEST(SoxBuffered, PutGrowsRoomWhenTheEstimateFallsShort) {
  auto r = CreateAudioResamplerSoX();
  r->SetPcmInFormat(48000, 1, 32, true, false);
  r->SetPcmOutFormat(48000, 1, 32, true, false);
  ASSERT_TRUE(r->SetIoRatio(0.25, 0));
  ASSERT_TRUE(r->Start(0, true, 0.01));  // an estimate of 481 frames
  const std::vector<float> in(48000, 0.5f);
  ASSERT_TRUE(r->Put(in.data(), 48000));
  // Four output frames per input frame, less what libsoxr still holds.
  EXPECT_GT(r->GetAvailableOutputSamples(), 4u * 48000 - 2000);
}

TEST(SoxBuffered, PrimingAndFlush) {
  auto r = Stereo(48000, 16000, 32, true);
  ASSERT_TRUE(r->Start(9600, false, 1.0));  // 9600 frames of silence go in first
  const unsigned primed = r->GetAvailableOutputSamples();
  EXPECT_GT(primed, 0u);
  std::vector<float> out(2 * primed);
  ASSERT_TRUE(r->Get(out.data(), primed));
  for (float v : out) EXPECT_EQ(v, 0.0f);
  // The flush drains what the converter still holds (its delay).
  ASSERT_TRUE(r->Flush());
  EXPECT_GT(r->GetAvailableOutputSamples(), 0u);
  EXPECT_NEAR(primed + r->GetAvailableOutputSamples(), 3200.0, 2.0);
}

// At the end of the input one Flush gives up everything the converter
// holds, however little room its buffer had left: libsoxr's output then
// ends at the input's length times the ratio, rounded. Input after it is
// refused (libsoxr would write through a null pointer) until Clear.
TEST(SoxBuffered, FlushDrainsAllAndInputWaitsForClear) {
  struct Case {
    unsigned in, out;
    unsigned frames, expected;
  };
  for (const Case c : {Case{768000, 8000, 96001, 1000}, {8000, 48000, 12345, 74070},
                       {48000, 44100, 96000, 88200}}) {
    SCOPED_TRACE(std::to_string(c.in) + " Hz to " + std::to_string(c.out));
    auto r = Stereo(c.in, c.out, 32, true);
    ASSERT_TRUE(r->Start(0, false, 1.0));
    const std::vector<float> in(2 * 4000, 0.5f);
    std::vector<float> out;
    const auto take = [&] {
      const unsigned n = r->GetAvailableOutputSamples();
      const std::size_t at = out.size();
      out.resize(at + 2 * std::size_t(n));
      if (n != 0) {
        ASSERT_TRUE(r->Get(out.data() + at, n));
      }
    };
    // Taken as it comes, so the buffer never has room for much more.
    for (unsigned fed = 0; fed < c.frames; fed += 4000) {
      ASSERT_TRUE(r->Put(in.data(), std::min(4000u, c.frames - fed)));
      take();
    }
    ASSERT_TRUE(r->Flush());
    take();
    EXPECT_EQ(out.size() / 2, c.expected);
    // 5 ms before the end the level is still the input's.
    const std::size_t late = out.size() / 2 - c.out / 200;
    ASSERT_LT(late, out.size() / 2);
    EXPECT_NEAR(out[2 * late], 0.5f, 0.01f) << "frame " << late;

    EXPECT_FALSE(r->Put(in.data(), 4000));
    EXPECT_FALSE(r->PutZeros(1));
    EXPECT_EQ(r->GetAvailableOutputSamples(), 0u);
    r->Clear();
    ASSERT_TRUE(r->Put(in.data(), 4000));
    ASSERT_TRUE(r->Flush());
    EXPECT_EQ(r->GetAvailableOutputSamples(), std::lround(4000.0 * c.out / c.in)) << "afresh";
  }
}

// The file conversion of the media chain against sox's own rate change
// (sox in -r 44100 out), sample by sample within 20-bit precision: a sweep
// from 100 Hz to 10 kHz and a tone, inside the pass band that both keep flat
// (sox's filter reaches further towards 22 kHz). sox starts and ends its
// output a little differently (its edges differ by up to 1.5e-5), so the
// first 4 and the last 64 frames are left out.
TEST(SoxBuffered, FileConversionAgreesWithSox) {
  if (test_support::RunCommand("command -v sox >/dev/null 2>&1").status != 0)
    GTEST_SKIP() << "sox is not installed";
  test_support::TempDir dir;
  constexpr unsigned kFrames = 48000;
  std::vector<float> in(2 * kFrames);
  for (unsigned i = 0; i < kFrames; ++i) {  // a sweep on the left, a tone on the right
    const double t = i / 48000.0;
    in[2 * i] = float(0.5 * std::sin(2 * M_PI * (100.0 * t + 4950.0 * t * t)));
    in[2 * i + 1] = float(0.25 * std::sin(2 * M_PI * 997.0 * t));
  }
  std::ofstream(dir / "in.f32", std::ios::binary)
      .write(reinterpret_cast<const char*>(in.data()), std::streamsize(in.size() * sizeof(float)));
  const auto sox = test_support::RunCommand("sox -t f32 -r 48000 -c 2 '" + (dir / "in.f32") +
                                            "' -t f32 -r 44100 '" + (dir / "out.f32") + "' 2>&1");
  ASSERT_EQ(sox.status, 0) << sox.out;
  const std::string bytes = test_support::ReadAll(dir / "out.f32");
  std::vector<float> theirs(bytes.size() / sizeof(float));
  std::memcpy(theirs.data(), bytes.data(), theirs.size() * sizeof(float));

  auto r = Stereo(48000, 44100, 32, true);
  ASSERT_TRUE(r->Start(0, false, 1.0));
  std::vector<float> ours;
  auto drain = [&] {
    const unsigned n = r->GetAvailableOutputSamples();
    const std::size_t at = ours.size();
    ours.resize(at + 2 * std::size_t(n));
    if (n != 0) {
      ASSERT_TRUE(r->Get(ours.data() + at, n));
    }
  };
  for (unsigned at = 0; at < kFrames; at += 4800) {
    ASSERT_TRUE(r->Put(in.data() + 2 * at, 4800));
    drain();
  }
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(r->Flush());
    drain();
  }
  ASSERT_NEAR(double(ours.size()), double(theirs.size()), 4.0);
  double worst = 0.0;
  for (std::size_t i = 2 * 4; i + 2 * 64 < std::min(ours.size(), theirs.size()); ++i)
    worst = std::max(worst, double(std::fabs(ours[i] - theirs[i])));
  RecordProperty("largest_difference", std::to_string(worst));
  std::printf("largest difference from sox: %.3g\n", worst);
  EXPECT_LT(worst, 1.0 / (1 << 20));
}

}  // namespace
}  // namespace dsp::test
