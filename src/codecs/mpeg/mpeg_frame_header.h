#pragma once
// The four-byte header of an MPEG audio frame (MPEG-1, -2 and -2.5, layers
// I to III) and the standard tables behind it, whether a header begins
// frames in a row (what tells a stream from a chance header in other
// bytes), the Xing/Info header a
// stream's first layer III frame may carry, and the look-back of a layer
// III frame into earlier frames. Free-format frames (bit-rate index 0) are
// not frames here: their length cannot be told from the header.
// Thread contract: any thread (no state).

#include <cstddef>
#include <cstdint>

#include "codecs/mpeg/mpeg_stream_info.h"

namespace MPEG {

struct FrameHeader {
  unsigned version = 0;  // 1, 2, 3 (2.5)
  unsigned layer = 0;    // 1 to 3
  bool protectedByCrc = false;
  unsigned bitRateIndex = 0;  // 1 to 14
  unsigned rateIndex = 0;     // 0 to 2 within the version
  unsigned paddingBit = 0;
  unsigned privateBit = 0;
  unsigned mode = 0;
  unsigned modeExtension = 0;
  unsigned copyright = 0;
  unsigned original = 0;
  unsigned emphasis = 0;

  unsigned sampleRate = 0;       // Hz
  unsigned bitRate = 0;          // kbit/s
  unsigned frameBytes = 0;       // whole frame, header included
  unsigned samplesPerFrame = 0;  // per channel
  unsigned channels = 0;
  // Bytes of the layer III side information (0 for the other layers).
  unsigned sideInfoBytes = 0;

  // Same version, layer and rate: frames of one stream.
  bool SameStreamAs(const FrameHeader& other) const {
    return version == other.version && layer == other.layer && rateIndex == other.rateIndex;
  }
  // The bytes of the frame after header, CRC and side information.
  unsigned MainDataBytes() const;
};

// Reads the header at `bytes` (at least 4 readable); false unless it is a
// well-formed header of a frame whose length is known.
bool ParseFrameHeader(const unsigned char* bytes, FrameHeader& header);

// Whether the header at `bytes` (`size` readable of the `toEnd` up to the
// end of the stream) begins frames in a row: `count` headers of one stream
// (version, layer, rate and channels), each where the frame before it
// ends; or fewer that end the stream: frames whose last one ends exactly
// at its end, or two or more whose last one is cut short by the end or is
// followed by at most `tailBytes` bytes to the end that begin no frame of
// theirs (junk, or a tag nothing else names). A chance header in other
// bytes (one in some thousands of bytes) is followed by a header of its
// stream at its length about once in 100,000, so two such in a row hardly
// ever. NeedMore: the answer lies past `size`.
enum class FrameRun { Begins, DoesNot, NeedMore };
FrameRun FrameRunAt(const unsigned char* bytes, std::size_t size, std::uint64_t toEnd,
                    unsigned count, std::uint64_t tailBytes);

// The description of a frame with its header at `position`.
void DescribeFrame(const FrameHeader& header, std::int64_t position, StreamInfo& info);

// The Xing/Info header inside the whole frame `frame` of `header`; false
// when the frame carries none.
bool ReadVbrTag(const unsigned char* frame, const FrameHeader& header, VbrTagData& tag);

// The layer III main-data start pointer (bytes back into earlier frames).
unsigned MainDataBegin(const unsigned char* frame, const FrameHeader& header);

// The smallest standard bit rate (kbit/s) of the table of `layer` that is at
// least `kbps`, or the largest; the MPEG-2 table when `lowRates`. 0 for a
// layer outside 1 to 3.
unsigned SelectStandardBitRate(unsigned layer, bool lowRates, unsigned kbps);

}  // namespace MPEG
