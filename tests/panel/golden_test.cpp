// Each control in each of its states, drawn with the real font sheets and
// compared pixel for pixel with a picture that was checked by eye: the
// screen scaled four times, in tests/panel/data/golden. ImageMagick makes
// the picture and compares; without it the tests are skipped.
//
// After a deliberate change of the drawing, run the test program with
// NODE_UPDATE_GOLDEN=1 to write the pictures anew, and look at them before
// committing them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "panel/controls/bar.h"
#include "panel/controls/button.h"
#include "panel/controls/label.h"
#include "panel/controls/menu.h"
#include "panel/graphics/qp24_screen.h"
#include "panel_test_support.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace {

using namespace panel_test;
using VelClient::Bar;
using VelClient::Button;
using VelClient::Font;
using VelClient::IScreen;
using VelClient::Label;
using VelClient::Menu;
using VelClient::RectArea;
using VelClient::WindowID;

// The folder of this program, where the build put "resources/".
std::string ProgramFolder() {
  // /proc/self/exe is a link to the running program. canonical() resolves it, so the result does
  // not depend on the directory the tests are started from.
  return std::filesystem::canonical("/proc/self/exe").parent_path().string();
}

class GoldenTest : public ::testing::Test {
 protected:
  // GTEST_SKIP in SetUp marks the test as skipped and keeps its body from running, so Check never
  // has to ask whether convert exists.
  void SetUp() override {
    if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is missing (scripts/deps.sh installs it)";
  }

  // Draws the scene on a cleared screen and compares it with the picture.
  void Check(std::string const& name, std::function<void(IScreen&)> const& draw) {
    // The environment is given the program's folder before the screen is built. It is also
    // declared before the screen, so it is destroyed after it and outlives every drawing call.
    ScopedTestEnvironment env(ScopedTestEnvironment::WithLog::Yes,
                              text::UTF8_UTF16(ProgramFolder()));
    std::string said;
    std::unique_ptr<VelClient::QP24Screen> screen;
    said = Said([&] { screen = std::make_unique<VelClient::QP24Screen>(); });
    // The ASSERT macros leave only Check, not the test that called it. In Menus the second picture
    // is therefore still drawn and compared when the first one fails here.
    ASSERT_EQ(said, "") << "the font sheets beside the program";
    screen->Clear();
    draw(*screen);
    // The name becomes part of two temporary file names, of the golden picture's path and of a
    // shell command in single quotes, so it must be a plain file name without quotes.
    std::string const dump = dir_ / (name + ".bmp"), png = dir_ / (name + ".png");
    ASSERT_TRUE(screen->DumpToFile(dump.c_str()));
    // -scale repeats pixels instead of blending them: each screen pixel becomes a 4 x 4 block and
    // the 128 x 64 screen a 512 x 256 picture. The redirection puts convert's complaints into the
    // output that the next assertion prints.
    auto const scaled =
        test_support::RunCommand("convert '" + dump + "' -scale 400% 'PNG:" + png + "' 2>&1");
    ASSERT_EQ(scaled.status, 0) << scaled.out;
    ExpectGolden(png, std::string(NODE_TEST_DATA_DIR) + "/golden/" + name + ".png", name);
  }

  test_support::TempDir dir_;
};

TEST_F(GoldenTest, Fonts) {
  Check("fonts", [](IScreen& screen) {
    auto line = [&](int y, wchar_t const* text, Font::Type font) {
      screen.DrawText(text, {0, y, 128, font == Font::Type::Big ? 16 : 8}, font, Color::White,
                      Font::Align::Start, Font::Align::Start);
    };
    line(0, L"ABCDEFGHIJKLMNOPQRSTU", Font::Type::Normal);
    line(8, L"abcdefghijklmnopqrstu", Font::Type::Normal);
    line(16, L"0123456789 !?.,:;-+/()", Font::Type::Normal);
    // Besides the run from U+0410 the line holds U+0401, which lies outside the alphabet's
    // continuous range, and three signs from other blocks, so a font lookup by simple offset would
    // show up here. The next line does the same for small letters with U+0451.
    line(24,
         L"\u0410\u0411\u0412\u0413\u0414\u0415\u0401\u0416\u0417\u0418\u0419"
         L"\u041a\u041b\u041c \u2116\u00a7\u20ac",
         Font::Type::Normal);
    line(32, L"\u0430\u0431\u0432\u0433\u0434\u0435\u0451\u0436\u044d\u044e\u044f",
         Font::Type::Normal);
    line(40, L"ID 1234 \u042f\u0449", Font::Type::Big);
    line(56, L"\u041d\u0430\u0441\u0442\u0440\u043e\u0439\u043a\u0438", Font::Type::Normal);
  });
}

