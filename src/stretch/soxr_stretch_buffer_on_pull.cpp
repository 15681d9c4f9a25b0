/*
 * Queues pushed blocks under the mutex and turns them into FIFO audio on the pulling thread. A
 * pull holds the mutex twice: first to take the filled half of the double buffer, then to append
 * the resampled block and read its own frames out, with the resampling in between. state_ links
 * the two sides: a push that overflows leaves Error, later pushes are refused, and the next pull
 * resets to Warming.
 */
#include "stretch/soxr_stretch_buffer_on_pull.h"

namespace Media {

void SoxrStretchBufferOnPull::AllocateWorkArrays(unsigned int capacityFloats,
                                                 unsigned int workFrames) {
  // The double buffer may queue up to the capacity between two pulls, but
  // starts with room for the work block; the pushers grow it.
  swap_.Init(channels_, capacityFloats / channels_, workFrames);
  for (std::vector<float>& output : outputs_) output.assign(OutputFloatsFor(workFrames), 0.0f);
}

// For 960 stereo frames this gives 960 x 2 x 2 = 3840 floats, room for 1920 output frames, which a
// ratio of 0.5 input frames per output frame would just fill.
std::size_t SoxrStretchBufferOnPull::OutputFloatsFor(unsigned int frames) const {
  return std::size_t(frames) * channels_ * 2;
}

void SoxrStretchBufferOnPull::FitOutputToQueue() {
  // The half being filled is the one the next pull resamples; the pulling
  // thread uses only the other one's output until then.
  std::vector<float>& output = outputs_[swap_.CurrentHalf()];
  const std::size_t floats = OutputFloatsFor(swap_.CurrentSmplSize());
  if (output.size() < floats) output.resize(floats);
}

SoxrStretchBufferOnPull::Admission SoxrStretchBufferOnPull::BeforePush(unsigned int frames) {
  if (!IsPushAndPullStarted()) return Admission::Dropped;
  if (state_ == Error) return Admission::Refused;
  CountIn(frames);
  return Admission::Admitted;
}

// An overflow only marks the error here; the reset changes the resampler's ratio and so is left to
// the pulling thread.
bool SoxrStretchBufferOnPull::AfterPush(bool fitted) {
  if (fitted) return true;
  swap_.Clear();
  const EWorkingState was = state_;
  state_ = Error;
  if (was != Error && logEnabled_) Note(L": Total overflow (push)");
  return false;
}

template <class Source>
bool SoxrStretchBufferOnPull::Queue(const Source& source, unsigned int frames) {
  // The FIFO grows on the pulling side; what it read out goes here, after
  // the lock.
  TFifoBuffer<float>::Drained drained;
  BufferLock lock(*this);
  drained = TakeDrainedFifo();
  switch (BeforePush(frames)) {
    case Admission::Dropped:
      return true;
    case Admission::Refused:
      return false;
    case Admission::Admitted:
      break;
  }
  const bool fitted = AfterPush(swap_.Push(source, frames));
  // Grown in the same hold as the append, so that no pull can take a half whose output is too
  // small.
  FitOutputToQueue();
  return fitted;
}

bool SoxrStretchBufferOnPull::PushDataInternal(const float* src,
                                               const media::SampleCounter& frames) {
  return Queue(src, unsigned(frames));
}

bool SoxrStretchBufferOnPull::PushDataInternal(const StretchBufferProducer& producer,
                                               const media::SampleCounter& frames) {
  return Queue(producer, unsigned(frames));
}

void SoxrStretchBufferOnPull::ResetFromError() {
  swap_.Clear();
  SetWorkingState(Warming);
}

bool SoxrStretchBufferOnPull::PullDataInternal(float* dst, const media::SampleCounter& frames) {
  const auto n = unsigned(frames);
  BufferLock lock(*this);
  if (PullsSilenceBeforeStart(dst, n)) return true;
  bool result = true;
  if (state_ == Error) {
    ResetFromError();
    result = false;
  }
  CheckWorkingState();
  unsigned int queued = 0;
  // Chosen before Pull, which switches halves; afterwards CurrentHalf names the half the pushers
  // fill.
  std::vector<float>& output = outputs_[swap_.CurrentHalf()];
  const float* block = swap_.Pull(&queued);
  lock.Unlock();

  unsigned int produced = queued;
  const float* out = block;
  if (resampler_ && queued > 0) {
    const long long start = Now();
    const auto room = unsigned(output.size() / channels_);
    unsigned int used = 0;
    resampler_->Process(block, queued, used, output.data(), room, produced);
    metrics_->OnMetricsResamplingComplete(start);
    if (used != queued)
      Log(L": Resampler processed not the whole given buffer. This should never happen.", 0);
    if (produced == room)
      Log(L": Resampler filled the whole given buffer. This should never happen.", 0);
    out = output.data();
  }

  lock.Lock();
  // A push that overflowed the double buffer in the meantime sets it as well.
  if (state_ == Error) {
    // A sync error arrived while the block was resampled: it is dropped.
    produced = 0;
    ResetFromError();
    result = false;
  }
  // Judged before this block is written: a block that reaches the target is served from the next
  // pull on.
  CheckWorkingState();
  if (produced > 0) {
    if (!FitsCapacity(produced)) {
      swap_.Clear();
      const EWorkingState was = state_;
      SetWorkingState(Warming);
      if (was != Warming && logEnabled_) Note(L": Total overflow (pull)");
      result = false;
    }
    // Also reached after an overflow: the reset has cut the fill to the target, and the new block
    // still goes in.
    WriteFifo(out, produced);
  }
  if (state_ == Warming) {
    Zero(dst, n);
    return result;
  }
  // A short fill is not served in part; the block is all silence and the frames held stay for the
  // warm-up.
  if (GetBufferSamplesSize() < n) {
    SetWorkingState(Warming);
    if (logEnabled_) Note(L": Total underflow");
    Zero(dst, n);
    return false;
  }
  ReadFifo(dst, n);
  HandleIoRatio(n);
  return result;
}

}  // namespace Media
