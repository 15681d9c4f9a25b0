/*
 * Maps a level to a number of dark pixels counted from the right end of the bar, and paints the
 * two parts and the ticks with that same mapping. SetValue passes the input through the fall-down
 * calculator first, so the painted level can lag behind a drop. Rectangle and scale values must be
 * set before levels mean anything.
 */
#include "panel/controls/bar.h"

#include <algorithm>
#include <cmath>

namespace VelClient {

Bar::Bar(IScreen& screen, BarFallDownCalc::Clock clock) : RectArea(screen), fallDown_(clock) {}

Bar::~Bar() = default;

void Bar::SetRectangle(Rectangle const& rect) {
  // With 8 rows the bar takes rows 0 to 3, row 4 stays free, and the scale gets 3 rows (3.2 cut
  // down), rows 5 to 7.
  int const h = std::min(rect.height, 8);
  rect_ = {rect.x, rect.y, rect.width, h};
  bar_ = {rect.x, rect.y, rect.width, h / 2};
  scale_ = {rect.x, rect.y + h / 2 + 1, rect.width, static_cast<int>(static_cast<float>(h) * 0.4f)};
  length_ = bar_.width;
}

void Bar::SetScaleValues(std::vector<float> const& values) {
  values_ = values;
  std::sort(values_.begin(), values_.end());
  min_ = values_.empty() ? -6140.0f : values_.front();
  max_ = values_.empty() ? -6140.0f : values_.back();
}

int Bar::GetCoordFromValue(double value, float min, float max, int width) {
  double const span = static_cast<double>(max) - min;
  if (!(span > 0)) return width;
  // NaN is below everything.
  double const v = !(value >= min) ? min : std::min<double>(value, max);
  // For width 120 and a range of -60 to 0, the value -15 gives 120 / 60 * 15 = 30 dark pixels.
  return static_cast<int>(std::trunc(width / span * (max - v)));
}

void Bar::Reset() {
  fallDown_.Reset();
  length_ = GetCoordFromValue(-6140.0, min_, max_, bar_.width);
}

Bar::Rectangle Bar::SetValue(double value) {
  fallDown_.SetValue(value);
  int const length = GetCoordFromValue(fallDown_.GetValue(), min_, max_, bar_.width);
  if (length == length_) return {};
  // The longer of the two lengths covers both directions: going from 30 to 50 or back repaints the
  // 50 rightmost pixels. DrawBar reads length_, so the new length is stored before it runs.
  int const changed = std::max(length, length_);
  length_ = length;
  Rectangle const area{bar_.x + bar_.width - changed, bar_.y, changed, bar_.height};
  DrawBar(area);
  return area;
}

void Bar::DrawBar(Rectangle const& clip) {
  Rectangle const dark{bar_.x + bar_.width - length_, bar_.y, length_, bar_.height};
  Rectangle const lit{bar_.x, bar_.y, bar_.width - length_, bar_.height};
  Rectangle const darkPart = dark.Intersect(clip);
  if (!darkPart.Empty()) screen_.DrawRect(darkPart, Color::Black, true, false);
  Rectangle const litPart = lit.Intersect(clip);
  if (!litPart.Empty()) screen_.DrawRect(litPart, Color::White, true, false);
}

void Bar::DrawScale() {
  for (float const s : values_) {
    int const c = GetCoordFromValue(s, min_, max_, scale_.width);
    if (c < 0) continue;
    screen_.DrawRect({scale_.x + scale_.width - c, scale_.y, s == 0 ? 2 : 1, scale_.height},
                     Color::White, false, false);
  }
}

void Bar::Redraw() {
  RectArea::Redraw();
  DrawBar(bar_);
  DrawScale();
}

}  // namespace VelClient
