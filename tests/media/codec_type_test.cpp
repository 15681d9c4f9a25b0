/*
 * Pins down the numbers of the audio codec types and what the library derives from each: a name, a
 * set of classes, a PCM layout and a float type for processing. Types are mostly written as plain
 * numbers, so an enum value that moves fails here even if its name moved with it. The last test
 * goes from WAVE files to types: sox makes some of the files, Wave builds the others from raw
 * fields, and one reader opens them all.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/fs/wave_file.h"
#include "base/text/text.h"
#include "media/format/audio_codec_type.h"
#include "media_test_support.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace media {
namespace {

using Codec = AudioCodecType;

// The index is the type's number, so entry 3 is PCM16Fixed, and an entry put in the middle shifts
// every later one.
const std::vector<std::wstring> kNames = {
    L"Undefined",    L"PCM8FixedU",   L"PCM8FixedUP",  L"PCM16Fixed",    L"PCM16FixedM",
    L"PCM16FixedP",  L"PCM16FixedPM", L"PCM24Fixed",   L"PCM24FixedM",   L"PCM24FixedP",
    L"PCM24FixedPM", L"PCM32Fixed",   L"PCM32FixedM",  L"PCM32FixedP",   L"PCM32FixedPM",
    L"PCM32Float",   L"PCM32FloatM",  L"PCM32FloatP",  L"PCM32FloatPM",  L"PCM64Float",
    L"PCM64FloatM",  L"PCM64FloatP",  L"PCM64FloatPM", L"MP2",           L"MP3",
    L"AAC",          L"AC3",          L"OPUS",         L"CompressedPCM", L"G726",
    L"AC_OTHER"};

TEST(CodecType, NamesConvertBothWaysAndExactly) {
  media_test::LibraryUser user;
  for (unsigned t = 0; t < kNames.size(); ++t) {
    EXPECT_EQ(AudioCodecTypeToName(static_cast<Codec>(t)), kNames[t]);
    EXPECT_EQ(AudioCodecNameToType(kNames[t]), static_cast<Codec>(t));
  }
  // The names end at 30. Numbers past that give an empty name, which is not the name of type 0.
  EXPECT_EQ(AudioCodecTypeToName(static_cast<Codec>(31)), L"");
  EXPECT_EQ(AudioCodecTypeToName(static_cast<Codec>(0xFFFFFFFF)), L"");
  // Letter case, outer spaces, punctuation and length all count. An unknown name gives the same
  // type as the name Undefined, so the result alone does not tell the two apart.
  for (const wchar_t* other : {L"opus", L"OPUS ", L" OPUS", L"", L"PCM16", L"G.726"})
    EXPECT_EQ(AudioCodecNameToType(other), Codec::Undefined) << other;
}

TEST(CodecType, ClassesAndTableEntries) {
  struct Case {
    unsigned type;
    const char* classes;  // v valid, p PCM, x fixed, f float, i interleaved, l planar, c compressed
    // In order: bits, bytes, float, planar, most significant byte first. Row 10 is thus a planar
    // 24-bit integer type in 3 bytes, high byte first.
    PcmFormatInfo info;
  };
  const Case cases[] = {
      {0, "", {0, 0, false, false, false}},
      {1, "vpxi", {8, 1, false, false, false}},
      {2, "vpxl", {8, 1, false, true, false}},
      {3, "vpxi", {16, 2, false, false, false}},
      {4, "vpxi", {16, 2, false, false, true}},
      {5, "vpxl", {16, 2, false, true, false}},
      {6, "vpxl", {16, 2, false, true, true}},
      {7, "vpxi", {24, 3, false, false, false}},
      {8, "vpxi", {24, 3, false, false, true}},
      {9, "vpxl", {24, 3, false, true, false}},
      {10, "vpxl", {24, 3, false, true, true}},
      {11, "vpxi", {32, 4, false, false, false}},
      {12, "vpxi", {32, 4, false, false, true}},
      {13, "vpxl", {32, 4, false, true, false}},
      {14, "vpxl", {32, 4, false, true, true}},
      {15, "vpfi", {32, 4, true, false, false}},
      {16, "vpfi", {32, 4, true, false, true}},
      {17, "vpfl", {32, 4, true, true, false}},
      {18, "vpfl", {32, 4, true, true, true}},
      {19, "vpfi", {64, 8, true, false, false}},
      {20, "vpfi", {64, 8, true, false, true}},
      {21, "vpfl", {64, 8, true, true, false}},
      {22, "vpfl", {64, 8, true, true, true}},
      {23, "vc", {}},
      {28, "vc", {}},
      {30, "vc", {}},
      {31, "", {}},
      {32, "", {}},
      {0xFFFFFFFF, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const Codec type = static_cast<Codec>(c.type);
    const std::string classes = c.classes;
    // A letter missing from the row is an expected false, so each row also checks what the type is
    // not.
    auto has = [&](char k) { return classes.find(k) != std::string::npos; };
    EXPECT_EQ(IsValidAudioType(type), has('v'));
    EXPECT_EQ(IsPcmAudioType(type), has('p'));
    EXPECT_EQ(IsPcmFixedAudioType(type), has('x'));
    EXPECT_EQ(IsPcmFloatAudioType(type), has('f'));
    EXPECT_EQ(IsPcmInterleavedAudioType(type), has('i'));
    EXPECT_EQ(IsPcmPlanarAudioType(type), has('l'));
    EXPECT_EQ(IsCompressedAudioType(type), has('c'));
    EXPECT_EQ(GetPcmFormatInfo(type), c.info);
    // The compressed types share one empty info, so the way back from info to type is checked for
    // the PCM types alone.
    if (c.type >= 1 && c.type <= 22) {
      EXPECT_EQ(GetPcmCodecType(c.info), type);
    }
  }
  EXPECT_EQ(GetPcmCodecType({24, 3, false, true, true}), Codec::PCM24FixedPM);
  // Bits and bytes must both match: 24-bit samples padded to 4 bytes have no type.
  EXPECT_EQ(GetPcmCodecType({24, 4, false, false, false}), Codec::Undefined);
  EXPECT_EQ(GetPcmCodecType({0, 0, false, false, false}), Codec::Undefined);
  EXPECT_EQ(GetPcmCodecType({8, 1, false, false, true}), Codec::Undefined);  // no MSB-first 8-bit
}

TEST(CodecType, FloatTypeForProcessing) {
  // Input and expected output. Types 1, 3, 7 and 15 give PCM32Float; the other inputs here, even
  // compressed and out-of-range ones, give PCM64Float.
  const std::pair<unsigned, unsigned> cases[] = {
      {1, 15},  {3, 15},  {7, 15},  {15, 15}, {19, 19}, {0, 19},  {2, 19},  {4, 19},  {5, 19},
      {6, 19},  {8, 19},  {9, 19},  {10, 19}, {11, 19}, {12, 19}, {13, 19}, {14, 19}, {16, 19},
      {17, 19}, {18, 19}, {20, 19}, {21, 19}, {22, 19}, {23, 19}, {27, 19}, {31, 19}};
  for (auto [in, out] : cases)
    EXPECT_EQ(SelectPcmFloatCodecType(static_cast<Codec>(in)), static_cast<Codec>(out)) << in;
}

// The braces make a string of exactly two characters, zero bytes included: Le16(1) is 01 00.
std::string Le16(std::uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }
std::string Le32(std::uint32_t v) { return Le16(std::uint16_t(v)) + Le16(std::uint16_t(v >> 16)); }

// A WAVE file of one format chunk and a few data bytes.
std::string Wave(std::uint16_t tag, std::uint16_t bits, const std::string& extra) {
  // One channel at 8000 Hz, with the same byte rate and block size for each tag. The size of the
  // extra bytes closes the fixed part, so the chunk has 18 bytes when extra is empty.
  const std::string fmt = Le16(tag) + Le16(1) + Le32(8000) + Le32(16000) + Le16(2) + Le16(bits) +
                          Le16(static_cast<std::uint16_t>(extra.size())) + extra;
  const std::string body = "fmt " + Le32(static_cast<std::uint32_t>(fmt.size())) + fmt + "data" +
                           Le32(8) + std::string(8, '\0');
  // The RIFF size leaves out its own 8-byte header. With empty extra the body has 42 bytes, the
  // size field says 46 and the file has 54.
  return "RIFF" + Le32(static_cast<std::uint32_t>(4 + body.size())) + "WAVE" + body;
}

TEST(CodecType, TypeOfWaveFiles) {
  test_support::TempDir dir;
  struct Case {
    std::string name;
    std::string make;  // sox options, or empty for `file`
    std::string file;
    Codec type;
  };
  const Case cases[] = {
      {"u8", "-b 8", "", Codec::PCM8FixedU},
      {"s16", "-b 16", "", Codec::PCM16Fixed},
      {"s24", "-b 24", "", Codec::PCM24Fixed},
      {"s32", "-b 32", "", Codec::PCM32Fixed},
      {"f32", "-e floating-point -b 32", "", Codec::PCM32Float},
      {"f64", "-e floating-point -b 64", "", Codec::PCM64Float},
      {"mp2", "", Wave(80, 0, Le16(2) + std::string(20, '\0')), Codec::MP2},
      {"mp3", "", Wave(85, 0, std::string(12, '\1')), Codec::MP3},
      {"alaw", "", Wave(6, 8, ""), Codec::Undefined},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / (c.name + ".wav");
    if (!c.make.empty()) {
      // Synthesizes 0.01 s of a sine, 80 samples at 8000 Hz. A missing or failing sox ends the
      // whole test here, not just this case.
      ASSERT_EQ(test_support::RunCommand("sox -n -r 8000 -c 1 " + c.make + " '" + path +
                                         "' synth 0.01 sine 300 2>/dev/null")
                    .status,
                0);
    } else {
      // The same directory and name as in path, so the reader below opens either kind of file.
      dir.Write(c.name + ".wav", c.file);
    }
    auto reader = RIFF::CreateWaveFileReader(text::UTF8_UTF16(path).c_str());
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(GetCodecTypeForRiff(reader->GetAudioFileInfo()), c.type);
  }
}

}  // namespace
}  // namespace media
