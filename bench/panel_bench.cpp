// The panel's heaviest screen work: the main page drawn whole (the frame
// and its 18 buttons) and the whole screen packed into the 1024 bytes of a
// panel frame, as opening a window does. Beside it: packing alone, and the
// floor of packing, a plain byte-per-pixel array packed the same way.
//
// The serial line is the other side of the comparison: a whole-screen frame
// is 2 + 1029 bytes, 10 bits each at 230400 baud, about 44.7 ms, reported
// as the counter "line_us"; drawing must stay far below it.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "panel/controls/button.h"
#include "panel/controls/rect_area.h"
#include "panel/graphics/qp24_screen.h"

namespace {

using DotMatrix::Graphics::Color;
using DotMatrix::Graphics::Rectangle;
using VelClient::Button;
using VelClient::QP24Screen;
using VelClient::RectArea;

constexpr double kLineMicroseconds = (2.0 + 1029.0) * 10.0 / 230400.0 * 1e6;

// The main page: a frame around the screen, sixteen abonent buttons in a
// 4 x 4 grid (the cursor on the first), and two tall buttons at the right.
struct MainPage {
  explicit MainPage(QP24Screen& screen) : frame(screen, screen.screenRect) {
    frame.SetBorderColor(Color::White);
    for (int i = 0; i < 16; ++i) {
      int const column = i / 4, row = i % 4;
      buttons.push_back(std::make_unique<Button>(
          screen, Rectangle{2 + 26 * column, 2 + 15 * row, 25, 15}, std::to_wstring(i + 1)));
      buttons.back()->SetInnerBorderEnabled(i % 3 == 0);
      buttons.back()->Highlight(i % 5 == 0);
    }
    buttons.push_back(std::make_unique<Button>(screen, Rectangle{106, 2, 20, 30}, L"\u041d"));
    buttons.push_back(std::make_unique<Button>(screen, Rectangle{106, 32, 20, 30}, L"\u0412"));
    buttons[16]->SetInnerBorderEnabled(true);
    buttons[16]->Highlight(true);
    buttons[17]->SetInnerBorderEnabled(true);
    buttons[0]->SetOuterBorderEnabled(true);
  }
  void Redraw() {
    frame.Redraw();
    for (auto& button : buttons) button->Redraw();
  }
  RectArea frame;
  std::vector<std::unique_ptr<Button>> buttons;
};

QP24Screen& Screen() {
  static std::unique_ptr<QP24Screen> screen = [] {
    bench::QuietLog();
    return std::make_unique<QP24Screen>();  // fonts from "resources/" beside the program
  }();
  return *screen;
}

void BM_MainPageRedrawAndPack(benchmark::State& state) {
  QP24Screen& screen = Screen();
  MainPage page(screen);
  for (auto _ : state) {
    page.Redraw();
    std::vector<std::uint8_t> bytes;  // as the controller does: a fresh vector per send
    screen.GetData(bytes, screen.screenRect);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.counters["line_us"] = kLineMicroseconds;
}
BENCHMARK(BM_MainPageRedrawAndPack)->Unit(benchmark::kMicrosecond);

void BM_PackWholeScreen(benchmark::State& state) {
  QP24Screen& screen = Screen();
  MainPage page(screen);
  page.Redraw();
  std::vector<std::uint8_t> bytes;
  for (auto _ : state) {
    screen.GetData(bytes, screen.screenRect);
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(BM_PackWholeScreen)->Unit(benchmark::kMicrosecond);

// The floor: the same layout from a byte per pixel, no image class.
void BM_PackPlainArray(benchmark::State& state) {
  static std::array<std::array<std::uint8_t, 128>, 64> pixels;
  QP24Screen& screen = Screen();
  MainPage(screen).Redraw();
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 128; ++x) pixels[y][x] = !IsBlack(screen.FrameImage().GetPixel(x, y));
  std::vector<std::uint8_t> bytes(1024);
  for (auto _ : state) {
    for (int page = 0; page < 8; ++page) {
      for (int x = 0; x < 128; ++x) {
        std::uint8_t byte = 0;
        for (int bit = 0; bit < 8; ++bit)
          byte = static_cast<std::uint8_t>(byte | (pixels[8 * page + bit][x] << bit));
        bytes[static_cast<std::size_t>(page * 128 + x)] = byte;
      }
    }
    benchmark::DoNotOptimize(bytes.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PackPlainArray)->Unit(benchmark::kMicrosecond);

}  // namespace
