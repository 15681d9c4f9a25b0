/*
 * Derives five coefficients, divided by a0, from filter settings and runs chains of sections over
 * blocks in place. Both runners share one template that loads a section's coefficients and delay
 * elements into locals, filters the block and stores the delay elements back. They persist between
 * calls, so a channel's blocks must reach its chain in order.
 */
#include "dsp/filter/biquad.h"

#include <cmath>

namespace dsp {

void BiquadFilterf::SetFilter(Type type, float frequency, float gain, float q, float shelfGain) {
  CalculateCoefficients(type, frequency, gain, q, shelfGain);
  // The delay elements were built up under the old coefficients and would ring through the new
  // ones.
  ClearFilterState();
}

void BiquadFilterf::CalculateCoefficients(Type type, float frequency, float gain, float q,
                                          float shelfGain) {
  const auto kind = static_cast<std::int32_t>(type);
  const bool shelfOrPeak =
      type == Type::HighShelf || type == Type::LowShelf || type == Type::PeakingEq;
  // A gain of zero or less has no square root: such a shelf would fill the
  // channel with NaN, so it passes the signal like the other invalid settings.
  if (!(frequency > 0.0f && frequency < 0.5f) || kind < 1 || kind > 8 ||
      (shelfOrPeak && !(shelfGain > 0.0f))) {
    // With only b0 at 1 the output equals the input; gain is not applied here. The negated range
    // test also brings a NaN frequency to this path.
    SetFilterCoefficients(0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
    return;
  }
  // The negated comparison turns a NaN q into 0.01 as well.
  if (!(q >= 0.01f)) q = 0.01f;
  if (q > 100.0f) q = 100.0f;
  // w0 lies between 0 and pi, so sn and alpha are positive. For frequency 0.25 and q 0.5, cs is
  // about 0 and alpha 1; a low-pass gets b = 0.5, 1, 0.5 over a0 = 2, stored as 0.25, 0.5, 0.25 at
  // gain 1.
  const float w0 = frequency * 6.2831855f;
  const float cs = std::cos(w0);
  const float sn = std::sin(w0);
  const float alpha = sn / (2.0f * q);
  float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a0 = 1.0f, a1 = 0.0f, a2 = 0.0f;
  if (!shelfOrPeak) {
    a0 = 1.0f + alpha;
    a1 = -2.0f * cs;
    a2 = 1.0f - alpha;
    switch (type) {
      case Type::LowPass:
        b0 = (1.0f - cs) / 2.0f;
        b1 = 1.0f - cs;
        b2 = (1.0f - cs) / 2.0f;
        break;
      case Type::HighPass:
        b0 = (1.0f + cs) / 2.0f;
        b1 = -(1.0f + cs);
        b2 = (1.0f + cs) / 2.0f;
        break;
      case Type::BandPass:
        b0 = sn / 2.0f;
        b1 = 0.0f;
        b2 = -sn / 2.0f;
        break;
      case Type::Notch:
        b0 = 1.0f;
        b1 = -2.0f * cs;
        b2 = 1.0f;
        break;
      default:  // all-pass
        b0 = 1.0f - alpha;
        b1 = -2.0f * cs;
        b2 = 1.0f + alpha;
        break;
    }
  } else {
    // The root splits the gain between numerator and denominator: for shelfGain 4, A is 2 and the
    // peaking response at its centre is (alpha x 2) / (alpha / 2) = 4.
    const float A = std::sqrt(shelfGain);
    const float shelf = std::sqrt(A) * sn / q;  // 2 sqrt(A) alpha
    switch (type) {
      case Type::PeakingEq:
        b0 = 1.0f + alpha * A;
        b1 = -2.0f * cs;
        b2 = 1.0f - alpha * A;
        a0 = 1.0f + alpha / A;
        a1 = -2.0f * cs;
        a2 = 1.0f - alpha / A;
        break;
      // The response is 1 at frequency 0 and A x A, the shelf gain, at 0.5; the low shelf swaps
      // the two ends.
      case Type::HighShelf:
        b0 = A * ((A + 1.0f) + (A - 1.0f) * cs + shelf);
        b1 = -2.0f * A * ((A - 1.0f) + (A + 1.0f) * cs);
        b2 = A * ((A + 1.0f) + (A - 1.0f) * cs - shelf);
        a0 = (A + 1.0f) - (A - 1.0f) * cs + shelf;
        a1 = 2.0f * ((A - 1.0f) - (A + 1.0f) * cs);
        a2 = (A + 1.0f) - (A - 1.0f) * cs - shelf;
        break;
      default:  // low shelf
        b0 = A * ((A + 1.0f) - (A - 1.0f) * cs + shelf);
        b1 = 2.0f * A * ((A - 1.0f) - (A + 1.0f) * cs);
        b2 = A * ((A + 1.0f) - (A - 1.0f) * cs - shelf);
        a0 = (A + 1.0f) + (A - 1.0f) * cs + shelf;
        a1 = -2.0f * ((A - 1.0f) + (A + 1.0f) * cs);
        a2 = (A + 1.0f) + (A - 1.0f) * cs - shelf;
        break;
    }
  }
  // The recursion has no a0 term, hence the division. gain scales only the b side, so the feedback
  // does not depend on it.
  SetFilterCoefficients(a1 / a0, a2 / a0, b0 / a0 * gain, b1 / a0 * gain, b2 / a0 * gain);
}

void BiquadFilterf::GetFilterCoefficients(float& a1, float& a2, float& b0, float& b1,
                                          float& b2) const {
  a1 = a1_;
  a2 = a2_;
  b0 = b0_;
  b1 = b1_;
  b2 = b2_;
}

void BiquadFilterf::SetFilterCoefficients(float a1, float a2, float b0, float b1, float b2) {
  a1_ = a1;
  a2_ = a2;
  b0_ = b0;
  b1_ = b1;
  b2_ = b2;
}

void BiquadFilterf::FlushTinyState() {
  if (std::fabs(w1_) < kStateFloor) w1_ = 0.0f;
  if (std::fabs(w2_) < kStateFloor) w2_ = 0.0f;
}

// Section k of L channels at once, its coefficients and delay elements held
// in locals for the whole block: each channel's feedback is a chain of
// dependent operations, and L of them side by side keep the arithmetic units
// busy while each waits for its own.
struct BiquadLanes {
  // Lanes must not share a chain: state is loaded before the block and stored after it, so one
  // lane's state would overwrite the other's.
  template <unsigned L>
  static void Run(BiquadFilterf* const* chains, float* const* samples, unsigned length,
                  unsigned count) {
    for (unsigned k = 0; k < length; ++k) {
      float a1[L], a2[L], b0[L], b1[L], b2[L], w1[L], w2[L];
      float* s[L];
      for (unsigned l = 0; l < L; ++l) {
        const BiquadFilterf& f = chains[l][k];
        a1[l] = f.a1_, a2[l] = f.a2_, b0[l] = f.b0_, b1[l] = f.b1_, b2[l] = f.b2_;
        w1[l] = f.w1_, w2[l] = f.w2_;
        s[l] = samples[l];
      }
      for (unsigned i = 0; i < count; ++i) {
        for (unsigned l = 0; l < L; ++l) {
          const float w = s[l][i] - a1[l] * w1[l] - a2[l] * w2[l];
          s[l][i] = b0[l] * w + b1[l] * w1[l] + b2[l] * w2[l];
          // w2 must take the old w1 before w1 is replaced.
          w2[l] = w1[l];
          w1[l] = w;
        }
      }
      for (unsigned l = 0; l < L; ++l) {
        BiquadFilterf& f = chains[l][k];
        f.w1_ = w1[l];
        f.w2_ = w2[l];
        f.FlushTinyState();
      }
    }
  }
};

void ProcessBiquadChain(BiquadFilterf* chain, unsigned length, float* samples, unsigned count) {
  // With length 0 the chain pointer is not dereferenced, so it may be null.
  BiquadLanes::Run<1>(&chain, &samples, length, count);
}

void ProcessBiquadChains(BiquadFilterf* const* chains, float* const* samples, unsigned lanes,
                         unsigned length, unsigned count) {
  unsigned l = 0;
  // Seven lanes run as 4, 2 and 1.
  for (; l + 4 <= lanes; l += 4) BiquadLanes::Run<4>(chains + l, samples + l, length, count);
  for (; l + 2 <= lanes; l += 2) BiquadLanes::Run<2>(chains + l, samples + l, length, count);
  for (; l < lanes; ++l) BiquadLanes::Run<1>(chains + l, samples + l, length, count);
}

}  // namespace dsp
