// The interpolation kernels: each engine's weights for the samples it keeps
// (the value at a fraction of an impulse at each place), the oversampler's
// impulse response, and the discrete Chebyshev fit behind Chb44.

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "dsp/resample/chebyshev_lsq.h"
#include "dsp/resample/resampler_engines.h"
#include "dsp/resample/resampler_x4.h"

namespace dsp::test {
namespace {

// The value at `t` of an engine holding an impulse at each of its places in
// turn, oldest place first.
template <class Engine>
std::vector<double> Weights(double t) {
  constexpr unsigned kSamples = Engine::kHistory + 1;
  std::vector<double> w;
  for (unsigned j = 0; j < kSamples; ++j) {
    Engine e;
    e.Reset();
    for (unsigned i = 0; i < kSamples; ++i) e.Shift(i == j ? 1.0f : 0.0f);
    w.push_back(e.Value(t));
  }
  return w;
}

struct KernelCase {
  const char* name;
  std::vector<double> (*weights)(double);
  double t;
  std::vector<double> expected;
};

TEST(ResamplerKernel, WeightsOfEachEngine) {
  const KernelCase cases[] = {
      {"Lin", Weights<AudioResamplerEngineLin>, 0.25, {0.75, 0.25}},
      // Two quadratic halves through the joint of the two tangent controls.
      {"Bez2",
       Weights<AudioResamplerEngineBez2>,
       0.25,
       {-5 / 64.0, 57 / 64.0, 13 / 64.0, -1 / 64.0}},
      {"Bez2", Weights<AudioResamplerEngineBez2>, 0.5, {-1 / 16.0, 9 / 16.0, 9 / 16.0, -1 / 16.0}},
      // Tangents (x2 - x0) / 6: the cubic Hermite (Catmull-Rom) midpoint.
      {"Bez3", Weights<AudioResamplerEngineBez3>, 0.5, {-1 / 16.0, 9 / 16.0, 9 / 16.0, -1 / 16.0}},
      {"Bez3", Weights<AudioResamplerEngineBez3>, 0.0, {0, 1, 0, 0}},
      // The cubic through four points.
      {"Chb44",
       Weights<AudioResamplerEngineChb<4u, 4u>>,
       0.5,
       {-1 / 16.0, 9 / 16.0, 9 / 16.0, -1 / 16.0}},
      {"Chb44",
       Weights<AudioResamplerEngineChb<4u, 4u>>,
       0.25,
       {-7 / 128.0, 105 / 128.0, 35 / 128.0, -5 / 128.0}},
      // Smoothed tangents: (4 (x2 + x3) + (0.45, -2.35, 1.9, 1.9, -2.35, 0.45) / 2) / 8.
      {"Bez6",
       Weights<AudioResamplerEngineBez6>,
       0.5,
       {0.028125, -0.146875, 0.61875, 0.61875, -0.146875, 0.028125}},
      {"Bez6", Weights<AudioResamplerEngineBez6>, 0.0, {0, 0, 1, 0, 0, 0}},
      // Lagrange on -2 .. 3 at 1/2.
      {"Lg6",
       Weights<AudioResamplerEngineLg6>,
       0.5,
       {3 / 256.0, -25 / 256.0, 150 / 256.0, 150 / 256.0, -25 / 256.0, 3 / 256.0}},
  };
  for (const KernelCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.t));
    const std::vector<double> w = c.weights(c.t);
    ASSERT_EQ(w.size(), c.expected.size());
    for (std::size_t j = 0; j < w.size(); ++j) EXPECT_NEAR(w[j], c.expected[j], 2e-7) << j;
  }
}

// Every kernel follows a straight line exactly (up to the float rounding of
// its tangent factor): a ramp stays a ramp at every fraction.
TEST(ResamplerKernel, RampsStayRamps) {
  auto check = [](auto engine, unsigned keptBefore, const char* name) {
    SCOPED_TRACE(name);
    engine.Reset();
    const unsigned samples = decltype(engine)::kHistory + 1;
    for (unsigned i = 0; i < samples; ++i) engine.Shift(float(i) * 0.25f - 0.5f);
    for (double t : {0.0, 0.125, 0.3, 0.5, 0.77, 0.99})
      EXPECT_NEAR(engine.Value(t), (double(keptBefore) + t) * 0.25 - 0.5, 1e-6) << t;
  };
  check(AudioResamplerEngineLin{}, 0, "Lin");
  check(AudioResamplerEngineBez2{}, 1, "Bez2");
  check(AudioResamplerEngineBez3{}, 1, "Bez3");
  check(AudioResamplerEngineChb<4u, 4u>{}, 1, "Chb44");
  check(AudioResamplerEngineBez6{}, 2, "Bez6");
  check(AudioResamplerEngineLg6{}, 2, "Lg6");
}

