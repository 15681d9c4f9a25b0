#include "panel/windows/screen_saver_window.h"

#include "core/brain/base_brain.h"
#include "core/events/framework_events.h"

namespace VelClient {

ScreenSaverWindow::ScreenSaverWindow(IGuiController& gui, IDeviceBrain& brain)
    : IWindow(gui), label_(gui.GetScreen()), links_(brain.GetCore()) {
  // Down the left column, then the middle one, then the right one; every
  // place ends at the same column, so a long text is cut shorter further
  // right.
  auto const& screen = gui.GetScreen().screenRect;
  int const h = screen.height / 3, w = screen.width / 3;
  unsigned index = 0;
  for (int column = 0; column < 3; ++column)
    for (int row = 0; row < 3; ++row)
      positions_[index++] = {column * w, row * h, (3 - column) * w, h};
  label_.SetRectangle(positions_[0]);
  links_.OnEvent(Sync::kNewSecondEventId, [this](Sync::Event const&) { OneSecondTimerHandler(); });
}

ScreenSaverWindow::~ScreenSaverWindow() = default;

void ScreenSaverWindow::OneSecondTimerHandler() {
  if (gui_.GetActiveWindow() != this) return;
  if (timerCount_ >= kPeriod) {
    position_ = (position_ + 1) % kPositions;
    timerCount_ = 0;
    Show();
  }
  ++timerCount_;
}

void ScreenSaverWindow::Show() {
  gui_.GetScreen().Clear();
  label_.SetRectangle(positions_[position_]);
  label_.SetText(text_);
  label_.Redraw();
  gui_.UpdateScreenArea(gui_.GetScreen().screenRect);
}

}  // namespace VelClient
