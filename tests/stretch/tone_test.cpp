// A 1 kHz tone made by sox, sent on a clock 100 ppm fast with up to 4 ms of
// arrival jitter, comes out of every resampling kind without a click once
// the ratio follows the drift: sox's own statistics of the output show a
// steady sine (its crest factor, its windowed levels, no peak above the
// tone's), and its spectrum shows nothing above -90 dBFS more than 1 Hz
// from the tone. That holds with the Lg6 and libsoxr engines; Bez6's own
// interpolation error shows as sidebands near -63 dBFS, which the case
// reports without asserting. Skips without sox.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "metrics/registry.h"
#include "stretch/stretch_buffer_factory.h"
#include "stretch_test_support.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"
#include "two_clock_sim.h"

namespace stretch_test {
namespace {

constexpr double kToneRate = 16000;

std::vector<float> ReadFloats(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<float> samples;
  float x;
  while (in.read(reinterpret_cast<char*>(&x), sizeof x)) samples.push_back(x);
  return samples;
}

void WriteFloats(const std::string& file, const std::vector<float>& samples) {
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(samples.data()),
             std::streamsize(samples.size() * sizeof(float)));
}

// In place, radix 2; the size is a power of two.
void Fft(std::vector<std::complex<double>>& x) {
  const std::size_t n = x.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const double angle = -2 * M_PI / double(len);
    const std::complex<double> step(std::cos(angle), std::sin(angle));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> w(1);
      for (std::size_t k = 0; k < len / 2; ++k) {
        const auto a = x[i + k], b = x[i + k + len / 2] * w;
        x[i + k] = a + b;
        x[i + k + len / 2] = a - b;
        w *= step;
      }
    }
  }
}

struct Spectrum {
  double toneHz = 0;
  double toneDbfs = -1000;
  double spurHz = 0;
  double spurDbfs = -1000;  // the largest bin more than `guardHz` from the tone
};

// 2^18 samples from `start` under a 7-term Blackman-Harris window (side
// lobes near -180 dB), levels against a full-scale sine.
Spectrum Analyse(const std::vector<float>& samples, std::size_t start, double guardHz) {
  constexpr std::size_t n = 1 << 18;
  static const double a[] = {0.27105140069342, 0.43329793923448, 0.21812299954311, 0.06592544638803,
                             0.01081174209837, 0.00077658482522, 0.00001388721735};
  std::vector<std::complex<double>> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    double w = 0;
    for (int k = 0; k < 7; ++k)
      w += (k % 2 ? -1 : 1) * a[k] * std::cos(2 * M_PI * k * double(i) / double(n));
    x[i] = w * double(samples[start + i]);
  }
  Fft(x);
  const double fullScale = a[0] * double(n) / 2;
  const double binHz = kToneRate / double(n);
  Spectrum s;
  std::vector<double> db(n / 2);
  for (std::size_t k = 1; k < n / 2; ++k) {
    db[k] = 20 * std::log10(std::abs(x[k]) / fullScale + 1e-30);
    if (db[k] > s.toneDbfs) {
      s.toneDbfs = db[k];
      s.toneHz = double(k) * binHz;
    }
  }
  for (std::size_t k = 1; k < n / 2; ++k) {
    if (std::fabs(double(k) * binHz - s.toneHz) <= guardHz || db[k] <= s.spurDbfs) continue;
    s.spurDbfs = db[k];
    s.spurHz = double(k) * binHz;
  }
  return s;
}

// "Name value" lines of `sox ... stats`.
std::map<std::string, double> SoxStats(const std::string& text) {
  std::map<std::string, double> stats;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t split = line.find_last_of(' ');
    if (split == std::string::npos || split < 2) continue;
    std::string name = line.substr(0, split);
    name.erase(name.find_last_not_of(' ') + 1);
    stats[name] = std::atof(line.c_str() + split + 1);
  }
  return stats;
}

struct ToneKind {
  const char* name;
  Network::StretchBufferType type;
  bool onPull;
  dsp::AudioResamplerType resampler;
  bool clean;  // held to -90 dBFS
};

constexpr double kToneSeconds = 120;

