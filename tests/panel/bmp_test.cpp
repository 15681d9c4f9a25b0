// The image class: size, depth and colour tables, clamped pixel access,
// files of every depth written and read back, and what the reader says
// about, and does with, files that are damaged or lie.

#include "panel/graphics/bmp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bmp_file_builder.h"
#include "panel_test_support.h"
#include "support/temp_dir.h"

namespace {

using namespace panel_test;
using test_support::TempDir;

// Alpha is 0, not 255. This is the value of fresh pixels, of padded table entries, of rows a file
// fails to supply and of colour lookups that are refused.
constexpr RGBApixel kWhite0{255, 255, 255, 0};

// Takes the channels in reading order and stores them in RGBApixel's blue-first order. Alpha
// defaults to 0, which is what the reader gives for depths without an alpha channel.
RGBApixel Rgb(int red, int green, int blue, int alpha = 0) {
  return RGBApixel{static_cast<std::uint8_t>(blue), static_cast<std::uint8_t>(green),
                   static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(alpha)};
}

// Reads the bytes as a file named "f.bmp" and says what was printed.
struct ReadResult {
  // What ReadFromBytes returned. It can be true while something was printed, as with a short
  // colour table or missing rows, so tests check both fields.
  bool ok;
  std::string said;
};
// The bytes are handed over from memory, and the name serves only the messages. Said returns the
// printed text, so the reader's own result leaves the lambda through the captured ok.
ReadResult Read(BMP& image, std::string const& bytes) {
  bool ok = false;
  std::string const said = Said([&] {
    ok = image.ReadFromBytes({reinterpret_cast<std::uint8_t const*>(bytes.data()), bytes.size()},
                             "f.bmp");
  });
  return {ok, said};
}

TEST(BmpTest, SizeAndDepthKeepTheirValueWhenRefused) {
  BMP image;
  EXPECT_EQ(image.TellBitDepth(), 24);
  ASSERT_TRUE(image.SetSize(128, 64));
  for (int j = 0; j < 64; ++j)
    for (int i = 0; i < 128; ++i) ASSERT_EQ(image.GetPixel(i, j), kWhite0);
  // Changing the depth builds the black and white table but leaves the pixels as they were.
  ASSERT_TRUE(image.SetBitDepth(1));
  EXPECT_EQ(image.GetColor(0), Rgb(0, 0, 0));
  EXPECT_EQ(image.GetColor(1), Rgb(255, 255, 255));
  EXPECT_EQ(image.GetPixel(5, 5), kWhite0);

  EXPECT_EQ(Said([&] { EXPECT_FALSE(image.SetBitDepth(2)); }),
            "BMP Warning: User attempted to set unsupported bit depth 2.\n"
            "                 Bit depth remains unchanged at 1.\n");
  EXPECT_EQ(Said([&] { EXPECT_FALSE(image.SetSize(0, 5)); }),
            "BMP Warning: User attempted to set a non-positive width or height.\n"
            "                 Size remains unchanged at 128 x 64.\n");
  // The refused depth of 2 and size of 0 x 5 must leave no partial change, so all three values are
  // read again.
  EXPECT_EQ(image.TellBitDepth(), 1);
  EXPECT_EQ(image.TellWidth(), 128);
  EXPECT_EQ(image.TellHeight(), 64);
}

TEST(BmpTest, PixelAccessIsClampedAndOnlyReadsWarn) {
  BMP image;
  image.SetSize(128, 64);
  // Writes the last column of row 10, the pixel that the read at x = 128 is pulled back to.
  image.SetPixel(127, 10, Rgb(1, 2, 3));
  RGBApixel got;
  EXPECT_EQ(Said([&] { got = image.GetPixel(128, 10); }),
            "BMP Warning: Attempted to access non-existent pixel at x:128, y:10;\n"
            "                 Truncating request to fit in the range [0,127] x [0,63].\n");
  EXPECT_EQ(got, Rgb(1, 2, 3));
  // The coordinates are clamped one by one: x from -1 to 0 and y from 70 to 63, so the write lands
  // in the corner (0, 63) without a message.
  EXPECT_EQ(Said([&] { image.SetPixel(-1, 70, Rgb(4, 5, 6)); }), "");
  EXPECT_EQ(image.GetPixel(0, 63), Rgb(4, 5, 6));
  // The call operator clamps and warns as GetPixel does, so (-5, -5) and (0, 0) reach the same
  // pixel.
  EXPECT_NE(Said([&] { EXPECT_EQ(image(-5, -5), image(0, 0)); }).find("at x:-5, y:-5;\n"),
            std::string::npos);
  SetBmpWarningsOff();
  EXPECT_EQ(Said([&] { image.GetPixel(500, 500); }), "");
  // The switch is shared by all images, so it has to be turned on again or later tests that expect
  // warnings would see none.
  SetBmpWarningsOn();
  EXPECT_TRUE(GetBmpWarningState());
}

TEST(BmpTest, ColourTables) {
  BMP image;
  image.SetBitDepth(4);
  EXPECT_EQ(image.TellNumberOfColors(), 16);
  std::vector<RGBApixel> const four = {
      Rgb(0, 0, 0),       Rgb(128, 0, 0),   Rgb(0, 128, 0),   Rgb(128, 128, 0),
      Rgb(0, 0, 128),     Rgb(128, 0, 128), Rgb(0, 128, 128), Rgb(128, 128, 128),
      Rgb(192, 192, 192), Rgb(255, 0, 0),   Rgb(0, 255, 0),   Rgb(255, 255, 0),
      Rgb(0, 0, 255),     Rgb(255, 0, 255), Rgb(0, 255, 255), Rgb(255, 255, 255)};
  for (int n = 0; n < 16; ++n) EXPECT_EQ(image.GetColor(n), four[n]) << n;

  image.SetBitDepth(8);
  // Red is 32 x (n mod 8), green 32 x (n / 8 mod 8) and blue 64 x (n / 64). Entries 10 and 245 fit
  // this too: 245 gives 32 x 5, 32 x 6 and 64 x 3. Their neighbours 9 and 246 do not, which pins
  // both ends of the computed range.
  EXPECT_EQ(image.GetColor(100), Rgb(128, 128, 64));  // 32 x 4, 32 x (12 mod 8), 64 x 1
  EXPECT_EQ(image.GetColor(9), Rgb(166, 202, 240));
  EXPECT_EQ(image.GetColor(10), Rgb(64, 32, 0));
  EXPECT_EQ(image.GetColor(245), Rgb(160, 192, 192));
  EXPECT_EQ(image.GetColor(246), Rgb(255, 251, 240));
  EXPECT_EQ(image.GetColor(255), Rgb(255, 255, 255));
  RGBApixel near = Rgb(250, 5, 3);
  EXPECT_EQ(image.FindClosestColor(near), 249);  // pure red
  // 256 is the first index past the table. A refused read still returns a usable colour, white,
  // besides printing a message.
  EXPECT_FALSE(Said([&] { EXPECT_EQ(image.GetColor(256), kWhite0); }).empty());
  EXPECT_FALSE(Said([&] { EXPECT_FALSE(image.SetColor(-1, near)); }).empty());
  EXPECT_TRUE(image.SetColor(7, near));
  EXPECT_EQ(image.GetColor(7), near);

  ASSERT_TRUE(CreateGrayscaleColorTable(image));
  EXPECT_EQ(image.GetColor(255), Rgb(255, 255, 255));
  image.SetBitDepth(4);
  ASSERT_TRUE(CreateGrayscaleColorTable(image));
  // With 16 entries the greys are 255 / 15 = 17 apart, so entry 3 is 3 x 17 = 51.
  EXPECT_EQ(image.GetColor(3), Rgb(51, 51, 51));

  // From here on there is no colour table, so reading, building or greying one must fail with a
  // message. The colour count is still reported, and 32 bits give the same 1 << 24 as 24 bits
  // because alpha adds no colours.
  image.SetBitDepth(24);
  EXPECT_EQ(image.TellNumberOfColors(), 1 << 24);
  EXPECT_FALSE(Said([&] { EXPECT_EQ(image.GetColor(0), kWhite0); }).empty());
  EXPECT_FALSE(Said([&] { EXPECT_FALSE(image.CreateStandardColorTable()); }).empty());
  EXPECT_FALSE(Said([&] { EXPECT_FALSE(CreateGrayscaleColorTable(image)); }).empty());
  image.SetBitDepth(32);
  EXPECT_EQ(image.TellNumberOfColors(), 1 << 24);
}

TEST(BmpTest, CopyIsDeepAndPassesResolutionThroughDpi) {
  BMP source;
  source.SetBitDepth(8);
  source.SetSize(3, 2);
  source.SetPixel(2, 1, Rgb(9, 8, 7));
  BMP copy(source);
  // The source's pixel and table entry are changed only after the copy is made. If the two images
  // shared storage, the checks on the copy would see the new values.
  source.SetPixel(2, 1, Rgb(0, 0, 0));
  source.SetColor(0, Rgb(1, 1, 1));
  EXPECT_EQ(copy.TellWidth(), 3);
  EXPECT_EQ(copy.TellBitDepth(), 8);
  EXPECT_EQ(copy.GetPixel(2, 1), Rgb(9, 8, 7));
  EXPECT_EQ(copy.GetColor(0), Rgb(0, 0, 0));
  // The unset resolution became 3780 in the source, 96 dpi, 3779 here.
  TempDir dir;
  std::string const path = dir / "copy.bmp";
  ASSERT_TRUE(copy.WriteToFile(path.c_str()));
  // A metre has about 39.37 inches, and fractions are dropped on each conversion: 3780 / 39.37 is
  // just over 96, 96 x 39.37 = 3779.5 becomes 3779, and 3779 / 39.37 = 95.98 becomes 95. So the
  // copy reports one dpi less than its source.
  EXPECT_EQ(GetBMIH(path.c_str()).biXPelsPerMeter, 3779);
  EXPECT_EQ(copy.TellVerticalDPI(), 95);
  EXPECT_EQ(source.TellHorizontalDPI(), 96);
}

// An image of every colour a depth can hold exactly, and what comes back.
struct DepthCase {
  int depth;
  // Each must survive the depth unchanged, since the comparison is exact. At 16 bits a channel
  // keeps five bits, hence the multiples of 8.
  std::vector<RGBApixel> colors;
};

TEST(BmpTest, EveryDepthWrittenIsReadBack) {
  // The 8-bit colours are taken from the table an image of that depth builds for itself, so each
  // has an exact entry to be written as.
  std::vector<RGBApixel> palette8;
  BMP table8;
  table8.SetBitDepth(8);
  for (int n = 0; n < 256; ++n) palette8.push_back(table8.GetColor(n));
  std::vector<DepthCase> const cases = {
      {1, {Rgb(0, 0, 0), Rgb(255, 255, 255)}},
      {4, {Rgb(0, 0, 0), Rgb(128, 0, 128), Rgb(192, 192, 192), Rgb(0, 255, 255)}},
      {8, palette8},
      {16, {Rgb(248, 0, 8), Rgb(0, 248, 0), Rgb(16, 32, 248), Rgb(8, 8, 8)}},
      {24, {Rgb(1, 2, 3), Rgb(250, 128, 7), Rgb(0, 0, 0)}},
      {32, {Rgb(1, 2, 3, 4), Rgb(250, 128, 7, 255), Rgb(0, 0, 0, 9)}},
  };
  TempDir dir;
  for (DepthCase const& c : cases) {
    // Widths that end rows in every bit and byte position.
    for (int width : {1, 3, 7, 9, 33}) {
      BMP image;
      image.SetBitDepth(c.depth);
      image.SetSize(width, 5);
      // Stepping the colour by 7 per column and 3 per row gives a checkerboard when there are two
      // colours, so swapped bits or shifted rows are noticed.
      for (int j = 0; j < 5; ++j)
        for (int i = 0; i < width; ++i)
          image.SetPixel(i, j, c.colors[static_cast<std::size_t>(i * 7 + j * 3) % c.colors.size()]);
      std::string const path = dir / "depth.bmp";
      ASSERT_TRUE(image.WriteToFile(path.c_str()));
      BMFH const fileHeader = GetBMFH(path.c_str());
      // Rows are rounded up to whole groups of 32 bits. Width 33 at depth 1 gives (33 + 31) / 32 =
      // 2 groups, or 8 bytes; width 3 at depth 24 gives 103 / 32 = 3 groups, or 12 bytes.
      std::size_t const row = (static_cast<std::size_t>(width) * c.depth + 31) / 32 * 4;
      EXPECT_EQ(test_support::ReadAll(path).size(), fileHeader.bfSize);
      EXPECT_EQ(fileHeader.bfSize, fileHeader.bfOffBits + row * 5);
      EXPECT_EQ(GetBitmapColorDepth(path.c_str()), c.depth);
      BMP back;
      // A failed ASSERT inside the lambda leaves only the lambda, so the size and depth are
      // asserted again outside before pixels are compared.
      EXPECT_EQ(Said([&] { ASSERT_TRUE(back.ReadFromFile(path.c_str())); }), "");
      ASSERT_EQ(back.TellWidth(), width);
      ASSERT_EQ(back.TellBitDepth(), c.depth);
      for (int j = 0; j < 5; ++j) {
        for (int i = 0; i < width; ++i) {
          RGBApixel want = image.GetPixel(i, j);
          // The reader is expected to return alpha 0 at these two depths, whatever the image held
          // before it was written.
          if (c.depth == 24 || c.depth == 16) want.alpha = 0;
          ASSERT_EQ(back.GetPixel(i, j), want) << c.depth << " " << width << " " << i << "," << j;
        }
      }
    }
  }
}

TEST(BmpTest, SixteenBitsTakeTheirMasks) {
  // One pixel of each component at full scale, and one mixed, per layout.
  auto row = [](std::uint16_t a, std::uint16_t b) { return Le16(a) + Le16(b); };
  struct Case {
    char const* name;
    std::uint32_t compression;
    // Red, green and blue masks, in that order, or empty when the file relies on the 555 default.
    std::string masks;
    // Raw 16-bit pixels. In 555, 0x03FF has green 31 and blue 31, and 31 x 8 = 248, so full scale
    // is not 255. In 565, 0x0861 has red 1, green 3 and blue 1; green loses its low bit and
    // becomes 1, so all three channels come out as 8.
    std::uint16_t first, second;
    RGBApixel wantFirst, wantSecond;
  } const cases[] = {
      {"555 without masks", 0, "", 0x7C00, 0x03FF, Rgb(248, 0, 0), Rgb(0, 248, 248)},
      {"565", 3, Le32(0xF800) + Le32(0x07E0) + Le32(0x001F), 0x07E0, 0x0861, Rgb(0, 248, 0),
       Rgb(8, 8, 8)},  // the green's low bit drops out
      {"555 masks", 3, Le32(0x7C00) + Le32(0x03E0) + Le32(0x001F), 0x001F, 0x4210, Rgb(0, 0, 248),
       Rgb(128, 128, 128)},
  };
  for (Case const& c : cases) {
    BmpFile f;
    f.width = 2;
    f.height = 1;
    f.bits = 16;
    f.compression = c.compression;
    f.extraHeader = c.masks;
    // The masks lie behind the 40-byte header and are not counted in its size. Left to its
    // default, the builder would declare 52 bytes.
    f.infoSize = 40;
    // Two 16-bit pixels fill exactly four bytes, so the row needs no padding.
    f.pixels = row(c.first, c.second);
    BMP image;
    ReadResult const r = Read(image, f.Bytes());
    ASSERT_TRUE(r.ok) << c.name << r.said;
    EXPECT_EQ(r.said, "") << c.name;
    EXPECT_EQ(image.GetPixel(0, 0), c.wantFirst) << c.name;
    EXPECT_EQ(image.GetPixel(1, 0), c.wantSecond) << c.name;
  }
}

TEST(BmpTest, PaletteAfterALongerHeaderIsFoundThere) {
  // A 108-byte header (as BMP4 writers make): the table follows it, not
  // the first 40 bytes.
  BmpFile f;
  f.bits = 1;
  f.width = 2;
  f.height = 1;
  // 40 + 68 = 108 bytes, which the builder also declares as the header size. The 0x11 filler would
  // show up as a dark grey if the table were read right after the first 40 bytes.
  f.extraHeader = std::string(68, '\x11');
  f.table = Entry(10, 20, 30) + Entry(200, 100, 50);
  // The leftmost pixel sits in the highest bit of the first byte: 0x40 is 01000000. The other
  // three bytes pad the row to four.
  f.pixels = Le32(0x40);  // 01: entry 0, then entry 1
  BMP image;
  ReadResult const r = Read(image, f.Bytes());
  ASSERT_TRUE(r.ok) << r.said;
  EXPECT_EQ(r.said, "");
  EXPECT_EQ(image.GetPixel(0, 0), Rgb(10, 20, 30));
  EXPECT_EQ(image.GetPixel(1, 0), Rgb(200, 100, 50));
  EXPECT_EQ(image.GetColor(1), Rgb(200, 100, 50));
}

TEST(BmpTest, ShortTableIsPaddedWhiteAndExtraBytesSkipped) {
  BmpFile f;
  f.bits = 1;
  f.width = 9;
  f.height = 1;
  f.table = Entry(1, 2, 3);  // bfOffBits 58: one entry
  // Nine pixels need a second byte, so the bits are 1, seven zeros, then 1: pixels 0 and 8 ask for
  // entry 1, which the file lacks. The length is given because the text contains zero bytes.
  f.pixels = std::string("\x80\x80\0\0", 4);
  BMP image;
  ReadResult r = Read(image, f.Bytes());
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.said,
            "BMP Warning: file f.bmp has an underspecified\n"
            "                 color table. The table will be padded with extra\n"
            "                 white (255,255,255,0) entries.\n");
  EXPECT_EQ(image.GetPixel(0, 0), kWhite0);
  EXPECT_EQ(image.GetPixel(1, 0), Rgb(1, 2, 3));
  EXPECT_EQ(image.GetPixel(8, 0), kWhite0);

