#pragma once
// The panel's screen: IScreen drawn with the two bitmap fonts, whose sheets
// it reads once, when it is built, from "resources/font-normal.bmp" and
// "resources/font-big.bmp" under the process's working folder. A sheet that
// cannot be read leaves its font without usable glyphs (the reader says
// why on standard output); the screen itself logs nothing.
//
// Thread contract: owner thread (the event-queue thread); no lock.

#include <map>
#include <memory>

#include "panel/graphics/screen.h"

namespace VelClient {

class QP24Screen : public IScreen {
 public:
  QP24Screen();
  ~QP24Screen() override;

  void DrawRect(Rectangle const& rect, Color color, bool fill, bool dashed) override;
  void DrawText(std::wstring const& text, Rectangle const& rect, Font::Type font, Color color,
                Font::Align horizontal, Font::Align vertical) override;
  void DrawImage(Icon::Type icon, Rectangle const& rect, Color color) override;
  void GetData(std::vector<std::uint8_t>& out, Rectangle const& rect) override;
  void Clear() override;
  bool DumpToFile(char const* path) override;

  // (255, 255, 255, 255) for White, (0, 0, 0, 0) otherwise.
  static RGBApixel GetPixelData(Color color);
  // One axis of DrawText's placement: the first pixel of a text
  // `textExtent` long in the area.
  static void GetTextStartPosition(int& start, int textExtent, int areaStart, int areaExtent,
                                   Font::Align align);

  // The font of the type, or null for a type that is neither of the two.
  Font::Info const* GetFont(Font::Type type) const;

 private:
  std::map<Font::Type, std::unique_ptr<Font::Info>> fonts_;
};

}  // namespace VelClient
