#pragma once
// The per-channel interpolation engines of the variable-ratio resampler.
// Each keeps the newest few input samples of one channel (x0 oldest) and
// gives the value between two of them at a fraction t in [0, 1):
//
//   engine  samples  H  G  delay  start  kernel
//   Lin        2     1  0    1     2.0   linear between x0 and x1
//   Bez2       4     3  1    2     3.0   two quadratic Bezier halves, x1..x2
//   Bez3       4     3  1    2     3.0   cubic Bezier, x1..x2
//   Chb44      4     3  1    2     3.0   cubic through x0..x3 (least squares)
//   Bez3f  16 (x4)   3  1    -     3.0   cubic Bezier on the signal oversampled x4
//   Bez6       6     5  2    3     4.0   cubic Bezier, x2..x3, smoothed tangents
//   Lg6        6     5  2    3     4.0   6-point Lagrange, x2..x3
//
// H is the number of input frames that rebuild an engine's state, G the
// frames of them that are not output again, delay = H - G frames the sample
// that a locked (ratio exactly 1, phase aligned) resampler outputs for each
// input. Samples are float; control points and weights are double, and the
// Bezier curves are evaluated by de Casteljau's construction. Engines that
// derive coefficients from their samples compute them on the first value a
// new sample needs, and keep them until the next sample.
//
// Thread contract: realtime-safe: no lock, no allocation, no system call.

#include <algorithm>
#include <cmath>
#include <iterator>

#include "dsp/resample/chebyshev_lsq.h"
#include "dsp/resample/resampler_x4.h"

namespace dsp {

namespace resampler_detail {

// 1/6 as the single-precision value it has always been.
inline constexpr double kTangent = double(1.0f / 6.0f);

inline double Lerp(double a, double b, double t) { return a + (b - a) * t; }
inline double Quadratic(double p0, double p1, double p2, double t) {
  return Lerp(Lerp(p0, p1, t), Lerp(p1, p2, t), t);
}
inline double Cubic(double p0, double p1, double p2, double p3, double t) {
  const double a = Lerp(p0, p1, t), b = Lerp(p1, p2, t), c = Lerp(p2, p3, t);
  return Lerp(Lerp(a, b, t), Lerp(b, c, t), t);
}

// The newest K samples, x[0] the oldest.
template <unsigned K>
struct Window {
  float x[K] = {};
  void Shift(float v) {
    for (unsigned i = 0; i + 1 < K; ++i) x[i] = x[i + 1];
    x[K - 1] = v;
  }
};

// The newest H + 1 samples of one channel. H frames rebuild the engine, G of
// them are not output again: a locked resampler outputs x_G, and a fresh one
// gives its first output once the newest sample sits one place after x_G,
// from the start position G + 2. Engines that derive coefficients from the
// samples keep them until the next sample clears `valid_`.
//
// ChannelRuns: the resampler takes such an engine through a run of frames
// at a time, its state in registers, which pays where deriving the
// coefficients from the samples is dear (Bez6's smoothed tangents, the
// Chebyshev fit); the others go frame by frame across the channels, which
// shares what depends on the fraction alone and plans nothing.
template <unsigned H, unsigned G, bool ChannelRuns>
class SampleEngine {
 public:
  static constexpr unsigned kHistory = H, kKept = G;
  static constexpr double kStartPosition = G + 2.0;
  static constexpr bool kChannelRuns = ChannelRuns;
  void Shift(float v) {
    w_.Shift(v);
    valid_ = false;
  }
  float Delayed() const { return w_.x[G]; }

 protected:
  Window<H + 1> w_;
  bool valid_ = false;
};

}  // namespace resampler_detail

class AudioResamplerEngineLin : public resampler_detail::SampleEngine<1, 0, false> {
 public:
  void Reset() { *this = {}; }
  float Value(double t) const { return float(resampler_detail::Lerp(w_.x[0], w_.x[1], t)); }
};

class AudioResamplerEngineBez2 : public resampler_detail::SampleEngine<3, 1, false> {
 public:
  void Reset() { *this = {}; }
  float Value(double t) {
    const float* x = w_.x;
    if (!valid_) {
      left_ = x[1] + (double(x[2]) - x[0]) * 0.125;
      right_ = x[2] + (double(x[1]) - x[3]) * 0.125;
      joint_ = (left_ + right_) / 2.0;
      valid_ = true;
    }
    if (t <= 0.5) return float(resampler_detail::Quadratic(x[1], left_, joint_, 2.0 * t));
    return float(resampler_detail::Quadratic(joint_, right_, x[2], 2.0 * (t - 0.5)));
  }

 private:
  double left_ = 0.0, joint_ = 0.0, right_ = 0.0;
};

class AudioResamplerEngineBez3 : public resampler_detail::SampleEngine<3, 1, false> {
 public:
  void Reset() { *this = {}; }
  float Value(double t) {
    using resampler_detail::kTangent;
    const float* x = w_.x;
    if (!valid_) {
      p1_ = x[1] + (double(x[2]) - x[0]) * kTangent;
      p2_ = x[2] + (double(x[1]) - x[3]) * kTangent;
      valid_ = true;
    }
    return float(resampler_detail::Cubic(x[1], p1_, p2_, x[2], t));
  }