  // A 1-bit table takes 8 bytes, and here 12 + 3 stand before the pixels, so 7 have to be skipped.
  // The pixels are still found because the file offset counts them all.
  f.table = Entry(1, 2, 3) + Entry(4, 5, 6) + Entry(7, 8, 9);  // one entry too many
  f.gap = "xyz";
  // The same image is read into again, so the white padding from the first file must give way to
  // the new entry 1.
  r = Read(image, f.Bytes());
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.said,
            "BMP Warning: Extra meta data detected in file f.bmp\n"
            "                 Data will be skipped.\n");
  EXPECT_EQ(image.GetPixel(0, 0), Rgb(4, 5, 6));
  EXPECT_EQ(image.GetPixel(1, 0), Rgb(1, 2, 3));
}

TEST(BmpTest, RowsCutShortStayWhite) {
  BmpFile f;
  f.width = 1;
  f.height = 3;
  // One 24-bit pixel is three bytes plus one of padding, so 9 bytes hold two full rows and a
  // single byte of the third. That partial row is dropped whole.
  f.pixels = std::string("\x01\x02\x03\0\x04\x05\x06\0\x07", 9);  // two rows and a bit
  BMP image;
  ReadResult const r = Read(image, f.Bytes());
  // Missing rows do not make the read fail: the message is printed, but the image is kept with the
  // rows that did arrive.
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.said, "BMP Error: Could not read proper amount of data.\n");
  EXPECT_EQ(image.GetPixel(0, 2), Rgb(3, 2, 1));  // the bottom row comes first
  EXPECT_EQ(image.GetPixel(0, 1), Rgb(6, 5, 4));
  EXPECT_EQ(image.GetPixel(0, 0), kWhite0);
}

