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

// The work arrays beside a buffer's ring (conversions, scratch, resampler
// output) are sized, when the buffer is made, for the largest block a push
// or a pull is expected to carry: a packet of the stream, and no less than
// this; never more than the ring holds. A larger block grows the array of
// its own side; the ring itself, which spans the delay, is the one thing
// sized by the delay.
inline constexpr std::uint32_t kWorkBlockMs = 20;

// Frames of that block: the larger of `packetFrames` and kWorkBlockMs at
// `rate`, at most `capacityFrames`, and at least 1.
std::uint32_t WorkBlockFrames(std::uint32_t rate, std::uint64_t packetFrames,
                              std::uint64_t capacityFrames);

// A block the float paths can take: positive, and small enough that its
// float count stays within 32 bits.
bool IsBlockSize(media::SampleCounter frames, unsigned int channels);

// The frames of a valid PCM block of the stream's width that the float
// paths can take; 0 for any other block. A block of another width would be
// read past its end or cut short.
media::SampleCounter StreamFramesOf(const media::AudioBuffer& buffer, unsigned int channels);

}  // namespace Media::detail
