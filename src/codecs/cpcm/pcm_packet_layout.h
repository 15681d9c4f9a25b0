#pragma once
// The reading of one compressed-PCM payload: its kind, sample type, channel
// count, mask, frame count and where its samples start, with every length
// checked against the bytes received. A payload that is malformed in any
// way reads as zero frames; the decoder's queries and its decode go through
// this one reading, so they always agree on a packet.
// Thread contract: any thread (plain values).

#include <cstdint>

#include "media/buffer/sample_counter.h"
#include "media/format/audio_codec_type.h"
#include "media/format/pcm_packet_header.h"

namespace media {

struct PcmPacketLayout {
  PcmPacketKind kind = PcmPacketKind::None;
  AudioCodecType wireType = AudioCodecType::Undefined;
  unsigned int sampleBytes = 0;
  unsigned int channels = 0;              // N: the stream's channel count
  unsigned int present = 0;               // K: channels carried (masked packets)
  const std::uint8_t* mask = nullptr;     // masked packets: ceil(N / 8) bytes
  const std::uint8_t* samples = nullptr;  // native and masked packets
  SampleCounter frames = 0;               // 0: no valid packet
};

// Reads `size` bytes. A silent packet is exactly 4 bytes and stands for 1
// to `maxSilentFrames` frames (the frame length of the stream: a frame count
// from the network never sizes more than one packet's output). A native
// packet carries whole frames of N samples, a masked one a mask with at
// least one channel below N and whole frames of its K samples; bits at and
// above N are not channels.
PcmPacketLayout ReadPcmPacket(const std::uint8_t* data, unsigned int size,
                              SampleCounter maxSilentFrames);

// Channel c is bit (c mod 8) of mask byte c / 8.
inline bool IsChannelPresent(const std::uint8_t* mask, unsigned int channel) {
  return (mask[channel >> 3] >> (channel & 7u) & 1u) != 0;
}

// A run of present channels: `count` channels from `first`.
struct PresentRun {
  std::uint8_t first;
  std::uint8_t count;
};
// The most runs 255 channels can form.
inline constexpr unsigned int kMaxPresentRuns = 128;

// The runs of the mask's channels below `channels` (at most 255), in
// ascending order; their number.
unsigned int FindPresentRuns(const std::uint8_t* mask, unsigned int channels, PresentRun* runs);

}  // namespace media
