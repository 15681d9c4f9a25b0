/*
 * Composes a button from its own area and an inset title label, turning each state flag into
 * colours that the next Redraw uses.
 */
#include "panel/controls/button.h"

namespace VelClient {

// A 60 by 20 button gets a 56 by 16 title.
Button::Button(IScreen& screen, Rectangle const& rect, std::wstring const& text)
    : RectArea(screen, rect),
      title_(screen, {rect.x + 2, rect.y + 2, rect.width - 4, rect.height - 4}, text,
             Font::Type::Normal) {
  title_.SetAlign(Font::Align::Center, Font::Align::Center);
}

Button::~Button() = default;

void Button::Highlight(bool on) {
  highlighted_ = on;
  title_.SetBackgroundColor(on ? Color::White : Color::Black);
  title_.SetTextColor(on ? Color::Black : Color::White);
}

void Button::SetOuterBorderEnabled(bool on) {
  outerBorder_ = on;
  background_ = Color::Black;
  border_ = on ? Color::White : Color::Black;
  dashed_ = on;
}

void Button::SetInnerBorderEnabled(bool on) {
  innerBorder_ = on;
  // The inner border is the title label's own border, black when off.
  title_.SetBorderColor(on ? Color::White : Color::Black);
}

void Button::Redraw() {
  RectArea::Redraw();
  // Drawn second, so the title lands on top of the area.
  title_.Redraw();
}

}  // namespace VelClient
