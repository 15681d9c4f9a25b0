/*
 * Checks the RIFF::WaveFileWriter and reader classes against hand-built files and against sox and
 * Python as independent judges. Small helpers assemble headers and chunks byte by byte, so a test
 * can declare sizes that disagree with the contents. Files go into a TempDir, are opened through
 * Open, and their samples are compared with the bytes that went in or with what sox decodes. A
 * writer has to get its format before samples, and its file is read back only after a flush, a
 * second Setup or the end of the writer.
 */
#include "base/fs/wave_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/fs/file_system.h"
#include "base/text/text.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "support/wide_text.h"

namespace {

using test_support::ReadAll;
using test_support::RunCommand;
using test_support::TempDir;

using test_support::W;

// Low byte first, as RIFF stores numbers: 0x1234 becomes the bytes 34 12. Le32 builds on this by
// writing its low half first.
std::string Le16(std::uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }
std::string Le32(std::uint32_t v) { return Le16(std::uint16_t(v)) + Le16(std::uint16_t(v >> 16)); }

// Copies the bytes with memcpy because a header field inside a string need not be aligned. The
// value comes out in host byte order, so the comparisons rely on a little-endian machine, and four
// bytes must exist from the offset on.
std::uint32_t U32At(const std::string& s, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}
std::uint16_t U16At(const std::string& s, std::size_t at) {
  std::uint16_t v;
  std::memcpy(&v, s.data() + at, 2);
  return v;
}

// A chunk with its declared size (the payload's own unless given) and the
// pad byte after an odd payload.
std::string Chunk(const std::string& id, const std::string& payload, long long declared = -1) {
  // A negative argument means the true size. Seven payload bytes give a size field of 7 and 16
  // bytes in all: 8 of header, 7 of payload and 1 of padding, which the size field leaves out.
  const auto size = static_cast<std::uint32_t>(declared < 0 ? payload.size() : declared);
  return id + Le32(size) + payload + (payload.size() % 2 ? std::string(1, '\0') : "");
}

std::string Fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                const std::string& extra = "") {
  // Bits are rounded up to whole bytes per channel: 2 channels of 16 bits give 4, one channel of 4
  // bits gives 1, and 0 bits give 0. Without extra bytes the payload is 16 bytes long.
  const std::uint16_t align = static_cast<std::uint16_t>(channels * ((bits + 7) / 8));
  return Le16(tag) + Le16(channels) + Le32(rate) + Le32(rate * align) + Le16(align) + Le16(bits) +
         extra;
}