TEST(BmpTest, RefusedFilesSayWhyAndLeaveAOnePixelImage) {
  BmpFile const good;
  auto with = [&](auto change) {
    // Each case changes its own copy, so one bad field never carries over to the next case.
    BmpFile f = good;
    // Two rows of 2 x 3 bytes, each padded to 8. They are set before the change runs, so that a
    // case can still replace or clear them.
    f.pixels = std::string(16, '\x7F');
    change(f);
    return f.Bytes();
  };
  std::string const kError = "BMP Error: f.bmp";
  std::string const kIndent = "               ";
  struct Case {
    char const* name;
    std::string bytes;
    // The full text, compared exactly. The two size cases bracket the limit of 4194304 = 2048 x
    // 2048: 2049 x 2049 = 4198401 is just above it, while 2147483647 squared does not fit in 32
    // bits and must not wrap to a small number.
    std::string said;
  } const cases[] = {
      {"headers cut", with([](BmpFile&) {}).substr(0, 40), kError + " is obviously corrupted.\n"},
      {"RLE", with([](BmpFile& f) { f.compression = 1; }),
       kError + " is (RLE) compressed.\n" + kIndent +
           "The BMP reader does not support compression.\n"},
      {"JPEG", with([](BmpFile& f) { f.compression = 4; }),
       kError + " is in an unsupported format.\n" + kIndent + "(bmih.biCompression = 4)\n" +
           kIndent + "The file is probably an old OS2 bitmap or corrupted.\n"},
      {"bit fields at 24", with([](BmpFile& f) { f.compression = 3; }),
       kError + " uses bit fields and is not a\n" + kIndent +
           "16-bit file. This is not supported.\n"},
      {"depth 2", with([](BmpFile& f) { f.bits = 2; }), kError + " has unrecognized bit depth.\n"},
      {"width 0", with([](BmpFile& f) { f.width = 0; }),
       kError + " has a non-positive width or height.\n"},
      {"top-down", with([](BmpFile& f) { f.height = -2; }),
       kError + " has a non-positive width or height.\n"},
      {"too large", with([](BmpFile& f) { f.width = f.height = 2049; }),
       kError + " is too large (2049 x 2049 pixels).\n" + kIndent +
           "The BMP reader takes at most 4194304 pixels.\n"},
      {"huge both ways", with([](BmpFile& f) { f.width = f.height = 0x7FFFFFFF; }),
       kError + " is too large (2147483647 x 2147483647 pixels).\n" + kIndent +
           "The BMP reader takes at most 4194304 pixels.\n"},
      {"core header", with([](BmpFile& f) { f.infoSize = 12; }),
       kError + " is obviously corrupted.\n"},
      {"header past the end", with([](BmpFile& f) { f.infoSize = 4000; }),
       kError + " is obviously corrupted.\n"},
      {"pixels past the end", with([](BmpFile& f) { f.offBits = 0xFFFFFFF0; }),
       kError + " is obviously corrupted.\n"},
      {"pixels inside the header", with([](BmpFile& f) { f.offBits = 20; }),
       kError + " is obviously corrupted.\n"},
      {"masks missing", with([](BmpFile& f) {
         f.bits = 16;
         f.compression = 3;
         // Three masks need 12 bytes after the header. With the pixels gone the file ends at byte
         // 54, so there is nothing to read them from; otherwise the pixel bytes would stand in
         // their place.
         f.pixels.clear();
       }),
       kError + " is obviously corrupted.\n"},
  };
  for (Case const& c : cases) {
    BMP image;
    // A size of 5 x 5 at the default depth of 24 differs from the 1 x 1 at depth 1 left by a
    // refusal, so the checks below prove that the image was really reset.
    image.SetSize(5, 5);
    ReadResult const r = Read(image, c.bytes);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.said, c.said) << c.name;
    EXPECT_EQ(image.TellWidth(), 1) << c.name;
    EXPECT_EQ(image.TellHeight(), 1) << c.name;
    EXPECT_EQ(image.TellBitDepth(), 1) << c.name;
  }
}

