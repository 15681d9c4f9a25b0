#pragma once
// The panel's font vocabulary: the two bitmap fonts, text alignment, one
// font's metrics with its glyph sheet, and the kinds of picture.
//
// A font sheet is one row of 256 glyph cells, CellWidth pixels apart: the
// glyph of byte code c (Windows-1251) is the CharWidth x CharHeight block
// whose left column is c x CellWidth; the rest of a cell is never read. A
// sheet pixel that is not black belongs to the glyph.
//
// Thread contract: owner thread (the screen's).

#include <cstdint>

#include "panel/graphics/bmp.h"

namespace VelClient {

struct Font {
  enum class Type : std::uint8_t { Normal = 0, Big = 1 };
  // Used for both axes: Start is left or top, End right or bottom.
  enum class Align : std::uint8_t { Start = 0, Center = 1, End = 2 };

  struct Info {
    std::int32_t CharWidth = 0;   // pixels drawn per glyph, and the advance
    std::int32_t CharHeight = 0;  // rows per glyph
    std::int32_t CellWidth = 0;   // pitch of the cells in the sheet
    BMP Image;                    // the sheet
  };
};

// No picture is defined: DrawImage draws nothing.
struct Icon {
  enum class Type : std::uint8_t { None = 0 };
};

}  // namespace VelClient