// The leading 22 counts the bytes after itself: 2 + 4 + 4 + 12. With the 16 bytes from Fmt the
// format chunk is 40 bytes long. The literal needs its explicit length because it contains NUL
// bytes, at which a plain conversion would stop.
std::string Extensible(std::uint32_t subFormat, std::uint16_t bits) {
  return Le16(22) + Le16(bits) + Le32(3) + Le32(subFormat) +
         std::string("\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 12);
}

std::string Riff(const std::string& body, long long declared = -1) {
  // The RIFF size covers the WAVE mark and the body but not the 8 bytes before them, hence 4 plus
  // the body.
  const auto size = static_cast<std::uint32_t>(declared < 0 ? 4 + body.size() : declared);
  return "RIFF" + Le32(size) + "WAVE" + body;
}

std::string Samples(std::size_t n) {
  std::string s(n, '\0');
  // As 13 is odd, the pattern runs through all 256 byte values before it repeats, so data read
  // from a slightly wrong offset does not compare equal.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 13 + 1);
  return s;
}

// Yields null when the file is missing, but a reader object when only the header is refused;
// callers check for null before using it.
std::unique_ptr<RIFF::IWaveFileReader> Open(const std::string& path) {
  return RIFF::CreateWaveFileReader(W(path).c_str());
}

// The samples as sox decodes them, in the file's own encoding.
std::string SoxRaw(const std::string& path) {
  // Raw output has no header, so it can be compared byte for byte with a data chunk. Error output
  // is discarded, which leaves failures to show up as a mismatch.
  return RunCommand("sox '" + path + "' -t raw - 2>/dev/null").out;
}

std::string Soxi(const std::string& flag, const std::string& path) {
  // Line ends are stripped so that the answer compares equal to a plain std::to_string value.
  std::string out = RunCommand("soxi " + flag + " '" + path + "' 2>/dev/null").out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

TEST(WaveFile, WrittenFilesAreReadBySoxAndPython) {
  struct Case {
    std::uint32_t rate, channels, bits;
    bool isFloat;
    std::uint32_t frames;
    const char* encoding;  // as soxi names it
  };
  const Case cases[] = {
      {48000, 2, 16, false, 480, "Signed Integer PCM"},
      {8000, 1, 8, false, 333, "Unsigned Integer PCM"},
      {44100, 3, 24, false, 101, "Signed Integer PCM"},
      {16000, 2, 32, false, 64, "Signed Integer PCM"},
      {48000, 2, 32, true, 480, "Floating Point PCM"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    // The "f" keeps the two 32-bit cases apart, which would otherwise share the name w32.wav.
    const std::string path = dir / ("w" + std::to_string(c.bits) + (c.isFloat ? "f" : "") + ".wav");
    // Bytes in one frame, that is one sample for each channel: 3 channels of 24 bits make 9.
    const std::uint32_t align = c.channels * c.bits / 8;
    // Float samples must be finite and within full scale, or sox would clip them.
    std::string data = Samples(c.frames * align);
    if (c.isFloat) {
      for (std::size_t i = 0; i < data.size() / 4; ++i) {
        // Runs from -1.0 up to 0.99 in steps of 0.01 and then starts over.
        const float v = static_cast<float>(i % 200) / 100.0f - 1.0f;
        std::memcpy(data.data() + 4 * i, &v, 4);
      }
    }
    {
      // The enclosing block ends the writer's life, so the file is complete before it is read back
      // below.
      auto writer = RIFF::CreateWaveFileWriter2(path);
      ASSERT_TRUE(writer->SetAudioFormat(c.rate, c.channels, c.bits, c.isFloat));
      // In two blocks, the second with a partial frame that is dropped.
      const std::uint32_t first = (c.frames / 2) * align;
      ASSERT_TRUE(writer->AppendSamples(data.data(), c.frames / 2));
      // The extra byte is the string's terminating NUL, so reading it stays in bounds. Where a
      // frame is a single byte it would count as a whole frame, so that case goes without it.
      ASSERT_TRUE(
          writer->Append(data.data() + first,
                         static_cast<std::uint32_t>(data.size() - first) + (align > 1 ? 1 : 0)));
    }
    SCOPED_TRACE(path);
    const std::string file = ReadAll(path);
    // These offsets belong to the plain 44-byte header: 12 bytes of RIFF and WAVE, a format chunk
    // with its 16-byte payload at 20, and the data size at 40. The RIFF size is 8 less than the
    // file, thus 36 plus the data.
    ASSERT_EQ(file.size(), 44 + data.size());
    EXPECT_EQ(U32At(file, 4), 36 + data.size());
    EXPECT_EQ(U32At(file, 16), 16u);
    EXPECT_EQ(U16At(file, 20), c.isFloat ? 3 : 1);
    EXPECT_EQ(U32At(file, 28), c.rate * align);
    EXPECT_EQ(U16At(file, 32), align);
    EXPECT_EQ(U32At(file, 40), data.size());

    EXPECT_EQ(Soxi("-r", path), std::to_string(c.rate));
    EXPECT_EQ(Soxi("-c", path), std::to_string(c.channels));
    EXPECT_EQ(Soxi("-b", path), std::to_string(c.bits));
    EXPECT_EQ(Soxi("-s", path), std::to_string(c.frames));
    EXPECT_EQ(Soxi("-e", path), c.encoding);
    EXPECT_TRUE(SoxRaw(path) == data) << "sox decodes other samples";
    if (!c.isFloat) {
      // The script prints its text line first and flushes it, because the samples go straight to
      // the underlying binary stream and could otherwise overtake it. Float files are left out, as
      // this check is for integer PCM.
      const auto py = RunCommand(
          "python3 -c \"import sys, wave; w = wave.open(sys.argv[1]); "
          "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes()); "
          "sys.stdout.flush(); sys.stdout.buffer.write(w.readframes(w.getnframes()))\" '" +
          path + "'");
      ASSERT_EQ(py.status, 0);
      const std::string head = std::to_string(c.channels) + " " + std::to_string(c.bits / 8) + " " +
                               std::to_string(c.rate) + " " + std::to_string(c.frames) + "\n";
      EXPECT_EQ(py.out.substr(0, head.size()), head);
      EXPECT_TRUE(py.out.substr(head.size()) == data) << "python reads other samples";
    }
    auto reader = Open(path);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->GetSourceSizeInSamples(), c.frames);
    EXPECT_EQ(reader->FloatSamples(), c.isFloat);
  }
}

TEST(WaveFile, ReadsWhatSoxWrites) {
  struct Case {
    std::string options;
    unsigned channels, bits;
    bool isFloat;
    unsigned tag;
  };
  // The tag 0xFFFE marks the extensible header, which sox picks here for integers above 16 bits
  // and for six channels. The reader reports that tag unchanged, yet must still resolve the coding
  // to audio type 1.
  const Case cases[] = {
      {"-c 2 -b 8", 2, 8, false, 1},
      {"-c 2 -b 16", 2, 16, false, 1},
      {"-c 2 -b 24", 2, 24, false, 0xFFFE},
      {"-c 2 -b 32", 2, 32, false, 0xFFFE},
      {"-c 1 -e floating-point -b 32", 1, 32, true, 3},
      {"-c 2 -e floating-point -b 64", 2, 64, true, 3},
      {"-c 6 -b 16", 6, 16, false, 0xFFFE},
  };
  TempDir dir;
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = dir / ("sox" + std::to_string(n++) + ".wav");
    // 0.05 seconds at 22050 Hz is 1102.5 frames, not a whole number, so the expected count below
    // comes from soxi instead of being calculated.
    ASSERT_EQ(RunCommand("sox -n -r 22050 " + c.options + " '" + path +
                         "' synth 0.05 sine 300 sine 500 2>/dev/null")
                  .status,
              0);
    SCOPED_TRACE(c.options);
    auto reader = Open(path);
    ASSERT_NE(reader, nullptr);
    const RIFF::AudioFileInfo& info = reader->GetAudioFileInfo();
    EXPECT_EQ(info.GetFormatTag(), c.tag);
    EXPECT_EQ(info.GetAudioType(), 1u);
    EXPECT_EQ(reader->GetNumChannels(), c.channels);
    EXPECT_EQ(reader->GetBitsPerSample(), c.bits);
    EXPECT_EQ(reader->GetSampleRate(), 22050u);
    EXPECT_EQ(reader->FloatSamples(), c.isFloat);
    EXPECT_EQ(info.isFixedPcm(), !c.isFloat);
    EXPECT_EQ(std::to_string(reader->GetSourceSizeInSamples()), Soxi("-s", path));
    const std::string expected = SoxRaw(path);
    ASSERT_EQ(reader->GetSourceSizeInBytes(), expected.size());
    std::string got(expected.size() + 64, '\0');
    // Asks for far more frames than the buffer could hold, so the call depends on the reader
    // stopping at the end of the data.
    const std::uint32_t frames = reader->GetSamples(0, got.data(), 100000);
    EXPECT_EQ(frames, reader->GetSourceSizeInSamples());
    // Drops the 64 spare bytes, which would make the comparison fail.
    got.resize(expected.size());
    EXPECT_TRUE(got == expected) << "samples differ from sox's";
  }
}

TEST(WaveFile, ChunksBetweenFormatAndDataAreSkipped) {
  TempDir dir;
  const std::string sox = dir / "sox.wav";
  ASSERT_EQ(RunCommand("sox -n -r 8000 -c 1 -e floating-point -b 32 '" + sox +
                       "' synth 0.01 sine 440 2>/dev/null")
                .status,
            0);
  const std::string original = ReadAll(sox);
  // Put an odd-sized LIST chunk (with its pad byte) after the format chunk.
  const std::size_t after_fmt = 20 + U32At(original, 16);
  // Starts at byte 12 because Riff puts its own 12-byte header in front and recomputes the size.
  // The 17-byte LIST payload is odd, so a walk that forgets the pad byte lands one byte short of
  // the next chunk.
  std::string body = original.substr(12, after_fmt - 12) +
                     Chunk("LIST", std::string("INFOICMT\x05\x00\x00\x00hello", 17)) +
                     original.substr(after_fmt);
  const std::string path = dir.Write("list.wav", Riff(body));
  auto reader = Open(path);
  ASSERT_NE(reader, nullptr);
  // 0.01 seconds at 8000 Hz is 80 frames, and at 4 bytes each they fill the 320-byte buffer below.
  EXPECT_EQ(reader->GetSourceSizeInSamples(), 80u);
  EXPECT_EQ(std::to_string(reader->GetSourceSizeInSamples()), Soxi("-s", path));
  std::string got(320, '\0');
  EXPECT_EQ(reader->GetData(0, got.data(), 320), 320u);
  EXPECT_TRUE(got == SoxRaw(sox));
}

TEST(WaveFile, HeaderAcceptanceRules) {
  const std::string pcm = Chunk("fmt ", Fmt(1, 2, 8000, 16));
  const std::string data8 = Chunk("data", Samples(8));
  struct Case {
    const char* what;
    std::string file;
    const char* refusal;  // the start of the reason, null when accepted
    // Size of the data chunk as the reader reports it; 0 whenever the header is refused.
    std::uint64_t bytes;
    // Expected audio type: 1 for PCM or float, 2 and 3 for the MPEG layers, 0 for an accepted file
    // whose coding is not recognised.
    unsigned type;
  };
  // Riff normally computes a correct outer size, so a row fails only for the defect it names. Up
  // to 16 bytes may follow the RIFF chunk, but 17 are refused. In the odd-size row the RIFF size
  // is 4 + 24 + 8 + 7 = 43, and the file has 8 + 43 + 1 = 52 bytes because the pad byte is not
  // counted. For the wrapping row, 0xFFFFFFF8 plus the 8-byte chunk header is 2^32, a step of 0 in
  // 32 bits, which would loop forever.
  const Case cases[] = {
      {"plain", Riff(pcm + data8), nullptr, 8, 1},
      {"empty file", "", "the file is empty", 0, 0},
      {"too short", "RIFF", "not a RIFF WAVE file", 0, 0},
      {"not WAVE", "RIFF" + Le32(4 + pcm.size() + data8.size()) + "WAVX" + pcm + data8,
       "not a RIFF WAVE file", 0, 0},
      {"16 bytes of trailing junk", Riff(pcm + data8) + std::string(16, 'j'), nullptr, 8, 1},
      {"17 bytes of trailing junk", Riff(pcm + data8) + std::string(17, 'j'), "the RIFF size", 0,
       0},
      {"writer that never closed", Riff(pcm + Chunk("data", "")) + Samples(100), "the RIFF size", 0,
       0},
      {"cut short", Riff(pcm + Chunk("data", Samples(1000))).substr(0, 100), "the RIFF size", 0, 0},
      {"odd RIFF size with pad byte", Riff(pcm + Chunk("data", Samples(7)), 4 + pcm.size() + 8 + 7),
       nullptr, 7, 1},
      {"fmt 18, no extra bytes", Riff(Chunk("fmt ", Fmt(3, 1, 8000, 32, Le16(0))) + data8), nullptr,
       8, 1},
      {"fmt 18 with extra bytes", Riff(Chunk("fmt ", Fmt(1, 1, 8000, 16, Le16(2))) + data8),
       "a format chunk of the wrong size", 0, 0},
      {"fmt 20 for PCM", Riff(Chunk("fmt ", Fmt(1, 1, 8000, 16, Le32(0))) + data8),
       "a format chunk of the wrong size", 0, 0},
      {"ADPCM", Riff(Chunk("fmt ", Fmt(2, 1, 8000, 4)) + data8), "a coding that is not read here",
       0, 0},
      {"no data chunk", Riff(pcm + Chunk("LIST", "abcd")), "no data chunk", 0, 0},
      {"fact chunk", Riff(pcm + Chunk("fact", Le32(2)) + data8), nullptr, 8, 1},
      {"chunk size past the end", Riff(pcm + Chunk("LIST", "abcd", 0xFFFFFFF0) + data8),
       "no data chunk", 0, 0},
      // In 32-bit arithmetic this size brings the walk back to the same chunk.
      {"chunk size that wraps", Riff(pcm + Chunk("LIST", "abcd", 0xFFFFFFF8) + data8),
       "no data chunk", 0, 0},
      {"extensible PCM", Riff(Chunk("fmt ", Fmt(0xFFFE, 2, 8000, 16, Extensible(1, 16))) + data8),
       nullptr, 8, 1},
      {"extensible other coding",
       Riff(Chunk("fmt ", Fmt(0xFFFE, 2, 8000, 16, Extensible(2, 16))) + data8), nullptr, 8, 0},
      {"extensible cut short", Riff(Chunk("fmt ", Fmt(0xFFFE, 2, 8000, 16, Le16(22)))),
       "a format chunk of the wrong size", 0, 0},
      {"MPEG layer 3",
       Riff(Chunk("fmt ", Fmt(85, 2, 44100, 0, Le16(12) + std::string(12, '\1'))) + data8), nullptr,
       8, 3},
      {"MPEG layer 2",
       Riff(Chunk("fmt ", Fmt(80, 2, 44100, 0, Le16(22) + Le16(2) + std::string(20, '\0'))) +
            data8),
       nullptr, 8, 2},
  };
  TempDir dir;
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.Write("h" + std::to_string(n++) + ".wav", c.file);
    auto reader = Open(path);
    ASSERT_NE(reader, nullptr);  // opened even when the header is refused
    EXPECT_EQ(reader->GetSourceSizeInBytes(), c.bytes);
    const char* refusal = reader->GetAudioFileInfo().GetRefusal();
    if (c.refusal != nullptr) {
      ASSERT_NE(refusal, nullptr);
      // Searching backwards from position 0 can match only at the very start, so this tests for a
      // prefix and lets the reason carry further details.
      EXPECT_EQ(std::string(refusal).rfind(c.refusal, 0), 0u) << refusal;
      char buf[16];
      // A refused header must also block the data: both calls deliver nothing instead of reading
      // from a guessed position.
      EXPECT_EQ(reader->GetData(0, buf, sizeof(buf)), 0u);
      EXPECT_EQ(reader->GetSamples(0, buf, 2), 0u);
      continue;
    }
    EXPECT_EQ(refusal, nullptr) << refusal;
    EXPECT_EQ(reader->GetAudioFileInfo().GetAudioType(), c.type);
    // Frames can be counted only for type 1; other codings still report their size in bytes but no
    // samples.
    if (c.type != 1) {
      EXPECT_EQ(reader->GetSourceSizeInSamples(), 0u);
    }
  }
  EXPECT_EQ(Open(dir / "missing.wav"), nullptr);
}

