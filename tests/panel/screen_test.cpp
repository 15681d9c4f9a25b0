// The screen: rectangles, text in the two fonts, packing into panel bytes
// and the screen dump, drawn with synthetic font sheets so every glyph can
// be read back.

#include "panel/graphics/qp24_screen.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/core/err_info.h"
#include "panel_test_support.h"
#include "support/temp_dir.h"

namespace {

using namespace panel_test;
using VelClient::Font;
using VelClient::QP24Screen;

class ScreenTest : public ::testing::Test {
 protected:
  SyntheticFonts fonts_;
  QP24Screen screen_;
};

TEST_F(ScreenTest, StartsLitUntilCleared) {
  BMP const& frame = screen_.FrameImage();
  EXPECT_EQ(frame.TellWidth(), 128);
  EXPECT_EQ(frame.TellHeight(), 64);
  EXPECT_EQ(frame.TellBitDepth(), 1);
  EXPECT_EQ(frame.GetPixel(0, 0), kLitPixel);
  EXPECT_EQ(frame.GetPixel(127, 63), kLitPixel);
  screen_.Clear();
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 128; ++x) ASSERT_EQ(frame.GetPixel(x, y), kDarkPixel) << x << "," << y;
  screen_.DrawRect({1, 1, 1, 1}, Color::White, false, false);
  EXPECT_EQ(frame.GetPixel(1, 1), (RGBApixel{255, 255, 255, 255}));
}

TEST_F(ScreenTest, RectanglesOutlinedFilledAndDotted) {
  struct Case {
    char const* name;
    Rectangle rect;
    Color color;
    bool fill, dashed, startLit;
    std::vector<std::string> picture;  // of {0, 0, 7, 5}
  } const cases[] = {
      // clang-format off
      {"outline", {1, 1, 5, 3}, Color::White, false, false, false,
       {".......", ".#####.", ".#...#.", ".#####.", "......."}},
      {"filled", {1, 1, 5, 3}, Color::White, true, false, false,
       {".......", ".#####.", ".#####.", ".#####.", "......."}},
      // Odd columns are skipped on the top and bottom edges, odd rows on the
      // sides: the side pixels of row 1 stay as they were.
      {"dotted", {0, 0, 5, 3}, Color::White, false, true, false,
       {"#.#.#..", ".......", "#.#.#..", ".......", "......."}},
      {"dotted dark on lit", {0, 0, 5, 3}, Color::Black, false, true, true,
       {".#.#.##", "#######", ".#.#.##", "#######", "#######"}},
      // Filled and dotted: a solid interior, the skipped edge pixels keep
      // their old value.
      {"filled dotted", {1, 1, 5, 4}, Color::White, true, true, false,
       {".......", "..#.#..", ".#####.", "..###..", ".##.##."}},
      {"empty", {2, 2, 0, 0}, Color::White, true, false, false,
       {".......", ".......", ".......", ".......", "......."}},
      {"black fill", {1, 1, 3, 3}, Color::Black, true, false, true,
       {"#######", "#...###", "#...###", "#...###", "#######"}},
      // clang-format on
  };
  for (Case const& c : cases) {
    screen_.Clear();
    if (c.startLit) screen_.DrawRect(screen_.screenRect, Color::White, true, false);
    screen_.DrawRect(c.rect, c.color, c.fill, c.dashed);
    EXPECT_EQ(Picture(screen_, {0, 0, 7, 5}), c.picture) << c.name;
  }
}

TEST_F(ScreenTest, ColourTwoDrawsDark) {
  screen_.DrawRect({0, 0, 4, 4}, static_cast<Color>(2), true, false);
  EXPECT_FALSE(Lit(screen_, 1, 1));
}

TEST_F(ScreenTest, DrawingPastTheEdgeLandsOnTheEdge) {
  screen_.Clear();
  screen_.DrawRect({120, 60, 16, 8}, Color::White, true, false);
  EXPECT_EQ(Picture(screen_, {118, 58, 10, 6}),
            (std::vector<std::string>{"..........", "..........", "..########", "..########",
                                      "..########", "..########"}));
}

