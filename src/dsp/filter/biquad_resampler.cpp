/*
 * Holds or picks samples in groups of three around per-channel biquad chains. SetMode sizes the
 * state and scratch, SetFilters then builds the chains, and Process works only within that memory.
 * Each conversion first walks the channels, tracking silence and collecting those to filter as
 * lanes, then filters the lanes together; decimation picks its output samples afterwards.
 */
#include "dsp/filter/biquad_resampler.h"

#include <algorithm>
#include <cstring>

namespace dsp {

bool BiquadResampler::SetMode(Mode mode, RateMode rateMode, DataFormat format, unsigned factor,
                              unsigned channels, unsigned inFrames, unsigned outFrames) {
  if (format != DataFormat::PlanarFloat) return false;
  mode_ = mode;
  rateMode_ = rateMode;
  format_ = format;
  factor_ = factor;
  channels_ = channels;
  inFrames_ = inFrames;
  outFrames_ = outFrames;
  // The chains are laid out for the old channel count, so SetFilters has to follow each successful
  // SetMode.
  ClearFilterChains();
  silent_.assign(channels, 0);
  zeroCount_.assign(channels, 0);
  laneChains_.assign(channels, nullptr);
  laneSamples_.assign(channels, nullptr);
  laneChannel_.assign(channels, 0);
  // Decimation gathers each channel's kept groups of three before filtering
  // them, and notes where each group's output goes.
  groups_.assign(std::size_t(channels) * (inFrames / 3 * 3), 0.0f);
  // For 160 input frames this is 53 groups, or 159 samples, per channel.
  groupIndex_.assign(std::size_t(channels) * (inFrames / 3), 0);
  modeSet_ = true;
  return true;
}

bool BiquadResampler::SetFilters(const std::vector<FilterParams>& filters) {
  if (!modeSet_) return false;
  // Set before the loop because Chain steps by it: with 3 sections, channel 1 starts at
  // filters_[3].
  chainLength_ = unsigned(filters.size());
  filters_.assign(std::size_t(channels_) * chainLength_, BiquadFilterf());
  for (unsigned c = 0; c < channels_; ++c)
    for (unsigned k = 0; k < chainLength_; ++k) {
      const FilterParams& p = filters[k];
      Chain(c)[k].SetFilter(p.type, p.frequency, p.gain, p.q, p.shelfGain);
    }
  return true;
}

bool BiquadResampler::SetFilters(unsigned count, BiquadFilterf::Type type, float frequency,
                                 float gain, float q, float shelfGain) {
  return SetFilters(std::vector<FilterParams>(count, {type, frequency, gain, q, shelfGain}));
}

void BiquadResampler::ClearFilterChains() {
  filters_.clear();
  filters_.shrink_to_fit();
  chainLength_ = 0;
}

void BiquadResampler::CountSample(unsigned channel, float x) {
  // Negative zero counts as zero and NaN as signal. With 160 input frames the 481st zero in a row
  // makes the channel silent; counting then stops, so the counter does not run on during a long
  // silence.
  if (x != 0.0f) {
    zeroCount_[channel] = 0;
    silent_[channel] = 0;
  } else if (silent_[channel] == 0 && ++zeroCount_[channel] > std::uint64_t(3) * inFrames_) {
    silent_[channel] = 1;
  }
}

void BiquadResampler::Process(const float* in, float* out) {
  switch (rateMode_) {
    case RateMode::Copy1:
    case RateMode::Copy3:
    case RateMode::Copy6:
      std::memmove(out, in, std::size_t(channels_) * inFrames_ * sizeof(float));
      return;
    case RateMode::Factor3:
      if (mode_ == Mode::Interpolate) Interpolate(in, out);
      if (mode_ == Mode::Decimate) Decimate(in, out);
      return;
  }
}

void BiquadResampler::Interpolate(const float* in, float* out) {
  // 160 input frames but room for only 400 give n = 133 and 399 samples written.
  const unsigned n = std::min(inFrames_, outFrames_ / 3);
  unsigned lanes = 0;
  for (unsigned c = 0; c < channels_; ++c) {
    const float* x = in + std::size_t(c) * inFrames_;
    float* y = out + std::size_t(c) * outFrames_;
    for (unsigned i = 0; i < n; ++i) {
      CountSample(c, x[i]);
      const float v = silent_[c] != 0 ? 0.0f : x[i];
      // The held samples run ahead of the input still to be read, so in and out must not overlap.
      y[3 * i] = y[3 * i + 1] = y[3 * i + 2] = v;
    }
    // Silence takes more than 3 x inFrames_ zeros in a row, so a channel silent here had zeros
    // throughout this block; y is already all zeros and the chain can be skipped whole.
    if (silent_[c] == 0 && chainLength_ != 0) {
      laneChains_[lanes] = Chain(c);
      laneSamples_[lanes++] = y;
    }
  }
  ProcessBiquadChains(laneChains_.data(), laneSamples_.data(), lanes, chainLength_, 3 * n);
}

void BiquadResampler::Decimate(const float* in, float* out) {
  const unsigned n = std::min(outFrames_, inFrames_ / 3);
  unsigned lanes = 0;
  for (unsigned c = 0; c < channels_; ++c) {
    const float* x = in + std::size_t(c) * inFrames_;
    float* y = out + std::size_t(c) * outFrames_;
    float* groups = groups_.data() + std::size_t(c) * (inFrames_ / 3 * 3);
    unsigned* index = groupIndex_.data() + std::size_t(c) * (inFrames_ / 3);
    unsigned kept = 0;
    for (unsigned j = 0; j < n; ++j) {
      const float* s = x + 3 * j;
      CountSample(c, s[0]);
      // CountSample saw only the first sample of the group, so a signal in the other two ends the
      // silence here, before the group would be dropped.
      if (silent_[c] != 0 && (s[1] != 0.0f || s[2] != 0.0f)) {
        zeroCount_[c] = 0;
        silent_[c] = 0;
      }
      if (silent_[c] != 0) {
        y[j] = 0.0f;
        continue;
      }
      std::memcpy(groups + 3 * kept, s, 3 * sizeof(float));
      // Kept groups are packed together. If groups 2 and 3 of 4 are kept, index holds 2, 3 and
      // y[3] later comes from groups[3].
      index[kept++] = j;
    }
    // Lanes share one sample count, so only channels with all n groups can join; their index is
    // simply 0 to n - 1.
    if (kept == n && n != 0 && chainLength_ != 0) {
      // The usual case, a channel kept whole: filtered with the others below.
      laneChannel_[lanes] = c;
      laneChains_[lanes] = Chain(c);
      laneSamples_[lanes++] = groups;
      continue;
    }
    // All three samples of a group pass through the chain to advance its state, though only the
    // first is output.
    ProcessBiquadChain(chainLength_ != 0 ? Chain(c) : nullptr, chainLength_, groups, 3 * kept);
    for (unsigned k = 0; k < kept; ++k) y[index[k]] = groups[3 * k];
  }
  ProcessBiquadChains(laneChains_.data(), laneSamples_.data(), lanes, chainLength_, 3 * n);
  for (unsigned l = 0; l < lanes; ++l) {
    // Lanes skip channels handled above, so lane l need not be channel l.
    float* y = out + std::size_t(laneChannel_[l]) * outFrames_;
    for (unsigned j = 0; j < n; ++j) y[j] = laneSamples_[l][3 * j];
  }
}

void BiquadResampler::ApplyFilters(float* samples, unsigned count, unsigned channel) {
  if (channel >= channels_ || chainLength_ == 0) return;
  ProcessBiquadChain(Chain(channel), chainLength_, samples, count);
}

void BiquadResampler::ApplyFilters(float* samples, unsigned count) {
  if (chainLength_ == 0) return;
  // The lane scratch is refilled on each call, so sharing it with Process is harmless; the silence
  // states are neither read nor changed.
  for (unsigned c = 0; c < channels_; ++c) {
    laneChains_[c] = Chain(c);
    laneSamples_[c] = samples + std::size_t(c) * count;
  }
  ProcessBiquadChains(laneChains_.data(), laneSamples_.data(), channels_, chainLength_, count);
}

}  // namespace dsp
