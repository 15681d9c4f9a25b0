/*
 * Decodes the four header bytes of an MPEG audio frame and derives the frame's length, sample
 * count and side information size from them. The derived length drives the rest: FrameRunAt steps
 * from header to header with it, and ReadVbrTag uses it as the bound of its reads. The bit-rate
 * table serves both parsing and the rounding of requested rates. Apart from FrameRunAt, the
 * functions take no buffer size, so the caller must have the bytes they read at hand.
 */
#include "codecs/mpeg/mpeg_frame_header.h"

#include <cstring>

namespace MPEG {
namespace {

// By version (1, 2, 2.5) and rate index.
constexpr unsigned kSampleRates[3][3] = {
    {44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

// By table (0 MPEG-1, 1 MPEG-2 and 2.5), layer - 1 and bit-rate index.
constexpr unsigned kBitRates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}};

// Each byte is widened before its shift; a plain unsigned char would become a signed int, which a
// first byte of 0x80 or more overflows.
std::uint32_t BigEndian32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

}  // namespace

unsigned FrameHeader::MainDataBytes() const {
  const unsigned used = 4 + (protectedByCrc ? 2 : 0) + sideInfoBytes;
  // Avoids an unsigned wrap for a header never filled in, whose frameBytes is 0. A 417-byte MPEG-1
  // stereo layer III frame without CRC leaves 417 - 4 - 32 = 381.
  return frameBytes > used ? frameBytes - used : 0;
}

bool ParseFrameHeader(const unsigned char* b, FrameHeader& h) {
  // Eleven sync bits, not twelve: the next bit belongs to the version and is 0 for MPEG-2.5.
  if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return false;
  const unsigned versionBits = (b[1] >> 3) & 3;
  const unsigned layerBits = (b[1] >> 1) & 3;
  const unsigned bitRateIndex = b[2] >> 4;
  const unsigned rateIndex = (b[2] >> 2) & 3;
  const unsigned emphasis = b[3] & 3;
  // Reserved version, layer, rate and emphasis; free format and the
  // forbidden bit-rate index.
  if (versionBits == 1 || layerBits == 0 || rateIndex == 3 || emphasis == 2) return false;
  if (bitRateIndex == 0 || bitRateIndex == 15) return false;

  // Filled aside and copied out at the end, so a refused header leaves the caller's struct as it
  // was.
  FrameHeader r;
  r.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 3;
  // The layer bits count downwards: 3 is layer I, 1 is layer III.
  r.layer = 4 - layerBits;
  r.protectedByCrc = (b[1] & 1) == 0;
  r.bitRateIndex = bitRateIndex;
  r.rateIndex = rateIndex;
  r.paddingBit = (b[2] >> 1) & 1;
  r.privateBit = b[2] & 1;
  r.mode = b[3] >> 6;
  r.modeExtension = (b[3] >> 4) & 3;
  r.copyright = (b[3] >> 3) & 1;
  r.original = (b[3] >> 2) & 1;
  r.emphasis = emphasis;
  r.channels = r.mode == 3 ? 1 : 2;
  const bool lowRates = r.version != 1;
  r.sampleRate = kSampleRates[r.version - 1][rateIndex];
  r.bitRate = kBitRates[lowRates ? 1 : 0][r.layer - 1][bitRateIndex];
  const unsigned bps = r.bitRate * 1000;
  switch (r.layer) {
    case 1:
      r.samplesPerFrame = 384;
      r.frameBytes = (12 * bps / r.sampleRate + r.paddingBit) * 4;
      break;
    case 2:
      r.samplesPerFrame = 1152;
      r.frameBytes = 144 * bps / r.sampleRate + r.paddingBit;
      break;
    default:
      r.samplesPerFrame = lowRates ? 576 : 1152;
      // 72 and 144 are the samples per frame divided by 8 bits. 64 kbit/s at 22050 Hz gives 208
      // bytes, one more with padding.
      r.frameBytes = (lowRates ? 72 : 144) * bps / r.sampleRate + r.paddingBit;
      if (lowRates)
        r.sideInfoBytes = r.channels == 1 ? 9 : 17;
      else
        r.sideInfoBytes = r.channels == 1 ? 17 : 32;
      break;
  }
  // A frame must at least hold its header, CRC and side information.
  if (r.frameBytes < 4 + (r.protectedByCrc ? 2u : 0u) + r.sideInfoBytes) return false;
  h = r;
  return true;
}

FrameRun FrameRunAt(const unsigned char* bytes, std::size_t size, std::uint64_t toEnd,
                    unsigned count, std::uint64_t tailBytes) {
  FrameHeader first;
  // Tested before the readable size: a stream with under four bytes left can never hold a header,
  // so asking for more would be pointless.
  if (toEnd < 4) return FrameRun::DoesNot;
  if (size < 4) return FrameRun::NeedMore;
  if (!ParseFrameHeader(bytes, first)) return FrameRun::DoesNot;
  // Offset where the next header must start, which is the end of the last accepted frame.
  std::uint64_t at = first.frameBytes;
  for (unsigned seen = 1; seen < count; ++seen) {
    if (at == toEnd) return FrameRun::Begins;
    // Two headers in a row at least: the stream may end in a frame cut
    // short, or before a tail of other bytes.
    const bool pair = seen >= 2;
    if (at > toEnd) return pair ? FrameRun::Begins : FrameRun::DoesNot;
    // The subtraction cannot wrap, as positions past the end have returned above. With two
    // 417-byte frames, 128 bytes after them and a tailBytes of 128, at is 834 and the run is
    // accepted; after a single frame it is not.
    const bool tail = pair && toEnd - at <= tailBytes;
    if (toEnd - at < 4) return tail ? FrameRun::Begins : FrameRun::DoesNot;
    if (size < at + 4) return FrameRun::NeedMore;
    FrameHeader next;
    // Compared with the first header, not the previous one, so the stream cannot drift. Bit rate
    // and padding may change from frame to frame, as they do with variable bit rate.
    if (!ParseFrameHeader(bytes + at, next) || !next.SameStreamAs(first) ||
        next.channels != first.channels)
      return tail ? FrameRun::Begins : FrameRun::DoesNot;
    at += next.frameBytes;
  }
  return FrameRun::Begins;
}

// Leaves firstFramePosition, totalFrames, encoderDelay and encoderPadding alone; they describe the
// stream rather than one frame.
void DescribeFrame(const FrameHeader& h, std::int64_t position, StreamInfo& info) {
  info.sampleRate = h.sampleRate;
  // Three rates per version: MPEG-2 at 24000 Hz is (2 - 1) * 3 + 1 = 4.
  info.sampleRateIndex = (h.version - 1) * 3 + h.rateIndex;
  info.channels = h.channels;
  info.frameSize = h.frameBytes;
  info.samplesPerFrame = h.samplesPerFrame;
  info.version = static_cast<std::uint16_t>(h.version);
  info.layer = static_cast<std::uint16_t>(h.layer);
  info.mode = static_cast<std::uint16_t>(h.mode);
  info.modeExtension = static_cast<std::uint16_t>(h.modeExtension);
  info.flags = (h.copyright ? kFlagCopyright : 0) | (h.original ? kFlagOriginal : 0) |
               (h.protectedByCrc ? kFlagProtected : 0);
  info.bitRate = h.bitRate;
  info.bitRateIndex = h.bitRateIndex;
  info.privateBit = h.privateBit;
  info.emphasis = static_cast<std::uint16_t>(h.emphasis);
  info.padding = static_cast<std::uint16_t>(h.layer == 1 ? h.paddingBit * 4 : h.paddingBit);
  info.framePosition = position;
}

bool ReadVbrTag(const unsigned char* frame, const FrameHeader& h, VbrTagData& tag) {
  if (h.layer != 3) return false;
  // The tag sits right after the side information; a CRC is not counted.
  std::size_t at = 4 + h.sideInfoBytes;
  const std::size_t end = h.frameBytes;
  // Captures the position by reference, so each call tests the bytes after the fields read so far.
  const auto fits = [&](std::size_t n) { return at + n <= end; };
  if (!fits(8)) return false;
  const bool xing = std::memcmp(frame + at, "Xing", 4) == 0;
  const bool info = std::memcmp(frame + at, "Info", 4) == 0;
  if (!xing && !info) return false;
  VbrTagData t{};
  t.found = true;
  t.isInfo = info;
  t.flags = BigEndian32(frame + at + 4);
  t.vbrScale = -1;
  t.encoderDelay = -1;
  t.encoderPadding = -1;
  at += 8;
  // The optional fields follow in this fixed order and an absent one takes no room, so each must
  // be stepped over before the next is read. A flagged field that does not fit refuses the whole
  // tag.
  if (t.flags & 1) {
    if (!fits(4)) return false;
    t.frames = BigEndian32(frame + at);
    at += 4;
  }
  if (t.flags & 2) {
    if (!fits(4)) return false;
    t.bytes = BigEndian32(frame + at);
    at += 4;
  }
  if (t.flags & 4) {
    if (!fits(sizeof t.toc)) return false;
    std::memcpy(t.toc, frame + at, sizeof t.toc);
    at += sizeof t.toc;
  }
  if (t.flags & 8) {
    if (!fits(4)) return false;
    t.vbrScale = static_cast<std::int32_t>(BigEndian32(frame + at));
    at += 4;
  }
  // The encoder's extension: delay and padding, 12 bits each, 21 bytes on.
  at += 21;
  // A frame too short for the extension still yields its tag, with delay and padding left at -1.
  if (fits(3)) {
    // The two values share the middle byte: 24 04 50 in hex gives delay 0x240 = 576 and padding
    // 0x450 = 1104.
    const int delay = (frame[at] << 4) | (frame[at + 1] >> 4);
    const int padding = ((frame[at + 1] & 0x0F) << 8) | frame[at + 2];
    // An older tag without the extension gives values beyond any encoder's.
    if (delay <= 3000) t.encoderDelay = delay;
    if (padding <= 3000) t.encoderPadding = padding;
  }
  tag = t;
  return true;
}

unsigned MainDataBegin(const unsigned char* frame, const FrameHeader& h) {
  if (h.layer != 3) return 0;
  // Here the CRC does count, unlike for the tag position above, because the side information
  // starts after it.
  const unsigned char* side = frame + 4 + (h.protectedByCrc ? 2 : 0);
  // 9 bits for MPEG-1, 8 bits for MPEG-2 and 2.5.
  if (h.version == 1) return (unsigned{side[0]} << 1) | (side[1] >> 7);
  return side[0];
}

unsigned SelectStandardBitRate(unsigned layer, bool lowRates, unsigned kbps) {
  if (layer < 1 || layer > 3) return 0;
  const unsigned* rates = kBitRates[lowRates ? 1 : 0][layer - 1];
  // Entries 0 and 15 are placeholders of 0, and the rates between them rise, so the first match is
  // the smallest. For MPEG-1 layer III, 100 gives 112, 0 gives 32 and 500 falls through to 320.
  for (unsigned i = 1; i < 15; ++i)
    if (rates[i] >= kbps) return rates[i];
  return rates[14];
}

bool Info2String(const StreamInfo& info, std::string& text) {
  static const char* const kVersions[] = {"X.X", "1.0", "2.0", "2.5"};
  static const char* const kLayers[] = {"Unknown", "I", "II", "III"};
  static const char* const kModes[] = {"stereo", "joint-stereo", "dual-channel", "mono"};
  const char* version =
      info.version >= 1 && info.version <= 3 ? kVersions[info.version] : kVersions[0];
  // Layers and modes beyond 3 never come from a header.
  const char* layer = info.layer <= 3 ? kLayers[info.layer] : "Unknown";
  const char* mode = info.mode <= 3 ? kModes[info.mode] : "unknown";
  // Replaces the text rather than appending to it. An all-zero description reads "MPEG X.X layer
  // Unknown 0Hz stereo 0Kbps".
  text = std::string("MPEG ") + version + " layer " + layer + " " +
         std::to_string(info.sampleRate) + "Hz " + mode + " " + std::to_string(info.bitRate) +
         "Kbps";
  return true;
}

}  // namespace MPEG
