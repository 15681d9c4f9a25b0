// Pixel copies: the four rules, and which block of the source lands where
// when the block reaches past either image.

#include "panel/graphics/bmp_copy.h"

#include <gtest/gtest.h>

#include <string>

#include "panel_test_support.h"

namespace {

using panel_test::Said;

// Callers name channels in red, green, blue, alpha order, while RGBApixel is filled blue first, so
// the arguments are swapped round here. The casts keep just the low eight bits of each value.
RGBApixel Px(int red, int green, int blue, int alpha) {
  return RGBApixel{static_cast<std::uint8_t>(blue), static_cast<std::uint8_t>(green),
                   static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(alpha)};
}

// Every case starts from the same target pixel, whose four channels all differ, so a swapped or
// untouched channel shows up in the comparison.
TEST(BmpCopyTest, SinglePixelRules) {
  RGBApixel const target = Px(0x0F, 0xF0, 0x33, 7);
  // The alpha of 99 differs from the 50 in the "transparent key" source, which must still count as
  // a match: the key is compared by colour alone.
  RGBApixel key = Px(1, 2, 3, 99);
  struct Case {
    char const* name;
    RGBApixel source, want;
    // A plain function pointer can hold only lambdas that capture nothing, so the key travels as a
    // parameter even to the rules that ignore it. In the xor case red gives 0x0F ^ 0xFF = 0xF0,
    // while alpha becomes the source's 9, not 7 ^ 9.
    void (*copy)(BMP&, BMP&, RGBApixel&);
  } const cases[] = {
      {"plain", Px(1, 2, 3, 4), Px(1, 2, 3, 4),
       [](BMP& f, BMP& t, RGBApixel&) { PixelToPixelCopy(f, 0, 0, t, 0, 0); }},
      {"xor", Px(0xFF, 0xFF, 0x01, 9), Px(0xF0, 0x0F, 0x32, 9),
       [](BMP& f, BMP& t, RGBApixel&) { PixelToPixelCopyXOR(f, 0, 0, t, 0, 0); }},
      {"transparent key", Px(1, 2, 3, 50), target,
       [](BMP& f, BMP& t, RGBApixel& k) { PixelToPixelCopyTransparent(f, 0, 0, t, 0, 0, k); }},
      {"transparent other", Px(1, 2, 4, 50), Px(1, 2, 4, 50),
       [](BMP& f, BMP& t, RGBApixel& k) { PixelToPixelCopyTransparent(f, 0, 0, t, 0, 0, k); }},
      {"highlight lit", Px(0, 0, 1, 0), Px(255, 255, 255, 255),
       [](BMP& f, BMP& t, RGBApixel&) { PixelToPixelCopyHighlight(f, 0, 0, t, 0, 0, true); }},
      {"highlight dark", Px(0, 1, 0, 0), Px(0, 0, 0, 0),
       [](BMP& f, BMP& t, RGBApixel&) { PixelToPixelCopyHighlight(f, 0, 0, t, 0, 0, false); }},
      {"highlight black", Px(0, 0, 0, 255), target,
       [](BMP& f, BMP& t, RGBApixel&) { PixelToPixelCopyHighlight(f, 0, 0, t, 0, 0, true); }},
  };
  for (Case const& c : cases) {
    BMP from, to;
    from.SetPixel(0, 0, c.source);
    to.SetPixel(0, 0, target);
    c.copy(from, to, key);
    EXPECT_EQ(to.GetPixel(0, 0), c.want) << c.name;
  }
}

// A source whose pixel (i, j) has red i and green j, and a lit marker in
// blue; a dark destination.
struct Images {
  BMP from, to;
  // Each size is set before its pixels, because SetPixel pulls coordinates outside the image to
  // the edge. Source coordinates must stay below 256 to fit a colour channel.
  Images(int fromWidth, int fromHeight, int toWidth, int toHeight) {
    from.SetSize(fromWidth, fromHeight);
    for (int j = 0; j < fromHeight; ++j)
      for (int i = 0; i < fromWidth; ++i) from.SetPixel(i, j, Px(i, j, 1, 0));
    to.SetSize(toWidth, toHeight);
    // SetSize leaves pixels white, and their blue of 255 would make Written() report them all, so
    // the destination is blackened first.
    for (int j = 0; j < toHeight; ++j)
      for (int i = 0; i < toWidth; ++i) to.SetPixel(i, j, Px(0, 0, 0, 0));
  }
  // Destination pixels that were written, as "x,y<-i,j" texts.
  std::string Written() const {
    // Rows are scanned from j = 0 and columns from left to right, so expected texts must list
    // pixels in that order, each followed by a space.
    std::string out;
    for (int j = 0; j < to.TellHeight(); ++j) {
      for (int i = 0; i < to.TellWidth(); ++i) {
        RGBApixel const p = to.GetPixel(i, j);
        if (p.blue == 0) continue;
        out += std::to_string(i) + "," + std::to_string(j) + "<-" + std::to_string(p.red) + "," +
               std::to_string(p.green) + " ";
      }
    }
    return out;
  }
};

TEST(BmpCopyTest, BlockIsCutToBothImages) {
  struct Case {
    char const* name;
    // Both ends of a range are included, and the two rows may come in either order, but a left
    // beyond right copies nothing. A negative start is cut to 0 without moving the target: -3..0
    // sent to (1, 1) puts source (0, 0) at (1, 1), not at (4, 4).
    int left, right, bottom, top, tx, ty;
    std::string written;
  } const cases[] = {
      {"inside", 1, 2, 0, 1, 0, 0, "0,0<-1,0 1,0<-2,0 0,1<-1,1 1,1<-2,1 "},
      {"rows either way", 1, 2, 1, 0, 0, 0, "0,0<-1,0 1,0<-2,0 0,1<-1,1 1,1<-2,1 "},
      {"past the source", 4, 9, 2, 9, 0, 0, "0,0<-4,2 1,0<-5,2 "},
      {"negative start", -3, 0, -3, 0, 1, 1, "1,1<-0,0 "},
      {"past the destination", 0, 5, 0, 5, 3, 2, "3,2<-0,0 3,3<-0,1 "},
      {"empty range", 3, 2, 0, 0, 0, 0, ""},
  };
  for (Case const& c : cases) {
    Images images(6, 3, 4, 4);
    RangedPixelToPixelCopy(images.from, c.left, c.right, c.bottom, c.top, images.to, c.tx, c.ty,
                           false);
    EXPECT_EQ(images.Written(), c.written) << c.name;
  }
}

TEST(BmpCopyTest, GlyphAtTheScreenCornerKeepsWhatFits) {
  // A 6 x 8 glyph copied to (125, 60) of a 128 x 64 screen: 3 columns, 4
  // rows, without a warning.
  Images images(16, 8, 128, 64);
  // The block lies inside the 16 x 8 source. Its blue marker makes each source pixel non-black, so
  // every copied pixel turns white.
  std::string const said = Said(
      [&] { RangedPixelToPixelCopyHighlight(images.from, 8, 13, 0, 7, images.to, 125, 60, true); });
  EXPECT_EQ(said, "");
  // The whole screen is counted, so a stray lit pixel elsewhere would raise the total above 3 x 4
  // = 12.
  int lit = 0;
  for (int j = 0; j < 64; ++j)
    for (int i = 0; i < 128; ++i) lit += images.to.GetPixel(i, j) == Px(255, 255, 255, 255);
  EXPECT_EQ(lit, 12);
  EXPECT_EQ(images.to.GetPixel(125, 60), Px(255, 255, 255, 255));
  EXPECT_EQ(images.to.GetPixel(127, 63), Px(255, 255, 255, 255));
}

TEST(BmpCopyTest, RangedRulesMatchTheirSinglePixelForms) {
  RGBApixel key = Px(2, 0, 1, 0);  // source pixel (2, 0)
  Images plain(4, 1, 4, 1), xored(4, 1, 4, 1), keyed(4, 1, 4, 1), dark(4, 1, 4, 1);
  // White with alpha 3 occurs nowhere in the source, so a pixel the key protects can be told from
  // a copied one. The plain destination stays black for the XOR check.
  for (Images* images : {&xored, &keyed, &dark})
    for (int i = 0; i < 4; ++i) images->to.SetPixel(i, 0, Px(0xFF, 0xFF, 0xFF, 3));
  RangedPixelToPixelCopy(plain.from, 0, 3, 0, 0, plain.to, 0, 0, true);
  RangedPixelToPixelCopyXOR(xored.from, 0, 3, 0, 0, xored.to, 0, 0);
  RangedPixelToPixelCopyTransparent(keyed.from, 0, 3, 0, 0, keyed.to, 0, 0, key);
  RangedPixelToPixelCopyHighlight(dark.from, 0, 3, 0, 0, dark.to, 0, 0, false);
  EXPECT_EQ(plain.to.GetPixel(3, 0), Px(3, 0, 1, 0));  // xor onto black is a copy
  EXPECT_EQ(xored.to.GetPixel(3, 0), Px(0xFC, 0xFF, 0xFE, 0));
  EXPECT_EQ(keyed.to.GetPixel(2, 0), Px(0xFF, 0xFF, 0xFF, 3));
  EXPECT_EQ(keyed.to.GetPixel(1, 0), Px(1, 0, 1, 0));
  EXPECT_EQ(dark.to.GetPixel(0, 0), Px(0, 0, 0, 0));
}

}  // namespace