TEST(WaveFile, DataAndSampleRangesAreCutAtTheEnd) {
  TempDir dir;
  // 1000 bytes at 4 bytes a frame (2 channels of 16 bits) make 250 frames, the limit behind the
  // numbers below.
  const std::string data = Samples(1000);
  const std::string path =
      dir.Write("r.wav", Riff(Chunk("fmt ", Fmt(1, 2, 8000, 16)) + Chunk("data", data)));
  auto reader = Open(path);
  ASSERT_NE(reader, nullptr);
  // Room for the whole data chunk, which the oversized request below fills: 0x40000001 frames are
  // 2^32 + 4 bytes, which 32 bits would cut to 4, a single frame, yet all 250 must arrive.
  std::string buf(1000, '\0');
  // Frame 10 starts at byte 40, and 100 frames are 400 bytes.
  EXPECT_EQ(reader->GetSamples(10, buf.data(), 100), 100u);
  EXPECT_EQ(buf.substr(0, 400), data.substr(40, 400));
  EXPECT_EQ(reader->GetData(1000, buf.data(), 10), 0u);
  // GetData works in bytes, so only 10 remain from 990; GetSamples works in frames, so two remain
  // from 248.
  EXPECT_EQ(reader->GetData(990, buf.data(), 100), 10u);
  EXPECT_EQ(buf.substr(0, 10), data.substr(990));
  EXPECT_EQ(reader->GetSamples(248, buf.data(), 10), 2u);
  EXPECT_EQ(reader->GetSamples(250, buf.data(), 10), 0u);
  // A frame count whose byte count passes 32 bits is not wrapped to a small one.
  EXPECT_EQ(reader->GetSamples(0, buf.data(), 0x40000001u), 250u);
  // Nor a frame offset whose byte offset passes 64 bits: 2^62 frames of 4
  // bytes would wrap to byte 0 (and 2^62 + 10 to byte 40).
  for (std::uint64_t offset :
       {std::uint64_t{1} << 62, (std::uint64_t{1} << 62) + 10, ~std::uint64_t{0}})
    EXPECT_EQ(reader->GetSamples(offset, buf.data(), 10), 0u) << offset;
}

