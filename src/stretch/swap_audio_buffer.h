#pragma once
// The double buffer of the pull-side resampling stretch buffer: pushers
// append interleaved float frames to the current half; the puller takes the
// whole current half at once and the pushers go on in the other half, so the
// puller can resample the block it took without holding the stretch buffer's
// mutex while new blocks arrive. The block Pull hands out stays valid and
// unchanged until the next Pull.
//
// Thread contract: owner thread (no lock of its own; the owner calls Init,
// Push, Pull and Clear under its mutex). Pull never allocates; a push
// allocates only when its half must grow past the room Init gave it.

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
  // The same with room for `room` frames per half up front (at most the
  // limit): a push beyond it grows its half, on the pushing thread.
  void Init(unsigned int channels, const media::SampleCounter& capacity,
            const media::SampleCounter& room);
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
  // The half being filled (0 or 1); Pull hands it out and makes the other
  // one current.
  std::uint32_t CurrentHalf() const { return current_; }

 private:
  std::vector<float> halves_[2];
  std::uint32_t sizes_[2] = {0, 0};
  std::uint32_t current_ = 0;
  media::SampleCounter capacity_ = 0;
  std::uint32_t limit_ = 0;
  std::uint32_t channels_ = 0;
};

}  // namespace Media
