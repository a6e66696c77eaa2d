/*
 * Checks integer and floating-point 3D boxes and the integer arithmetic used to map pixels between
 * rasters. Most tests walk a table of cases or a small grid and compare each result with a literal
 * or with a value worked out the slow way. The box tests start from corners, go through size,
 * intersection and growth, and end with a box painted into a stack, where the hit test decides
 * which voxels should be set. The raster tests rest on rounding division and on a line map rebuilt
 * block by block. Records obtained from the library are released inside the test that made them.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "image_lib.h"
#include "vq_geo3d_cuboid.h"
#include "vq_stack_lib.h"
#include "vq_raster.h"

namespace {

// Both corners belong to the box, so a side measures ce - cb + 1: corners 0 and 3 give a width of
// 4. Nothing is reordered, which lets the tables build inverted boxes on purpose.
Cuboid_I box(int x0, int y0, int z0, int x1, int y1, int z1)
{
  return Cuboid_I{{x0, y0, z0}, {x1, y1, z1}};
}

TEST(CuboidI, SizeValidityAndVolume)
{
  struct Case {
    Cuboid_I c;
    int width, height, depth, valid, volume;
  } const cases[] = {
    {box(0, 0, 0, 0, 0, 0), 1, 1, 1, 1, 1},
    {box(2, 3, 4, 2, 3, 4), 1, 1, 1, 1, 1},
    {box(0, 0, 0, 3, 1, 2), 4, 2, 3, 1, 24},
    {box(5, 0, 0, 4, 0, 0), 0, 1, 1, 0, 0},     // ce[0] = cb[0] - 1
    {box(5, 0, 0, 3, 0, 0), -1, 1, 1, 0, -1},   // width -1: the product as it is
    {box(5, 5, 0, 3, 3, 0), -1, -1, 1, 0, -1},  // width and height -1: 1 negated
    {box(-2, -2, -2, 2, 2, 2), 5, 5, 5, 1, 125},
    {box(INT_MIN, 0, 0, INT_MAX, 0, 0), INT_MAX, 1, 1, 1, INT_MAX},  // saturated
  };
  for (const Case &c : cases) {
    int w = 0, h = 0, d = 0;
    // The sizes are not clamped for an inverted box. Corners 5 and 3 give 3 - 5 + 1 = -1, and the
    // separate width, height and depth functions must agree with that.
    Cuboid_I_Size(&c.c, &w, &h, &d);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    EXPECT_EQ(d, c.depth);
    EXPECT_EQ(Cuboid_I_Width(&c.c), c.width);
    EXPECT_EQ(Cuboid_I_Height(&c.c), c.height);
    EXPECT_EQ(Cuboid_I_Depth(&c.c), c.depth);
    EXPECT_EQ(Cuboid_I_Is_Valid(&c.c), c.valid);
    EXPECT_EQ(Cuboid_I_Volume(&c.c), c.volume);
  }
  Cuboid_I s;
  // The last three arguments are sizes, not a corner: starting at 2 with width 1, the end is 2 + 1
  // - 1 = 2.
  Cuboid_I_Set_S(&s, 2, 3, 4, 1, 1, 1);
  EXPECT_EQ(s.ce[0], 2);
  EXPECT_EQ(s.ce[2], 4);
  EXPECT_EQ(Cuboid_I_Volume(&s), 1);
  // Each output pointer is optional, so a caller may ask for just one side.
  Cuboid_I_Size(&s, nullptr, nullptr, nullptr);
}

TEST(CuboidI, IntersectionUnionAndOverlap)
{
  struct Case {
    Cuboid_I a, b;
    Cuboid_I inter, uni;
    int overlap;
  } const cases[] = {
    {box(0, 0, 0, 3, 3, 3), box(2, 2, 2, 5, 5, 5), box(2, 2, 2, 3, 3, 3), box(0, 0, 0, 5, 5, 5), 8},
    {box(0, 0, 0, 3, 3, 3), box(3, 0, 0, 6, 3, 3), box(3, 0, 0, 3, 3, 3), box(0, 0, 0, 6, 3, 3), 16},  // shared face
    {box(0, 0, 0, 1, 1, 1), box(5, 0, 0, 6, 1, 1), box(5, 0, 0, 1, 1, 1), box(0, 0, 0, 6, 1, 1), -12},  // disjoint
    {box(0, 0, 0, 1, 1, 1), box(3, 3, 0, 4, 4, 1), box(3, 3, 0, 1, 1, 1), box(0, 0, 0, 4, 4, 1), -2},  // two gaps
    {box(0, 0, 0, 1, 1, 1), box(2, 0, 0, 3, 1, 1), box(2, 0, 0, 1, 1, 1), box(0, 0, 0, 3, 1, 1), 0},   // touching
  };
  for (const Case &c : cases) {
    Cuboid_I r;
    // The larger begin and the smaller end are taken per axis, even if they cross. For the
    // disjoint pair x runs from 5 to 1, an invalid box rather than an error.
    Cuboid_I_Intersect(&c.a, &c.b, &r);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(r.cb[i], c.inter.cb[i]);
      EXPECT_EQ(r.ce[i], c.inter.ce[i]);
    }
    // A null result makes the function allocate one, which the test then has to kill.
    Cuboid_I *u = Cuboid_I_Union(&c.a, &c.b, nullptr);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(u->cb[i], c.uni.cb[i]);
      EXPECT_EQ(u->ce[i], c.uni.ce[i]);
    }
    Kill_Cuboid_I(u);
    // The overlap keeps its sign. One gap gives (1 - 5 + 1) * 2 * 2 = -12; with two gaps the
    // widths -1 and -1 would multiply to a positive 2, so the product is negated to -2 and a
    // positive value still means a real overlap.
    EXPECT_EQ(Cuboid_I_Overlap_Volume(&c.a, &c.b), c.overlap);
    EXPECT_EQ(Cuboid_I_Overlap_Volume(&c.a, &c.b) > 0, Cuboid_I_Is_Valid(&r) == 1) << "overlap iff valid";
  }
  // The result may be an input.
  Cuboid_I a = box(0, 0, 0, 3, 3, 3);
  const Cuboid_I b = box(1, 1, 1, 9, 9, 9);
  Cuboid_I_Intersect(&a, &b, &a);
  EXPECT_EQ(a.cb[0], 1);
  EXPECT_EQ(a.ce[0], 3);
}

// Hit tests against a naive membership by enumeration of the box.
TEST(CuboidI, HitsGrowthAndTranslation)
{
  const Cuboid_I c = box(1, 2, 3, 4, 4, 5);
  for (int z = 0; z <= 6; ++z) {
    for (int y = 0; y <= 5; ++y) {
      for (int x = 0; x <= 5; ++x) {
        const bool in = x >= 1 && x <= 4 && y >= 2 && y <= 4 && z >= 3 && z <= 5;
        // The internal test is strict on all six faces, so voxels on the surface do not count.
        const bool inner = x > 1 && x < 4 && y > 2 && y < 4 && z > 3 && z < 5;
        EXPECT_EQ(Cuboid_I_Hit(&c, x, y, z), in ? 1 : 0);
        EXPECT_EQ(Cuboid_I_Hit_Internal(&c, x, y, z), inner ? 1 : 0);
      }
    }
  }
  const Cuboid_I thin = box(0, 0, 0, 1, 5, 5);  // width 2
  for (int x = 0; x <= 1; ++x) {
    for (int y = 0; y <= 5; ++y) {
      // With a width of 2 every x lies on a face, which leaves no interior whatever y and z are.
      EXPECT_EQ(Cuboid_I_Hit_Internal(&thin, x, y, 2), 0);
    }
  }

  Cuboid_I g = box(0, 0, 0, 0, 0, 0);
  const int p1[3] = {-2, 5, 1}, p2[3] = {3, -1, 0};
  // The box starts as the single voxel at the origin, and that voxel stays inside: the z range
  // ends as 0 to 1 although neither point reaches below 0.
  Cuboid_I_Expand_P(&g, p1);
  Cuboid_I_Expand_P(&g, p2);
  EXPECT_EQ(g.cb[0], -2);
  EXPECT_EQ(g.cb[1], -1);
  EXPECT_EQ(g.cb[2], 0);
  EXPECT_EQ(g.ce[0], 3);
  EXPECT_EQ(g.ce[1], 5);
  EXPECT_EQ(g.ce[2], 1);
  // The amount applies to both ends of an axis and may be negative. Width 6 grows by 2 * 2 to 10,
  // height 7 shrinks by 2 to 5, and depth 2 grows to 4.
  Cuboid_I_Expand_X(&g, 2);
  Cuboid_I_Expand_Y(&g, -1);
  Cuboid_I_Expand_Z(&g, 1);
  EXPECT_EQ(Cuboid_I_Width(&g), 10);
  EXPECT_EQ(Cuboid_I_Height(&g), 5);
  EXPECT_EQ(Cuboid_I_Depth(&g), 4);
  // Both corners move together: x began at -4 after the growth and now begins at -3.
  Cuboid_I_Translate(&g, 1, 2, 3);
  EXPECT_EQ(g.cb[0], -3);
  EXPECT_EQ(g.ce[2], 5);
}

TEST(Cuboid, RecordsAndPrinting)
{
  Cuboid_I *c = New_Cuboid_I();
  EXPECT_EQ(Cuboid_I_Volume(c), 1) << "the default is one voxel";
  Cuboid_I_Set_S(c, -1, 0, 2, 3, 2, 1);
  // Capturing starts before the first print and ends after the second, so one string holds both
  // lines in order.
  testing::internal::CaptureStdout();
  Print_Cuboid_I(c);
  Geo3d_Cuboid *g = New_Geo3d_Cuboid();
  g->ce[0] = 1.5;
  g->cb[2] = -0.25;
  Print_Geo3d_Cuboid(g);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Cuboid: (-1, 0, 2) -> (1, 1, 2)\nCuboid: (0, 0, -0.25) -> (1.5, 0, 0)\n");
  // Cleaning resets the contents but keeps the record itself, which is why it can still be read
  // and must still be deleted.
  Clean_Cuboid_I(c);
  EXPECT_EQ(c->ce[0], 0);
  Delete_Cuboid_I(c);
  Default_Geo3d_Cuboid(g);
  EXPECT_EQ(g->ce[0], 0);
  Kill_Geo3d_Cuboid(g);
  Kill_Geo3d_Cuboid(nullptr);
  Delete_Geo3d_Cuboid(nullptr);
  Kill_Cuboid_I(nullptr);
  Delete_Cuboid_I(nullptr);
}

TEST(CuboidI, LabelStackClipsToTheStack)
{
  struct Case {
    Cuboid_I c;
    int kind;
  } const cases[] = {
    {box(1, 1, 0, 3, 2, 1), GREY},     {box(-2, -1, -5, 2, 9, 1), GREY}, {box(3, 2, 1, 9, 9, 9), GREY16},
    {box(6, 0, 0, 9, 3, 2), GREY},     {box(3, 3, 3, 1, 1, 1), GREY},   {box(0, 0, 0, 4, 3, 2), COLOR},
  };
  for (const Case &k : cases) {
    Stack *stack = Make_Stack(k.kind, 5, 4, 3);
    Zero_Stack(stack);
    Cuboid_I_Label_Stack(&k.c, 7, stack);
    for (int z = 0; z < 3; ++z) {
      for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 5; ++x) {
          // The unclipped box gives the expected value, so the labelling has to clip by itself.
          // The box from (3, 2, 1) to (9, 9, 9) marks x 3 to 4, y 2 to 3 and z 1 to 2, and the
          // inverted box marks nothing.
          const double want = Cuboid_I_Hit(&k.c, x, y, z) ? 7 : 0;
          ASSERT_EQ(Get_Stack_Pixel(stack, x, y, z, 0), want) << x << " " << y << " " << z;
          if (k.kind == COLOR) {
            ASSERT_EQ(Get_Stack_Pixel(stack, x, y, z, 1), 0) << "channel 0 only";
          }
        }
      }
    }
    Kill_Stack(stack);
  }
}

TEST(Raster, RoundDiv)
{
  struct Case {
    int x, y, expected;
  } const cases[] = {
    {5, 2, 3}, {-5, 2, -3}, {4, 3, 1}, {5, -2, -3}, {-5, -2, 3}, {0, 7, 0}, {7, 0, 0}, {1, 3, 0}, {2, 3, 1},
    {INT_MIN, -1, INT_MAX},
  };
  for (const Case &c : cases) {
    // Halves go away from zero, so 5 / 2 is 3 and -5 / 2 is -3. A zero divisor yields 0, and
    // INT_MIN / -1, which does not fit an int, saturates.
    EXPECT_EQ(Round_Div(c.x, c.y), c.expected) << c.x << " / " << c.y;
  }
  for (int x = -40; x <= 40; ++x) {
    for (int y = -9; y <= 9; ++y) {
      if (y != 0) {
        ASSERT_EQ(Round_Div(x, y), std::lround(double(x) / y)) << x << " / " << y;
      }
    }
  }
}

// Naive line map: list the target pixel of every source pixel by laying the blocks out in order.
std::vector<int> naive_line_map(int m, int n)
{
  std::vector<int> map;
  if (n <= m) {
    for (int t = 0; t < n; ++t) {
      // When shrinking, the first m % n targets take one extra source pixel: 5 to 2 gives blocks
      // of 3 and 2, hence 0 0 0 1 1.
      const int block = m / n + (t < m % n ? 1 : 0);
      for (int k = 0; k < block; ++k) {
        map.push_back(t);
      }
    }
  } else {
    int first = 0;
    for (int s = 0; s < m; ++s) {
      map.push_back(first);
      // When enlarging, each source pixel owns a block and maps to its first target. From 2 to 5
      // the blocks are 3 and 2, so pixel 1 lands on 3.
      first += n / m + (s < n % m ? 1 : 0);
    }
  }
  return map;
}

TEST(Raster, LineMap)
{
  const int shrink[] = {0, 0, 0, 1, 1};
  for (int x = 0; x < 5; ++x) {
    EXPECT_EQ(Raster_Line_Map(5, 2, x), shrink[x]);
  }
  EXPECT_EQ(Raster_Line_Map(2, 5, 1), 3);
  for (int m = 1; m <= 17; ++m) {
    for (int n = 1; n <= 17; ++n) {
      const std::vector<int> map = naive_line_map(m, n);
      for (int x = 0; x < m; ++x) {
        ASSERT_EQ(Raster_Line_Map(m, n, x), map[x]) << m << " -> " << n << " at " << x;
      }
    }
  }
}

TEST(Raster, RatioLinearAndZoom)
{
  int w = 0, h = 0;
  // One factor serves both sides and the tighter limit sets it: 200 / 400 turns 300 into 150.
  Raster_Ratio_Scale(400, 300, 200, 200, &w, &h);
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 150);
  Raster_Ratio_Scale(300, 400, 200, 200, &w, &h);
  EXPECT_EQ(w, 150);
  EXPECT_EQ(h, 200);
  Raster_Ratio_Scale(100, 100, 50, 80, &w, &h);
  EXPECT_EQ(w, 50);
  EXPECT_EQ(h, 50);

  EXPECT_EQ(Raster_Linear_Map(3, 0, 10, 7, 1), 0) << "n 1 gives 0, not b";
  for (int x = 0; x < 10; ++x) {
    // Source and target both start at an offset, and last pixel goes to last pixel: x = 9 gives 5
    // + 3 = 8.
    EXPECT_EQ(Raster_Linear_Map(x + 2, 2, 10, 5, 4), 5 + std::lround(3.0 * x / 9)) << x;
  }
  EXPECT_EQ(Raster_Linear_Map(9, 9, 1, 4, 3), 4) << "a one-pixel source has no scale";

  struct Zoom {
    int x0, r0, cx, w1, w2, r, expected;
  } const zooms[] = {
    {0, 1, 50, 100, 101, 2, 25},   // e = 50, f = Round_Div(49 * 50, 100) = 25
    {10, 2, 0, 100, 101, 4, 10},   // at the window's left edge nothing moves
    {0, 2, 0, 100, 101, 1, 0},     // zooming out is kept at 0
    {90, 1, 100, 100, 101, 2, 50}, // at most w1 - w1 / r
    {0, 2, 100, 100, 101, 1, 0},   // raised to 0
  };
  for (const Zoom &z : zooms) {
    EXPECT_EQ(Raster_Point_Zoom_Offset(z.x0, z.r0, z.cx, z.w1, z.w2, z.r), z.expected)
        << z.x0 << " " << z.r0 << " " << z.cx << " " << z.r;
  }
}

}  // namespace
