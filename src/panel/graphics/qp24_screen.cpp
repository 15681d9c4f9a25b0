#include "panel/graphics/qp24_screen.h"

#include <algorithm>
#include <string>

#include "base/core/environment.h"
#include "base/core/err_info.h"
#include "base/text/text.h"
#include "panel/graphics/bmp_copy.h"

namespace VelClient {

namespace {

struct FontFile {
  Font::Type type;
  std::int32_t charWidth, charHeight, cellWidth;
  char const* name;
};

constexpr FontFile kFontFiles[] = {
    {Font::Type::Normal, 6, 8, 8, "/resources/font-normal.bmp"},
    {Font::Type::Big, 12, 16, 16, "/resources/font-big.bmp"},
};

// No caller packs more than the screen; an area this large is a caller's
// arithmetic gone wrong, and its size would not fit the device's memory.
constexpr std::int64_t kMaxDataBytes = 64 * 1024;

}  // namespace

QP24Screen::QP24Screen() {
  std::string const folder = text::UTF16_UTF8(Environment()->GetWorkingPath());
  for (FontFile const& file : kFontFiles) {
    auto info = std::make_unique<Font::Info>();
    info->CharWidth = file.charWidth;
    info->CharHeight = file.charHeight;
    info->CellWidth = file.cellWidth;
    // A sheet that cannot be read leaves the font without glyphs; the reader
    // has said why, and the panel still shows everything but that text.
    (void)info->Image.ReadFromFile((folder + file.name).c_str());
    fonts_[file.type] = std::move(info);
  }
}

QP24Screen::~QP24Screen() = default;

RGBApixel QP24Screen::GetPixelData(Color color) {
  return color == Color::White ? RGBApixel{255, 255, 255, 255} : RGBApixel{0, 0, 0, 0};
}

Font::Info const* QP24Screen::GetFont(Font::Type type) const {
  auto const found = fonts_.find(type);
  return found != fonts_.end() ? found->second.get() : nullptr;
}

void QP24Screen::DrawRect(Rectangle const& rect, Color color, bool fill, bool dashed) {
  if (rect.Empty()) return;
  RGBApixel const value = GetPixelData(color);
  // Edges in 64 bits, and every write clamped just past the image first:
  // the image clamps the rest of the way, so the result is the same for any
  // rectangle and no sum overflows.
  auto set = [&](std::int64_t c, std::int64_t r) {
    frame_.SetPixel(static_cast<int>(std::clamp<std::int64_t>(c, -1, kWidth)),
                    static_cast<int>(std::clamp<std::int64_t>(r, -1, kHeight)), value);
  };
  std::int64_t const left = rect.x, top = rect.y;
  std::int64_t const right = left + rect.width - 1, bottom = top + rect.height - 1;
  for (std::int64_t c = left; c <= right; ++c) {
    if (dashed && c % 2 != 0) continue;
    set(c, top);
    set(c, bottom);
  }
  for (std::int64_t r = top; r <= bottom; ++r) {
    if (dashed && r % 2 != 0) continue;
    set(left, r);
    set(right, r);
  }
  if (!fill) return;
  for (std::int64_t r = top + 1; r <= bottom - 1; ++r) {
    for (std::int64_t c = left + 1; c <= right - 1; ++c) set(c, r);
  }
}

void QP24Screen::Clear() { DrawRect(screenRect, Color::Black, true, false); }

void QP24Screen::GetTextStartPosition(int& start, int textExtent, int areaStart, int areaExtent,
                                      Font::Align align) {
  switch (align) {
    case Font::Align::Center:
      start = areaStart + areaExtent / 2 - textExtent / 2;
      break;
    case Font::Align::End:
      start = areaStart + areaExtent - textExtent;
      break;
    default:
      start = areaStart;
      break;
  }
}

void QP24Screen::DrawText(std::wstring const& text, Rectangle const& rect, Font::Type font,
                          Color color, Font::Align horizontal, Font::Align vertical) {
  auto const found = fonts_.find(font);
  if (found == fonts_.end()) return;
  Font::Info& info = *found->second;
  std::string const codes = text::UTF16_W1251(text);
  int x0 = 0, y0 = 0;
  GetTextStartPosition(x0, info.CharWidth * static_cast<int>(codes.size()), rect.x, rect.width,
                       horizontal);
  GetTextStartPosition(y0, info.CharHeight, rect.y, rect.height, vertical);
  bool const lit = color == Color::White;
  for (std::size_t k = 0; k < codes.size(); ++k) {
    int const gx = x0 + static_cast<int>(k) * info.CharWidth;
    if (gx < rect.x) continue;
    if (std::int64_t{gx} + info.CharWidth > std::int64_t{rect.x} + rect.width ||
        std::int64_t{y0} + info.CharHeight > std::int64_t{rect.y} + rect.height)
      break;
    int const cell = static_cast<unsigned char>(codes[k]) * info.CellWidth;
    RangedPixelToPixelCopyHighlight(info.Image, cell, cell + info.CharWidth - 1, 0,
                                    info.CharHeight - 1, frame_, gx, y0, lit);
  }
}

void QP24Screen::DrawImage(Icon::Type, Rectangle const&, Color) {}

void QP24Screen::GetData(std::vector<std::uint8_t>& out, Rectangle const& rect) {
  Rectangle const area = rect.GetRoundRect();
  if (!area.Intersects(screenRect))
    throw ErrInfo(__func__, __FILE__, __LINE__)
        .StrError("Invalid arguments: rectangles do not intersect each other.");
  std::int64_t const bytes = std::int64_t{area.width} * area.height / 8;
  if (bytes > kMaxDataBytes)
    throw ErrInfo(__func__, __FILE__, __LINE__)
        .StrError("Invalid arguments: the area is larger than the panel can take.");
  // The bytes are cleared even when the caller reuses a vector: only bits
  // that are lit get set below.
  out.assign(static_cast<std::size_t>(bytes), 0);
  auto const width = static_cast<std::size_t>(area.width);
  for (int i = 0; i < area.height; ++i) {
    // Rows and columns past an edge repeat the edge pixels.
    int const row = std::clamp(area.y + i, 0, kHeight - 1);
    auto const bit = static_cast<std::uint8_t>(1u << (i % 8));
    std::uint8_t* page = out.data() + static_cast<std::size_t>(i / 8) * width;
    for (int j = 0; j < area.width; ++j) {
      int const column = std::clamp(area.x + j, 0, kWidth - 1);
      if (!IsBlack(frame_.GetPixel(column, row))) page[j] |= bit;
    }
  }
}

bool QP24Screen::DumpToFile(char const* path) { return frame_.WriteToFile(path); }

}  // namespace VelClient
