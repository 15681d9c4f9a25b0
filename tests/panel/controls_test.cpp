// The controls the panel's windows are built from, drawn with synthetic
// font sheets: what each draws, and which areas the bar and the menu hand
// back for sending.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel/controls/bar.h"
#include "panel/controls/button.h"
#include "panel/controls/label.h"
#include "panel/controls/menu.h"
#include "panel/controls/rect_area.h"
#include "panel/graphics/qp24_screen.h"
#include "panel_test_support.h"

namespace {

using namespace panel_test;
using VelClient::Bar;
using VelClient::BarFallDownCalc;
using VelClient::Button;
using VelClient::Font;
using VelClient::Label;
using VelClient::Menu;
using VelClient::RectArea;
using VelClient::WindowID;

class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override { screen_.Clear(); }
  SyntheticFonts fonts_;
  VelClient::QP24Screen screen_;
};

TEST_F(ControlsTest, RectAreaDrawsOneOfThreeWays) {
  struct Case {
    char const* name;
    Color background, border;
    bool dashed;
    std::vector<std::string> picture;  // {0, 0, 7, 5} of a lit screen, area {1, 1, 5, 3}
  } const cases[] = {
      // clang-format off
      {"plain dark", Color::Black, Color::Black, true,
       {"#######", "#.....#", "#.....#", "#.....#", "#######"}},
      {"plain lit", Color::White, Color::Black, false,
       {"#######", "#######", "#######", "#######", "#######"}},
      {"dark with frame", Color::Black, Color::White, false,
       {"#######", "#######", "##...##", "#######", "#######"}},
      // clang-format on
  };
  for (Case const& c : cases) {
    RectArea area(screen_, 1, 1, 5, 3);
    area.SetBackgroundColor(c.background);
    area.SetBorderColor(c.border);
    area.SetBorderDashed(c.dashed);
    screen_.DrawRect(screen_.screenRect, Color::White, true, false);
    area.Redraw();
    EXPECT_EQ(Picture(screen_, {0, 0, 7, 5}), c.picture) << c.name;
  }
  // A dotted frame on a dark area, and a lit area whose dotted border keeps
  // the pixels it skips.
  screen_.Clear();
  RectArea dotted(screen_, Rectangle{0, 0, 5, 3});
  dotted.SetBorderColor(Color::White);
  dotted.SetBorderDashed(true);
  dotted.Redraw();
  EXPECT_EQ(Picture(screen_, {0, 0, 5, 3}), (std::vector<std::string>{"#.#.#", ".....", "#.#.#"}));
  dotted.SetBackgroundColor(Color::White);
  dotted.Redraw();
  EXPECT_EQ(Picture(screen_, {0, 0, 5, 3}), (std::vector<std::string>{"#.#.#", ".###.", "#.#.#"}));
  // Setters only store.
  dotted.SetRectangle({10, 10, 4, 4});
  dotted.SetBackgroundColor(Color::White);
  EXPECT_FALSE(Lit(screen_, 11, 11));
  EXPECT_EQ(dotted.GetRectangle(), Rectangle(10, 10, 4, 4));
}

TEST_F(ControlsTest, LabelTextSitsOnePixelInside) {
  Label label(screen_, {10, 4, 30, 20}, L"AB", Font::Type::Normal);
  label.Redraw();
  // Start, centred: one pixel right of and below {10, 4, 30, 20}.
  EXPECT_EQ(ReadGlyphs(screen_, 11, 5 + 10 - 4, 2, kNormal), (std::vector<int>{'A', 'B'}));
  label.SetAlign(Font::Align::End, Font::Align::Start);
  label.SetFont(Font::Type::Big);
  label.SetText(L"\u0416");  // Ж
  label.SetBackgroundColor(Color::White);
  label.SetTextColor(Color::Black);
  EXPECT_EQ(ReadGlyphs(screen_, 11, 11, 2, kNormal), (std::vector<int>{'A', 'B'}));  // stored
  label.Redraw();
  // Dark text on the lit label, the glyph of 198 at x = 11 + 30 - 12: its
  // last column falls one past the label, on the dark screen.
  for (int column = 0; column < 12; ++column) {
    for (int row = 0; row < 16; ++row) {
      bool const glyph = SyntheticLit(kBig, 198, column, row);
      EXPECT_EQ(Lit(screen_, 29 + column, 5 + row), !glyph && 29 + column < 40)
          << column << "," << row;
    }
  }
  label.SetDefaultColors();
  EXPECT_EQ(label.GetBackgroundColor(), Color::Black);
  EXPECT_EQ(label.GetTextColor(), Color::White);
  EXPECT_EQ(label.GetText(), L"\u0416");
}