// Pushes the tone, over and over (30 s of 1 kHz at 16 kHz are whole
// periods), in 1 ms packets on the fast clock and pulls 1 ms blocks on ours
// for kToneSeconds.
std::vector<float> PassThrough(const ToneKind& kind, const std::vector<float>& tone) {
  metrics::Registry registry;
  ContextShape wanted;
  wanted.type = kind.type;
  wanted.onPull = kind.onPull;
  wanted.resampler = kind.resampler;
  wanted.measureIoRate = true;
  wanted.targetMs = 8;
  const auto context = Context(wanted);
  std::shared_ptr<Media::ISyncStretchBuffer> buffer =
      kind.type == Network::StretchBufferType::Channels
          ? Media::StretchBufferFactory::CreateAndInitAsyncStretchBuffer(registry, context)
          : Media::StretchBufferFactory::CreateAndInitSyncStretchBuffer(registry, context);
  std::vector<float> out;
  if (!buffer) return out;
  const std::uint64_t packets = tone.size() / kBlock;
  std::vector<float> block(kBlock);
  TwoClockRun run(TwoClocks{kToneRate, 100, kBlock, kBlock, 0.004, 0.0, 7});
  run.Run(
      std::uint64_t(kToneSeconds * kToneRate / kBlock),
      [&](std::uint64_t k, bool) {
        (void)buffer->PushData(tone.data() + k % packets * kBlock, kBlock);
      },
      [&](std::uint64_t) {
        (void)buffer->PullData(block.data(), kBlock);
        out.insert(out.end(), block.begin(), block.end());
      });
  return out;
}

TEST(StretchBufferTone, ASineComesOutOfEveryKindWithoutAClick) {
  if (test_support::RunCommand("command -v sox").status != 0) GTEST_SKIP() << "no sox";
  ScopedTestEnvironment env;
  test_support::TempDir dir;
  const std::string made = dir / "t.wav", raw = dir / "t.f32";
  ASSERT_EQ(test_support::RunCommand("sox -n -r 16000 '" + made + "' synth 30 sine 1000 && sox '" +
                                     made + "' -t f32 '" + raw + "'")
                .status,
            0);
  const std::vector<float> tone = ReadFloats(raw);
  ASSERT_EQ(tone.size(), 480000u);
  using T = Network::StretchBufferType;
  using R = dsp::AudioResamplerType;
  const ToneKind kinds[] = {
      {"Soxr on pull, Lg6", T::Soxr, true, R::Lg6, true},
      {"Soxr on push, Lg6", T::Soxr, false, R::Lg6, true},
      {"Channels, Lg6", T::Channels, true, R::Lg6, true},
      {"Soxr on pull, libsoxr", T::Soxr, true, R::Soxr, true},
      {"Soxr on pull, Bez6", T::Soxr, true, R::Bez6, false},
  };
  for (const ToneKind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const std::vector<float> out = PassThrough(kind, tone);
    ASSERT_EQ(out.size(), std::size_t(kToneSeconds * kToneRate));
    const std::string outRaw = dir / "out.f32", outWav = dir / "out.wav";
    WriteFloats(outRaw, out);
    // The last 20 s: the ratio follows the drift.
    const auto stats =
        test_support::RunCommand("sox -t f32 -r 16000 -c 1 '" + outRaw + "' '" + outWav +
                                 "' && sox '" + outWav + "' -n trim 100 stats 2>&1");
    ASSERT_EQ(stats.status, 0) << stats.out;
    const auto s = SoxStats(stats.out);
    const Spectrum spectrum = Analyse(out, out.size() - (1 << 18) - 1000, 1.0);
    std::printf(
        "%-22s Pk %.2f dB, RMS %.2f dB, RMS Pk-Tr %.3f dB, crest %.3f; tone %.3f Hz "
        "%.2f dBFS, largest spur %.1f dBFS at %.2f Hz\n",
        kind.name, s.at("Pk lev dB"), s.at("RMS lev dB"), s.at("RMS Pk dB") - s.at("RMS Tr dB"),
        s.at("Crest factor"), spectrum.toneHz, spectrum.toneDbfs, spectrum.spurDbfs,
        spectrum.spurHz);
    // The tone moved with the sender's clock: 1000.1 Hz, in the bin beside.
    EXPECT_NEAR(spectrum.toneHz, 1000.1, 0.05);
    // A click would lift the peak and the crest factor; a gap or a jump in
    // level would part the loudest and the quietest 50 ms.
    EXPECT_LE(s.at("Pk lev dB"), -3.0);
    EXPECT_NEAR(s.at("Crest factor"), 1.41, 0.01);
    EXPECT_LT(s.at("RMS Pk dB") - s.at("RMS Tr dB"), 0.1);
    if (kind.clean) {
      EXPECT_LT(spectrum.spurDbfs, -90.0);
    }
  }
}

}  // namespace
}  // namespace stretch_test
