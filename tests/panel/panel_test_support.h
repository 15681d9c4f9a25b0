#pragma once
// Helpers of the panel tests: a working folder with synthetic font sheets
// whose glyph for code c spells c, so drawn text can be read back exactly;
// reading pixels and glyphs off a screen; and finding the image tools.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/text/text.h"
#include "panel/graphics/bmp.h"
#include "panel/graphics/screen.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace panel_test {

using DotMatrix::Graphics::Color;
using DotMatrix::Graphics::Rectangle;

inline constexpr RGBApixel kLitPixel{255, 255, 255, 0};
inline constexpr RGBApixel kDarkPixel{0, 0, 0, 0};

// Synthetic glyph layout, in both fonts: column 0 holds the code's bits
// (row r lit when bit r is set), the glyph's last column is fully lit, the
// columns between are dark, and the cell's unused columns are lit, so a
// glyph drawn too wide shows.
struct SheetShape {
  int charWidth, charHeight, cellWidth;
};
inline constexpr SheetShape kNormal{6, 8, 8};
inline constexpr SheetShape kBig{12, 16, 16};

inline bool SyntheticLit(SheetShape const& s, int code, int column, int row) {
  if (column >= s.charWidth - 1) return true;
  if (column == 0) return row < 8 && ((code >> row) & 1) != 0;
  return false;
}

inline void WriteSyntheticSheet(SheetShape const& s, std::string const& path) {
  BMP sheet;
  sheet.SetSize(256 * s.cellWidth, s.charHeight);
  sheet.SetBitDepth(1);
  for (int code = 0; code < 256; ++code) {
    for (int column = 0; column < s.cellWidth; ++column) {
      for (int row = 0; row < s.charHeight; ++row) {
        sheet.SetPixel(code * s.cellWidth + column, row,
                       SyntheticLit(s, code, column, row) ? kLitPixel : kDarkPixel);
      }
    }
  }
  ASSERT_TRUE(sheet.WriteToFile(path.c_str()));
}

// A process environment whose working folder holds the synthetic sheets in
// "resources/"; screens built while it lives read them.
class SyntheticFonts {
 public:
  SyntheticFonts() : env_(ScopedTestEnvironment::WithLog::Yes, text::UTF8_UTF16(dir_.path())) {
    std::filesystem::create_directories(dir_ / "resources");
    WriteSyntheticSheet(kNormal, dir_ / "resources/font-normal.bmp");
    WriteSyntheticSheet(kBig, dir_ / "resources/font-big.bmp");
  }
  std::string const& Folder() const { return dir_.path(); }
  CapturingDebugLog& Log() { return env_.Log(); }

 private:
  test_support::TempDir dir_;
  ScopedTestEnvironment env_;
};

inline bool Lit(VelClient::IScreen const& screen, int x, int y) {
  return !IsBlack(screen.FrameImage().GetPixel(x, y));
}

// The area as rows of '#' (lit) and '.' (dark).
inline std::vector<std::string> Picture(VelClient::IScreen const& screen, Rectangle const& r) {
  std::vector<std::string> rows;
  for (int y = r.y; y < r.y + r.height; ++y) {
    std::string row;
    for (int x = r.x; x < r.x + r.width; ++x) row += Lit(screen, x, y) ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

// The code of the synthetic glyph drawn lit with its top-left pixel at
// (x, y), or -1 when the pixels there are not exactly one such glyph.
inline int ReadGlyph(VelClient::IScreen const& screen, int x, int y, SheetShape const& s) {
  int code = 0;
  for (int row = 0; row < 8; ++row) code |= Lit(screen, x, y + row) ? 1 << row : 0;
  for (int column = 0; column < s.charWidth; ++column) {
    for (int row = 0; row < s.charHeight; ++row) {
      if (Lit(screen, x + column, y + row) != SyntheticLit(s, code, column, row)) return -1;
    }
  }
  return code;
}

// The codes of `count` glyphs side by side from (x, y).
inline std::vector<int> ReadGlyphs(VelClient::IScreen const& screen, int x, int y, int count,
                                   SheetShape const& s) {
  std::vector<int> codes;
  for (int k = 0; k < count; ++k) codes.push_back(ReadGlyph(screen, x + k * s.charWidth, y, s));
  return codes;
}

// What the call printed on standard output (the image module's messages).
template <class Call>
std::string Said(Call&& call) {
  testing::internal::CaptureStdout();
  call();
  return testing::internal::GetCapturedStdout();
}

// Whether a command of the image tools can run (ImageMagick, netpbm).
inline bool HaveCommand(std::string const& name) {
  return test_support::RunCommand("command -v " + name + " >/dev/null 2>&1").status == 0;
}

// The pixels that differ between two pictures, as ImageMagick counts them
// ("0" when they are the same).
inline std::string DifferingPixels(std::string const& a, std::string const& b) {
  return test_support::RunCommand("compare -metric AE '" + a + "' '" + b + "' null: 2>&1").out;
}

// The picture against the golden one. With NODE_UPDATE_GOLDEN set it is
// written there instead; a picture that differs is kept as
// golden-<kept>.actual.png in the working folder for a look.
inline void ExpectGolden(std::string const& picture, std::string const& golden,
                         std::string const& kept) {
  if (std::getenv("NODE_UPDATE_GOLDEN") != nullptr) {
    std::filesystem::create_directories(std::filesystem::path(golden).parent_path());
    std::filesystem::copy_file(picture, golden, std::filesystem::copy_options::overwrite_existing);
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(golden)) << golden;
  std::string const differing = DifferingPixels(picture, golden);
  if (differing == "0") return;
  std::string const actual = "golden-" + kept + ".actual.png";
  std::filesystem::copy_file(picture, actual, std::filesystem::copy_options::overwrite_existing);
  ADD_FAILURE() << kept << ": " << differing << " pixels differ from " << golden << "; see "
                << std::filesystem::absolute(actual).string();
}

// ImageMagick itself: some machines carry a "convert" that only makes
// previews.
inline bool HaveImageMagick() {
  auto const version = test_support::RunCommand("convert -version 2>/dev/null");
  return version.status == 0 && version.out.find("ImageMagick") != std::string::npos &&
         HaveCommand("compare") && HaveCommand("identify");
}

}  // namespace panel_test
