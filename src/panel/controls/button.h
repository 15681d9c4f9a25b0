#pragma once
// A button: its own area with a title Label 2 pixels inside it. The outer
// border is the dotted frame of the button under the cursor (windows read
// it to know which button has the cursor), the inner border a solid frame
// just inside the button, and a highlighted button shows its title dark on
// a lit area.
//
// SetRectangle moves the button's own area only; the title keeps the place
// it got at construction.
//
// Thread contract: owner thread (the event-queue thread).

#include <string>

#include "panel/controls/label.h"

namespace VelClient {

class Button : public RectArea {
 public:
  // The title is centred on both axes, in font Normal; all flags off.
  Button(IScreen& screen, Rectangle const& rect, std::wstring const& text);
  ~Button() override;

  void Redraw() override;

  void Highlight(bool on);
  void SetOuterBorderEnabled(bool on);
  void SetInnerBorderEnabled(bool on);
  void SetTitleAlign(Font::Align horizontal, Font::Align vertical) {
    title_.SetAlign(horizontal, vertical);
  }
  void SetText(std::wstring const& text) { title_.SetText(text); }

  bool IsHighlighted() const { return highlighted_; }
  bool IsOuterBorderEnabled() const { return outerBorder_; }
  bool IsInnerBorderEnabled() const { return innerBorder_; }
  std::wstring const& GetText() const { return title_.GetText(); }

 private:
  Label title_;
  bool highlighted_ = false;
  bool outerBorder_ = false;
  bool innerBorder_ = false;
};

}  // namespace VelClient