TEST(WaveFile, WriterEdges) {
  TempDir dir;
  const std::string path = dir / "e.wav";
  auto writer = RIFF::CreateWaveFileWriter2(path);
  EXPECT_FALSE(writer->Append("abcd", 4));  // no format yet
  EXPECT_FALSE(writer->Flush());            // nor a file to flush: the inner writer says so
  EXPECT_TRUE(ReadAll(path).empty());
  ASSERT_TRUE(writer->SetAudioFormat(48000, 2, 16, false));
  // The call succeeds although it drops bytes, so its result does not tell the caller that a
  // partial frame was lost. Four bytes of data bring the file to 44 + 4 = 48.
  EXPECT_TRUE(writer->Append("0123456", 7));  // one frame, three bytes dropped
  EXPECT_TRUE(writer->Flush());
  // A flushed file is complete as it stands.
  EXPECT_EQ(ReadAll(path).size(), 48u);
  EXPECT_EQ(U32At(ReadAll(path), 40), 4u);
  // Ending the writer after a flush must leave the data as it was, neither repeated nor joined by
  // the three dropped bytes.
  writer.reset();
  EXPECT_EQ(ReadAll(path).substr(44), "0123");

  // Nothing written: a valid file without samples.
  {
    // The temporary writer is destroyed at the end of this statement, so the file is finished
    // before Open reads it.
    EXPECT_TRUE(
        RIFF::CreateWaveFileWriter2(W(dir / "none.wav"))->SetAudioFormat(8000, 1, 16, false));
  }
  auto none = Open(dir / "none.wav");
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(ReadAll(dir / "none.wav").size(), 44u);
  EXPECT_EQ(none->GetSourceSizeInSamples(), 0u);
  EXPECT_EQ(none->GetNumChannels(), 1u);

  // One object goes through all the failing setups, so each refusal must also leave it fit for the
  // next call.
  RIFF::WaveFileWriterPcm bad;
  EXPECT_FALSE(bad.Setup(dir / "no/such/folder.wav", 8000, 1, 16, false, 0));
  EXPECT_FALSE(bad.WriteSamples("ab", 1));
  // Zero channels or zero bits would give a frame of no bytes, so both are refused.
  EXPECT_FALSE(bad.Setup(dir / "zero.wav", 8000, 0, 16, false, 0));
  EXPECT_FALSE(bad.Setup(dir / "zero.wav", 8000, 1, 0, false, 0));
  // A frame of 65536 bytes does not fit the 16-bit block align of the header.
  EXPECT_FALSE(bad.Setup(dir / "wide.wav", 8000, 16384, 32, false, 0));
  // The size check comes before the file is created, so a refused format leaves nothing behind.
  EXPECT_FALSE(fs::exists(dir / "wide.wav"));
}

