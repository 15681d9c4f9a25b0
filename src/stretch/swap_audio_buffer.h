#pragma once
// The double buffer of the pull-side resampling stretch buffer: pushers
// append interleaved float frames to the current half; the puller takes the
// whole current half at once and the pushers go on in the other half, so the
// puller can resample the block it took without holding the stretch buffer's
// mutex while new blocks arrive. The block Pull hands out stays valid and
// unchanged until the next Pull.
//
// Thread contract: owner thread (no lock of its own; the owner calls Init,
// Push, Pull and Clear under its mutex). After Init nothing allocates.

#include <cstdint>
#include <vector>

#include "media/buffer/sample_counter.h"
#include "stretch/stretch_buffer.h"

namespace Media {

class SwapAudioBuffer {
 public:
  virtual ~SwapAudioBuffer();

  // `capacity` frames per half (0: no limit); both halves emptied and given
  // room for their limit up front, so that pushes never allocate.
  void Init(unsigned int channels, const media::SampleCounter& capacity);
  void Clear();

  // True when the whole block fitted; a clipped block keeps what fitted.
  // False with no channels (before Init).
  bool Push(const float* src, unsigned int frames);
  // The producer writes the reserved frames (interleaved, offset 0), unless
  // nothing could be reserved.
  bool Push(const StretchBufferProducer& producer, unsigned int frames);
  // The current half and its frames; the other half becomes current. Null
  // and 0 frames with no channels.
  float* Pull(unsigned int* frames);
  unsigned int CurrentSmplSize() const;

  // Reserves *frames frames in the current half: *frames becomes the frames
  // reserved, *complete false when the request was clipped.
  float* _Allocate(unsigned int* frames, bool* complete);

  std::uint32_t Limit() const { return limit_; }

 private:
  std::vector<float> halves_[2];
  std::uint32_t sizes_[2] = {0, 0};
  std::uint32_t current_ = 0;
  media::SampleCounter capacity_ = 0;
  std::uint32_t limit_ = 0;
  std::uint32_t channels_ = 0;
};

}  // namespace Media
