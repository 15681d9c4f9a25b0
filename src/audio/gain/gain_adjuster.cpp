#include "audio/gain/gain_adjuster.h"

#include <cmath>

namespace VelClient {

void GainAdjuster::SetGain(float dB) {
  target_.store(std::pow(10.0f, dB * 0.05f), std::memory_order_relaxed);
}

// apply(from, to, gain) scales the samples [from, to) by one gain. The ramp
// goes sample by sample, re-reading the target before each; once the target
// is reached the rest of the block is one run at that gain.
template <class Apply>
void GainAdjuster::Run(unsigned n, Apply apply, bool skipUnity) {
  unsigned i = 0;
  while (i < n) {
    float const target = target_.load(std::memory_order_relaxed);
    if (current_ < target) {
      current_ += step_;
      if (current_ < target) {
        apply(i, i + 1, current_);
        ++i;
        continue;
      }
    } else if (current_ > target) {
      current_ -= step_;
      if (current_ > target) {
        apply(i, i + 1, current_);
        ++i;
        continue;
      }
    }
    current_ = target;
    if (!(skipUnity && target == 1.0f)) apply(i, n, target);
    return;
  }
}

void GainAdjuster::Process(float* samples, unsigned n) {
  Run(
      n,
      [samples](unsigned from, unsigned to, float gain) {
        for (unsigned k = from; k < to; ++k) samples[k] *= gain;
      },
      true);
}

void GainAdjuster::Process(float const* source, float* destination, unsigned n) {
  Run(
      n,
      [source, destination](unsigned from, unsigned to, float gain) {
        for (unsigned k = from; k < to; ++k) destination[k] = source[k] * gain;
      },
      false);
}

}  // namespace VelClient
