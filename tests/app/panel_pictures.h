#pragma once
// Looking at the panel simulator's pictures (PNG, the 128 x 64 screen four
// times over) with ImageMagick: whether it is there, the brightness of a
// region and the pixels by which a region differs from another picture's.

#include <cstdlib>
#include <string>
#include <utility>

#include "support/run_command.h"

namespace apptest {

inline bool HaveImageMagick() {
  auto const version = test_support::RunCommand("convert -version 2>/dev/null");
  return version.status == 0 && version.out.find("ImageMagick") != std::string::npos &&
         test_support::RunCommand("command -v compare >/dev/null 2>&1").status == 0;
}

// "WxH+X+Y" of the picture.
inline std::string Region(int x, int y, int w, int h) {
  return std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" +
         std::to_string(y);
}

// The mean brightness (0 to 1) of a region; -1 when it cannot be read.
inline double Brightness(std::string const& png, std::string const& region) {
  auto const result = test_support::RunCommand("convert '" + png + "' -crop " + region +
                                               " -format '%[fx:mean]' info:");
  return result.status == 0 ? std::atof(result.out.c_str()) : -1;
}

// How many pixels of a region differ between two pictures ("0": none).
inline std::string DifferingPixels(std::string const& a, std::string const& b,
                                   std::string const& region) {
  std::string const ca = a + ".region.png", cb = a + ".other-region.png";
  for (auto const& [from, to] : {std::pair{a, ca}, std::pair{b, cb}})
    test_support::RunCommand("convert '" + from + "' -crop " + region + " +repage '" + to + "'");
  return test_support::RunCommand("compare -metric AE '" + ca + "' '" + cb + "' null: 2>&1").out;
}

}  // namespace apptest
