#pragma once
// Least-squares polynomial fits on N equally spaced samples by the discrete
// orthonormal Chebyshev (Gram) polynomials: the samples sit at y = 0 .. N-1,
// the polynomials are built in the variable z = 2y - (N - 1) by their
// three-term recurrence and held as coefficients of powers of y, so a fit is
// N projections and the result one polynomial in y. With M = N polynomials
// the fit passes through every sample.
//
// Thread contract: realtime-safe: no lock, no allocation, no system call
// (the approximator is constant after construction and may be shared).

#include <cmath>
#include <stdexcept>

namespace dsp::lsq {

// One orthonormal polynomial of degree j on the N nodes, as its values at
// the nodes and its coefficients of powers of y.
template <unsigned N>
struct DVChebyshevSingleOrt {
  double values[N] = {};
  double coefficients[N] = {};  // of y^0 .. y^(N-1)

  // p_j = a z p_(j-1) - b p_(j-2), with z = 2y - (N - 1),
  // a = sqrt((4j^2 - 1) / (N^2 - j^2)) / j and
  // b = a (j - 1) / sqrt((4(j-1)^2 - 1) / (N^2 - (j-1)^2)).
  void SetPolyJ(unsigned j, const DVChebyshevSingleOrt& previous,
                const DVChebyshevSingleOrt* beforePrevious) {
    const auto A = [](double k) {
      return std::sqrt((4.0 * k * k - 1.0) / (double(N) * N - k * k));
    };
    const double a = A(j) / j;
    const double b = j > 1 ? a * (j - 1) / A(j - 1) : 0.0;
    const double shift = double(N) - 1.0;
    for (unsigned i = 0; i < N; ++i) {
      const double z = 2.0 * i - shift;
      values[i] =
          a * z * previous.values[i] - (beforePrevious ? b * beforePrevious->values[i] : 0.0);
    }
    // a (2y - shift) p_(j-1)(y) - b p_(j-2)(y), power by power.
    for (unsigned p = 0; p < N; ++p) {
      double c = -a * shift * previous.coefficients[p];
      if (p > 0) c += 2.0 * a * previous.coefficients[p - 1];
      if (beforePrevious) c -= b * beforePrevious->coefficients[p];
      coefficients[p] = c;
    }
  }
};

// The fitted polynomial of degree below M, evaluated by Horner's rule.
template <class T, unsigned N, unsigned M>
struct ApproximatingPolynom {
  double coefficients[M] = {};  // of y^0 .. y^(M-1)

  T GetValue(double y) const {
    double v = coefficients[M - 1];
    for (unsigned p = M - 1; p-- > 0;) v = v * y + coefficients[p];
    return T(v);
  }
};

template <class T, unsigned N, unsigned M>
class DVChebyshevApproximator {
  static_assert(M >= 1 && M <= N);

 public:
  DVChebyshevApproximator() {
    polys_[0] = {};
    for (unsigned i = 0; i < N; ++i) polys_[0].values[i] = 1.0 / std::sqrt(double(N));
    polys_[0].coefficients[0] = 1.0 / std::sqrt(double(N));
    for (unsigned j = 1; j < M; ++j)
      polys_[j].SetPolyJ(j, polys_[j - 1], j > 1 ? &polys_[j - 2] : nullptr);
  }

  // Fits the first `count` samples (1 .. N) into `out`. Throws
  // std::invalid_argument for 0 or more than N samples or a missing buffer.
  void CalculateApproximation(const T* samples, unsigned count,
                              ApproximatingPolynom<T, N, M>* out) const {
    if (samples == nullptr || out == nullptr || count == 0 || count > N)
      throw std::invalid_argument("DVChebyshevApproximator: 1 to N samples and an output");
    for (unsigned p = 0; p < M; ++p) out->coefficients[p] = 0.0;
    for (unsigned j = 0; j < M; ++j) {
      double projection = 0.0;
      for (unsigned i = 0; i < count; ++i) projection += double(samples[i]) * polys_[j].values[i];
      for (unsigned p = 0; p < M; ++p)
        out->coefficients[p] += projection * polys_[j].coefficients[p];
    }
  }

  const DVChebyshevSingleOrt<N>& Polynomial(unsigned j) const { return polys_[j]; }

 private:
  DVChebyshevSingleOrt<N> polys_[M];
};

}  // namespace dsp::lsq
