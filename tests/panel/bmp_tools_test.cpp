// The image module against independent tools: BMP files of every depth
// written by ImageMagick read as ImageMagick itself decodes them, and the
// screen dump read back by ImageMagick and netpbm. Skipped where the tools
// are missing (scripts/deps.sh installs them).

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "panel/graphics/bmp.h"
#include "panel/graphics/qp24_screen.h"
#include "panel_test_support.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace {

using namespace panel_test;
using test_support::ReadAll;
using test_support::RunCommand;
using test_support::TempDir;

// A netpbm picture as 8-bit red, green, blue per pixel (P4, P5 or P6 with
// a maximum of 255); black is (0, 0, 0).
struct Pnm {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
};

bool ParsePnm(std::string const& bytes, Pnm& out) {
  std::size_t at = 0;
  auto number = [&] {
    while (at < bytes.size() &&
           (std::isspace(static_cast<unsigned char>(bytes[at])) || bytes[at] == '#')) {
      if (bytes[at] == '#')
        while (at < bytes.size() && bytes[at] != '\n') ++at;
      else
        ++at;
    }
    int value = 0;
    while (at < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[at])))
      value = value * 10 + (bytes[at++] - '0');
    return value;
  };
  if (bytes.size() < 2 || bytes[0] != 'P') return false;
  char const kind = bytes[1];
  at = 2;
  out.width = number();
  out.height = number();
  int const max = kind == '4' ? 1 : number();
  ++at;  // the single blank before the data
  if (max != 1 && max != 255) return false;
  std::size_t const pixels = static_cast<std::size_t>(out.width) * out.height;
  out.rgb.clear();
  if (kind == '4') {
    std::size_t const row = (static_cast<std::size_t>(out.width) + 7) / 8;
    if (bytes.size() < at + row * out.height) return false;
    for (int y = 0; y < out.height; ++y) {
      for (int x = 0; x < out.width; ++x) {
        bool const black = (bytes[at + y * row + x / 8] >> (7 - x % 8)) & 1;
        out.rgb.insert(out.rgb.end(), 3, black ? 0 : 255);
      }
    }
    return true;
  }
  std::size_t const channels = kind == '5' ? 1 : 3;
  if (kind != '5' && kind != '6') return false;
  if (bytes.size() < at + pixels * channels) return false;
  for (std::size_t p = 0; p < pixels; ++p) {
    for (std::size_t c = 0; c < 3; ++c)
      out.rgb.push_back(static_cast<std::uint8_t>(bytes[at + p * channels + c % channels]));
  }
  return true;
}

class BmpToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveImageMagick() || !HaveCommand("bmptopnm"))
      GTEST_SKIP() << "ImageMagick or netpbm is missing (scripts/deps.sh installs them)";
  }
  TempDir dir_;
};

