// The geometry every drawing and screen update is given in.

#include "panel/graphics/rectangle.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using DotMatrix::Graphics::Rectangle;

TEST(RectangleTest, RoundsOutToTheEightPixelGrid) {
  struct Case {
    Rectangle in, out;
  } const cases[] = {
      {{3, 5, 10, 2}, {0, 0, 16, 8}},      {{8, 8, 8, 8}, {8, 8, 8, 8}},
      {{0, 60, 128, 8}, {0, 56, 128, 16}}, {{7, 7, 1, 1}, {0, 0, 8, 8}},
      {{9, 10, 0, 0}, {8, 8, 8, 8}},       // an empty one still covers its cell
      {{-3, -3, 4, 4}, {-8, -8, 16, 16}},  // down is towards minus infinity
  };
  for (Case const& c : cases) EXPECT_EQ(c.in.GetRoundRect(), c.out) << c.in.x << "," << c.in.y;
}

TEST(RectangleTest, OverlapNeedsSharedPixelsNotJustEdges) {
  Rectangle const a{0, 0, 10, 10};
  EXPECT_FALSE(a.Intersects({10, 0, 5, 5}));
  EXPECT_FALSE(a.Intersects({0, 10, 5, 5}));
  EXPECT_TRUE(a.Intersect({10, 0, 5, 5}).Empty());
  EXPECT_TRUE(a.Intersects({9, 9, 5, 5}));
  EXPECT_EQ(a.Intersect({9, 9, 5, 5}), Rectangle(9, 9, 1, 1));
  EXPECT_EQ(a.Intersect({-5, 2, 8, 100}), Rectangle(0, 2, 3, 8));
  EXPECT_FALSE(a.Intersects({5, 5, 0, 3}));  // no width covers no pixel
  // Edges far apart in int do not wrap into an overlap.
  EXPECT_FALSE(Rectangle(INT_MAX - 1, 0, INT_MAX, 10).Intersects({-10, 0, 5, 10}));
  EXPECT_TRUE(Rectangle(INT_MAX - 4, 0, 10, 10).Intersects({INT_MAX - 2, 0, 1, 1}));
}

TEST(RectangleTest, ContainsAndEmpty) {
  Rectangle const screen{0, 0, 128, 64};
  EXPECT_TRUE(screen.Contains(screen));
  EXPECT_TRUE(screen.Contains({120, 56, 8, 8}));
  EXPECT_FALSE(screen.Contains({121, 56, 8, 8}));
  EXPECT_FALSE(screen.Contains({-1, 0, 2, 2}));
  EXPECT_FALSE(Rectangle(5, 5, 0, 7).Empty());
  EXPECT_TRUE(Rectangle(5, 5, 0, 0).Empty());
  EXPECT_TRUE(Rectangle().Empty());
  EXPECT_EQ(Rectangle(1u, 2u, 3u, 4u), Rectangle(1, 2, 3, 4));
}

}  // namespace
