#pragma once
// A rectangle with a background and an optional border, the base of the
// other controls. Redraw paints one of three things: a plain area in the
// background colour (no border), a dark area with a lit frame (border on a
// dark background), or a lit area (border on a lit background); the border
// is always drawn White, dotted when dashed, and its colour only switches it
// on.
//
// Thread contract: owner thread (the event-queue thread).

#include "panel/controls/base_control.h"
#include "panel/graphics/screen.h"

namespace VelClient {

class RectArea : public BaseControl {
 public:
  using Rectangle = DotMatrix::Graphics::Rectangle;
  using Color = DotMatrix::Graphics::Color;

  explicit RectArea(IScreen& screen);
  RectArea(IScreen& screen, Rectangle const& rect);
  RectArea(IScreen& screen, int x, int y, int width, int height);
  ~RectArea() override;

  virtual void Redraw();
  virtual void SetRectangle(Rectangle const& rect);

  void SetBackgroundColor(Color color) { background_ = color; }
  void SetBorderColor(Color color) { border_ = color; }
  void SetBorderDashed(bool dashed) { dashed_ = dashed; }

  Rectangle const& GetRectangle() const { return rect_; }
  Color GetBackgroundColor() const { return background_; }
  Color GetBorderColor() const { return border_; }
  bool IsBorderDashed() const { return dashed_; }

 protected:
  IScreen& screen_;
  Rectangle rect_;
  Color background_ = Color::Black;
  Color border_ = Color::Black;
  bool dashed_ = false;
};

}  // namespace VelClient