TEST_F(ControlsTest, ButtonStates) {
  Button button(screen_, {0, 0, 20, 14}, L"1");
  EXPECT_FALSE(button.IsHighlighted() || button.IsOuterBorderEnabled() ||
               button.IsInnerBorderEnabled());
  auto draw = [&] {
    screen_.DrawRect(screen_.screenRect, Color::White, true, false);
    button.Redraw();
    return Picture(screen_, {0, 0, 20, 3});
  };
  // Plain: all dark, the title centred in {2, 2, 16, 10} moved by one.
  std::vector<std::string> picture = draw();
  EXPECT_EQ(picture[0], std::string(20, '.'));
  EXPECT_EQ(ReadGlyph(screen_, 3 + 8 - 3, 3 + 5 - 4, kNormal), '1');

  button.SetOuterBorderEnabled(true);  // the cursor: a dotted frame at the edge
  picture = draw();
  EXPECT_EQ(picture[0], "#.#.#.#.#.#.#.#.#.##");  // the right side lights its even rows
  EXPECT_EQ(picture[1], "....................");
  EXPECT_EQ(picture[2], "#..................#");

  button.SetInnerBorderEnabled(true);  // a solid frame 2 pixels in
  picture = draw();
  EXPECT_EQ(picture[2], "#.################.#");

  button.Highlight(true);  // dark title on a lit area
  draw();
  EXPECT_TRUE(Lit(screen_, 3, 3));
  for (int row = 0; row < 8; ++row)
    EXPECT_FALSE(Lit(screen_, 8 + 5, 4 + row)) << row;  // the glyph's last column is dark
  button.Highlight(false);
  button.SetOuterBorderEnabled(false);
  button.SetInnerBorderEnabled(false);
  EXPECT_EQ(draw()[0], std::string(20, '.'));

  // Moving the button leaves its title where it was made.
  button.SetRectangle({40, 40, 20, 14});
  button.SetText(L"2");
  screen_.Clear();
  button.Redraw();
  EXPECT_EQ(ReadGlyph(screen_, 8, 4, kNormal), '2');
  EXPECT_FALSE(Lit(screen_, 40, 40));
}

// A clock the tests move by hand.
std::uint64_t fakeNow = 0;
std::uint64_t FakeClock() { return fakeNow; }
constexpr std::uint64_t kTicksPerSecond = 1000000000;

TEST_F(ControlsTest, BarGeometry) {
  Bar bar(screen_);
  bar.SetRectangle({10, 20, 100, 12});
  EXPECT_EQ(bar.GetRectangle(), Rectangle(10, 20, 100, 8));
  EXPECT_EQ(bar.GetBarRectangle(), Rectangle(10, 20, 100, 4));
  EXPECT_EQ(bar.GetScaleRectangle(), Rectangle(10, 25, 100, 3));
  EXPECT_EQ(bar.GetLength(), 100);
  bar.SetRectangle({0, 0, 50, 5});
  EXPECT_EQ(bar.GetBarRectangle(), Rectangle(0, 0, 50, 2));
  EXPECT_EQ(bar.GetScaleRectangle(), Rectangle(0, 3, 50, 2));

  bar.SetScaleValues({-40, 0, -20});
  EXPECT_EQ(bar.GetScaleValues(), (std::vector<float>{-40, -20, 0}));
  EXPECT_EQ(bar.GetScaleMin(), -40);
  EXPECT_EQ(bar.GetScaleMax(), 0);
  EXPECT_EQ(Bar::GetCoordFromValue(-10, -40, 0, 100), 25);
  EXPECT_EQ(Bar::GetCoordFromValue(5, -40, 0, 100), 0);
  EXPECT_EQ(Bar::GetCoordFromValue(-100, -40, 0, 100), 100);
  EXPECT_EQ(Bar::GetCoordFromValue(0.0 / 0.0, -40, 0, 100), 100);
  EXPECT_EQ(Bar::GetCoordFromValue(-10, 0, 0, 100), 100);  // no range: empty
  bar.SetScaleValues({});
  EXPECT_EQ(bar.GetScaleMin(), -6140);
  EXPECT_EQ(bar.GetScaleMax(), -6140);
}

