#include "dsp/analysis/io_rate_meter.h"

namespace dsp {

void IoRateMeter::Init(std::uint32_t sampleRate, std::uint64_t window, std::uint32_t minPeriod) {
  sampleRate_ = sampleRate;
  window_ = window;
  minPeriod_ = minPeriod;
  // Every period holds at least minPeriod pulled frames, so the window never
  // holds more than window / minPeriod + 2 of them: 10 spare slots keep the
  // ring from filling. A minimum period of 0 is taken as 1.
  capacity_ = window == 0 ? 0 : std::uint32_t(window / (minPeriod == 0 ? 1 : minPeriod) + 10);
  ring_.assign(capacity_, Period{});
  Clear();
}

void IoRateMeter::Clear() {
  head_ = count_ = 0;
  totalIn_ = totalOut_ = 0;
  pendingIn_ = pendingOut_ = 0;
}

bool IoRateMeter::OnIn(std::uint32_t frames) {
  if (frames != 0 && pendingOut_ != 0) pendingIn_ += frames;
  return false;
}

bool IoRateMeter::OnOut(std::uint32_t frames) {
  if (frames == 0) return false;
  if (pendingOut_ == 0 || pendingIn_ == 0 || pendingOut_ < minPeriod_) {
    pendingOut_ += frames;
    return false;
  }
  const Period closed{pendingIn_, pendingOut_};
  pendingIn_ = 0;
  pendingOut_ = frames;
  totalIn_ += closed.in;
  totalOut_ += closed.out;
  if (capacity_ == 0) return true;
  ring_[(head_ + count_) % capacity_] = closed;
  ++count_;
  while (count_ != 0 && totalOut_ > window_ && totalOut_ - ring_[head_].out >= window_) {
    totalIn_ -= ring_[head_].in;
    totalOut_ -= ring_[head_].out;
    head_ = (head_ + 1) % capacity_;
    --count_;
  }
  return true;
}

double IoRateMeter::GetRate() const {
  return totalOut_ == 0 ? 1.0 : double(totalIn_) / double(totalOut_);
}

}  // namespace dsp
