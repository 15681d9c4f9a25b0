// Thousands of random buffer shapes (every PCM type, 1 to 40 channels, owned
// or attached memory) under random sequences of sizing, dropping, gains,
// clearing and writes through the writing space and frame pointers, with
// counts that may be negative or huge. AddressSanitizer reports any access
// outside attached memory (held in vectors of exactly its size); the guard
// bytes around owned memory must still read zero after every step.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "buffer_test_support.h"
#include "media/buffer/aligned_memory_buffer.h"
#include "media/buffer/audio_buffer.h"
#include "media/format/audio_format.h"
#include "media_test_support.h"

namespace {

using media::AudioBuffer;
using media::AudioCodecType;
using media::SampleCounter;

using media_test::kMax;
using media_test::kMin;

// Source of all the random choices: shapes, step kinds, counts, gains and masks. Everything draws
// from one seeded engine, so adding or removing a draw changes every choice after it.
class Shapes {
 public:
  explicit Shapes(std::uint64_t seed) : engine_(seed) {}

  // Gives 0 to n - 1, so n must be at least 1.
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(engine_); }
  SampleCounter Frames(SampleCounter held) {
    // Half the draws are ordinary counts; the rest are small negatives, values at either extreme
    // and the edge itself. With 300 held, case 3 gives 299 to 301 and the default 0 to 363. The
    // added 64 keeps Pick's argument positive when nothing is held.
    switch (Pick(8)) {
      case 0:
        return -1 - Pick(100);
      case 1:
        return kMax - Pick(2);
      case 2:
        return kMin + Pick(2);
      case 3:
        return held + Pick(3) - 1;
      default:
        return Pick(static_cast<int>(held) + 64);
    }
  }
  double Gain() { return std::uniform_real_distribution<double>(-2.0, 2.0)(engine_); }
  unsigned int Mask() { return Pick(3) == 0 ? 0xFFFFFFFFu : static_cast<unsigned>(engine_()); }

 private:
  std::mt19937_64 engine_;
};

bool GuardsHold(const AudioBuffer& buffer) {
  const auto memory = buffer.GetBufferPtr();
  if (!memory || memory->IsMemoryAttached() || !memory->GetMemoryPtr()) return true;
  const unsigned char* bytes = memory->GetMemoryPtr();
  // Checks 32 bytes on each side: i = 1 reads the byte just before the memory and the one just
  // after it, i = 32 the farthest of each.
  for (int i = 1; i <= 32; ++i)
    if (bytes[-i] != 0 || bytes[memory->GetMemorySize() + i - 1] != 0) return false;
  return true;
}

void Step(AudioBuffer& buffer, Shapes& shapes, unsigned frameBytes) {
  const SampleCounter held = buffer.GetNumPcmSamples();
  switch (shapes.Pick(9)) {
    case 0:
      (void)buffer.SetDataBufferSize(static_cast<unsigned>(shapes.Pick(6000)), shapes.Pick(2));
      break;
    case 1:
      (void)buffer.SetPcmSampleSize(shapes.Frames(held), shapes.Pick(2));
      break;
    case 2:
      buffer.DropFrontAudioSamples(shapes.Frames(held));
      break;
    case 3:
      // The compiler chooses the order in which these arguments draw from the engine, so a seed is
      // sure to repeat a run only with the same build.
      buffer.ApplyGainFade(shapes.Gain(), shapes.Gain(), shapes.Frames(held), shapes.Frames(held));
      break;
    case 4:
      buffer.ClearAudioChannels(shapes.Mask());
      break;
    case 5:
      buffer.ClearAudioSamples(shapes.Frames(held), shapes.Frames(held));
      break;
    case 6: {
      const auto [at, bytes] =
          buffer.GetBufferSpaceForWriting(shapes.Frames(held), shapes.Frames(held) / 4);
      // The whole granted size is filled, so a grant reaching too far would be written to and show
      // up in the guards or the sanitizer.
      if (at) std::memset(at, 0x3C, bytes);
      break;
    }
    case 7: {
      if (unsigned char* frame = buffer.GetSampleMemoryPtrByOffset(shapes.Frames(held)))
        std::memset(frame, 0x11, frameBytes);
      break;
    }
    default:
      buffer.AddAudioPositionCounter(shapes.Frames(held));
      break;
  }
}

TEST(BufferShapesTest, RandomShapesStayInsideTheirMemory) {
  const media_test::LibraryUser library;
  Shapes shapes(77);
  for (int shape = 0; shape < 3000; ++shape) {
    const auto type = static_cast<AudioCodecType>(1 + shapes.Pick(22));
    // One shape in ten gets 33 to 40 channels, more than a 32-bit mask has bits for; the others
    // get 1 to 9.
    const unsigned channels = shapes.Pick(10) == 0 ? 33 + shapes.Pick(8) : 1 + shapes.Pick(9);
    const auto format = media_test::Format(type, channels);
    const unsigned frameBytes = format->GetPcmFrameSize();
    // Declared before the buffer so that attached memory outlives it. It is resized before
    // attaching and not afterwards, since a resize could move the bytes.
    std::vector<unsigned char> caller;
    media::AudioBufferPtr buffer;
    if (shapes.Pick(3) == 0) {
      const SampleCounter room = 1 + shapes.Pick(300);
      caller.resize(room * frameBytes);
      buffer = AudioBuffer::AllocateAndAttachMemory(format, static_cast<void*>(caller.data()),
                                                    static_cast<unsigned>(caller.size()), 0u);
    } else {
      buffer = AudioBuffer::Allocate(format, SampleCounter{shapes.Pick(300)});
    }
    ASSERT_TRUE(buffer) << shape;
    // Checking after every step rather than once per shape ties a failure to the step that caused
    // it.
    for (int step = 0; step < 20; ++step) {
      Step(*buffer, shapes, frameBytes);
      ASSERT_LE(buffer->GetDataSize(), buffer->GetMemorySize()) << shape << "/" << step;
      ASSERT_TRUE(GuardsHold(*buffer)) << shape << "/" << step;
    }
  }
}

}  // namespace
