#pragma once
// Pixel copies between images, one pixel or a block at a time, under four
// rules: plain, exclusive-or, transparent (a key colour is not copied) and
// highlight (every non-black source pixel lights, or darkens, its
// destination; black leaves it alone), which draws the panel's glyphs.
//
// Pixels are reached through BMP::operator(), so coordinates outside an
// image are clamped with its warning. The ranged forms take the source
// columns L to R and the rows between B and T (either order), cut the block
// to the source and to the destination's right and bottom edges, and apply
// the rule to the destination block whose top-left pixel is (tx, ty); an
// empty range copies nothing.
//
// Thread contract: owner thread of both images.

#include "panel/graphics/bmp.h"

void PixelToPixelCopy(BMP& from, int fx, int fy, BMP& to, int tx, int ty);
// Blue, green and red exclusive-or'ed with the source's; alpha taken.
void PixelToPixelCopyXOR(BMP& from, int fx, int fy, BMP& to, int tx, int ty);
// Copied unless the source's red, green and blue equal the key's.
void PixelToPixelCopyTransparent(BMP& from, int fx, int fy, BMP& to, int tx, int ty,
                                 RGBApixel& transparent);
// A non-black source makes the destination (255, 255, 255, 255) when
// highlight, (0, 0, 0, 0) otherwise.
void PixelToPixelCopyHighlight(BMP& from, int fx, int fy, BMP& to, int tx, int ty, bool highlight);

void RangedPixelToPixelCopy(BMP& from, int left, int right, int bottom, int top, BMP& to, int tx,
                            int ty, bool xorMode);
void RangedPixelToPixelCopyXOR(BMP& from, int left, int right, int bottom, int top, BMP& to, int tx,
                               int ty);
void RangedPixelToPixelCopyTransparent(BMP& from, int left, int right, int bottom, int top, BMP& to,
                                       int tx, int ty, RGBApixel& transparent);
void RangedPixelToPixelCopyHighlight(BMP& from, int left, int right, int bottom, int top, BMP& to,
                                     int tx, int ty, bool highlight);
