#pragma once
// One second-order IIR section in single precision (direct form II) whose
// coefficients follow the audio EQ cookbook, and the runner that takes a
// chain of sections over blocks of samples.
//
// Frequencies are normalised (f0 / sample rate) and must lie strictly inside
// (0, 0.5); outside it, or for an unknown type, the section passes the signal
// unchanged. Q is clamped to [0.01, 100]. The shelf or peak gain is a linear
// amplitude gain and must be positive for the shelves and the peaking
// equaliser.
//
// Denormals: a decaying tail would otherwise leave the delay elements in the
// subnormal range, where every operation costs a trap's worth of cycles on
// the host and a slow path on the device. The block runners clear delay
// elements below 1e-20 (-400 dB) after each block, so a tail ends in exact
// zeros whatever the thread's floating-point mode.
//
// Thread contract: realtime-safe: no lock, no allocation, no system call
// (one thread per filter).

#include <cstdint>

namespace dsp {

class BiquadFilterf {
 public:
  enum class Type : std::int32_t {
    LowPass = 1,
    HighPass = 2,
    HighShelf = 3,
    LowShelf = 4,
    BandPass = 5,  // constant skirt gain: the peak gain is Q
    Notch = 6,
    AllPass = 7,
    PeakingEq = 8,
  };

  // Delay elements below this magnitude are cleared after a block.
  static constexpr float kStateFloor = 1e-20f;

  // Passes the signal unchanged.
  BiquadFilterf() = default;
  BiquadFilterf(Type type, float frequency, float gain, float q, float shelfGain) {
    SetFilter(type, frequency, gain, q, shelfGain);
  }

  // New coefficients and a cleared state.
  void SetFilter(Type type, float frequency, float gain, float q, float shelfGain);
  // New coefficients; the state stays.
  void CalculateCoefficients(Type type, float frequency, float gain, float q, float shelfGain);
  void ClearFilterState() { w1_ = w2_ = 0.0f; }

  void GetFilterCoefficients(float& a1, float& a2, float& b0, float& b1, float& b2) const;
  void SetFilterCoefficients(float a1, float a2, float b0, float b1, float b2);

  // One sample through the section.
  float ProcessSample(float x) {
    const float w = x - a1_ * w1_ - a2_ * w2_;
    const float y = b0_ * w + b1_ * w1_ + b2_ * w2_;
    w2_ = w1_;
    w1_ = w;
    return y;
  }
  // Clears delay elements that decayed below kStateFloor.
  void FlushTinyState();

  // The delay elements, newest first.
  float W1() const { return w1_; }
  float W2() const { return w2_; }

 private:
  friend struct BiquadLanes;

  float a2_ = 0.0f, b2_ = 0.0f, a1_ = 0.0f, b1_ = 0.0f, b0_ = 1.0f;
  float w1_ = 0.0f, w2_ = 0.0f;
};

// Runs `count` samples in place through `length` sections starting at
// `chain`, section after section, then flushes their tiny state.
void ProcessBiquadChain(BiquadFilterf* chain, unsigned length, float* samples, unsigned count);

// The same for `lanes` independent channels at once: channel l runs through
// the chain at chains[l] over samples[l]. Independent channels are worked on
// side by side, which hides the latency of each section's feedback; the
// results are those of ProcessBiquadChain per channel.
void ProcessBiquadChains(BiquadFilterf* const* chains, float* const* samples, unsigned lanes,
                         unsigned length, unsigned count);

}  // namespace dsp
