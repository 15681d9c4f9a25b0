/*
 * Raises the sample rate fourfold: each input enters a ring of past samples, and four 12-tap sums
 * over that ring give its outputs. Process only repeats the single step, so both share one history
 * and a stream may be split between them at will.
 */
#include "dsp/resample/resampler_x4.h"

#include <algorithm>
#include <iterator>

namespace dsp {

// Phase 3 is phase 0 read backwards and phase 2 is phase 1 backwards, so a changed tap needs its
// mirror changed too.
const double BS1770_Annex2_OversamplingLPF[48] = {
    // phase 0
    0.0017089843750, 0.0109863281250, -0.0196533203125, 0.0332031250000, -0.0594482421875,
    0.1373291015625, 0.9721679687500, -0.1022949218750, 0.0476074218750, -0.0266113281250,
    0.0148925781250, -0.0083007812500,
    // phase 1
    -0.0291748046875, 0.0292968750000, -0.0517578125000, 0.0891113281250, -0.1665039062500,
    0.4650878906250, 0.7797851562500, -0.2003173828125, 0.1015625000000, -0.0582275390625,
    0.0330810546875, -0.0189208984375,
    // phase 2
    -0.0189208984375, 0.0330810546875, -0.0582275390625, 0.1015625000000, -0.2003173828125,
    0.7797851562500, 0.4650878906250, -0.1665039062500, 0.0891113281250, -0.0517578125000,
    0.0292968750000, -0.0291748046875,
    // phase 3
    -0.0083007812500, 0.0148925781250, -0.0266113281250, 0.0476074218750, -0.1022949218750,
    0.9721679687500, 0.1373291015625, -0.0594482421875, 0.0332031250000, -0.0196533203125,
    0.0109863281250, 0.0017089843750};

void ResamplerX4::Reset() {
  std::fill(std::begin(ring_), std::end(ring_), 0.0);
  write_ = 0;
}

void ResamplerX4::DoOneSampleStep(double (&out)[4], double in) {
  ring_[write_] = in;
  // From here the newest sample sits at write_ - 1. With write_ at 0 the unsigned subtraction
  // wraps, and the mask turns it into slot 15.
  write_ = (write_ + 1) & 15u;
  for (unsigned k = 0; k < 4; ++k) {
    const double* taps = BS1770_Annex2_OversamplingLPF + 12 * k;
    double sum = 0.0;
    for (unsigned i = 0; i < 12; ++i) sum += taps[i] * ring_[(write_ - 1 - i) & 15u];
    out[k] = double(float(sum));
  }
}

void ResamplerX4::Process(const double* in, double* out, unsigned count) {
  for (unsigned n = 0; n < count; ++n) {
    double four[4];
    DoOneSampleStep(four, in[n]);
    // `out` must not start at `in`: the first four outputs would overwrite inputs 1 to 3 before
    // they are read.
    std::copy_n(four, 4, out + 4 * std::size_t(n));
  }
}

}  // namespace dsp
