#pragma once
// The geometry of the panel's screen: the rectangle every drawing and every
// screen update is given in, and the colour of a pixel.
//
// A rectangle covers columns x to x + width - 1 and rows y to
// y + height - 1 (rows grow downwards). Its operations are exact for any
// int fields: edges are worked out in 64 bits.
//
// Thread contract: any thread (values).

#include <cstdint>

namespace DotMatrix::Graphics {

// Drawing takes White as lit and every other value as dark.
enum class Color : std::int32_t { Black = 0, White = 1 };

struct Rectangle {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;

  Rectangle() = default;
  Rectangle(std::int32_t left, std::int32_t top, std::int32_t w, std::int32_t h)
      : x(left), y(top), width(w), height(h) {}
  // Taken as they are (two's complement).
  Rectangle(std::uint32_t left, std::uint32_t top, std::uint32_t w, std::uint32_t h)
      : x(static_cast<std::int32_t>(left)),
        y(static_cast<std::int32_t>(top)),
        width(static_cast<std::int32_t>(w)),
        height(static_cast<std::int32_t>(h)) {}

  // The interiors overlap; rectangles that only touch do not intersect.
  bool Intersects(Rectangle const& other) const;
  // The overlap, or {0, 0, 0, 0} when they do not intersect.
  Rectangle Intersect(Rectangle const& other) const;
  bool Contains(Rectangle const& other) const;
  // The smallest rectangle on the 8-pixel grid that covers this one
  // (rounding down masks in two's complement: -3 becomes -8).
  Rectangle GetRoundRect() const;
  // Both width and height 0 (a rectangle of width 0 alone is not empty).
  bool Empty() const { return width == 0 && height == 0; }

  bool operator==(Rectangle const&) const = default;
};

}  // namespace DotMatrix::Graphics
