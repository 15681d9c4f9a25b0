#pragma once
// The counts of the media time lines: frames of audio samples (one sample
// of every channel) and frames of video, for lengths, offsets and positions.
// Thread contract: any thread (plain values).

#include <cstdint>

namespace media {

using SampleCounter = std::int64_t;
using FrameCounter = std::int64_t;

}  // namespace media
