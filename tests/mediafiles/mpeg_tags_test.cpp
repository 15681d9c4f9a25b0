#include "mediafiles/files/mpeg_tags.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "elements_test_support.h"
#include "file_test_support.h"
#include "support/temp_dir.h"

// A named namespace: the unity build joins this file with others that
// have helpers of the same names (Bytes, Audio).
namespace media::mpeg_tags_test {

using Bytes = std::string;

ProbeFileReader ReaderOf(const Bytes& file) {
  return [&file](std::uint64_t offset, void* buffer, unsigned length) {
    if (offset > file.size() || length > file.size() - offset) return false;
    std::memcpy(buffer, file.data() + offset, length);
    return true;
  };
}

Bytes Audio(std::size_t n) { return Bytes(n, '\xAA'); }

// An ID3v2 tag with `body` bytes after its header; `sizeBytes` replaces the
// sync-safe size when given.
Bytes Id3v2(unsigned body, const char* sizeBytes = nullptr) {
  Bytes tag = "ID3";
  tag += '\x03';
  tag += '\x00';
  tag += '\x00';
  if (sizeBytes != nullptr) {
    tag.append(sizeBytes, 4);
  } else {
    for (int shift = 21; shift >= 0; shift -= 7) tag += static_cast<char>((body >> shift) & 0x7F);
  }
  return tag + Bytes(body, '\0');
}

Bytes Id3v1() { return "TAG" + Bytes(125, ' '); }

// A Lyrics3 version 2 block whose size field reads `size` (six characters)
// over `body` bytes.
Bytes Lyrics3(unsigned body, const char* size) {
  return "LYRICSBEGIN" + Bytes(body - 11, 'l') + size + "LYRICS200";
}

// An APEv2 tag with `items` bytes of items; the declared size counts the
// items and the footer unless `declared` says otherwise.
Bytes Ape(unsigned items, bool header, std::optional<std::uint32_t> declared = std::nullopt) {
  const std::uint32_t size = declared.value_or(items + 32);
  const auto part = [&](bool isHeader) {
    Bytes b = "APETAGEX";
    const std::uint32_t flags = (header ? 0x80000000u : 0u) | (isHeader ? 0x20000000u : 0u);
    for (std::uint32_t v : {2000u, size, 1u, flags})
      for (int k = 0; k < 4; ++k) b += static_cast<char>((v >> (8 * k)) & 0xFF);
    return b + Bytes(8, '\0');
  };
  return (header ? part(true) : Bytes()) + Bytes(items, 'i') + part(false);
}

TEST(MpegTags, TheAudioStretchBetweenTheTags) {
  struct Case {
    const char* what;
    Bytes file;
    std::uint64_t start, length;
  };
  const Bytes audio = Audio(1000);
  const Case cases[] = {
      {"no tags", audio, 0, 1000},
      {"two ID3v2 tags in a row", Id3v2(100) + Id3v2(50) + audio, 170, 1000},
      {"a size byte of 0x80 or more is no tag", Id3v2(100, "\x00\x00\x80\x00") + audio, 0, 1110},
      {"an ID3v2 tag reaching the end is not skipped", Id3v2(990), 0, 1000},
      {"a 128-byte file is too short for ID3v1", Id3v1(), 0, 128},
      {"ID3v1", audio + Id3v1(), 0, 1000},
      {"Lyrics3 without ID3v1 stays", audio + Lyrics3(120, "000120"), 0, 1135},
      {"Lyrics3 before ID3v1", audio + Lyrics3(120, "000120") + Id3v1(), 0, 1000},
      {"a Lyrics3 size of other characters is no tag", audio + Lyrics3(120, "00012x") + Id3v1(), 0,
       1135},
      {"a Lyrics3 size with a blank is no tag", audio + Lyrics3(120, " 00120") + Id3v1(), 0, 1135},
      {"APEv2 with its header", audio + Ape(168, true), 0, 1000},
      {"APEv2 of a footer alone", audio + Ape(168, false), 0, 1000},
      {"an APEv2 size below its footer is no tag", audio + Ape(0, false, 16), 0, 1032},
      {"APEv2 before ID3v1 goes with it", audio + Ape(40, true) + Id3v1(), 0, 1000},
      {"ID3v1 before APEv2 stays with the audio", audio + Id3v1() + Ape(40, false), 0, 1128},
      {"every tag at once",
       Id3v2(20) + Id3v2(30) + audio + Ape(40, true) + Lyrics3(50, "000050") + Id3v1(), 70, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<MpegAudioStretch> s = LocateMpegStreamData(c.file.size(), ReaderOf(c.file));
    if (!s) {
      ADD_FAILURE() << "refused";
      continue;
    }
    EXPECT_EQ(s->start, c.start);
    EXPECT_EQ(s->length, c.length);
    EXPECT_EQ(s->start + s->length + s->id3v1 + s->lyrics3 + s->apev2, c.file.size());
    EXPECT_EQ(s->id3v2, s->start);
  }
}

TEST(MpegTags, TagsThatLeaveNoAudioRefuseTheFile) {
  const Bytes cases[] = {
      Id3v2(100) + Id3v1(),
      Id3v2(10) + Audio(1) + Lyrics3(200, "000300") + Id3v1(),
      // An APEv2 size that takes in the audio before the tag.
      Audio(40) + Ape(40, true, 112),
      // A declared size near 2^32: with its header it passes 32 bits; it
      // must not wrap to a small size that leaves the audio a stretch.
      Audio(100) + Ape(0, true, 0xFFFFFFF0u),
      Audio(100) + Ape(0, false, 0xFFFFFFFFu),
  };
  for (const Bytes& file : cases)
    EXPECT_FALSE(LocateMpegStreamData(file.size(), ReaderOf(file))) << file.size();
  const Bytes empty;
  EXPECT_FALSE(LocateMpegStreamData(0, ReaderOf(empty)));
}

TEST(MpegTags, AReadThatFailsIsNoTag) {
  const Bytes file = Id3v2(20) + Audio(1000) + Ape(40, true) + Id3v1();
  const ProbeFileReader fails = [](std::uint64_t, void*, unsigned) { return false; };
  const std::optional<MpegAudioStretch> s = LocateMpegStreamData(file.size(), fails);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->start, 0u);
  EXPECT_EQ(s->length, file.size());
}

// Tags as a tag writer puts them around an encoder's stream: the stretch is
// exactly the span of the stream's packets as the reference tool lists them.
TEST(MpegTags, TheStretchOfTheReferenceToolsPackets) {
  for (const char* tool : {"sox", "lame", "ffmpeg", "ffprobe"})
    if (!elements_test::HaveProgram(tool)) GTEST_SKIP() << tool << " is not installed";
  test_support::TempDir dir;
  const std::string tagged = dir / "tagged.mp3";
  // A large comment makes a large ID3v2 tag; -t and no info frame keep the
  // first packet the first frame of the file's audio.
  file_test::Output("cd " + file_test::Quote(dir.path()) +
                    " && sox -D -n -r 44100 -c 2 tone.wav synth 2 sine 440 && lame --quiet -t"
                    " -b 128 tone.wav plain.mp3 && ffmpeg -v error -i plain.mp3 -c copy"
                    " -write_xing 0 -id3v2_version 3 -write_id3v1 1 -metadata title=tone"
                    " -metadata comment=$(head -c 60000 /dev/zero | tr '\\0' c) tagged.mp3");
  std::istringstream packets(file_test::Output(
      "ffprobe -v error -select_streams a:0 -show_entries packet=pos,size -of csv=p=0 " +
      file_test::Quote(tagged)));
  std::uint64_t first = 0, end = 0;
  bool any = false;
  for (std::string line; std::getline(packets, line);) {
    std::uint64_t size = 0, pos = 0;
    char comma = 0;
    std::istringstream fields(line);
    if (!(fields >> size >> comma >> pos)) continue;
    if (!any) first = pos;
    any = true;
    end = pos + size;
  }
  ASSERT_TRUE(any);
  const Bytes bytes = test_support::ReadAll(tagged);
  const std::optional<MpegAudioStretch> s = LocateMpegStreamData(bytes.size(), ReaderOf(bytes));
  ASSERT_TRUE(s);
  EXPECT_GT(s->id3v2, 60000u);
  EXPECT_EQ(s->id3v1, 128u);
  EXPECT_EQ(s->start, first);
  EXPECT_EQ(s->start + s->length, end);
}

}  // namespace media::mpeg_tags_test