TEST_F(ScreenTest, TextUsesTheWindows1251Cells) {
  struct Case {
    std::wstring text;
    std::vector<int> cells;
  } const cases[] = {
      {L"AZaz09 ~", {65, 90, 97, 122, 48, 57, 32, 126}},
      {L"\u0410\u0411\u0412\u044F", {192, 193, 194, 255}},  // А Б В я
      {L"\u0401\u0451\u2116\u00A7", {168, 184, 185, 167}},  // Ё ё № §
      {L"\u20AC\t\u00E9\U0001F600", {63, 63, 63, 63}},      // none of them
  };
  for (Case const& c : cases) {
    screen_.Clear();
    screen_.DrawText(c.text, {0, 0, 128, 8}, Font::Type::Normal, Color::White, Font::Align::Start,
                     Font::Align::Start);
    EXPECT_EQ(ReadGlyphs(screen_, 0, 0, static_cast<int>(c.cells.size()), kNormal), c.cells);
    // Nothing past the text: the cells' unused columns are never read.
    EXPECT_FALSE(Lit(screen_, 6 * static_cast<int>(c.cells.size()), 0));
  }
}

TEST_F(ScreenTest, TextIsPlacedByItsAlignment) {
  Rectangle const area{10, 20, 40, 20};  // "AB" is 12 x 8 in Normal, 24 x 16 in Big
  struct Case {
    Font::Type font;
    Font::Align horizontal, vertical;
    int x, y;
  } const cases[] = {
      {Font::Type::Normal, Font::Align::Start, Font::Align::Start, 10, 20},
      {Font::Type::Normal, Font::Align::Center, Font::Align::Center, 10 + 20 - 6, 20 + 10 - 4},
      {Font::Type::Normal, Font::Align::End, Font::Align::End, 10 + 40 - 12, 20 + 20 - 8},
      {Font::Type::Big, Font::Align::Center, Font::Align::Center, 10 + 20 - 12, 20 + 10 - 8},
      {Font::Type::Big, Font::Align::End, Font::Align::Start, 10 + 40 - 24, 20},
  };
  for (Case const& c : cases) {
    screen_.Clear();
    screen_.DrawText(L"AB", area, c.font, Color::White, c.horizontal, c.vertical);
    SheetShape const& shape = c.font == Font::Type::Big ? kBig : kNormal;
    EXPECT_EQ(ReadGlyphs(screen_, c.x, c.y, 2, shape), (std::vector<int>{65, 66}))
        << int(c.font) << " " << int(c.horizontal) << " " << int(c.vertical);
    int start = 0;
    QP24Screen::GetTextStartPosition(start, 2 * shape.charWidth, area.x, area.width, c.horizontal);
    EXPECT_EQ(start, c.x);
  }
}

TEST_F(ScreenTest, TextIsClippedGlyphByGlyph) {
  std::wstring thirty;
  for (int k = 0; k < 30; ++k) thirty += static_cast<wchar_t>(L'A' + k % 26);
  // Centred in one text line: x0 = 64 - 90 = -26; glyphs 0 to 4 start left
  // of the area and are skipped, 5 to 24 fill columns 4 to 123, and glyph
  // 25 (which would end at column 129) stops the drawing.
  screen_.Clear();
  screen_.DrawText(thirty, {0, 0, 128, 8}, Font::Type::Normal, Color::White, Font::Align::Center,
                   Font::Align::Center);
  std::vector<int> expected;
  for (int k = 5; k <= 24; ++k) expected.push_back('A' + k % 26);
  EXPECT_EQ(ReadGlyphs(screen_, 4, 0, 20, kNormal), expected);
  for (int x : {0, 1, 2, 3, 124, 125, 126, 127})
    for (int y = 0; y < 8; ++y) EXPECT_FALSE(Lit(screen_, x, y)) << x << "," << y;

  // Start shows the leading glyphs that fit, End none left of the area.
  screen_.Clear();
  screen_.DrawText(L"ABCDE", {0, 0, 20, 8}, Font::Type::Normal, Color::White, Font::Align::Start,
                   Font::Align::Start);
  EXPECT_EQ(ReadGlyphs(screen_, 0, 0, 3, kNormal), (std::vector<int>{'A', 'B', 'C'}));
  EXPECT_EQ(Picture(screen_, {18, 0, 2, 8}), std::vector<std::string>(8, ".."));
  screen_.Clear();
  screen_.DrawText(L"ABCDE", {10, 0, 20, 8}, Font::Type::Normal, Color::White, Font::Align::End,
                   Font::Align::Start);
  EXPECT_EQ(ReadGlyphs(screen_, 12, 0, 3, kNormal), (std::vector<int>{'C', 'D', 'E'}));
  EXPECT_EQ(Picture(screen_, {0, 0, 12, 8}), std::vector<std::string>(8, "............"));

  // A line taller than the area draws nothing.
  screen_.Clear();
  screen_.DrawText(L"A", {0, 0, 20, 7}, Font::Type::Normal, Color::White, Font::Align::Start,
                   Font::Align::Start);
  EXPECT_EQ(Picture(screen_, {0, 0, 6, 1}), std::vector<std::string>{"......"});
}

