/*
 * Draws text over the background that RectArea paints, using stored state that shows at the next
 * Redraw.
 */
#include "panel/controls/label.h"

namespace VelClient {

Label::Label(IScreen& screen) : RectArea(screen) {}

Label::Label(IScreen& screen, Rectangle const& rect) : RectArea(screen, rect) {}

Label::Label(IScreen& screen, Rectangle const& rect, std::wstring const& text, Font::Type font)
    : RectArea(screen, rect), text_(text), font_(font) {}

Label::~Label() = default;

void Label::SetDefaultColors() {
  // The border is not touched, so a framed label stays framed.
  background_ = Color::Black;
  textColor_ = Color::White;
}

void Label::Redraw() {
  // The area goes first because its fill would cover the text.
  RectArea::Redraw();
  screen_.DrawText(text_, {rect_.x + 1, rect_.y + 1, rect_.width, rect_.height}, font_, textColor_,
                   horizontal_, vertical_);
}

}  // namespace VelClient