TEST_F(GoldenTest, RectAreas) {
  Check("rect_areas", [](IScreen& screen) {
    // Columns 64 to 127 are lit, so the areas at x 4 and 36 are drawn over dark pixels and those
    // at 68 and 100 over lit ones.
    screen.DrawRect({64, 0, 64, 64}, Color::White, true, false);  // a lit half to draw on
    auto area = [&](Rectangle const& r, Color background, Color border, bool dashed) {
      RectArea a(screen, r);
      a.SetBackgroundColor(background);
      a.SetBorderColor(border);
      a.SetBorderDashed(dashed);
      a.Redraw();
    };
    area({4, 4, 24, 16}, Color::White, Color::Black, false);   // plain lit
    area({36, 4, 24, 16}, Color::Black, Color::White, false);  // dark, framed
    area({4, 28, 24, 16}, Color::Black, Color::White, true);   // dark, dotted frame
    area({36, 28, 24, 16}, Color::White, Color::White, true);  // lit, dotted border
    area({68, 4, 24, 16}, Color::Black, Color::Black, false);  // plain dark on lit
    area({100, 4, 24, 16}, Color::Black, Color::White, true);
    // Same colours and dashes as the area at 36, 28. Only the ground beneath differs, so the pair
    // shows what the dashed border does with it.
    area({68, 28, 24, 16}, Color::White, Color::White, true);  // over lit: stays lit
  });
}

TEST_F(GoldenTest, Labels) {
  Check("labels", [](IScreen& screen) {
    Label plain(screen, {0, 0, 128, 12}, L"Start", Font::Type::Normal);
    plain.Redraw();
    Label centred(screen, {0, 12, 128, 12}, L"\u0426\u0435\u043d\u0442\u0440", Font::Type::Normal);
    centred.SetAlign(Font::Align::Center, Font::Align::Center);
    centred.SetBorderColor(Color::White);
    centred.Redraw();
    Label inverted(screen, {0, 24, 128, 12}, L"End", Font::Type::Normal);
    inverted.SetAlign(Font::Align::End, Font::Align::Center);
    // Background and text colour are turned together, since text in the background's own colour
    // could not be seen.
    inverted.SetBackgroundColor(Color::White);
    inverted.SetTextColor(Color::Black);
    inverted.Redraw();
    Label big(screen, {0, 36, 128, 28}, L"0042", Font::Type::Big);
    big.SetAlign(Font::Align::Center, Font::Align::Center);
    big.Redraw();
  });
}

// Seven of the eight flag combinations appear; outer border with highlight but no inner border
// does not. Inner border with highlight is drawn twice, in a 25 x 15 and in a 20 x 30 button.
TEST_F(GoldenTest, Buttons) {
  Check("buttons", [](IScreen& screen) {
    struct State {
      Rectangle rect;
      wchar_t const* text;
      bool outer, inner, highlighted;
    } const states[] = {
        {{2, 2, 25, 15}, L"1", false, false, false},
        {{28, 2, 25, 15}, L"2", true, false, false},
        {{54, 2, 25, 15}, L"3", false, true, false},
        {{80, 2, 25, 15}, L"4", false, false, true},
        {{2, 17, 25, 15}, L"16", true, true, true},
        {{28, 17, 25, 15}, L"X", false, true, true},
        {{106, 2, 20, 30}, L"\u041d", false, true, true},
        {{106, 32, 20, 30}, L"\u0412", true, true, false},
    };
    for (State const& s : states) {
      Button button(screen, s.rect, s.text);
      button.SetOuterBorderEnabled(s.outer);
      button.SetInnerBorderEnabled(s.inner);
      button.Highlight(s.highlighted);
      button.Redraw();
    }
  });
}

// A clock for the bars that advances by 1000 at each call, so real time cannot change the picture.
// The count is static and goes on from one bar to the next.
std::uint64_t Tick() {
  static std::uint64_t now = 0;
  return now += 1000;
}

TEST_F(GoldenTest, Bars) {
  Check("bars", [](IScreen& screen) {
    // The levels cover a value below the lowest mark (-100 under -30), values on a mark (-30, -12,
    // 0, 6) and one between two marks (3).
    double const levels[] = {-100, -30, -12, 0, 3, 6};
    int y = 2;
    for (double level : levels) {
      Bar bar(screen, &Tick);
      bar.SetRectangle({4, y, 120, 10});
      bar.SetScaleValues({6, 0, -6, -12, -20, -30});
      bar.Reset();
      bar.Redraw();
      // The level is set after Redraw and nothing is drawn afterwards, so the picture shows what
      // SetValue itself puts on a bar already drawn.
      bar.SetValue(level);
      y += 10;
    }
  });
}

TEST_F(GoldenTest, Menus) {
  Check("menu", [](IScreen& screen) {
    Menu menu(screen, L"\u041d\u0430\u0441\u0442\u0440\u043e\u0439\u043a\u0438");
    for (wchar_t const* item :
         {L"\u0421\u0435\u0442\u044c", L"\u0421\u0435\u0440\u0432\u0435\u0440 A",
          L"\u0421\u0435\u0440\u0432\u0435\u0440 B", L"DECT", L"ID"})
      menu.AddItem(item, WindowID::Main);
    // The selection moves on a menu that is already on the screen, so the picture covers the
    // change of selection and not just a first drawing.
    menu.Redraw();
    menu.SelectItem(1);
  });
  Check("menu_scrolled", [](IScreen& screen) {
    Menu menu(screen, L"DECT");
    for (wchar_t const* item : {L"one", L"two", L"three", L"four", L"five"})
      menu.AddItem(item, WindowID::Main);
    menu.Redraw();
    menu.SelectItem(4);
  });
}

}  // namespace