TEST_F(ControlsTest, BarRedrawsOnlyWhatChanged) {
  fakeNow = 5 * kTicksPerSecond;
  Bar bar(screen_, &FakeClock);
  bar.SetRectangle({10, 20, 100, 12});
  bar.SetScaleValues({-40, 0, -20});
  bar.Reset();
  bar.Redraw();
  // An empty bar; ticks at -40 (left end), -20 (middle) and 0 (two wide,
  // right after the bar's last column).
  EXPECT_EQ(Picture(screen_, {8, 20, 106, 1})[0], std::string(106, '.'));
  std::string const ticks = Picture(screen_, {8, 25, 106, 1})[0];
  std::string expected(106, '.');
  for (int x : {10, 60, 110, 111}) expected[static_cast<std::size_t>(x - 8)] = '#';
  EXPECT_EQ(ticks, expected);

  EXPECT_EQ(bar.SetValue(-10), Rectangle(10, 20, 100, 4));
  EXPECT_EQ(bar.GetLength(), 25);
  EXPECT_EQ(Picture(screen_, {10, 21, 100, 1})[0], std::string(75, '#') + std::string(25, '.'));
  EXPECT_TRUE(bar.SetValue(-10).Empty());

  // A rise is shown at once and redraws from the right end to the old
  // length; a fall is slowed: 0.17 s later -30 shows as -12.
  EXPECT_EQ(bar.SetValue(-2), Rectangle(85, 20, 25, 4));
  EXPECT_EQ(bar.GetLength(), 5);
  EXPECT_EQ(Picture(screen_, {10, 22, 100, 1})[0], std::string(95, '#') + std::string(5, '.'));
  fakeNow += kTicksPerSecond * 17 / 100;
  EXPECT_EQ(bar.SetValue(-30), Rectangle(100, 20, 10, 4));  // shows -4
  EXPECT_EQ(bar.GetLength(), 10);
}

TEST(BarFallDownCalcTest, RisesAtOnceAndFallsAtItsRate) {
  fakeNow = 100 * kTicksPerSecond;
  BarFallDownCalc calc(&FakeClock);
  calc.Reset();
  calc.SetValue(-10);
  EXPECT_EQ(calc.GetValue(), -10);  // from below the floor: taken at once
  fakeNow += kTicksPerSecond * 17 / 100;
  calc.SetValue(-30);
  EXPECT_DOUBLE_EQ(calc.GetValue(), -12.0);  // 20 per 1.7 s
  fakeNow += kTicksPerSecond;
  calc.SetValue(-30);
  EXPECT_NEAR(calc.GetValue(), -12.0 - 20.0 / 1.7, 1e-9);
  fakeNow += 10 * kTicksPerSecond;
  calc.SetValue(-30);
  EXPECT_EQ(calc.GetValue(), -30);  // not below the input
  calc.SetValue(-5);
  EXPECT_EQ(calc.GetValue(), -5);  // rises at once
  // Within the same tenth there is no fall: both truncate to -100 tenths.
  calc.Reset();
  calc.SetValue(-10.0);
  calc.SetValue(-10.05);
  EXPECT_EQ(calc.GetValue(), -10.05);
  calc.SetRecoveryTime(0.17);
  fakeNow += kTicksPerSecond * 17 / 100;
  calc.SetValue(-40);
  EXPECT_NEAR(calc.GetValue(), -30.05, 1e-9);
}

