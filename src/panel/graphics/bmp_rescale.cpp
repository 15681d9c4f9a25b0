// Resizing an image with bilinear interpolation.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "panel/graphics/bmp.h"
#include "panel/internal/bmp_internal.h"

using bmp_internal::Say;

namespace {

// Sample position of output index n of `out` over `in` pixels: the two end
// pixels map onto each other.
double SourceAt(int n, int in, int out) {
  // Going from 4 pixels to 7, index 3 samples 3 * 3 / 6 = 1.5, halfway between pixels 1 and 2, and
  // index 6 samples exactly 3. The cast comes first so that the product is formed in double and
  // cannot overflow int. A single output pixel takes position 0, which avoids dividing by zero.
  return out > 1 ? static_cast<double>(n) * (in - 1) / (out - 1) : 0.0;
}

// Blends a with b and c with d by fx, then the two results by fy. For 0, 100, 100, 200 with both
// fractions 0.5, the rows give 50 and 150 and the result is 100. The clamp keeps the rounded value
// within a byte.
std::uint8_t Mix(double a, double b, double c, double d, double fx, double fy) {
  double const top = a + (b - a) * fx;
  double const bottom = c + (d - c) * fx;
  return static_cast<std::uint8_t>(std::lround(std::clamp(top + (bottom - top) * fy, 0.0, 255.0)));
}

// The product is taken in 64 bits and the quotient is truncated, but never below one pixel: 3
// pixels at 10 percent give 0, which becomes 1.
int Scaled(int length, int numerator, int denominator) {
  return std::max(1, static_cast<int>(static_cast<long long>(length) * numerator / denominator));
}

}  // namespace

// All checks come before the image is touched, so a false return leaves it unchanged.
bool Rescale(BMP& image, char mode, int size) {
  char const m = static_cast<char>(std::toupper(static_cast<unsigned char>(mode)));
  if (m != 'P' && m != 'W' && m != 'H' && m != 'F') {
    Say(std::string("BMP Error: Unknown rescale mode ") + mode + " requested");
    return false;
  }
  if (size < 1) {
    Say("BMP Error: Rescale size must be positive, not " + std::to_string(size) + ".");
    return false;
  }
  int const w = image.TellWidth();
  int const h = image.TellHeight();
  // Mode F makes the longer side equal to size: a 200 x 100 image with size 50 is handled as W and
  // becomes 50 x 25.
  char const fit = m != 'F' ? m : (w >= h ? 'W' : 'H');
  int newW = 0, newH = 0;
  switch (fit) {
    case 'P':
      newW = Scaled(w, size, 100);
      newH = Scaled(h, size, 100);
      break;
    case 'W':
      newW = size;
      newH = Scaled(h, size, w);
      break;
    default:
      newH = size;
      newW = Scaled(w, size, h);
      break;
  }
  if (static_cast<unsigned long long>(newW) * static_cast<unsigned long long>(newH) >
      BMP::kMaxPixels) {
    Say("BMP Error: Rescaling to " + std::to_string(newW) + " x " + std::to_string(newH) +
        " pixels is too large.");
    return false;
  }

  // Results go to a separate buffer because neighbouring output pixels still need the original
  // samples.
  std::vector<RGBApixel> out(static_cast<std::size_t>(newW) * static_cast<std::size_t>(newH));
  auto const at = [&](int i, int j) {
    return image.pixels_[static_cast<std::size_t>(j) * static_cast<std::size_t>(w) +
                         static_cast<std::size_t>(i)];
  };
  for (int y = 0; y < newH; ++y) {
    double const sy = SourceAt(y, h, newH);
    int const j0 = static_cast<int>(sy);
    // On the last row there is no row below, so it is paired with itself instead of reading past
    // the image; the same holds for i1 and the last column.
    int const j1 = std::min(j0 + 1, h - 1);
    double const fy = sy - j0;
    for (int x = 0; x < newW; ++x) {
      double const sx = SourceAt(x, w, newW);
      int const i0 = static_cast<int>(sx);
      int const i1 = std::min(i0 + 1, w - 1);
      double const fx = sx - i0;
      RGBApixel const a = at(i0, j0), b = at(i1, j0), c = at(i0, j1), d = at(i1, j1);
      out[static_cast<std::size_t>(y) * static_cast<std::size_t>(newW) +
          static_cast<std::size_t>(x)] = RGBApixel{Mix(a.blue, b.blue, c.blue, d.blue, fx, fy),
                                                   Mix(a.green, b.green, c.green, d.green, fx, fy),
                                                   Mix(a.red, b.red, c.red, d.red, fx, fy),
                                                   Mix(a.alpha, b.alpha, c.alpha, d.alpha, fx, fy)};
    }
  }
  // Pixels, width and height have to change together, since a pixel's index is computed from the
  // width.
  image.pixels_ = std::move(out);
  image.width_ = newW;
  image.height_ = newH;
  return true;
}