TEST_F(ScreenTest, TextIsTransparentAndTakesItsColour) {
  // Dark text on a lit area: only the glyph pixels change.
  screen_.Clear();
  screen_.DrawRect({0, 0, 12, 8}, Color::White, true, false);
  screen_.DrawText(L"\x01", {0, 0, 12, 8}, Font::Type::Normal, Color::Black, Font::Align::Start,
                   Font::Align::Start);  // a control character: cell 63
  for (int row = 0; row < 8; ++row) {
    for (int column = 0; column < 12; ++column) {
      bool const glyph = column < 6 && SyntheticLit(kNormal, 63, column, row);
      EXPECT_EQ(Lit(screen_, column, row), !glyph) << column << "," << row;
    }
  }
  // Dark text on dark pixels changes nothing.
  screen_.Clear();
  screen_.DrawText(L"WW", {0, 0, 128, 8}, Font::Type::Normal, Color::Black, Font::Align::Start,
                   Font::Align::Start);
  EXPECT_EQ(Picture(screen_, {0, 0, 13, 1}), std::vector<std::string>{"............."});
  // A font type the screen does not have draws nothing.
  screen_.DrawText(L"WW", {0, 0, 128, 8}, static_cast<Font::Type>(7), Color::White,
                   Font::Align::Start, Font::Align::Start);
  EXPECT_EQ(Picture(screen_, {0, 0, 13, 1}), std::vector<std::string>{"............."});
}

// The panel's byte layout written out the long way: byte b of an area of
// width w is page b / w, column b % w, and its bit k is row 8 * page + k.
std::vector<std::uint8_t> PackByHand(std::vector<std::vector<bool>> const& lit,
                                     Rectangle const& area) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(area.width * area.height / 8));
  for (std::size_t b = 0; b < bytes.size(); ++b) {
    int const page = static_cast<int>(b) / area.width, column = static_cast<int>(b) % area.width;
    for (int k = 0; k < 8; ++k) {
      int const x = std::min(area.x + column, 127), y = std::min(area.y + 8 * page + k, 63);
      if (lit[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)])
        bytes[b] = static_cast<std::uint8_t>(bytes[b] | (1 << k));
    }
  }
  return bytes;
}

TEST_F(ScreenTest, PacksAreasAsThePanelReadsThem) {
  screen_.Clear();
  screen_.DrawRect({9, 10, 1, 1}, Color::White, false, false);
  std::vector<std::uint8_t> bytes;
  screen_.GetData(bytes, {8, 8, 8, 8});
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0, 4, 0, 0, 0, 0, 0, 0}));

  std::mt19937 random(461);
  std::vector<std::vector<bool>> lit(64, std::vector<bool>(128));
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 128; ++x) {
      lit[y][x] = random() % 3 == 0;
      screen_.FrameImage().SetPixel(x, y, lit[y][x] ? kLitPixel : kDarkPixel);
    }
  }
  // Areas as asked; the packed area is the rounded one, and rows or columns
  // rounded past an edge repeat the edge.
  for (Rectangle const& asked :
       {Rectangle{0, 0, 128, 64}, Rectangle{3, 5, 10, 2}, Rectangle{120, 60, 8, 4},
        Rectangle{0, 60, 128, 8}, Rectangle{125, 0, 9, 64}, Rectangle{40, 17, 1, 30}}) {
    Rectangle const area = asked.GetRoundRect();
    screen_.GetData(bytes, asked);  // the vector is reused: stale bits must go
    EXPECT_EQ(bytes, PackByHand(lit, area)) << asked.x << "," << asked.y;
  }
  screen_.GetData(bytes, screen_.screenRect);
  EXPECT_EQ(bytes.size(), 1024u);
}

