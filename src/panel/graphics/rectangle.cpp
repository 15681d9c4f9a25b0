/*
 * Rectangle arithmetic on half-open edges: the operations widen x, y, width and height to 64-bit
 * left, top, right and bottom, compare or round those, and narrow any result back to 32 bits.
 * Intersect drops pairs without overlap first, so the width and height it works out are positive.
 */
#include "panel/graphics/rectangle.h"

#include <algorithm>

namespace DotMatrix::Graphics {

namespace {

struct Edges {
  std::int64_t left, top, right, bottom;  // right and bottom one past the last pixel
};

Edges EdgesOf(Rectangle const& r) {
  // Widened before the addition, since x + width in 32 bits could overflow.
  return {r.x, r.y, std::int64_t{r.x} + r.width, std::int64_t{r.y} + r.height};
}

std::int64_t RoundDown8(std::int64_t v) { return v & ~std::int64_t{7}; }
std::int64_t RoundUp8(std::int64_t v) { return RoundDown8(v + 7); }

}  // namespace

bool Rectangle::Intersects(Rectangle const& other) const {
  Edges const a = EdgesOf(*this), b = EdgesOf(other);
  return std::max(a.left, b.left) < std::min(a.right, b.right) &&
         std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

Rectangle Rectangle::Intersect(Rectangle const& other) const {
  if (!Intersects(other)) return {};
  Edges const a = EdgesOf(*this), b = EdgesOf(other);
  std::int64_t const left = std::max(a.left, b.left), top = std::max(a.top, b.top);
  return {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
          static_cast<std::int32_t>(std::min(a.right, b.right) - left),
          static_cast<std::int32_t>(std::min(a.bottom, b.bottom) - top)};
}

bool Rectangle::Contains(Rectangle const& other) const {
  Edges const a = EdgesOf(*this), b = EdgesOf(other);
  return b.left >= a.left && b.right <= a.right && b.top >= a.top && b.bottom <= a.bottom;
}

Rectangle Rectangle::GetRoundRect() const {
  Edges const e = EdgesOf(*this);
  std::int64_t const left = RoundDown8(e.left), top = RoundDown8(e.top);
  // The width is measured from the rounded left edge: x = 5 and width 4 end at 9, giving left 0
  // and width 16, where rounding 4 alone would give 8.
  return {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
          static_cast<std::int32_t>(RoundUp8(e.right - left)),
          static_cast<std::int32_t>(RoundUp8(e.bottom - top))};
}

}  // namespace DotMatrix::Graphics