TEST_F(ControlsTest, MenuScrollsItsThreeRows) {
  Menu menu(screen_, L"T");
  EXPECT_EQ(menu.GetRelWindow(), WindowID{0});
  auto none = menu.SelectItem(0);
  EXPECT_TRUE(none.first.Empty() && none.second.Empty());
  std::vector<unsigned> ends;
  for (unsigned i = 0; i < 5; ++i) {
    menu.AddItem(std::wstring(1, static_cast<wchar_t>(L'a' + i)), static_cast<WindowID>(20 + i));
    ends.push_back(menu.GetEndVisibleIndex());
  }
  EXPECT_EQ(ends, (std::vector<unsigned>{1, 2, 3, 3, 3}));
  EXPECT_EQ(menu.GetItemsCount(), 5u);
  EXPECT_EQ(menu.GetRelWindow(), static_cast<WindowID>(20));
  menu.Redraw();
  // The title centred in {0, 0, 128, 12} moved by one; rows of 16 from y 12,
  // their text 2 pixels in and one more for the label offset.
  EXPECT_EQ(ReadGlyph(screen_, 1 + 64 - 3, 1 + 6 - 4, kNormal), 'T');
  EXPECT_TRUE(Lit(screen_, 4, 12));  // row 0 selected: lit, dark text
  EXPECT_FALSE(Lit(screen_, 4, 28));
  EXPECT_EQ(ReadGlyph(screen_, 6, 28 + 8 - 4, kNormal), 'b');

  auto moved = menu.SelectItem(1);  // inside the range: two rows
  EXPECT_EQ(moved.first, Rectangle(4, 12, 120, 16));
  EXPECT_EQ(moved.second, Rectangle(4, 28, 120, 16));
  EXPECT_FALSE(Lit(screen_, 4, 12));
  EXPECT_TRUE(Lit(screen_, 4, 28));

  moved = menu.SelectItem(3);  // past the range: it moves down to 1..3
  EXPECT_EQ(moved.first, Rectangle(4, 12, 120, 52));
  EXPECT_TRUE(moved.second.Empty());
  EXPECT_EQ(menu.GetFirstVisibleIndex(), 1u);
  EXPECT_EQ(menu.GetEndVisibleIndex(), 4u);
  EXPECT_EQ(ReadGlyph(screen_, 6, 12 + 4, kNormal), 'b');
  EXPECT_TRUE(Lit(screen_, 4, 44));  // item 3 on the last row, selected
  EXPECT_EQ(menu.GetRelWindow(), static_cast<WindowID>(23));

  moved = menu.SelectItem(0);  // before the range: it moves up to 0..2
  EXPECT_EQ(moved.first, Rectangle(4, 12, 120, 52));
  EXPECT_EQ(menu.GetFirstVisibleIndex(), 0u);
  EXPECT_EQ(menu.GetEndVisibleIndex(), 3u);
  moved = menu.SelectItem(5);
  EXPECT_TRUE(moved.first.Empty() && moved.second.Empty());
  EXPECT_EQ(menu.GetSelectedIndex(), 0u);
}

TEST_F(ControlsTest, MenuRefilledWithFewerItemsNeverReadsPastThem) {
  Menu menu(screen_, L"T");
  for (unsigned i = 0; i < 5; ++i)
    menu.AddItem(std::wstring(1, static_cast<wchar_t>(L'a' + i)), static_cast<WindowID>(20 + i));
  menu.SelectItem(4);
  // A refill with the same items keeps the cursor.
  menu.ResetItem();
  EXPECT_EQ(menu.GetRelWindow(), WindowID{0});
  for (unsigned i = 0; i < 5; ++i)
    menu.AddItem(std::wstring(1, static_cast<wchar_t>(L'a' + i)), static_cast<WindowID>(20 + i));
  EXPECT_EQ(menu.GetSelectedIndex(), 4u);
  EXPECT_EQ(menu.GetRelWindow(), static_cast<WindowID>(24));

  // Refilled with two: the selection counts as the last item.
  menu.ResetItem();
  menu.AddItem(L"x", WindowID::Main);
  menu.AddItem(L"y", WindowID::Settings);
  EXPECT_EQ(menu.GetSelectedIndex(), 1u);
  EXPECT_EQ(menu.GetRelWindow(), WindowID::Settings);
  screen_.Clear();
  menu.Redraw();
  EXPECT_TRUE(Lit(screen_, 4, 28));  // row 1 shown selected
  EXPECT_FALSE(Lit(screen_, 4, 12));
  auto moved = menu.SelectItem(0);
  EXPECT_EQ(moved.first, Rectangle(4, 28, 120, 16));
  EXPECT_EQ(moved.second, Rectangle(4, 12, 120, 16));
  EXPECT_FALSE(Lit(screen_, 4, 28));

  // Refilled while the old selection lies outside the new visible range:
  // no row is drawn outside the items area.
  menu.ResetItem();
  for (unsigned i = 0; i < 5; ++i) menu.AddItem(L"z", WindowID::Main);
  menu.SelectItem(4);
  menu.ResetItem();
  for (unsigned i = 0; i < 5; ++i) menu.AddItem(L"z", WindowID::Main);
  screen_.Clear();
  menu.Redraw();
  screen_.DrawRect({0, 60, 128, 4}, Color::White, true, false);
  moved = menu.SelectItem(1);
  EXPECT_TRUE(moved.first.Empty());
  EXPECT_EQ(moved.second, Rectangle(4, 28, 120, 16));
  EXPECT_EQ(Picture(screen_, {0, 63, 128, 1})[0], std::string(128, '#'));
  menu.RedrawItem(7, 0, true);  // nothing to draw
  EXPECT_FALSE(Lit(screen_, 4, 12));
}

}  // namespace
