#pragma once
// Measures how many frames are pushed into a buffer per frame pulled out of
// it (the drift between the producer's clock and the consumer's) from the
// two running counts, each taken as its mean over an interval of many
// samples instead of at one moment. Counts taken at one moment carry the
// arrival jitter of one packet at each end of the measurement: 2 ms over two
// minutes is 17 ppm, and that error, fed to a ratio control, walks the fill
// by milliseconds. The mean of a second of samples carries a few hundredths
// of a millisecond of it, so the rate is right to about a ppm within two
// minutes and from the first seconds on to tens of ppm.
//
// Older intervals weigh less, by 1/e over the horizon, so that a slow
// change of the clocks is followed. When the counts stop describing the
// same stream (the buffer dropped pushes during a reset) the chain of
// intervals is interrupted: the interval after it only starts a new chain,
// and what was measured before stays.
//
// A step of one count is no drift: a puller held up past what it can make
// up (a DMA thread behind its whole ring) never pulls the blocks it missed,
// and the counts then differ by them for good. Taken in, 19 ms missed ten
// seconds into a chain read as 1900 ppm, worn off only as the chain grew,
// and a control that follows the rate drained the fill it had already
// steered back: 13 ms below its target minutes later. So an interval whose
// rate lies more than 2000 ppm from the median of the last few intervals'
// (2 ms in an interval of a second, where the arrival jitter moves the
// means by hundredths of a millisecond) counts at that median instead. Its
// step, and the intervals it stretches over, leave the rate where it was;
// a lasting change of the clocks takes over the median within a few
// intervals and is then measured as before. The first intervals after
// Clear, too few for a median, count as measured.
//
// Thread contract: owner thread (the stretch buffer calls it under its
// mutex). No allocation, no system call.

#include <cstdint>

namespace dsp {

class AveragedIoRateMeter {
 public:
  // `horizon`: intervals over which an interval's weight falls to 1/e (at
  // least 1). The rate given is the mean of the last `smoothing` (1 to
  // kMaxSmoothing) measurements: each new interval moves the end of the
  // measurement by its own jitter, and a ratio control that follows every
  // such step makes sidebands beside every tone.
  static constexpr unsigned kMaxSmoothing = 64;
  explicit AveragedIoRateMeter(double horizon = 1000, unsigned smoothing = 1);

  // Forgets everything measured.
  void Clear();
  // The counts are about to lose step: the interval open now is dropped and
  // the next one starts a new chain; the rate measured so far stays.
  void Interrupt();
  // Both running counts (frames pushed, frames pulled) at one moment; take
  // them at moments spread over the interval, for example at every pull.
  // Within an interval the counts only grow.
  void Sample(std::uint64_t in, std::uint64_t out);
  // Closes the interval; true when the rate changed.
  bool EndInterval();

  // Whether a rate was measured since Clear.
  bool HasRate() const;
  // Pushed frames per pulled frame; 1.0 before anything was measured.
  double GetRate() const;

 private:
  // The mean of an interval's samples: the first sample and the mean
  // distance of all from it, so that long counts keep their fractions.
  struct Mean {
    std::uint64_t in = 0;
    std::uint64_t out = 0;
    double inOffset = 0;
    double outOffset = 0;
  };

  static constexpr double kMaxStepDeviation = 2e-3;
  static constexpr unsigned kStepWindow = 5;
  // `in` as measured, or what the recent intervals' median rate makes of
  // `out` when it steps away from it; notes the interval's own rate.
  double WithoutStep(double in, double out);

  double keep_;  // weight kept by the older intervals at each new one
  unsigned smoothing_;
  double recent_[kMaxSmoothing] = {};  // the last measurements, a ring
  unsigned recentNext_ = 0;
  unsigned recentCount_ = 0;
  double in_ = 0;
  double out_ = 0;
  double intervals_[kStepWindow] = {};  // the last intervals' own rates, a ring
  unsigned intervalNext_ = 0;
  unsigned intervalCount_ = 0;
  Mean open_;
  std::uint64_t samples_ = 0;
  Mean last_;
  bool haveLast_ = false;
};

}  // namespace dsp
