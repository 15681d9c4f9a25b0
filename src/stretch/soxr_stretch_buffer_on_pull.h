#pragma once
// The resampling stretch buffer that resamples on the pulling thread:
// pushes queue their blocks unchanged in a double buffer; each pull takes
// everything queued since the previous pull, resamples it into the FIFO
// outside the mutex and then copies out.
// Thread contract: as SoxrStretchBuffer; the resampler runs on the pulling
// thread. What the pull resamples into grows with the queue on the pushing
// side, so that a pull never allocates however much was queued.

#include <vector>

#include "stretch/soxr_stretch_buffer.h"
#include "stretch/swap_audio_buffer.h"

namespace Media {

class SoxrStretchBufferOnPull : public SoxrStretchBuffer {
 public:
  using SoxrStretchBuffer::SoxrStretchBuffer;

 protected:
  bool PushDataInternal(const float* src, const media::SampleCounter& frames) override;
  bool PushDataInternal(const StretchBufferProducer& producer,
                        const media::SampleCounter& frames) override;
  bool PullDataInternal(float* dst, const media::SampleCounter& frames) override;
  void AllocateWorkArrays(unsigned int capacityFloats, unsigned int workFrames) override
      REQUIRES(mutex_);

 private:
  enum class Admission { Dropped, Refused, Admitted };
  Admission BeforePush(unsigned int frames) REQUIRES(mutex_);
  // The outcome of appending a block to the double buffer.
  bool AfterPush(bool fitted) REQUIRES(mutex_);
  // A block (samples or a producer) through the admission into the double
  // buffer.
  template <class Source>
  bool Queue(const Source& source, unsigned int frames) EXCLUDES(mutex_);
  // Resets after an error seen on the pulling side.
  void ResetFromError() REQUIRES(mutex_);
  // The resampler's room for `frames` queued frames: twice as many.
  std::size_t OutputFloatsFor(unsigned int frames) const;
  // Grows the output of the half being filled to its queue (pushing side).
  void FitOutputToQueue() REQUIRES(mutex_);

  SwapAudioBuffer swap_ GUARDED_BY(mutex_);
  // The resampler's output for each half of the double buffer: the pull
  // that takes half h resamples into outputs_[h] outside the mutex, while
  // the pushers grow only the output of the half they fill (under the
  // mutex). Sized for the work block at Init.
  std::vector<float> outputs_[2];
};

}  // namespace Media
