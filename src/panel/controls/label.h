#pragma once
// A line of text on a RectArea: the area is painted as RectArea paints it,
// then the text is drawn aligned in the same-sized rectangle one pixel right
// of and below it. Defaults: font Normal, left-aligned, vertically centred,
// White text on Black.
//
// Thread contract: owner thread (the event-queue thread).

#include <string>

#include "panel/controls/rect_area.h"

namespace VelClient {

class Label : public RectArea {
 public:
  explicit Label(IScreen& screen);
  Label(IScreen& screen, Rectangle const& rect);
  Label(IScreen& screen, Rectangle const& rect, std::wstring const& text, Font::Type font);
  ~Label() override;

  void Redraw() override;

  void SetText(std::wstring const& text) { text_ = text; }
  void SetAlign(Font::Align horizontal, Font::Align vertical) {
    horizontal_ = horizontal;
    vertical_ = vertical;
  }
  void SetTextColor(Color color) { textColor_ = color; }
  void SetFont(Font::Type font) { font_ = font; }
  // Black background, White text.
  void SetDefaultColors();

  std::wstring const& GetText() const { return text_; }
  Color GetTextColor() const { return textColor_; }
  Font::Type GetFont() const { return font_; }

 private:
  std::wstring text_;
  Font::Type font_ = Font::Type::Normal;
  Font::Align horizontal_ = Font::Align::Start;
  Font::Align vertical_ = Font::Align::Center;
  Color textColor_ = Color::White;
};

}  // namespace VelClient
