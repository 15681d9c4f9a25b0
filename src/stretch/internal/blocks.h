#pragma once
// The checks every kind makes of an audio block pushed or pulled.
// Thread contract: any thread (pure functions).

#include <cstdint>

#include "media/buffer/sample_counter.h"

namespace media {
class AudioBuffer;
}

namespace Media::detail {

// More floats than any stream of this system holds in one block or ring
// (about 10 s of 64 channels at 96 kHz); keeps every float count within 32
// bits.
inline constexpr std::uint64_t kMaxFloats = 1u << 26;

// A block the float paths can take: positive, and small enough that its
// float count stays within 32 bits.
bool IsBlockSize(media::SampleCounter frames, unsigned int channels);

// The frames of a valid PCM block of the stream's width that the float
// paths can take; 0 for any other block. A block of another width would be
// read past its end or cut short.
media::SampleCounter StreamFramesOf(const media::AudioBuffer& buffer, unsigned int channels);

}  // namespace Media::detail
