#pragma once
// Four-times oversampling by the 48-tap polyphase low-pass of the true-peak
// meter of ITU-R BS.1770 (Annex 2): each input sample gives four outputs,
// each the 12-tap sum of one phase over the last 12 inputs, rounded to
// single precision.
//
// Thread contract: realtime-safe: no lock, no allocation, no system call
// (one thread per oversampler).

namespace dsp {

// The four 12-tap phases, phase k's tap i weighting the input i samples back.
extern const double BS1770_Annex2_OversamplingLPF[48];

class ResamplerX4 {
 public:
  ResamplerX4() { Reset(); }
  void Reset();
  // Takes one input and writes its four outputs.
  void DoOneSampleStep(double (&out)[4], double in);
  // The same over `count` inputs, four outputs each.
  void Process(const double* in, double* out, unsigned count);

 private:
  double ring_[16];
  unsigned write_ = 0;
};

}  // namespace dsp
