#include "dsp/analysis/averaged_io_rate_meter.h"

#include <algorithm>
#include <cmath>

namespace dsp {

AveragedIoRateMeter::AveragedIoRateMeter(double horizon, unsigned smoothing)
    : keep_(std::exp(-1.0 / (horizon >= 1 ? horizon : 1.0))),
      smoothing_(std::clamp(smoothing, 1u, kMaxSmoothing)) {}

void AveragedIoRateMeter::Clear() {
  in_ = out_ = 0;
  recentNext_ = recentCount_ = 0;
  intervalNext_ = intervalCount_ = 0;
  Interrupt();
}

void AveragedIoRateMeter::Interrupt() {
  samples_ = 0;
  haveLast_ = false;
}

void AveragedIoRateMeter::Sample(std::uint64_t in, std::uint64_t out) {
  if (samples_++ == 0) {
    open_ = Mean{in, out, 0, 0};
    return;
  }
  open_.inOffset += double(in - open_.in);
  open_.outOffset += double(out - open_.out);
}

bool AveragedIoRateMeter::EndInterval() {
  if (samples_ == 0) return false;
  Mean mean = open_;
  mean.inOffset /= double(samples_);
  mean.outOffset /= double(samples_);
  samples_ = 0;
  // Counts that went back do not describe the same stream: a new chain.
  const bool measured = haveLast_ && mean.in >= last_.in && mean.out >= last_.out;
  if (measured) {
    // Counts only grow; the integer parts are subtracted exactly.
    const double in = double(mean.in - last_.in) + mean.inOffset - last_.inOffset;
    const double out = double(mean.out - last_.out) + mean.outOffset - last_.outOffset;
    in_ = keep_ * in_ + WithoutStep(in, out);
    out_ = keep_ * out_ + out;
    if (in_ > 0 && out_ > 0) {
      recent_[recentNext_] = in_ / out_;
      recentNext_ = (recentNext_ + 1) % smoothing_;
      if (recentCount_ < smoothing_) ++recentCount_;
    }
  }
  last_ = mean;
  haveLast_ = true;
  return measured;
}

double AveragedIoRateMeter::WithoutStep(double in, double out) {
  if (out <= 0) return in;
  double median = 0;
  // Three or more: one interval that stepped cannot move their median.
  const bool judged = intervalCount_ >= 3;
  if (judged) {
    // The ring never holds more than its window; saying so lets the
    // optimiser see the copy and the sort stay inside `sorted`.
    const unsigned count = std::min(intervalCount_, kStepWindow);
    double sorted[kStepWindow];
    std::copy_n(intervals_, count, sorted);
    std::sort(sorted, sorted + count);
    median = sorted[count / 2];
  }
  intervals_[intervalNext_] = in / out;
  intervalNext_ = (intervalNext_ + 1) % kStepWindow;
  if (intervalCount_ < kStepWindow) ++intervalCount_;
  if (judged && std::fabs(in - median * out) > kMaxStepDeviation * out) return median * out;
  return in;
}

bool AveragedIoRateMeter::HasRate() const { return recentCount_ > 0; }

double AveragedIoRateMeter::GetRate() const {
  if (recentCount_ == 0) return 1.0;
  double sum = 0;
  for (unsigned i = 0; i < recentCount_; ++i) sum += recent_[i];
  return sum / recentCount_;
}

}  // namespace dsp
