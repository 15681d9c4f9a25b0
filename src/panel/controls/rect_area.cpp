/*
 * Paints a rectangle in one of three ways chosen from its border and background colours;
 * SetRectangle only stores the new place, so nothing is erased at the old one.
 */
#include "panel/controls/rect_area.h"

namespace VelClient {

RectArea::RectArea(IScreen& screen) : screen_(screen) {}

RectArea::RectArea(IScreen& screen, Rectangle const& rect) : screen_(screen), rect_(rect) {}

RectArea::RectArea(IScreen& screen, int x, int y, int width, int height)
    : screen_(screen), rect_(x, y, width, height) {}

RectArea::~RectArea() = default;

void RectArea::SetRectangle(Rectangle const& rect) { rect_ = rect; }

void RectArea::Redraw() {
  // Black stands for no border, so dashed_ has no effect on this path.
  if (border_ == Color::Black) {
    screen_.DrawRect(rect_, background_, true, false);
  } else if (background_ == Color::Black) {
    // The fill comes first, since it would erase the frame.
    screen_.DrawRect(rect_, Color::Black, true, false);
    screen_.DrawRect(rect_, Color::White, false, dashed_);
  } else {
    // With a dashed border the skipped edge pixels keep what they had.
    screen_.DrawRect(rect_, Color::White, true, dashed_);
  }
}

}  // namespace VelClient
