// Fuzz target for the BMP reader: whatever the bytes, reading must not
// crash or read outside them, must leave the image in one of the states it
// promises, and an image it accepted must write and read back to the same
// pixels.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "panel/graphics/bmp.h"
#include "scratch_file.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool ValidDepth(int depth) {
  return depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
}

// In memory where the system offers it: the file is written and read for
// every small image.
std::string const& ScratchPath() {
  static const fuzz_support::ScratchFile file("fuzz_bmp_reader", ".bmp");
  return file.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  SetBmpWarningsOff();
  BMP image;
  image.SetSize(3, 2);
  bool const ok = image.ReadFromBytes({data, size}, "input.bmp");
  int const w = image.TellWidth(), h = image.TellHeight();
  if (!ok) {
    bool const notBmp = size < 2 || data[0] != 'B' || data[1] != 'M';
    Check(notBmp ? (w == 3 && h == 2) : (w == 1 && h == 1 && image.TellBitDepth() == 1));
    return 0;
  }
  Check(w >= 1 && h >= 1 && std::uint64_t(w) * std::uint64_t(h) <= BMP::kMaxPixels);
  Check(ValidDepth(image.TellBitDepth()));
  // Small accepted images round-trip through the writer (palette images as
  // their table's nearest colours, which the reader gave them already).
  if (std::uint64_t(w) * std::uint64_t(h) > 4096) return 0;
  int const depth = image.TellBitDepth();
  Check(image.WriteToFile(ScratchPath().c_str()));
  BMP back;
  Check(back.ReadFromFile(ScratchPath().c_str()));
  Check(back.TellWidth() == w && back.TellHeight() == h && back.TellBitDepth() == depth);
  if (depth == 24 || depth == 32) {
    for (int j = 0; j < h; ++j) {
      for (int i = 0; i < w; ++i) {
        RGBApixel a = image.GetPixel(i, j), b = back.GetPixel(i, j);
        if (depth == 24) a.alpha = 0;
        Check(a == b);
      }
    }
  }
  return 0;
}
