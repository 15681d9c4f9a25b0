#pragma once
// Changes the sample rate of blocks of planar float channels by a fixed
// factor of 3 (48 kHz to 16 kHz and back) and runs a chain of biquads per
// channel: after the zero-order hold when interpolating, before taking every
// third sample when decimating. A channel whose input has been exact zeros
// for more than 3 x the input block length is silent: it outputs zeros
// without running its chain, whose state waits for the signal to return.
//
// Rate modes 1, 3 and 6 only copy the input block; mode 4 converts. The
// factor is stored but the conversion always uses 3.
//
// Thread contract: owner thread (the audio thread); SetMode and SetFilters
// allocate and belong to set-up, Process and ApplyFilters are realtime-safe:
// no lock, no allocation, no system call.

#include <cstdint>
#include <vector>

#include "dsp/filter/biquad.h"

namespace dsp {

class BiquadResampler {
 public:
  enum class Mode : std::int32_t { Interpolate = 1, Decimate = 2 };
  enum class RateMode : std::int32_t { Copy1 = 1, Copy3 = 3, Factor3 = 4, Copy6 = 6 };
  // Only planar float blocks are taken.
  enum class DataFormat : std::int32_t { PlanarFloat = 1 };

  struct FilterParams {
    BiquadFilterf::Type type = BiquadFilterf::Type::LowPass;
    float frequency = 0.0f;  // normalised: f0 / sample rate
    float gain = 1.0f;
    float q = 0.707f;
    float shelfGain = 1.0f;  // shelf or peak gain, linear
    bool operator==(const FilterParams&) const = default;
  };

  // False, changing nothing, for any data format but PlanarFloat; otherwise
  // stores the set-up, drops every filter chain and clears the silence
  // states.
  bool SetMode(Mode mode, RateMode rateMode, DataFormat format, unsigned factor, unsigned channels,
               unsigned inFrames, unsigned outFrames);
  // Every channel gets a fresh chain of one section per entry, in order;
  // false before SetMode.
  bool SetFilters(const std::vector<FilterParams>& filters);
  bool SetFilters(unsigned count, BiquadFilterf::Type type, float frequency, float gain, float q,
                  float shelfGain);
  void ClearFilterChains();

  // One block: channel c reads in + c x inFrames and writes out + c x outFrames.
  // Interpolation makes at most outFrames / 3 x 3 samples, decimation at
  // most inFrames / 3, so a block never runs past either buffer.
  void Process(const float* in, float* out);
  // Runs channel `channel`'s chain over `count` samples in place.
  void ApplyFilters(float* samples, unsigned count, unsigned channel);
  // The same for every channel, channel c at samples + c x count.
  void ApplyFilters(float* samples, unsigned count);

  unsigned Channels() const { return channels_; }
  unsigned ChainLength() const { return chainLength_; }
  bool IsChannelSilent(unsigned channel) const {
    return channel < silent_.size() && silent_[channel] != 0;
  }

 private:
  BiquadFilterf* Chain(unsigned channel) {
    return filters_.data() + std::size_t(channel) * chainLength_;
  }
  // Counts one input sample into the channel's silence state.
  void CountSample(unsigned channel, float x);
  void Interpolate(const float* in, float* out);
  void Decimate(const float* in, float* out);

  Mode mode_ = Mode::Interpolate;
  RateMode rateMode_ = RateMode::Copy1;
  DataFormat format_ = DataFormat::PlanarFloat;
  unsigned factor_ = 3;
  unsigned channels_ = 1;
  unsigned inFrames_ = 0;
  unsigned outFrames_ = 0;
  unsigned chainLength_ = 0;
  bool modeSet_ = false;
  std::vector<std::uint8_t> silent_;
  std::vector<std::uint32_t> zeroCount_;
  std::vector<BiquadFilterf> filters_;  // channels_ x chainLength_
  // Set-up-sized scratch of the realtime path: the chains and sample runs
  // of the channels filtered together, and one channel's kept groups.
  std::vector<BiquadFilterf*> laneChains_;
  std::vector<float*> laneSamples_;
  std::vector<float> groups_;
  std::vector<unsigned> groupIndex_;
  std::vector<unsigned> laneChannel_;
};

}  // namespace dsp
