#pragma once
// The tags around the audio of an MPEG audio file: ID3v2 tags at the start
// (any number in a row), and at the end an ID3v1 tag, a Lyrics3 version 2
// block in front of it and an APEv2 tag in front of both (or last in the
// file when they are absent). The tags are only measured so that the stream
// parser sees the audio alone; their contents are not read.
//
// A size field that does not hold what its tag allows (a Lyrics3 size that
// is not six decimal digits, an APEv2 size below its own 32-byte footer)
// means no tag, and the bytes stay with the audio, where the parser looks
// past them. Sizes are added in 64 bits: a huge declared size makes the
// file refuse rather than wrap to a small one.
//
// Thread contract: any thread (pure functions over the reader given).

#include <cstdint>
#include <optional>

#include "mediafiles/files/media_file.h"

namespace media {

// Where the audio lies in the file, and the size of every tag found (0 when
// absent; the ID3v2 size covers all the tags at the start together).
struct MpegAudioStretch {
  std::uint64_t start = 0;
  std::uint64_t length = 0;
  std::uint64_t id3v2 = 0;
  std::uint64_t id3v1 = 0;
  std::uint64_t lyrics3 = 0;
  std::uint64_t apev2 = 0;
};

// The bytes each tag test looks at.
inline constexpr unsigned kId3v2HeaderBytes = 10;
inline constexpr unsigned kId3v1Bytes = 128;
inline constexpr unsigned kLyrics3EndBytes = 15;
inline constexpr unsigned kApeFooterBytes = 32;

// The size a tag occupies, told by the bytes its test looks at (the header
// of an ID3v2 tag, the first 3 bytes of the last 128 for ID3v1, the last 15
// for Lyrics3 version 2, the last 32 for an APEv2 footer); 0 when they are
// not such a tag.
std::uint64_t GetTagSizeID3V2(const std::uint8_t (&header)[kId3v2HeaderBytes]);
std::uint64_t GetTagSizeID3V1(const std::uint8_t (&start)[3]);
std::uint64_t GetTagSizeLyrics200(const std::uint8_t (&end)[kLyrics3EndBytes]);
std::uint64_t GetTagSizeApeV2(const std::uint8_t (&footer)[kApeFooterBytes]);

// The audio stretch of a file of `fileSize` bytes read through `read`; empty
// when the tags leave no audio. A read that fails counts as no tag.
std::optional<MpegAudioStretch> LocateMpegStreamData(std::uint64_t fileSize,
                                                     const ProbeFileReader& read);

}  // namespace media
