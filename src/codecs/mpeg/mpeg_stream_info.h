#pragma once
// What the MPEG audio decoder knows of a stream: the description of the
// last frame header it met, the record of a Xing/Info header at the start
// of the stream, and the one-line text form of a description.
// Thread contract: plain data, copied by value.

#include <cstdint>
#include <string>

namespace MPEG {

// All zero when nothing is known.
struct StreamInfo {
  std::uint32_t sampleRate;       // Hz
  std::uint32_t sampleRateIndex;  // 0-2 MPEG-1, 3-5 MPEG-2, 6-8 MPEG-2.5
  std::uint32_t channels;         // 1 or 2
  std::uint32_t frameSize;        // bytes of the whole frame, header included
  std::uint32_t samplesPerFrame;  // per channel
  std::uint16_t version;          // 1 MPEG-1, 2 MPEG-2, 3 MPEG-2.5
  std::uint16_t layer;            // 1 to 3
  std::uint16_t mode;             // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
  std::uint16_t modeExtension;
  std::uint32_t flags;    // see kFlag* below
  std::uint32_t bitRate;  // kbit/s
  std::uint32_t bitRateIndex;
  std::uint32_t privateBit;
  std::uint16_t emphasis;
  std::uint16_t padding;  // the padding bit; bytes (bit x 4) for layer I
  // Byte offsets in the input received since the last reset.
  std::int64_t firstFramePosition;
  std::int64_t framePosition;
  // From a Xing/Info header at the stream's start, when there is one.
  std::int64_t totalFrames;
  std::uint32_t encoderDelay;
  std::uint32_t encoderPadding;
};

inline constexpr std::uint32_t kFlagCopyright = 1;
inline constexpr std::uint32_t kFlagOriginal = 2;
inline constexpr std::uint32_t kFlagProtected = 4;  // a CRC follows the header

// The Xing/Info header of a stream's first frame, as far as it was found.
struct VbrTagData {
  bool found;
  bool isInfo;                  // "Info" (constant bit rate) rather than "Xing"
  std::uint32_t flags;          // which of the fields below the header carries
  std::uint32_t frames;         // flag 1
  std::uint32_t bytes;          // flag 2
  unsigned char toc[100];       // flag 4
  std::int32_t vbrScale;        // flag 8, else -1
  std::int32_t encoderDelay;    // -1 when absent or out of range
  std::int32_t encoderPadding;  // -1 when absent or out of range
};

// "MPEG 1.0 layer III 44100Hz joint-stereo 128Kbps"; always true.
bool Info2String(const StreamInfo& info, std::string& text);

}  // namespace MPEG
