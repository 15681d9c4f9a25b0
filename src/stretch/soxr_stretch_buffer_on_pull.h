#pragma once
// The resampling stretch buffer that resamples on the pulling thread:
// pushes queue their blocks unchanged in a double buffer; each pull takes
// everything queued since the previous pull, resamples it into the FIFO
// outside the mutex and then copies out.
// Thread contract: as SoxrStretchBuffer; the resampler runs on the pulling
// thread.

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
  void AllocateWorkArrays(unsigned int capacityFloats) override REQUIRES(mutex_);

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

  SwapAudioBuffer swap_ GUARDED_BY(mutex_);
  // Pulling side only, outside the mutex; sized at Init.
  std::vector<float> output_;
};

}  // namespace Media
