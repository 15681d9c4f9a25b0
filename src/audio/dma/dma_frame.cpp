/*
 * Converts between DMA blocks, whose words are interleaved frame by frame, and one float array per
 * channel. ReadBlock scales words to floats, WriteBlock scales back with saturation, and both can
 * mix the local channel with one chosen board channel. FrameLayout decides whether there is a
 * local channel.
 */
#include "audio/dma/dma_frame.h"

#include <cstdint>
#include <limits>

namespace VelClient::dma {

FrameLayout FrameLayout::ForChannels(unsigned channels) {
  // Above 8 channels the last one is local: 17 gives 16 board channels plus the local one.
  if (channels <= 8) return FrameLayout{channels, false};
  return FrameLayout{channels - 1, true};
}

std::int32_t ToDmaWord(float sample) {
  float const scaled = sample * kOutputScale;
  // 2^31 is exact in float; everything from it up is out of range.
  if (scaled >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (scaled <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  // NaN fails both comparisons above and is caught here, since casting it to an integer is
  // undefined.
  if (scaled != scaled) return 0;
  return static_cast<std::int32_t>(scaled);
}

std::int32_t SaturatingAdd(std::int32_t a, std::int32_t b) {
  std::int64_t const sum = std::int64_t{a} + b;
  if (sum > std::numeric_limits<std::int32_t>::max())
    return std::numeric_limits<std::int32_t>::max();
  if (sum < std::numeric_limits<std::int32_t>::min())
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(sum);
}

namespace {

bool IsDialChannel(FrameLayout const& layout, int channel) {
  // Refuses -1, layouts without a local channel and the local channel's own index (16 of 17), so
  // callers can index with the channel afterwards.
  return layout.hasLocal && channel >= 0 && static_cast<unsigned>(channel) < layout.boardChannels;
}

void ReadWord(std::int32_t const* block, unsigned word, unsigned frames, float* out) {
  for (unsigned i = 0; i < frames; ++i)
    out[i] = static_cast<float>(block[i * kFrameWords + word]) * kInputScale;
}

}  // namespace

void ReadBlock(FrameLayout const& layout, std::int32_t const* block, unsigned frames,
               float* const* channels, int dialWithServer) {
  for (unsigned c = 0; c < layout.boardChannels; ++c)
    ReadWord(block, BoardChannelWord(c), frames, channels[c]);
  if (!layout.hasLocal) return;
  float* const local = channels[layout.boardChannels];
  ReadWord(block, kLocalInputWord, frames, local);
  // Must follow the board loop, which would overwrite the sum; the local channel itself stays
  // unmixed.
  if (IsDialChannel(layout, dialWithServer)) {
    float* const dial = channels[dialWithServer];
    for (unsigned i = 0; i < frames; ++i) dial[i] += local[i];
  }
}

void WriteBlock(FrameLayout const& layout, std::int32_t* block, unsigned frames,
                float const* const* channels, OutputSettings const& settings) {
  for (unsigned c = 0; c < layout.boardChannels; ++c) {
    float const* const in = channels[c];
    unsigned const word = BoardChannelWord(c);
    for (unsigned i = 0; i < frames; ++i) block[i * kFrameWords + word] = ToDmaWord(in[i]);
  }
  // Starts once all board words are in the block, because the local sum reads one of them back.
  for (unsigned i = 0; i < frames; ++i) {
    std::int32_t* const frame = block + i * kFrameWords;
    if (layout.hasLocal) {
      std::int32_t local = ToDmaWord(channels[layout.boardChannels][i]);
      // Read before the marker is OR-ed into word 0.
      if (IsDialChannel(layout, settings.dialWithServer))
        local = SaturatingAdd(local, frame[BoardChannelWord(settings.dialWithServer)]);
      // The output not in use gets zeros, so no old samples stay in its words after a switch.
      frame[kHeadsetWord] = settings.headset ? local : 0;
      frame[kHeadsetSecondWord] = settings.headset ? local : 0;
      frame[kSpeakerWord] = settings.headset ? 0 : local;
      frame[kZeroWord] = 0;
    }
    frame[0] = static_cast<std::int32_t>(static_cast<std::uint32_t>(frame[0]) | settings.marker);
  }
}

}  // namespace VelClient::dma
