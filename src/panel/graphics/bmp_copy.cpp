// The pixel-copy rules and the block walk they share.

#include "panel/graphics/bmp_copy.h"

#include <algorithm>
#include <cstdint>

namespace {

// Copies all four components, alpha included, with no test on the source.
void Plain(RGBApixel const& source, RGBApixel& target) { target = source; }

// Running the same source over a target twice restores its blue, green and red, since x ^ s ^ s is
// x; alpha is overwritten on the first pass and does not come back.
void Xor(RGBApixel const& source, RGBApixel& target) {
  target.blue ^= source.blue;
  target.green ^= source.green;
  target.red ^= source.red;
  target.alpha = source.alpha;
}

// Alpha takes no part in the comparison: a source pixel with the key's colour is skipped whatever
// its alpha. A pixel that differs in just one component is copied whole, alpha included.
struct Transparent {
  RGBApixel key;
  void operator()(RGBApixel const& source, RGBApixel& target) const {
    if (source.blue != key.blue || source.green != key.green || source.red != key.red)
      target = source;
  }
};

// The source serves only as a mask here: its actual colour never reaches the target, which gets
// one of two fixed values or stays as it was.
struct Highlight {
  bool on;
  void operator()(RGBApixel const& source, RGBApixel& target) const {
    if (IsBlack(source)) return;
    target = on ? RGBApixel{255, 255, 255, 255} : RGBApixel{0, 0, 0, 0};
  }
};

// Clips the block first, then hands each source and target pair to the rule. Clipping the source's
// left or top edge does not move the destination: with left = -2, source column 0 still lands on
// tx. Rows and columns run upwards, so a copy within one image onto an overlapping block further
// down or right reads pixels already changed.
template <class Rule>
void CopyBlock(BMP& from, int left, int right, int bottom, int top, BMP& to, int tx, int ty,
               Rule const& rule) {
  // 64-bit edges: the caller's coordinates may be anywhere in int.
  std::int64_t l = std::max(left, 0);
  std::int64_t r = std::min(right, from.TellWidth() - 1);
  // bottom and top may come in either order; the smaller one becomes the first row and is drawn at
  // ty, so swapping them never flips the picture.
  std::int64_t t = std::max(std::min(bottom, top), 0);
  std::int64_t b = std::min(std::max(bottom, top), from.TellHeight() - 1);
  // Shortens the block to the columns that fit. With l = 0, r = 7, tx = 10 and a target 16 wide,
  // 10 + 7 reaches past column 15, so r becomes 5 and columns 10 to 15 are filled. A tx at or
  // beyond the width leaves r below l, and the loop does not run.
  if (tx + (r - l) >= to.TellWidth()) r = to.TellWidth() - 1 + l - tx;
  if (ty + (b - t) >= to.TellHeight()) b = to.TellHeight() - 1 + t - ty;
  for (std::int64_t j = t; j <= b; ++j) {
    for (std::int64_t i = l; i <= r; ++i) {
      rule(*from(static_cast<int>(i), static_cast<int>(j)),
           *to(static_cast<int>(tx + i - l), static_cast<int>(ty + j - t)));
    }
  }
}

}  // namespace

void PixelToPixelCopy(BMP& from, int fx, int fy, BMP& to, int tx, int ty) {
  Plain(*from(fx, fy), *to(tx, ty));
}

void PixelToPixelCopyXOR(BMP& from, int fx, int fy, BMP& to, int tx, int ty) {
  Xor(*from(fx, fy), *to(tx, ty));
}

void PixelToPixelCopyTransparent(BMP& from, int fx, int fy, BMP& to, int tx, int ty,
                                 RGBApixel& transparent) {
  Transparent{transparent}(*from(fx, fy), *to(tx, ty));
}

void PixelToPixelCopyHighlight(BMP& from, int fx, int fy, BMP& to, int tx, int ty, bool highlight) {
  Highlight{highlight}(*from(fx, fy), *to(tx, ty));
}

void RangedPixelToPixelCopy(BMP& from, int left, int right, int bottom, int top, BMP& to, int tx,
                            int ty, bool xorMode) {
  if (xorMode)
    CopyBlock(from, left, right, bottom, top, to, tx, ty, Xor);
  else
    CopyBlock(from, left, right, bottom, top, to, tx, ty, Plain);
}

void RangedPixelToPixelCopyXOR(BMP& from, int left, int right, int bottom, int top, BMP& to, int tx,
                               int ty) {
  CopyBlock(from, left, right, bottom, top, to, tx, ty, Xor);
}

void RangedPixelToPixelCopyTransparent(BMP& from, int left, int right, int bottom, int top, BMP& to,
                                       int tx, int ty, RGBApixel& transparent) {
  CopyBlock(from, left, right, bottom, top, to, tx, ty, Transparent{transparent});
}

void RangedPixelToPixelCopyHighlight(BMP& from, int left, int right, int bottom, int top, BMP& to,
                                     int tx, int ty, bool highlight) {
  CopyBlock(from, left, right, bottom, top, to, tx, ty, Highlight{highlight});
}
