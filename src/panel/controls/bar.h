#pragma once
// A horizontal level meter: a bar lit from the left up to the value, with a
// row of scale ticks under it (the tick of 0 two pixels wide). The scale
// values set the range (their smallest and largest); the value shown falls
// slowly after a peak (BarFallDownCalc). The bar's length is the width of
// its dark part, at the right end.
//
// SetValue redraws and returns only the part of the bar that changed, so a
// level update sends a small rectangle.
//
// A scale without two distinct values has no range: the bar then stays
// empty (all dark) instead of dividing by zero.
//
// Thread contract: owner thread (the event-queue thread).

#include <vector>

#include "panel/controls/bar_fall_down_calc.h"
#include "panel/controls/rect_area.h"

namespace VelClient {

class Bar : public RectArea {
 public:
  explicit Bar(IScreen& screen, BarFallDownCalc::Clock clock = &hrt::GetClock);
  ~Bar() override;

  // At most 8 rows: the bar takes the upper half, the scale the rows after
  // the next one. The bar is made empty.
  void SetRectangle(Rectangle const& rect) override;
  // Copied and sorted ascending; an empty list has min = max = -6140.
  void SetScaleValues(std::vector<float> const& values);
  // The fall-down starts anew and the bar is empty; nothing is drawn.
  void Reset();
  // The area redrawn, or an empty rectangle when the length did not change.
  Rectangle SetValue(double value);

  void Redraw() override;
  // The dark and lit parts of the bar, each clipped to `clip`.
  void DrawBar(Rectangle const& clip);
  void DrawScale();
  // Pixels from the right end of a `width`-pixel bar at which the value
  // (clamped to the range) lies: 0 for max, width for min.
  static int GetCoordFromValue(double value, float min, float max, int width);

  Rectangle const& GetBarRectangle() const { return bar_; }
  Rectangle const& GetScaleRectangle() const { return scale_; }
  int GetLength() const { return length_; }
  std::vector<float> const& GetScaleValues() const { return values_; }
  float GetScaleMin() const { return min_; }
  float GetScaleMax() const { return max_; }

 private:
  Rectangle bar_;
  Rectangle scale_;
  int length_ = 0;
  std::vector<float> values_;
  float min_ = -6140.0f;
  float max_ = -6140.0f;
  BarFallDownCalc fallDown_;
};

}  // namespace VelClient