TEST(BmpTest, FilesThatAreNoBmpOrNoFile) {
  BMP image;
  image.SetSize(5, 4);
  // An empty file, one cut within the two-byte signature, and one with another signature. The
  // image is shared by all three, so its size must survive each refusal.
  for (std::string const& bytes : {std::string(), std::string("B"), std::string("PK\3\4....")}) {
    ReadResult const r = Read(image, bytes);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.said, "BMP Error: f.bmp is not a Windows BMP file!\n");
    EXPECT_EQ(image.TellWidth(), 5);  // left as it was
  }
  TempDir dir;
  std::string const missing = dir / "missing.bmp";
  EXPECT_EQ(Said([&] { EXPECT_FALSE(image.ReadFromFile(missing.c_str())); }),
            "BMP Error: Cannot open file " + missing + " for input.\n");
  // Unlike a file with a wrong signature, a file that cannot be opened does reset the image to one
  // pixel at depth 1.
  EXPECT_EQ(image.TellWidth(), 1);
  EXPECT_EQ(image.TellBitDepth(), 1);
}

TEST(BmpTest, WriteFailuresAreReported) {
  BMP image;
  image.SetSize(128, 64);
  // At one bit per pixel the file is small: 62 bytes up to the pixels and 64 rows of 16 bytes,
  // 1086 in all. If output is buffered, a full disk may show only when the buffer is flushed.
  image.SetBitDepth(1);
  TempDir dir;
  std::string const noFolder = dir / "no/such/folder.bmp";
  EXPECT_EQ(Said([&] { EXPECT_FALSE(image.WriteToFile(noFolder.c_str())); }),
            "BMP Error: Cannot open file " + noFolder + " for output.\n");
  // A full disk: the file opens, the data does not fit.
  EXPECT_EQ(Said([&] { EXPECT_FALSE(image.WriteToFile("/dev/full")); }),
            "BMP Error: Could not write proper amount of data.\n");
}

