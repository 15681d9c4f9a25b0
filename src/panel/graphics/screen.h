#pragma once
// The drawing surface of the panel: the device's own one-bit image of the
// whole 128 x 64 display, which every window and control draws into. Nothing
// here reaches the panel: the GUI controller packs a changed area with
// GetData and sends it.
//
// The frame image starts fully lit (every pixel (255, 255, 255, 0)) until
// it is cleared; a lit pixel is (255, 255, 255, 255), a dark one
// (0, 0, 0, 0), and a pixel counts as lit when any of red, green or blue is
// not 0. Drawing outside the image is clamped to its edge pixels, never
// refused. The image persists: an area nobody repaints keeps what it had.
//
// To send an area, clip it first (ClipToScreen) and send nothing when the
// result is Empty(): GetData throws for an area off the screen, and an area
// reaching past an edge would otherwise repeat the edge pixels into bytes
// the panel has no room for.
//
// Thread contract: owner thread (the event-queue thread); no lock.

#include <cstdint>
#include <string>
#include <vector>

#include "panel/graphics/bmp.h"
#include "panel/graphics/font.h"
#include "panel/graphics/rectangle.h"

namespace VelClient {

class IScreen {
 public:
  using Rectangle = DotMatrix::Graphics::Rectangle;
  using Color = DotMatrix::Graphics::Color;

  static constexpr std::int32_t kWidth = 128;
  static constexpr std::int32_t kHeight = 64;

  // Makes the frame image, 128 x 64 at depth 1.
  IScreen();
  virtual ~IScreen();
  IScreen(IScreen const&) = delete;
  IScreen& operator=(IScreen const&) = delete;

  // An outline in the colour, optionally filled with it; dashed skips the
  // edge pixels in odd columns (top and bottom) and odd rows (sides). An
  // Empty() rectangle draws nothing.
  virtual void DrawRect(Rectangle const& rect, Color color, bool fill, bool dashed) = 0;
  // One line of text, aligned in the rectangle on both axes and clipped by
  // it; glyph pixels take the colour, the rest of each cell is left alone.
  virtual void DrawText(std::wstring const& text, Rectangle const& rect, Font::Type font,
                        Color color, Font::Align horizontal, Font::Align vertical) = 0;
  virtual void DrawImage(Icon::Type icon, Rectangle const& rect, Color color) = 0;
  // The 8-pixel-grid area covering rect in the panel's byte layout: pages
  // of 8 rows top to bottom, each page's bytes left to right, bit 0 the
  // page's top row. Throws ErrInfo "Invalid arguments: rectangles do not
  // intersect each other." when the rounded area is off the screen.
  virtual void GetData(std::vector<std::uint8_t>& out, Rectangle const& rect) = 0;
  // Every pixel dark.
  virtual void Clear() = 0;
  // The frame image as a BMP file (1 bit, 1086 bytes); false when it could
  // not be written whole.
  virtual bool DumpToFile(char const* path) = 0;

  // The part of `area` on the screen; Empty() when none is.
  Rectangle ClipToScreen(Rectangle const& area) const { return screenRect.Intersect(area); }

  BMP& FrameImage() { return frame_; }
  BMP const& FrameImage() const { return frame_; }

  // The whole display, {0, 0, 128, 64}.
  Rectangle const screenRect{0, 0, kWidth, kHeight};

 protected:
  BMP frame_;
};

}  // namespace VelClient
