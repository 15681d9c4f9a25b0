/*
 * Resamples each pushed block between two holds of the mutex, the first to admit and count it, the
 * second to check the state, run the control step and append the output to the FIFO. A pull copies
 * frames out or delivers silence; when it runs short it leaves Error in state_, and the next push
 * that gets as far as the state check resets the buffer.
 */
#include "stretch/soxr_stretch_buffer_on_push.h"

namespace Media {

void SoxrStretchBufferOnPush::AllocateWorkArrays(unsigned int /*capacityFloats*/,
                                                 unsigned int workFrames) {
  // With 480 stereo frames this is 960 floats for the producer and 1920 for the output, room for
  // 960 frames.
  const std::size_t floats = std::size_t(workFrames) * channels_;
  producerScratch_.assign(floats, 0.0f);
  output_.assign(floats * 2, 0.0f);
}

bool SoxrStretchBufferOnPush::PushDataInternal(const StretchBufferProducer& producer,
                                               const media::SampleCounter& frames) {
  const std::size_t floats = std::size_t(frames) * channels_;
  if (producerScratch_.size() < floats) producerScratch_.resize(floats);
  // Runs before the mutex is taken, so a slow producer does not hold up the pull.
  producer(producerScratch_.data(), frames, 0, dsp::AudioChannelPlacement::Interleaved,
           std::nullopt);
  return PushDataInternal(producerScratch_.data(), frames);
}

bool SoxrStretchBufferOnPush::PushDataInternal(const float* src,
                                               const media::SampleCounter& frames) {
  const auto n = unsigned(frames);
  {
    BufferLock lock(*this);
    // Until both sides have run once, pushed audio has nowhere to go.
    if (!IsPushAndPullStarted()) return true;
    // Counts arriving frames, not resampled ones, since the rate meter compares arrivals with
    // consumption.
    CountIn(n);
  }
  const long long start = Now();
  unsigned int produced = n;
  const float* out = src;
  if (resampler_) {
    // Only a block larger than the work block grows it; it is the pushing
    // side's own array.
    if (output_.size() < std::size_t(n) * channels_ * 2)
      output_.resize(std::size_t(n) * channels_ * 2);
    unsigned int used = 0;
    resampler_->Process(src, n, used, output_.data(), unsigned(output_.size() / channels_),
                        produced);
    out = output_.data();
  }
  metrics_->OnMetricsResamplingComplete(start);
  TFifoBuffer<float>::Drained drained;  // released after the lock
  BufferLock lock(*this);
  drained = TakeDrainedFifo();
  // Only Ready leaves early; in Error the check below must still run to reset the buffer.
  if (produced == 0 && state_ == Ready) {
    if (logEnabled_) Note(L": Zero output done. Probably this should never happen");
    return true;
  }
  CheckWorkingState();
  bool result = true;
  if (!FitsCapacity(n)) {
    const EWorkingState was = state_;
    SetWorkingState(Warming);
    if (was != Warming && logEnabled_) Note(L": Total overflow");
    result = false;
  }
  HandleIoRatio(produced);
  WriteFifo(out, produced);
  return result;
}

bool SoxrStretchBufferOnPush::PullDataInternal(float* dst, const media::SampleCounter& frames) {
  const auto n = unsigned(frames);
  BufferLock lock(*this);
  if (PullsSilenceBeforeStart(dst, n)) return true;
  if (state_ != Ready) {
    Zero(dst, n);
    return state_ == Error;
  }
  if (GetBufferSamplesSize() < n) {
    if (state_ != Error && logEnabled_) Note(L": Total underflow");
    // Only marked: a reset here would change the resampler's ratio while the pushing thread may be
    // using it outside the mutex.
    state_ = Error;
    Zero(dst, n);
    return false;
  }
  ReadFifo(dst, n);
  return true;
}

}  // namespace Media