TEST_F(ScreenTest, AreaOffTheScreenThrowsAndIsClippedAwayBySenders) {
  std::vector<std::uint8_t> bytes{1, 2, 3};
  try {
    screen_.GetData(bytes, {200, 0, 8, 8});
    ADD_FAILURE() << "no exception";
  } catch (ErrInfo const& e) {
    e.Silent();
    EXPECT_EQ(e.GetErrorStr(), L"Invalid arguments: rectangles do not intersect each other.");
  }
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 2, 3}));
  // A rectangle touching the screen only after rounding is on it.
  EXPECT_NO_THROW(screen_.GetData(bytes, {-3, -3, 4, 4}));
  EXPECT_EQ(bytes.size(), 32u);

  // What a sender does: clip first, send nothing for an empty result, and
  // never round past the panel's edges.
  EXPECT_TRUE(screen_.ClipToScreen({200, 0, 8, 8}).Empty());
  EXPECT_TRUE(screen_.ClipToScreen({-8, 0, 8, 8}).Empty());
  EXPECT_EQ(screen_.ClipToScreen({120, 60, 16, 8}), Rectangle(120, 60, 8, 4));
  EXPECT_EQ(screen_.ClipToScreen({120, 60, 16, 8}).GetRoundRect(), Rectangle(120, 56, 8, 8));
  EXPECT_EQ(screen_.ClipToScreen({-50, -50, 500, 500}), screen_.screenRect);
}

TEST_F(ScreenTest, DumpIsAOneBitBmpOfTheFrame) {
  test_support::TempDir dir;
  screen_.Clear();
  screen_.DrawRect({0, 0, 3, 2}, Color::White, true, false);
  screen_.DrawRect({127, 63, 1, 1}, Color::White, true, false);
  std::string const path = dir / "dump.bmp";
  ASSERT_TRUE(screen_.DumpToFile(path.c_str()));
  std::string const bytes = test_support::ReadAll(path);
  ASSERT_EQ(bytes.size(), 1086u);
  auto u8 = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
  EXPECT_EQ(u8(10), 62);  // pixels after the two-entry table
  EXPECT_EQ(u8(28), 1);   // bit depth
  EXPECT_EQ(bytes.substr(54, 8), std::string("\0\0\0\0\xFF\xFF\xFF\0", 8));
  // Rows bottom-up, 16 bytes each: the last row first with its last pixel.
  EXPECT_EQ(u8(62 + 15), 0x01);
  EXPECT_EQ(u8(62 + 62 * 16), 0xE0);
  EXPECT_EQ(u8(62 + 63 * 16), 0xE0);
  BMP back;
  ASSERT_TRUE(back.ReadFromFile(path.c_str()));
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 128; ++x)
      ASSERT_EQ(!IsBlack(back.GetPixel(x, y)), Lit(screen_, x, y)) << x << "," << y;
}

TEST(ScreenFontsTest, MissingSheetLeavesTheFontWithoutGlyphs) {
  test_support::TempDir dir;
  ScopedTestEnvironment env(ScopedTestEnvironment::WithLog::Yes, text::UTF8_UTF16(dir.path()));
  testing::internal::CaptureStdout();
  QP24Screen screen;
  std::string const said = testing::internal::GetCapturedStdout();
  EXPECT_NE(said.find("BMP Error: Cannot open file " + dir.path() +
                      "/resources/font-normal.bmp for input.\n"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("/resources/font-big.bmp for input."), std::string::npos);
  screen.Clear();
  screen.DrawText(L"Text \u0416", screen.screenRect, Font::Type::Normal, Color::White,
                  Font::Align::Start, Font::Align::Start);
  screen.DrawText(L"Text", screen.screenRect, Font::Type::Big, Color::White, Font::Align::Start,
                  Font::Align::Start);
  std::vector<std::uint8_t> bytes;
  screen.GetData(bytes, screen.screenRect);
  EXPECT_EQ(bytes, std::vector<std::uint8_t>(1024, 0));
  EXPECT_TRUE(env.Log().Texts().empty());
}

}  // namespace
