// The biquads against programs outside this code: sox's biquad effect,
// given the same coefficients, filters an impulse and a sweep to the same
// samples (float precision), and scipy's freqz of the coefficients is the
// spectrum of the section's impulse response. Each check skips when its
// program is missing.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numbers>
#include <vector>

#include "dsp/filter/biquad.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace dsp::test {
namespace {

using Type = BiquadFilterf::Type;

// One of each type, at settings a mixer uses.
std::vector<BiquadFilterf> OneOfEachType() {
  return {{Type::LowPass, 3000.0f / 48000, 1.0f, 0.7071f, 1.0f},
          {Type::HighPass, 120.0f / 48000, 1.0f, 0.7071f, 1.0f},
          {Type::HighShelf, 6000.0f / 48000, 1.0f, 0.8f, 2.0f},
          {Type::LowShelf, 200.0f / 48000, 0.8f, 0.7f, 0.5f},
          {Type::BandPass, 1000.0f / 48000, 1.0f, 1.5f, 1.0f},
          {Type::Notch, 50.0f / 48000, 1.0f, 4.0f, 1.0f},
          {Type::AllPass, 2000.0f / 48000, 1.0f, 0.9f, 1.0f},
          {Type::PeakingEq, 1500.0f / 48000, 1.0f, 2.0f, 1.8f}};
}

// An impulse, a pause, then a sweep from 20 Hz to 20 kHz at half scale.
std::vector<float> ImpulseAndSweep() {
  std::vector<float> x(24000, 0.0f);
  x[0] = 0.5f;
  for (std::size_t i = 4000; i < x.size(); ++i) {
    const double t = double(i - 4000) / 48000.0;
    x[i] = float(0.4 * std::sin(2.0 * std::numbers::pi * (20.0 * t + 49950.0 * t * t)));
  }
  return x;
}

void WriteFloats(const std::string& path, const std::vector<float>& v) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(v.data()), std::streamsize(v.size() * sizeof(float)));
}

TEST(BiquadOutside, FiltersLikeSoxBiquad) {
  if (test_support::RunCommand("command -v sox >/dev/null 2>&1").status != 0)
    GTEST_SKIP() << "sox is not installed";
  test_support::TempDir dir;
  const std::vector<float> input = ImpulseAndSweep();
  WriteFloats(dir / "in.f32", input);
  for (BiquadFilterf f : OneOfEachType()) {
    float a1, a2, b0, b1, b2;
    f.GetFilterCoefficients(a1, a2, b0, b1, b2);
    char effect[256];
    std::snprintf(effect, sizeof effect, "biquad %.9g %.9g %.9g 1 %.9g %.9g", b0, b1, b2, a1, a2);
    const auto sox =
        test_support::RunCommand("sox -t f32 -r 48000 -c 1 '" + (dir / "in.f32") + "' -t f32 '" +
                                 (dir / "out.f32") + "' " + effect + " 2>&1");
    ASSERT_EQ(sox.status, 0) << sox.out;
    const std::string bytes = test_support::ReadAll(dir / "out.f32");
    ASSERT_EQ(bytes.size(), input.size() * sizeof(float)) << effect;
    std::vector<float> theirs(input.size());
    std::memcpy(theirs.data(), bytes.data(), bytes.size());
    std::vector<float> ours = input;
    double largestState = 0.0;
    for (float& x : ours) {
      x = f.ProcessSample(x);
      largestState = std::max(largestState, double(std::fabs(f.W1())));
    }
    double worst = 0.0;
    for (std::size_t i = 0; i < ours.size(); ++i)
      worst = std::max(worst, double(std::fabs(ours[i] - theirs[i])));
    // Single precision against sox's double arithmetic: the section rounds
    // its delay elements to float, so it can only agree to a few float steps
    // of their size (low sections grow them to hundreds), times the sum of
    // the zeros' weights.
    const double floatSteps =
        worst / (0x1p-24 * largestState * (std::fabs(b0) + std::fabs(b1) + std::fabs(b2) + 1.0));
    std::printf("%s: largest difference %.3g, %.2f float steps of the state\n", effect, worst,
                floatSteps);
    EXPECT_LT(floatSteps, 4.0) << effect;
  }
}

// The python that has scipy: the system one first (a user's python may
// shadow it without scipy).
std::string PythonWithScipy() {
  for (const char* python : {"/usr/bin/python3", "python3"})
    if (test_support::RunCommand(std::string(python) + " -c 'import scipy.signal' 2>/dev/null")
            .status == 0)
      return python;
  return "";
}

TEST(BiquadOutside, SpectrumIsScipyFreqz) {
  const std::string python = PythonWithScipy();
  if (python.empty()) GTEST_SKIP() << "python3 with scipy is not installed";
  test_support::TempDir dir;
  // Per filter, as float32: its five coefficients, then 32768 samples of its
  // impulse response (long enough for the slowest to die away); scipy
  // compares freqz(b, a) with the FFT of the response. They may differ by
  // the section's float rounding, which its feedback sums up: a few float
  // steps times the sum of the magnitudes of the feedback's own impulse
  // response.
  constexpr unsigned kLength = 32768;
  std::vector<float> table;
  for (BiquadFilterf f : OneOfEachType()) {
    float a1, a2, b0, b1, b2;
    f.GetFilterCoefficients(a1, a2, b0, b1, b2);
    std::vector<float> h(kLength, 0.0f);
    h[0] = 1.0f;
    ProcessBiquadChain(&f, 1, h.data(), kLength);
    table.insert(table.end(), {b0, b1, b2, a1, a2});
    table.insert(table.end(), h.begin(), h.end());
  }
  WriteFloats(dir / "filters.f32", table);
  const std::string script =
      "import sys, numpy as np, scipy.signal as s\n"
      "rows = np.fromfile(sys.argv[1], dtype=np.float32).astype(float).reshape(-1, 5 + 32768)\n"
      "worst = 0.0\n"
      "for v in rows:\n"
      "    b, a, h = v[0:3], np.array([1.0, v[3], v[4]]), v[5:]\n"
      "    w, H = s.freqz(b, a, worN=4096)\n"
      "    M = np.fft.rfft(h, 8192)[:4096]\n"
      "    feedback = s.lfilter([1.0], a, np.r_[1.0, np.zeros(len(h) - 1)])\n"
      "    bound = 4 * 2.0**-24 * np.sum(np.abs(feedback))\n"
      "    worst = max(worst, float(np.max(np.abs(H - M)) / bound))\n"
      "print('%.3g of the rounding bound' % worst)\n"
      "sys.exit(0 if worst < 1 else 1)\n";
  dir.Write("check.py", script);
  const auto run = test_support::RunCommand(python + " '" + (dir / "check.py") + "' '" +
                                            (dir / "filters.f32") + "' 2>&1");
  RecordProperty("largest_difference", run.out);
  std::printf("freqz against the measured spectrum: %s", run.out.c_str());
  EXPECT_EQ(run.status, 0) << "largest difference from freqz: " << run.out;
}

}  // namespace
}  // namespace dsp::test
