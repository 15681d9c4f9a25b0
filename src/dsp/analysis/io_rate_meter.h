#pragma once
// Measures how many frames are pushed into a buffer per frame pulled out of
// it, over a sliding window of pulled frames: the drift between the
// producer's clock and the consumer's. The window is made of periods of at
// least a minimum number of pulled frames; a period closes at the first pull
// after both some frames were pushed and the minimum was pulled, and the
// window keeps the fewest newest periods whose pulled frames reach its
// length. Pushes before the first pull are not counted.
//
// Thread contract: owner thread (its owner calls OnIn from the pushing and
// OnOut from the pulling thread under one mutex). Only Init allocates;
// every other call is realtime-safe: no lock, no allocation, no system call.

#include <cstdint>
#include <vector>

namespace dsp {

class IoRateMeter {
 public:
  // A window of `window` pulled frames made of periods of at least
  // `minPeriod` pulled frames (not 0 unless the window is 0). A window of 0
  // measures everything since Init or Clear.
  void Init(std::uint32_t sampleRate, std::uint64_t window, std::uint32_t minPeriod);
  // Restarts the measurement; the set-up stays.
  void Clear();

  // Frames pushed; never completes a measurement (false).
  bool OnIn(std::uint32_t frames);
  // Frames pulled; true when a period closed and the rate changed.
  bool OnOut(std::uint32_t frames);
  // Pushed frames per pulled frame in the window; 1.0 before the first
  // period closed.
  double GetRate() const;

  std::uint32_t Capacity() const { return capacity_; }
  std::uint32_t Periods() const { return count_; }
  std::uint32_t SampleRate() const { return sampleRate_; }

 private:
  struct Period {
    std::uint32_t in = 0;
    std::uint32_t out = 0;
  };

  std::vector<Period> ring_;
  std::uint32_t capacity_ = 0;
  std::uint32_t head_ = 0;
  std::uint32_t count_ = 0;
  std::uint64_t totalIn_ = 0;
  std::uint64_t totalOut_ = 0;
  std::uint32_t sampleRate_ = 0;
  std::uint64_t window_ = 0;
  std::uint32_t minPeriod_ = 0;
  std::uint32_t pendingIn_ = 0;
  std::uint32_t pendingOut_ = 0;
};

}  // namespace dsp
