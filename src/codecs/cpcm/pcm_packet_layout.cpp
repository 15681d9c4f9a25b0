/*
 * Reads the bytes of one compressed-PCM packet into a PcmPacketLayout whose pointers lead into the
 * caller's buffer, so that buffer must outlive the layout. ReadPcmPacket starts with zero frames
 * and sets them last: an early return means an invalid packet even when kind, channels or mask are
 * already filled in. CountPresent gives the size of a masked frame, and FindPresentRuns groups the
 * channels of such a mask.
 */
#include "codecs/cpcm/pcm_packet_layout.h"

#include <bit>

namespace media {

namespace {

// Set bits of the mask below `channels`.
unsigned int CountPresent(const std::uint8_t* mask, unsigned int channels) {
  unsigned int count = 0;
  const unsigned int whole = channels / 8;
  for (unsigned int i = 0; i < whole; ++i)
    count += static_cast<unsigned int>(std::popcount(mask[i]));
  // With 10 channels the second byte is cut with (1 << 2) - 1 = 3, leaving channels 8 and 9. A
  // multiple of 8 must skip this, as mask[whole] would lie past the mask.
  if (channels % 8 != 0) {
    const auto low = static_cast<std::uint8_t>(mask[whole] & ((1u << (channels % 8)) - 1u));
    count += static_cast<unsigned int>(std::popcount(low));
  }
  return count;
}

}  // namespace

unsigned int FindPresentRuns(const std::uint8_t* mask, unsigned int channels, PresentRun* runs) {
  unsigned int found = 0;
  unsigned int c = 0;
  while (c < channels) {
    if (!IsChannelPresent(mask, c)) {
      ++c;
      continue;
    }
    const unsigned int first = c;
    while (c < channels && IsChannelPresent(mask, c)) ++c;
    // c is one past the run: mask 0b00110111 over 8 channels gives {0, 3} and {4, 2}.
    runs[found++] = {static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(c - first)};
  }
  return found;
}

PcmPacketLayout ReadPcmPacket(const std::uint8_t* data, unsigned int size,
                              SampleCounter maxSilentFrames) {
  PcmPacketLayout layout;
  if (data == nullptr || size < 2) return layout;
  PcmCompressedTOC toc;
  toc.value = data[0];
  layout.kind = toc.GetKind();
  layout.wireType = toc.GetCodecType();
  layout.sampleBytes = GetPcmFormatInfo(layout.wireType).BytesPerSample;
  layout.channels = data[1];
  // Zero here would make frameBytes zero and the native remainder a division by zero.
  if (layout.sampleBytes == 0 || layout.channels == 0) return layout;
  const unsigned int frameBytes = layout.channels * layout.sampleBytes;
  switch (layout.kind) {
    case PcmPacketKind::Silent: {
      if (size != sizeof(PcmPacketHeaderSilent)) return layout;
      // The count is big-endian: bytes 0x01 0xE0 give 256 + 224 = 480 frames.
      const SampleCounter frames = SampleCounter{data[2]} << 8 | data[3];
      if (frames >= 1 && frames <= maxSilentFrames) layout.frames = frames;
      return layout;
    }
    case PcmPacketKind::Native: {
      const unsigned int payload = size - sizeof(PcmPacketHeaderNative);
      if (payload == 0 || payload % frameBytes != 0) return layout;
      layout.samples = data + sizeof(PcmPacketHeaderNative);
      layout.frames = payload / frameBytes;
      return layout;
    }
    case PcmPacketKind::Compressed: {
      const unsigned int maskBytes = (layout.channels + 7) / 8;
      const unsigned int header = maskBytes + 2;
      // Checked before the mask is read; it also refuses a mask without samples and keeps size -
      // header from wrapping.
      if (size <= header) return layout;
      layout.mask = data + 2;
      layout.present = CountPresent(layout.mask, layout.channels);
      const unsigned int payload = size - header;
      const unsigned int presentBytes = layout.present * layout.sampleBytes;
      // The test for no channels must come first, since presentBytes is then zero. Three present
      // channels of 2 bytes make 6 bytes a frame.
      if (layout.present == 0 || payload % presentBytes != 0) return layout;
      layout.samples = data + header;
      layout.frames = payload / presentBytes;
      return layout;
    }
    default:
      return layout;
  }
}

}  // namespace media
