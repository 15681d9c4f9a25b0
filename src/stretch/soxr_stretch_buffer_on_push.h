#pragma once
// The resampling stretch buffer that resamples on the pushing thread: each
// push is resampled at once and its output enters the FIFO; a pull only
// copies out of it.
// Thread contract: as SoxrStretchBuffer; the resampler runs on the pushing
// thread.

#include <vector>

#include "stretch/soxr_stretch_buffer.h"

namespace Media {

class SoxrStretchBufferOnPush : public SoxrStretchBuffer {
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
  // Pushing side only, outside the mutex; sized for the work block, grown
  // by a larger push.
  std::vector<float> producerScratch_;
  std::vector<float> output_;
};

}  // namespace Media