 private:
  double p1_ = 0.0, p2_ = 0.0;
};

// The cubic through four samples by the discrete Chebyshev least-squares fit
// of four polynomials on four nodes.
template <unsigned N, unsigned M>
class AudioResamplerEngineChb : public resampler_detail::SampleEngine<N - 1, 1, true> {
  static_assert(N == 4 && M == 4, "the resampler keeps four samples and reads between x1 and x2");
  using Base = resampler_detail::SampleEngine<N - 1, 1, true>;
  using Base::valid_;
  using Base::w_;

 public:
  void Reset() { *this = {}; }
  float Value(double t) {
    if (!valid_) {
      Approximator().CalculateApproximation(w_.x, N, &fit_);
      valid_ = true;
    }
    return fit_.GetValue(1.0 + t);
  }

  static const lsq::DVChebyshevApproximator<float, N, M>& Approximator() {
    static const lsq::DVChebyshevApproximator<float, N, M> approximator;
    return approximator;
  }

 private:
  lsq::ApproximatingPolynom<float, N, M> fit_;
};

class AudioResamplerEngineBez6 : public resampler_detail::SampleEngine<5, 2, true> {
 public:
  void Reset() { *this = {}; }
  float Value(double t) {
    using resampler_detail::kTangent;
    const float* x = w_.x;
    if (!valid_) {
      const double d1 = double(x[2]) - x[0], d2 = double(x[3]) - x[1];
      const double d3 = double(x[4]) - x[2], d4 = double(x[5]) - x[3];
      const double t2 = d2 + 0.45 * ((d2 - d1) + (d2 - d3));
      const double t3 = d3 + 0.45 * ((d3 - d4) + (d3 - d2));
      p1_ = x[2] + t2 * kTangent;
      p2_ = x[3] - t3 * kTangent;
      valid_ = true;
    }
    return float(resampler_detail::Cubic(x[2], p1_, p2_, x[3], t));
  }

 private:
  double p1_ = 0.0, p2_ = 0.0;
};

class AudioResamplerEngineLg6 : public resampler_detail::SampleEngine<5, 2, false> {
 public:
  void Reset() { *this = {}; }
  float Value(double t) const {
    // Products of (t - node) for all nodes before and after each one.
    double before[6], after[6];
    before[0] = 1.0;
    for (unsigned j = 1; j < 6; ++j) before[j] = before[j - 1] * (t - kNodes[j - 1]);
    after[5] = 1.0;
    for (unsigned j = 5; j-- > 0;) after[j] = after[j + 1] * (t - kNodes[j + 1]);
    double v = 0.0;
    for (unsigned j = 0; j < 6; ++j) v += w_.x[j] * kWeights[j] * before[j] * after[j];
    return float(v);
  }

 private:
  static constexpr double kNodes[6] = {-2.0, -1.0, 0.0, 1.0, 2.0, 3.0};
  // 1 / prod over m != j of (node j - node m).
  static constexpr double kWeights[6] = {-1.0 / 120.0, 1.0 / 24.0,  -1.0 / 12.0,
                                         1.0 / 12.0,   -1.0 / 24.0, 1.0 / 120.0};
};

// A cubic Bezier on the signal oversampled four times: each input adds four
// values to a ring of sixteen, and a fraction t reads between two of them.
class AudioResamplerEngineBez3f {
 public:
  static constexpr unsigned kHistory = 3, kKept = 1;
  static constexpr double kStartPosition = 3.0;
  static constexpr bool kChannelRuns = false;  // its rings are too large to hold in registers
  void Reset() {
    x4_.Reset();
    std::fill(std::begin(ring_), std::end(ring_), 0.0);
    write_ = 0;
  }
  void Shift(float v) {
    double four[4];
    x4_.DoOneSampleStep(four, v);
    for (unsigned k = 0; k < 4; ++k) ring_[(write_ + k) & 15u] = four[k];
    write_ = (write_ + 4) & 15u;
  }
  float Delayed() const { return float(ring_[(write_ + 4) & 15u]); }
  float Value(double t) const {
    using resampler_detail::kTangent;
    const double scaled = 4.0 * t;
    double whole = std::floor(scaled);
    if (!(whole >= 0.0)) whole = 0.0;  // NaN as well
    if (whole > 3.0) whole = 3.0;
    const auto q = unsigned(whole);
    const double u = scaled - q;
    const unsigned s = write_ + 5 + q;
    const double p0 = R(s), p3 = R(s + 1);
    const double p1 = p0 + (R(s + 1) - R(s - 1)) * kTangent;
    const double p2 = p3 + (R(s) - R(s + 2)) * kTangent;
    return float(resampler_detail::Cubic(p0, p1, p2, p3, u));
  }

 private:
  double R(unsigned i) const { return ring_[i & 15u]; }

  ResamplerX4 x4_;
  double ring_[16] = {};
  unsigned write_ = 0;
};

}  // namespace dsp
