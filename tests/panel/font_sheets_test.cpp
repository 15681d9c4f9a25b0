// The committed font sheets: their layout as the screen reads it, and that
// they are exactly what tools/make_font_sheets.py makes from the Debian
// fonts (skipped where the fonts are not installed).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "panel/graphics/bmp.h"
#include "panel_test_support.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace {

using panel_test::Said;

// NODE_SOURCE_DIR must be a string literal: the compiler joins it to the text beside it.
std::string Resource(std::string const& name) {
  std::string path = NODE_SOURCE_DIR "/resources/";
  path += name;
  return path;
}

TEST(FontSheetsTest, LaidOutAsTheScreenReadsThem) {
  struct Sheet {
    char const* name;
    int charWidth, charHeight, cellWidth;
  } const sheets[] = {{"font-normal.bmp", 6, 8, 8}, {"font-big.bmp", 12, 16, 16}};
  for (Sheet const& s : sheets) {
    SCOPED_TRACE(s.name);
    BMP sheet;
    std::string const path = Resource(s.name);
    // The inner ASSERT_TRUE returns from the lambda alone, so after a failed read only the outer
    // comparison or a size check below ends the test.
    ASSERT_EQ(Said([&] { ASSERT_TRUE(sheet.ReadFromFile(path.c_str())); }), "");
    EXPECT_EQ(sheet.TellBitDepth(), 1);
    // One row of 256 cells, one per code: 2048 pixels wide for 8-pixel cells, 4096 for 16-pixel
    // ones. Both sizes are asserted because glyph() indexes pixels by them.
    ASSERT_EQ(sheet.TellWidth(), 256 * s.cellWidth);
    ASSERT_EQ(sheet.TellHeight(), s.charHeight);
    // Copies one cell row by row, so pixel (x, y) lands at y * cellWidth + x. Cell 65 of the small
    // sheet starts at column 520.
    auto glyph = [&](int code) {
      std::string bits;
      for (int y = 0; y < s.charHeight; ++y)
        for (int x = 0; x < s.cellWidth; ++x)
          bits += IsBlack(sheet.GetPixel(code * s.cellWidth + x, y)) ? '.' : '#';
      return bits;
    };
    // The question mark is the placeholder for codes without a glyph. Were it blank, empty cells
    // would pass for it.
    std::string const question = glyph('?');
    EXPECT_NE(question.find('#'), std::string::npos);
    for (int code = 0; code < 256; ++code) {
      // The other 92 codes, such as 128 or 191, must repeat the question mark.
      bool const drawn = (code >= 32 && code <= 127) || code == 167 || code == 168 || code == 184 ||
                         code == 185 || code >= 192;
      std::string const bits = glyph(code);
      if (!drawn) {
        EXPECT_EQ(bits, question) << code;
      }
      // Nothing outside the glyph's columns.
      for (int y = 0; y < s.charHeight; ++y)
        for (int x = s.charWidth; x < s.cellWidth; ++x)
          EXPECT_EQ(bits[static_cast<std::size_t>(y * s.cellWidth + x)], '.') << code;
    }
    EXPECT_EQ(glyph(' ').find('#'), std::string::npos);
    EXPECT_NE(glyph('A'), question);
    EXPECT_NE(glyph(223), question);    // я
    EXPECT_NE(glyph(168), glyph(197));  // Ё has its dots, also where the font lacks them
  }
}

TEST(FontSheetsTest, GeneratorMakesTheCommittedSheets) {
  // GTEST_SKIP returns from the test, so one missing font skips both sheets.
  for (char const* font : {"/usr/share/fonts/X11/misc/5x8.pcf.gz",
                           "/usr/share/fonts/X11/misc/ter-u16n_unicode.pcf.gz"}) {
    if (!std::filesystem::exists(font))
      GTEST_SKIP() << font << " is missing (scripts/deps.sh installs xfonts-base, xfonts-terminus)";
  }
  test_support::TempDir dir;
  // The script's error output goes into made.out through 2>&1, to be shown if it fails.
  auto const made =
      test_support::RunCommand("python3 '" + std::string(NODE_SOURCE_DIR) +
                               "/tools/make_font_sheets.py' --out '" + dir.path() + "' 2>&1");
  ASSERT_EQ(made.status, 0) << made.out;
  for (char const* name : {"font-normal.bmp", "font-big.bmp"}) {
    EXPECT_EQ(test_support::ReadAll(dir / name), test_support::ReadAll(Resource(name))) << name;
  }
}

}  // namespace