TEST(BmpTest, HeaderQueries) {
  TempDir dir;
  BMP image;
  image.SetBitDepth(4);
  image.SetSize(3, 2);
  // Dots per inch become pixels per metre with the fraction dropped: 300 x 39.37 = 11811 and 72 x
  // 39.37 = 2834.6, stored as 2834.
  image.SetDPI(300, 72);
  std::string const path = dir / "h.bmp";
  ASSERT_TRUE(image.WriteToFile(path.c_str()));
  BMIH const info = GetBMIH(path.c_str());
  EXPECT_EQ(info.biBitCount, 4);
  EXPECT_EQ(info.biXPelsPerMeter, 11811);
  EXPECT_EQ(info.biYPelsPerMeter, 2834);
  // The 14 + 40 header bytes are followed by 16 table entries of four bytes.
  EXPECT_EQ(GetBMFH(path.c_str()).bfOffBits, 54u + 64u);
  std::string const said = Said([&] { DisplayBitmapInfo(path.c_str()); });
  EXPECT_NE(said.find("File information for file " + path), std::string::npos);
  // 19778 is 0x4D42, the letters "BM" read as a little-endian number. The size is 118 bytes up to
  // the pixels plus two rows of 4, as three 4-bit pixels are padded to 32 bits.
  EXPECT_NE(said.find("BITMAPFILEHEADER:\nbfType: 19778\nbfSize: 126\n"), std::string::npos)
      << said;
  EXPECT_NE(said.find("BITMAPINFOHEADER:\nbiSize: 40\nbiWidth: 3\nbiHeight: 2\n"),
            std::string::npos);
  EXPECT_NE(said.find("biClrImportant: 0\n"), std::string::npos);

  BMFH swapped = GetBMFH(path.c_str());
  swapped.SwitchEndianess();
  EXPECT_EQ(swapped.bfType, 0x424D);
  // The offset 118 is 0x76, which moves from the lowest byte to the highest.
  EXPECT_EQ(swapped.bfOffBits, 0x76000000u);
  BMIH header = info;
  header.SwitchEndianess();
  // Swapping twice must give back the original value.
  header.SwitchEndianess();
  EXPECT_EQ(header.biYPelsPerMeter, info.biYPelsPerMeter);

  std::string const missing = dir / "none.bmp";
  // A query on a file that cannot be opened prints the error and returns a header whose size field
  // is 0.
  EXPECT_EQ(Said([&] { EXPECT_EQ(GetBMIH(missing.c_str()).biSize, 0u); }),
            "BMP Error: Cannot open file " + missing + " for input.\n");
}

