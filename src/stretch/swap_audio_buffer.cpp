/*
 * Collects interleaved samples in one of two vectors while the block last pulled rests in the
 * other. Both Push forms reserve space through _Allocate and then fill it; Pull returns the filled
 * half and flips current_. sizes_ and limit_ count floats, not frames, and the fill is kept apart
 * from the vector's own size so that a half once grown is reused without resizing.
 */
#include "stretch/swap_audio_buffer.h"

#include <algorithm>

namespace Media {

SwapAudioBuffer::~SwapAudioBuffer() = default;

void SwapAudioBuffer::Init(unsigned int channels, const media::SampleCounter& capacity) {
  Init(channels, capacity, capacity);
}

void SwapAudioBuffer::Init(unsigned int channels, const media::SampleCounter& capacity,
                           const media::SampleCounter& room) {
  channels_ = channels;
  capacity_ = capacity;
  limit_ = std::uint32_t(channels * capacity);
  // Multiplied in 64 bits so that a large room cannot wrap before it is cut to the limit; a
  // negative room counts as 0.
  const std::uint64_t wanted =
      std::uint64_t(channels) * std::uint64_t(std::max<media::SampleCounter>(room, 0));
  const auto reserve = std::size_t(limit_ != 0 ? std::min<std::uint64_t>(wanted, limit_) : wanted);
  for (int h = 0; h < 2; ++h) {
    sizes_[h] = 0;
    halves_[h].clear();
    halves_[h].reserve(reserve);
  }
}

void SwapAudioBuffer::Clear() { sizes_[0] = sizes_[1] = 0; }

float* SwapAudioBuffer::_Allocate(unsigned int* frames, bool* complete) {
  *complete = true;
  if (channels_ == 0) {
    *frames = 0;
    *complete = false;
    return nullptr;
  }
  std::vector<float>& half = halves_[current_];
  std::uint32_t& size = sizes_[current_];
  const std::uint64_t need = std::uint64_t(size) + std::uint64_t(*frames) * channels_;
  // The half already has these elements from an earlier round, so only the fill count moves.
  if (half.size() >= need) {
    float* at = half.data() + size;
    size = std::uint32_t(need);
    return at;
  }
  // With 2 channels, a limit of 960 floats and 800 used, a request for 100 frames needs 1000: the
  // remaining 160 floats give 80 frames and *complete turns false.
  if (limit_ != 0 && limit_ < need) {
    *complete = false;
    if (size >= limit_) {
      *frames = 0;
      return nullptr;
    }
    half.resize(limit_);
    float* at = half.data() + size;
    *frames = (limit_ - size) / channels_;
    size = limit_;
    return at;
  }
  half.resize(need);
  // Taken after the resize, which may move the storage.
  float* at = half.data() + size;
  size = std::uint32_t(need);
  return at;
}

bool SwapAudioBuffer::Push(const float* src, unsigned int frames) {
  unsigned int reserved = frames;
  bool complete = false;
  float* at = _Allocate(&reserved, &complete);
  if (at != nullptr) std::copy_n(src, std::size_t(reserved) * channels_, at);
  return complete && channels_ != 0;
}

bool SwapAudioBuffer::Push(const StretchBufferProducer& producer, unsigned int frames) {
  unsigned int reserved = frames;
  bool complete = false;
  float* at = _Allocate(&reserved, &complete);
  if (at != nullptr && reserved != 0)
    producer(at, media::SampleCounter(reserved), media::SampleCounter(0),
             dsp::AudioChannelPlacement::Interleaved, std::nullopt);
  return complete && channels_ != 0;
}

float* SwapAudioBuffer::Pull(unsigned int* frames) {
  if (channels_ == 0) {
    *frames = 0;
    return nullptr;
  }
  float* block = halves_[current_].data();
  *frames = sizes_[current_] / channels_;
  // Only the counts are reset; the floats stay in place for the puller, and pushes reach this half
  // again only after the next Pull.
  sizes_[0] = sizes_[1] = 0;
  current_ ^= 1u;
  return block;
}

unsigned int SwapAudioBuffer::CurrentSmplSize() const {
  return channels_ == 0 ? 0 : sizes_[current_] / channels_;
}

}  // namespace Media