// Random pictures, then each kind of BMP ImageMagick writes from them. The
// pictures for the palette kinds already have few colours (an 8-bit BMP
// of ours with that many table entries), so that ImageMagick keeps them
// instead of quantizing, which takes it a second each.
TEST_F(BmpToolsTest, ReadsWhatImageMagickWritesAsImageMagickDecodesIt) {
  constexpr int kWidth = 37, kHeight = 11;  // rows that end mid-byte and need padding
  std::mt19937 random(46);
  std::string ppm = "P6 " + std::to_string(kWidth) + " " + std::to_string(kHeight) + " 255\n";
  for (int i = 0; i < kWidth * kHeight * 3; ++i) ppm += static_cast<char>(random() & 0xFF);
  std::string const trueColor = dir_.Write("in.ppm", ppm);
  auto fewColors = [&](int colors, int depth) {
    BMP image;
    image.SetBitDepth(depth);
    image.SetSize(kWidth, kHeight);
    std::vector<RGBApixel> palette;
    for (int n = 0; n < colors; ++n) {
      palette.push_back(RGBApixel{static_cast<std::uint8_t>(random()),
                                  static_cast<std::uint8_t>(random()),
                                  static_cast<std::uint8_t>(random()), 0});
      image.SetColor(n, palette.back());
    }
    for (int n = colors; n < image.TellNumberOfColors(); ++n) image.SetColor(n, palette.front());
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        image.SetPixel(x, y, palette[static_cast<std::size_t>(random() % colors)]);
    std::string const path = dir_ / ("colors-" + std::to_string(colors) + ".bmp");
    EXPECT_TRUE(image.WriteToFile(path.c_str()));
    return path;
  };
  std::string const two = fewColors(2, 1), sixteen = fewColors(16, 4), many = fewColors(200, 8);

  struct Case {
    char const* name;
    std::string source;
    std::string options;
    int depth;
    int redBits, greenBits, blueBits;  // what the file keeps of ImageMagick's value
  } const cases[] = {
      {"1 bit", two, "-type Palette BMP3:", 1, 8, 8, 8},
      {"4 bits", sixteen, "-type Palette BMP3:", 4, 8, 8, 8},
      {"8 bits", many, "-type Palette -compress None BMP3:", 8, 8, 8, 8},
      {"8 bits after a long header", many, "-type Palette -compress None BMP:", 8, 8, 8, 8},
      {"RGB565", trueColor, "-define bmp:subtype=RGB565 BMP:", 16, 5, 6, 5},
      {"RGB555", trueColor, "-define bmp:subtype=RGB555 BMP:", 16, 5, 5, 5},
      {"24 bits", trueColor, "-type TrueColor BMP3:", 24, 8, 8, 8},
      {"32 bits", trueColor, "-type TrueColorAlpha -define bmp3:alpha=true BMP3:", 32, 8, 8, 8},
  };
  // Each kind written by its own call, all decoded by one.
  std::string files;
  for (std::size_t n = 0; n < std::size(cases); ++n) {
    std::string const bmp = dir_ / ("out-" + std::to_string(n) + ".bmp");
    auto const written =
        RunCommand("convert '" + cases[n].source + "' " + cases[n].options + "'" + bmp + "' 2>&1");
    ASSERT_EQ(written.status, 0) << cases[n].name << ": " << written.out;
    files += " '" + bmp + "'";
  }
  auto const decoded =
      RunCommand("convert" + files + " -depth 8 'ppm:" + dir_.path() + "/decoded-%d.ppm' 2>&1");
  ASSERT_EQ(decoded.status, 0) << decoded.out;

  for (std::size_t n = 0; n < std::size(cases); ++n) {
    Case const& c = cases[n];
    SCOPED_TRACE(c.name);
    std::string const bmp = dir_ / ("out-" + std::to_string(n) + ".bmp");
    Pnm theirs;
    ASSERT_TRUE(ParsePnm(ReadAll(dir_ / ("decoded-" + std::to_string(n) + ".ppm")), theirs));
    ASSERT_EQ(theirs.width, kWidth);
    ASSERT_EQ(theirs.height, kHeight);

    BMP ours;
    std::string const said = Said([&] { ASSERT_TRUE(ours.ReadFromFile(bmp.c_str())); });
    EXPECT_EQ(said, "");
    ASSERT_EQ(ours.TellBitDepth(), c.depth);
    ASSERT_EQ(ours.TellWidth(), kWidth);
    ASSERT_EQ(ours.TellHeight(), kHeight);
    // A component stored in `bits` bits, which ImageMagick scales to 8,
    // comes from the reader as its top five bits times 8.
    auto expect = [](std::uint8_t theirs, int bits) {
      if (bits == 8) return static_cast<int>(theirs);
      int const stored = (theirs * ((1 << bits) - 1) + 127) / 255;
      return (stored >> (bits - 5)) * 8;
    };
    int mismatches = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        std::size_t const at = 3 * (static_cast<std::size_t>(y) * kWidth + x);
        RGBApixel const p = ours.GetPixel(x, y);
        if (p.red != expect(theirs.rgb[at], c.redBits) ||
            p.green != expect(theirs.rgb[at + 1], c.greenBits) ||
            p.blue != expect(theirs.rgb[at + 2], c.blueBits)) {
          if (++mismatches <= 3)
            ADD_FAILURE() << "pixel " << x << "," << y << ": ours " << int(p.red) << " "
                          << int(p.green) << " " << int(p.blue) << ", theirs "
                          << int(theirs.rgb[at]) << " " << int(theirs.rgb[at + 1]) << " "
                          << int(theirs.rgb[at + 2]);
        }
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

TEST_F(BmpToolsTest, ScreenDumpIsWhatTheToolsSee) {
  SyntheticFonts fonts;
  VelClient::QP24Screen screen;
  screen.Clear();
  std::mt19937 random(1086);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 128; ++x)
      if (random() % 2) screen.DrawRect({x, y, 1, 1}, Color::White, false, false);
  std::string const dump = dir_ / "screen.bmp";
  ASSERT_TRUE(screen.DumpToFile(dump.c_str()));
  EXPECT_EQ(ReadAll(dump).size(), 1086u);

  auto const identified = RunCommand("identify -format '%m %w %h %z %k' '" + dump + "' 2>&1");
  ASSERT_EQ(identified.status, 0) << identified.out;
  EXPECT_EQ(identified.out.substr(0, 12), "BMP3 128 64 ");
  auto const depth = RunCommand("identify '" + dump + "' 2>&1");
  EXPECT_NE(depth.out.find(" 1-bit "), std::string::npos) << depth.out;

  auto const netpbm = RunCommand("bmptopnm '" + dump + "' 2>/dev/null");
  ASSERT_EQ(netpbm.status, 0);
  Pnm theirs;
  ASSERT_TRUE(ParsePnm(netpbm.out, theirs));
  ASSERT_EQ(netpbm.out.substr(0, 2), "P4");  // a plain black-and-white picture
  ASSERT_EQ(theirs.width, 128);
  ASSERT_EQ(theirs.height, 64);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 128; ++x) {
      ASSERT_EQ(theirs.rgb[3 * (static_cast<std::size_t>(y) * 128 + x)] != 0, Lit(screen, x, y))
          << x << "," << y;
    }
  }
}

}  // namespace