TEST(BmpTest, RescaleInterpolates) {
  BMP image;
  image.SetSize(2, 1);
  image.SetPixel(0, 0, Rgb(0, 0, 0, 0));
  image.SetPixel(1, 0, Rgb(255, 100, 10, 255));
  ASSERT_TRUE(Rescale(image, 'w', 3));
  EXPECT_EQ(image.TellWidth(), 3);
  EXPECT_EQ(image.TellHeight(), 1);
  // The middle of three columns falls halfway between the two old ones. 255 / 2 = 127.5 is rounded
  // up to 128, and alpha is interpolated like the colours.
  EXPECT_EQ(image.GetPixel(1, 0), Rgb(128, 50, 5, 128));
  EXPECT_EQ(image.GetPixel(2, 0), Rgb(255, 100, 10, 255));

  image.SetSize(40, 20);
  // 'P' takes a percentage, so 40 x 20 becomes 20 x 10.
  ASSERT_TRUE(Rescale(image, 'P', 50));
  EXPECT_EQ(image.TellWidth(), 20);
  EXPECT_EQ(image.TellHeight(), 10);
  // 'F' gives the longer side the requested length and scales the other with it: 20 x 10 becomes 8
  // x 4.
  ASSERT_TRUE(Rescale(image, 'F', 8));
  EXPECT_EQ(image.TellWidth(), 8);
  EXPECT_EQ(image.TellHeight(), 4);
  // 'h' sets the height, and the width follows in proportion: 8 x 4 becomes 4 x 2.
  ASSERT_TRUE(Rescale(image, 'h', 2));
  EXPECT_EQ(image.TellWidth(), 4);
  EXPECT_EQ(Said([&] { EXPECT_FALSE(Rescale(image, 'x', 2)); }),
            "BMP Error: Unknown rescale mode x requested\n");
  EXPECT_FALSE(Said([&] { EXPECT_FALSE(Rescale(image, 'P', 0)); }).empty());
  // In proportion, 4 x 2 widened to 100000 would be 50000 rows high, five thousand million pixels.
  // The request is refused and the image keeps its size, as after the other two refusals.
  EXPECT_FALSE(Said([&] { EXPECT_FALSE(Rescale(image, 'W', 100000)); }).empty());
  EXPECT_EQ(image.TellWidth(), 4);
}

}  // namespace