TEST(WaveFile, SecondSetupCompletesTheFirstFile) {
  TempDir dir;
  RIFF::WaveFileWriterPcm writer;
  ASSERT_TRUE(writer.Setup(dir / "first.wav", 8000, 1, 16, false, 0));
  ASSERT_TRUE(writer.WriteSamples("abcdef", 3));
  // Reusing the writer must finish the first header with its own 3 frames before the new format
  // takes over; the new frame is 2 channels of 3 bytes, the 6 bytes written next.
  ASSERT_TRUE(writer.Setup(dir / "second.wav", 16000, 2, 24, false, 0));
  ASSERT_TRUE(writer.WriteSamples("123456", 1));
  // Opened while the writer is still alive and busy with the second file, which shows that
  // completion does not wait for the destructor.
  auto first = Open(dir / "first.wav");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetSourceSizeInSamples(), 3u);
  EXPECT_EQ(Soxi("-s", dir / "first.wav"), "3");
  EXPECT_EQ(writer.GetSampleRate(), 16000u);
  EXPECT_EQ(writer.GetBitsPerSample(), 24u);
}

TEST(WaveFile, WritesThatWouldPassTheRiffSizesAreRefused) {
  TempDir dir;
  RIFF::WaveFileWriterPcm writer;
  // 16383 channels of 4 bytes: 65532 bytes a frame, so the RIFF size holds
  // at most 65539 frames.
  ASSERT_TRUE(writer.Setup(dir / "big.wav", 8000, 16383, 32, false, 0));
  const std::vector<char> frame(65532 * 2, 'x');
  ASSERT_TRUE(writer.WriteSamples(frame.data(), 2));
  // With the 2 frames already written this would make 65540, one too many. The buffer holds just
  // two frames, so reading before checking would run past it.
  EXPECT_FALSE(writer.WriteSamples(frame.data(), 65538));  // refused before anything is read
  // In 32 bits, 2 + 0xFFFFFFFF wraps to 1 and would look small enough, so the check has to be made
  // without that wrap.
  EXPECT_FALSE(writer.WriteSamples(frame.data(), 0xFFFFFFFFu));
  // The refusals leave the writer usable, and the file holds exactly the two accepted frames.
  ASSERT_TRUE(writer.Flush());
  EXPECT_EQ(ReadAll(dir / "big.wav").size(), 44u + 2 * 65532);
  EXPECT_FALSE(
      writer.Setup(dir / "big2.wav", 8000, 16383, 32, false, 70000));  // provisional size too
}

}  // namespace
