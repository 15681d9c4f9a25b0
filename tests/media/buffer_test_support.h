#pragma once
// Helpers of the buffer tests: an allocator for the memory buffers that
// counts its blocks, can be told to fail and hands out blocks full of
// garbage, and audio formats by codec type.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

#include "base/thread/my_thread.h"
#include "media/buffer/aligned_memory_buffer.h"
#include "media/format/audio_format.h"
#include "media_test_support.h"

namespace media_test {

// Installed for a scope: every owned block of every memory buffer comes
// from here.
class ScopedBlockAllocator {
 public:
  ScopedBlockAllocator() {
    blocks = 0;
    requests = 0;
    failing = false;
    previous_ = media::impl::SetAlignedMalloc(&Allocate);
  }
  ~ScopedBlockAllocator() { media::impl::SetAlignedMalloc(previous_); }
  ScopedBlockAllocator(const ScopedBlockAllocator&) = delete;
  ScopedBlockAllocator& operator=(const ScopedBlockAllocator&) = delete;

  static inline std::atomic<std::uint64_t> blocks{0};  // requests that got a block
  static inline std::atomic<std::uint64_t> requests{0};
  static inline std::atomic<bool> failing{false};

 private:
  static void* Allocate(std::uint32_t size, std::uint32_t alignment) {
    ++requests;
    if (failing) return nullptr;
    void* block = os::aligned_malloc(size, alignment);
    if (block) {
      ++blocks;
      std::memset(block, 0xA5, size);  // guards must be cleared by the buffer
    }
    return block;
  }

  media::impl::AlignedMalloc previous_;
};

using FormatPtr = std::shared_ptr<const media::AudioFormat>;

inline FormatPtr Format(media::AudioCodecType type, unsigned int channels,
                        unsigned int rate = 48000) {
  return std::make_shared<const media::AudioFormat>(type, rate, channels, nullptr);
}

}  // namespace media_test
