#include "mediafiles/files/mpeg_tags.h"

#include <cstring>

namespace media {
namespace {

constexpr std::uint8_t kApeHasHeader = 0x80;  // in the flags' most significant byte

bool Equal(const std::uint8_t* bytes, const char* text) {
  return std::memcmp(bytes, text, std::strlen(text)) == 0;
}

std::uint32_t LittleEndian32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Reads the `N` bytes that end `fromEnd` bytes before `end`, when the file
// reaches that far back (`minimum` bytes up to `end`).
template <std::size_t N>
bool ReadBeforeEnd(const ProbeFileReader& read, std::uint64_t end, std::uint64_t minimum,
                   std::uint64_t fromEnd, std::uint8_t (&bytes)[N]) {
  return end >= minimum && read(end - fromEnd, bytes, N);
}

// The ID3v2 tags at the start of the file, together: a tag that reaches
// the end of the file is not one.
std::uint64_t MeasureId3v2(std::uint64_t end, const ProbeFileReader& read) {
  std::uint64_t total = 0;
  for (;;) {
    std::uint8_t header[kId3v2HeaderBytes];
    if (!read(total, header, kId3v2HeaderBytes)) return total;
    const std::uint64_t size = GetTagSizeID3V2(header);
    if (size == 0 || total + size >= end) return total;
    total += size;
  }
}

}  // namespace

std::uint64_t GetTagSizeID3V2(const std::uint8_t (&header)[kId3v2HeaderBytes]) {
  if (!Equal(header, "ID3") || header[3] == 0xFF || header[4] == 0xFF) return 0;
  std::uint64_t size = 0;
  for (unsigned i = 6; i < 10; ++i) {
    if (header[i] >= 0x80) return 0;  // a sync-safe size has seven bits a byte
    size = size << 7 | header[i];
  }
  return size + kId3v2HeaderBytes;
}

std::uint64_t GetTagSizeID3V1(const std::uint8_t (&start)[3]) {
  return Equal(start, "TAG") ? kId3v1Bytes : 0;
}

std::uint64_t GetTagSizeLyrics200(const std::uint8_t (&end)[kLyrics3EndBytes]) {
  if (!Equal(end + 6, "LYRICS200")) return 0;
  std::uint64_t size = 0;
  for (unsigned i = 0; i < 6; ++i) {
    if (end[i] < '0' || end[i] > '9') return 0;
    size = size * 10 + (end[i] - '0');
  }
  return size + kLyrics3EndBytes;
}

std::uint64_t GetTagSizeApeV2(const std::uint8_t (&footer)[kApeFooterBytes]) {
  if (!Equal(footer, "APETAGEX")) return 0;
  // The declared size counts the items and the footer; a header, when the
  // flags say there is one, comes on top.
  const std::uint64_t size = LittleEndian32(footer + 12);
  if (size < kApeFooterBytes) return 0;
  return (footer[23] & kApeHasHeader) != 0 ? size + kApeFooterBytes : size;
}

std::optional<MpegAudioStretch> LocateMpegStreamData(std::uint64_t fileSize,
                                                     const ProbeFileReader& read) {
  MpegAudioStretch s;
  s.length = fileSize;

  std::uint8_t tag[3];
  if (ReadBeforeEnd(read, fileSize, kId3v1Bytes + 1, kId3v1Bytes, tag))
    s.id3v1 = GetTagSizeID3V1(tag);
  s.id3v2 = MeasureId3v2(fileSize, read);
  if (s.id3v1 + s.id3v2 >= s.length) return std::nullopt;
  s.start = s.id3v2;
  s.length -= s.id3v2 + s.id3v1;

  // Lyrics3 version 2 stands only in front of an ID3v1 tag.
  std::uint8_t lyrics[kLyrics3EndBytes];
  if (s.id3v1 != 0 &&
      ReadBeforeEnd(read, s.start + s.length, kLyrics3EndBytes + 1, kLyrics3EndBytes, lyrics)) {
    s.lyrics3 = GetTagSizeLyrics200(lyrics);
    if (s.lyrics3 >= s.length) return std::nullopt;
    s.length -= s.lyrics3;
  }

  std::uint8_t footer[kApeFooterBytes];
  if (ReadBeforeEnd(read, s.start + s.length, kApeFooterBytes + 1, kApeFooterBytes, footer)) {
    s.apev2 = GetTagSizeApeV2(footer);
    if (s.apev2 >= s.length) return std::nullopt;
    s.length -= s.apev2;
  }
  return s;
}

}  // namespace media