TEST(ResamplerKernel, OversamplerImpulseIsItsPhaseTable) {
  ResamplerX4 x4;
  for (unsigned n = 0; n < 14; ++n) {
    double out[4];
    x4.DoOneSampleStep(out, n == 0 ? 1.0 : 0.0);
    for (unsigned k = 0; k < 4; ++k) {
      const double tap = n < 12 ? BS1770_Annex2_OversamplingLPF[12 * k + n] : 0.0;
      EXPECT_EQ(out[k], double(float(tap))) << "step " << n << " phase " << k;
    }
  }
  EXPECT_EQ(BS1770_Annex2_OversamplingLPF[0], 0.001708984375);
  EXPECT_EQ(BS1770_Annex2_OversamplingLPF[1], 0.010986328125);
  EXPECT_EQ(BS1770_Annex2_OversamplingLPF[2], -0.0196533203125);

  // The block form is the same step, and Reset forgets the past.
  const double in[3] = {0.5, -0.25, 1.0};
  double block[12], single[12];
  x4.Reset();
  x4.Process(in, block, 3);
  x4.Reset();
  for (unsigned n = 0; n < 3; ++n) {
    double four[4];
    x4.DoOneSampleStep(four, in[n]);
    std::copy_n(four, 4, single + 4 * n);
  }
  for (unsigned i = 0; i < 12; ++i) EXPECT_EQ(block[i], single[i]);
}

// Bez3f reads the oversampled ring: an impulse shows the oversampler's
// phases at the places its fraction and its locked output pick.
TEST(ResamplerKernel, Bez3fReadsTheOversampledRing) {
  const double* c = BS1770_Annex2_OversamplingLPF;
  AudioResamplerEngineBez3f e;
  e.Reset();
  for (unsigned n = 0; n < 16; ++n) {
    e.Shift(n == 0 ? 1.0f : 0.0f);
    auto tap = [&](unsigned phase, int back) {
      const int i = int(n) - back;
      return i >= 0 && i < 12 ? float(c[12 * phase + unsigned(i)]) : 0.0f;
    };
    SCOPED_TRACE(n);
    EXPECT_EQ(e.Delayed(), tap(0, 2));
    EXPECT_EQ(e.Value(0.0), tap(1, 2));
    EXPECT_EQ(e.Value(0.25), tap(2, 2));
    EXPECT_EQ(e.Value(0.5), tap(3, 2));
    EXPECT_EQ(e.Value(0.75), tap(0, 1));
  }
}

TEST(ResamplerKernel, ChebyshevPolynomialsAreOrthonormal) {
  const lsq::DVChebyshevApproximator<float, 4u, 4u> fit;
  EXPECT_DOUBLE_EQ(fit.Polynomial(0).values[0], 0.5);
  for (unsigned i = 0; i < 4; ++i)
    EXPECT_NEAR(fit.Polynomial(1).values[i], (2.0 * i - 3.0) / std::sqrt(20.0), 1e-15);
  for (unsigned a = 0; a < 4; ++a)
    for (unsigned b = 0; b < 4; ++b) {
      double dot = 0.0;
      for (unsigned i = 0; i < 4; ++i)
        dot += fit.Polynomial(a).values[i] * fit.Polynomial(b).values[i];
      EXPECT_NEAR(dot, a == b ? 1.0 : 0.0, 1e-14) << a << "," << b;
    }
  // The power coefficients describe the same polynomials.
  for (unsigned j = 0; j < 4; ++j)
    for (unsigned i = 0; i < 4; ++i) {
      double v = 0.0;
      for (unsigned p = 4; p-- > 0;) v = v * i + fit.Polynomial(j).coefficients[p];
      EXPECT_NEAR(v, fit.Polynomial(j).values[i], 1e-13) << j << " at " << i;
    }

  // A fit of four values passes through them; of fewer, through a lower
  // share of the nodes.
  const float samples[4] = {0.3f, -1.0f, 2.0f, 0.5f};
  lsq::ApproximatingPolynom<float, 4u, 4u> poly;
  fit.CalculateApproximation(samples, 4, &poly);
  for (unsigned i = 0; i < 4; ++i) EXPECT_NEAR(poly.GetValue(i), samples[i], 1e-6);

  EXPECT_THROW(fit.CalculateApproximation(samples, 0, &poly), std::invalid_argument);
  EXPECT_THROW(fit.CalculateApproximation(samples, 5, &poly), std::invalid_argument);
  EXPECT_THROW(fit.CalculateApproximation(nullptr, 4, &poly), std::invalid_argument);
  EXPECT_THROW(fit.CalculateApproximation(samples, 4, nullptr), std::invalid_argument);
}

}  // namespace
}  // namespace dsp::test
