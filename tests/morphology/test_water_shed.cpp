// The low-level watershed against a plain flooding transcription on seeded random images, the
// basin records and dam graph against their definitions, agglomeration against a plain
// union-find, merges (and merges of merged watersheds) against the basins they join, the region
// floods against a plain labeller, and the refused inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "image_lib.h"
#include "naive_basins.hpp"
#include "stack_support.hpp"
#include "water_shed.h"

namespace {

using vq_test::Image_Ptr;
using vq_test::Naive_Shed;
using vq_test::Stack_Ptr;

// The killer lets a unique_ptr own a library record. A record held this way must not also be given
// to Kill or Free by hand, or it would be released twice.
struct Shed2_Killer {
  void operator()(Watershed_2D *s) const
  {
    if (s != nullptr) {
      Kill_Watershed_2D(s);
    }
  }
};
using Shed2_Ptr = std::unique_ptr<Watershed_2D, Shed2_Killer>;

struct Shed3_Killer {
  void operator()(Watershed_3D *s) const
  {
    if (s != nullptr) {
      Kill_Watershed_3D(s);
    }
  }
};
using Shed3_Ptr = std::unique_ptr<Watershed_3D, Shed3_Killer>;

// Fixture that takes the library's usage counts of 2-D and 3-D watershed records before a test
// body and demands the same counts after it. A test must therefore release each record it builds,
// copies or merges, by a smart pointer or by hand, before its body ends.
class WaterShed : public vq_test::Pool_Balanced_Test {
 protected:
  void SetUp() override
  {
    // The base fixture is set up first and torn down last, so its own balance check encloses the
    // one made here.
    Pool_Balanced_Test::SetUp();
    sheds2_ = Watershed_2D_Usage();
    sheds3_ = Watershed_3D_Usage();
  }
  void TearDown() override
  {
    // These are EXPECT and not ASSERT checks: an ASSERT would return at the first mismatch and
    // skip the base TearDown below.
    EXPECT_EQ(sheds2_, Watershed_2D_Usage());
    EXPECT_EQ(sheds3_, Watershed_3D_Usage());
    Pool_Balanced_Test::TearDown();
  }

 private:
  int sheds2_ = 0, sheds3_ = 0;
};

// Values are uniform in 0 to levels - 1, so few levels give wide plateaus and many ties, and many
// levels give almost none. The distribution's output may differ between standard libraries, which
// is why the tests compare with a reference computed from the same values and not with stored
// results.
std::vector<int> random_values(size_t n, int levels, uint32_t seed)
{
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> dist(0, levels - 1);
  std::vector<int> v(n);
  for (int &x : v) {
    x = dist(rng);
  }
  return v;
}

// Values go in raster order, x + w * y. A kind other than GREY is written as 16-bit pixels, so
// only GREY and GREY16 may be passed, and v must hold no more than w * h values.
Image_Ptr make_image(const std::vector<int> &v, int kind, int w, int h)
{
  Image_Ptr im(Make_Image(kind, w, h));
  for (size_t i = 0; i < v.size(); ++i) {
    // For GREY a value is cut to its low byte, so levels must stay at 256 or below for the image
    // to agree with the vector given to the reference.
    if (kind == GREY) {
      im->array[i] = static_cast<uint8_t>(v[i]);
    } else {
      vq_test::pixels<uint16_t>(im.get())[i] = static_cast<uint16_t>(v[i]);
    }
  }
  return im;
}

// As make_image, with voxel (x, y, z) at index x + w * (y + h * z). That is the same numbering
// colour_region and the naive flood use, so indices can be compared directly.
Stack_Ptr make_stack(const std::vector<int> &v, int kind, int w, int h, int d)
{
  Stack_Ptr st(Make_Stack(kind, w, h, d));
  for (size_t i = 0; i < v.size(); ++i) {
    if (kind == GREY) {
      st->array[i] = static_cast<uint8_t>(v[i]);
    } else {
      vq_test::voxels<uint16_t>(st.get())[i] = static_cast<uint16_t>(v[i]);
    }
  }
  return st;
}

// Pixels of the equal-colour region holding seed, by breadth-first search over the steps.
std::vector<int> colour_region(const uint8_t *colours, int w, int h, int d, int conn, int seed)
{
  // The steps come from the same helper for images and stacks, so conn may be 4 or 8 with d = 1,
  // and 6 or 26 with a real depth.
  const auto steps = vq_test::basin_steps(conn);
  std::vector<char> seen(static_cast<size_t>(w) * h * d, 0);
  std::vector<int> out;
  std::deque<int> q{seed};
  // A pixel is marked when it is queued, not when it is taken out. Otherwise two neighbours could
  // queue it twice and it would appear twice in the result.
  seen[seed] = 1;
  while (!q.empty()) {
    const int p = q.front();
    q.pop_front();
    out.push_back(p);
    // Undoes the index formula. With w = 4 and h = 3, p = 17 gives x = 1, y = 4 % 3 = 1 and z = 17
    // / 12 = 1, and back again 1 + 4 * (1 + 3 * 1) = 17.
    const int x = p % w, y = (p / w) % h, z = p / (w * h);
    for (const auto &s : steps) {
      const int X = x + s[0], Y = y + s[1], Z = z + s[2];
      // The index may be out of range, or belong to a pixel on another row, when the step leaves
      // the image. It is used only after the bounds tests in the condition below have passed.
      const int r = X + w * (Y + h * Z);
      if (X >= 0 && X < w && Y >= 0 && Y < h && Z >= 0 && Z < d && !seen[r] && colours[r] == colours[seed]) {
        seen[r] = 1;
        q.push_back(r);
      }
    }
  }
  // Breadth-first order depends on the seed and the steps. Sorting makes the list comparable with
  // basin_pixels, which collects in rising order.
  std::sort(out.begin(), out.end());
  return out;
}

// Here basin is the number stored in ref.basin, which starts at 1. Callers that loop over records
// from 0 pass b + 1.
std::vector<int> basin_pixels(const Naive_Shed &ref, int basin)
{
  std::vector<int> out;
  for (size_t p = 0; p < ref.basin.size(); ++p) {
    if (ref.basin[p] == basin) {
      out.push_back(static_cast<int>(p));
    }
  }
  return out;
}

// One parameter set for both the 2-D and 3-D suites. d is 1 for images, conn is 4 or 8 for images
// and 6 or 26 for stacks, and levels and seed feed random_values.
struct Shed_Case {
  int w, h, d;
  int conn;
  int kind;
  int levels;
  uint32_t seed;
};

// GoogleTest finds this overload by argument-dependent lookup and prints it for a failing
// parameter. Without it the report would show the raw bytes of the struct.
void PrintTo(const Shed_Case &c, std::ostream *os)
{
  *os << c.w << "x" << c.h << "x" << c.d << " conn " << c.conn << " kind " << c.kind << " levels " << c.levels
      << " seed " << c.seed;
}

// Checks a 2-D result against the transcription: basins, records, colours, dams, debug image.
void expect_same_2d(const Watershed_2D *shed, const Naive_Shed &ref, const std::vector<int> &val, const Shed_Case &c)
{
  // The basin count is asserted because the loops below index both sets of records with it. An
  // ASSERT here leaves only this function; the calling test goes on.
  ASSERT_EQ(ref.nbasins, shed->nbasins);
  // The flag is reduced to 0 or 1 on both sides, so a build may store another nonzero value for
  // 4-connectivity.
  EXPECT_EQ(c.conn == 4 ? 1 : 0, shed->iscon4 != 0 ? 1 : 0);
  ASSERT_NE(nullptr, shed->labels);
  ASSERT_EQ(c.w, shed->labels->width);
  ASSERT_EQ(c.h, shed->labels->height);
  EXPECT_EQ(GREY, shed->labels->kind);
  EXPECT_EQ(ref.nlabels, shed->nlabels);
  const int n = c.w * c.h;
  for (int p = 0; p < n; ++p) {
    // ref.colour is indexed by the basin number from 1, while ref.seed, ref.depth and ref.size
    // below are indexed from 0. Mixing the two shifts the comparison by one basin.
    ASSERT_EQ(ref.colour[ref.basin[p]], shed->labels->array[p]) << "pixel " << p;
  }
  for (int b = 0; b < ref.nbasins; ++b) {
    EXPECT_EQ(ref.seed[b], shed->verts[b].seed) << "basin " << b;
    EXPECT_EQ(ref.depth[b], shed->verts[b].depth) << "basin " << b;
    EXPECT_EQ(ref.size[b], shed->verts[b].size) << "basin " << b;
    // Touching basins have different colours, so a flood over equal colour that starts at a
    // basin's seed must stop at its border. This shows that labels and seeds together are enough
    // to recover the basins.
    EXPECT_EQ(basin_pixels(ref, b + 1), colour_region(shed->labels->array, c.w, c.h, 1, c.conn, shed->verts[b].seed))
        << "basin " << b;
  }
  // verts has one entry past the last basin, whose first is the end of the last dam list. Each dam
  // stands in the lists of both its basins, hence twice the number of dams: 3 dams give 6 edges.
  ASSERT_EQ(static_cast<int>(2 * ref.dams.size()), shed->verts[ref.nbasins].first);
  for (int b = 0; b < ref.nbasins; ++b) {
    std::map<int, int> got;
    ASSERT_LE(shed->verts[b].first, shed->verts[b + 1].first);
    for (int e = shed->verts[b].first; e < shed->verts[b + 1].first; ++e) {
      // emplace reports false when the head is already present, which catches a neighbour listed
      // twice even if both entries have the same height.
      EXPECT_TRUE(got.emplace(shed->edges[e].head, shed->edges[e].height).second) << "dam listed twice";
    }
    std::map<int, int> want;
    for (const auto &dam : ref.dams) {
      // The reference holds a dam once, under a pair of basins numbered from 0. It is looked up
      // from either end here, so the edge must show the other basin with the same height on both
      // sides.
      if (dam.first.first == b) {
        want[dam.first.second] = dam.second;
      } else if (dam.first.second == b) {
        want[dam.first.first] = dam.second;
      }
    }
    EXPECT_EQ(want, got) << "dams of basin " << b;
  }

  // The debug file holds the colour rendering, computed here from the palette.
  static const int palette[8][3] = {{255, 0, 0},   {0, 255, 0},    {255, 255, 0}, {0, 255, 255},
                                    {255, 127, 0}, {255, 65, 127}, {0, 0, 255},   {255, 0, 255}};
  // The file has a fixed relative name, so this reads what the latest build left in the working
  // directory. The result under test must be the last watershed built before this function is
  // called.
  Image_Ptr debug(Read_Image("watershed.tif"));
  ASSERT_EQ(COLOR, debug->kind);
  for (int p = 0; p < n; ++p) {
    // A 16-bit value is shown by its high byte: 700 becomes 2, and values below 256 become 0.
    const int g = c.kind == GREY ? val[p] : (val[p] >> 8);
    // Colours start at 1 and the palette repeats after eight entries, so colour 9 is drawn as
    // colour 1.
    const int *pal = palette[(ref.colour[ref.basin[p]] - 1) % 8];
    for (int k = 0; k < 3; ++k) {
      // A quarter of the palette colour is mixed with three quarters of the grey value. For a
      // palette channel of 255 and g = 200 that is 63 + 3 * 50 = 213; the largest result is 63 +
      // 189 = 252, so it fits a byte.
      ASSERT_EQ((pal[k] >> 2) + 3 * (g >> 2), debug->array[3 * p + k]) << "pixel " << p << " channel " << k;
    }
  }
}

class Shed2D : public WaterShed, public testing::WithParamInterface<Shed_Case> {};

TEST_P(Shed2D, MatchesPlainFlooding)
{
  const Shed_Case &c = GetParam();
  for (uint32_t round = 0; round < 6; ++round) {
    // The round moves the seed by 977, so each case is run on six images of the same shape and
    // value range.
    const std::vector<int> val = random_values(static_cast<size_t>(c.w) * c.h, c.levels, c.seed + 977 * round);
    Image_Ptr im = make_image(val, c.kind, c.w, c.h);
    Shed2_Ptr shed(Build_2D_Watershed(im.get(), c.conn == 4));
    ASSERT_NE(nullptr, shed);
    // The last argument follows the pixel kind, 256 or 65536, and not c.levels. It must be above
    // the largest value in val.
    const Naive_Shed ref = vq_test::naive_basin_watershed(val, c.w, c.h, 1, c.conn, c.kind == GREY ? 256 : 65536);
    SCOPED_TRACE("round " + std::to_string(round));
    expect_same_2d(shed.get(), ref, val, c);
  }
}

// The sizes include a single pixel, a single column and a single row, where most steps leave the
// image. Two or three levels force plateaus and ties; 256 and 65536 levels make ties rare.
INSTANTIATE_TEST_SUITE_P(Images, Shed2D,
                         testing::Values(Shed_Case{1, 1, 1, 4, GREY, 4, 1}, Shed_Case{1, 13, 1, 8, GREY, 3, 2},
                                         Shed_Case{17, 1, 1, 4, GREY, 3, 3}, Shed_Case{9, 7, 1, 4, GREY, 2, 4},
                                         Shed_Case{9, 7, 1, 8, GREY, 2, 5}, Shed_Case{23, 19, 1, 4, GREY, 5, 6},
                                         Shed_Case{23, 19, 1, 8, GREY, 5, 7}, Shed_Case{31, 29, 1, 4, GREY, 256, 8},
                                         Shed_Case{31, 29, 1, 8, GREY, 256, 9}, Shed_Case{20, 16, 1, 4, GREY16, 4, 10},
                                         Shed_Case{20, 16, 1, 8, GREY16, 65536, 11},
                                         Shed_Case{40, 3, 1, 8, GREY16, 700, 12}));

// The 3-D record is simpler than the 2-D one: the checks read a seed array in place of vertex and
// edge lists, so basins, colours and seeds are compared, but no sizes, depths or dams.
class Shed3D : public WaterShed, public testing::WithParamInterface<Shed_Case> {};

TEST_P(Shed3D, MatchesPlainFlooding)
{
  const Shed_Case &c = GetParam();
  static const int palette[8][3] = {{255, 0, 0},   {0, 255, 0},    {255, 255, 0}, {0, 255, 255},
                                    {255, 127, 0}, {255, 65, 127}, {0, 0, 255},   {255, 0, 255}};
  for (uint32_t round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // The debug stack is read back in each round, so the build of that round must stay the last
    // one before Read_Stack.
    const int n = c.w * c.h * c.d;
    const std::vector<int> val = random_values(static_cast<size_t>(n), c.levels, c.seed + 131 * round);
    Stack_Ptr st = make_stack(val, c.kind, c.w, c.h, c.d);
    Shed3_Ptr shed(Build_3D_Watershed(st.get(), c.conn == 6));
    ASSERT_NE(nullptr, shed);
    const Naive_Shed ref = vq_test::naive_basin_watershed(val, c.w, c.h, c.d, c.conn, c.kind == GREY ? 256 : 65536);
    ASSERT_EQ(ref.nbasins, shed->nbasins);
    EXPECT_EQ(ref.nlabels, shed->nlabels);
    EXPECT_EQ(c.conn == 6 ? 1 : 0, shed->iscon6 != 0 ? 1 : 0);
    ASSERT_EQ(c.d, shed->labels->depth);
    // The seed array is used from index 1, and entry 0 must hold 0.
    EXPECT_EQ(0, shed->seeds[0]);
    for (int p = 0; p < n; ++p) {
      ASSERT_EQ(ref.colour[ref.basin[p]], shed->labels->array[p]) << "voxel " << p;
    }
    for (int b = 1; b <= ref.nbasins; ++b) {
      // A stored seed is the voxel index plus one, so a basin that starts at voxel 0 has the entry
      // 1. The reference holds the plain index, and its records start at 0, hence both shifts.
      ASSERT_EQ(ref.seed[b - 1] + 1, shed->seeds[b]) << "basin " << b;
      // The flood starts at the reference seed, which the assertion above has just matched with
      // the stored one.
      EXPECT_EQ(basin_pixels(ref, b), colour_region(shed->labels->array, c.w, c.h, c.d, c.conn, ref.seed[b - 1]));
    }
    Stack_Ptr debug(Read_Stack("watershed.tif"));
    ASSERT_EQ(COLOR, debug->kind);
    ASSERT_EQ(c.d, debug->depth);
    for (int p = 0; p < n; ++p) {
      // Unlike the 2-D picture, this one is coloured by basin number and not by label colour, and
      // no grey value is mixed in. Basins 1 and 9 look the same.
      const int *pal = palette[(ref.basin[p] - 1) % 8];
      for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(pal[k], debug->array[3 * p + k]) << "voxel " << p;
      }
    }
  }
}

// The stacks include one voxel and a line along z only, so that the depth steps are tried without
// help from the others. Two levels give large plateaus in 3-D, and one case uses the whole 16-bit
// range.
INSTANTIATE_TEST_SUITE_P(Stacks, Shed3D,
                         testing::Values(Shed_Case{1, 1, 1, 6, GREY, 3, 21}, Shed_Case{1, 1, 9, 26, GREY, 3, 22},
                                         Shed_Case{7, 6, 5, 6, GREY, 2, 23}, Shed_Case{7, 6, 5, 26, GREY, 2, 24},
                                         Shed_Case{12, 9, 7, 6, GREY, 6, 25}, Shed_Case{12, 9, 7, 26, GREY, 6, 26},
                                         Shed_Case{10, 8, 6, 6, GREY, 256, 27}, Shed_Case{10, 8, 6, 26, GREY16, 65536, 28},
                                         Shed_Case{9, 9, 4, 6, GREY16, 5, 29}));

// Hand-made cases of the flooding rules.
TEST_F(WaterShed, ConstantImageIsOneBasinWithoutDams)
{
  // A flat image is one plateau: one basin with its seed at pixel 0, its depth at the constant
  // value and no edge, so that the end entry verts[1].first is 0.
  for (int conn : {4, 8}) {
    Image_Ptr im = make_image(std::vector<int>(35, 7), GREY, 7, 5);
    Shed2_Ptr shed(Build_2D_Watershed(im.get(), conn == 4));
    ASSERT_EQ(1, shed->nbasins);
    EXPECT_EQ(1, shed->nlabels);
    EXPECT_EQ(0, shed->verts[1].first);
    EXPECT_EQ(35, shed->verts[0].size);
    EXPECT_EQ(7, shed->verts[0].depth);
    EXPECT_EQ(0, shed->verts[0].seed);
    EXPECT_EQ(std::vector<uint8_t>(35, 1), std::vector<uint8_t>(shed->labels->array, shed->labels->array + 35));
    // The odd start value shows whether the count was written. With no dam there is no pair to
    // offer, so the null records and null handler are acceptable; the call must return null and
    // leave count alone.
    int count = -5;
    EXPECT_EQ(nullptr, Collapse_2D_Watershed(shed.get(), nullptr, 0, nullptr, &count));
    EXPECT_EQ(-5, count);
  }
  Stack_Ptr st = make_stack(std::vector<int>(60, 3), GREY16, 5, 4, 3);
  // The 0 asks for 26-connectivity on the 16-bit stack. Its one seed is voxel 0, stored as 1.
  Shed3_Ptr shed(Build_3D_Watershed(st.get(), 0));
  EXPECT_EQ(1, shed->nbasins);
  EXPECT_EQ(1, shed->nlabels);
  EXPECT_EQ(1, shed->seeds[1]);
}

// Two valleys split by a one-pixel ridge column: the ridge joins the side whose neighbour is
// lower (the first in neighbour order on a tie), and the dam is the ridge's value.
TEST_F(WaterShed, RidgeJoinsItsLowestNeighbour)
{
  struct Ridge_Case {
    int left, right, ridge;
    int conn;
    int ridge_basin;  // basin (0-based) the ridge pixels join
  } cases[] = {
      {2, 5, 9, 4, 0},  // left side lower
      {5, 2, 9, 4, 1},  // right side lower
      {3, 3, 9, 4, 0},  // tie: -1 comes before +1
      {3, 3, 9, 8, 0},
      {6, 1, 9, 8, 1},
  };
  for (const auto &rc : cases) {
    // Row: left valley (x 0..2), ridge x 3, right valley (x 4..6); the minima are the outer columns.
    const int w = 7, h = 4;
    std::vector<int> val(w * h);
    for (int y = 0; y < h; ++y) {
      // The outer column is one below its valley, but not below 0. For left 2, right 5 and ridge 9
      // the row is 1 2 2 9 5 5 4. Since all four rows are equal, each outer column is one
      // connected minimum, and the image has exactly two basins.
      const int row[7] = {rc.left - 1 < 0 ? 0 : rc.left - 1, rc.left, rc.left, rc.ridge,
                          rc.right, rc.right, rc.right - 1 < 0 ? 0 : rc.right - 1};
      for (int x = 0; x < w; ++x) {
        val[y * w + x] = row[x];
      }
    }
    Image_Ptr im = make_image(val, GREY, w, h);
    Shed2_Ptr shed(Build_2D_Watershed(im.get(), rc.conn == 4));
    ASSERT_EQ(2, shed->nbasins);
    // Two entries are the one dam seen from both of its basins.
    ASSERT_EQ(2, shed->verts[2].first);
    EXPECT_EQ(rc.ridge, shed->edges[0].height);
    EXPECT_EQ(rc.ridge, shed->edges[1].height);
    // Pixel 3 is the ridge in the first row. The two basins touch and so have different colours,
    // which makes the colour enough to tell which basin took the ridge.
    const int ridge_colour = shed->labels->array[3];
    EXPECT_EQ(shed->labels->array[shed->verts[rc.ridge_basin].seed], ridge_colour)
        << rc.left << " " << rc.right << " conn " << rc.conn;
    // The winner has its three columns and the ridge over four rows, 4 * 4 = 16 pixels; the other
    // keeps 3 * 4 = 12.
    EXPECT_EQ(16, shed->verts[rc.ridge_basin].size);
    EXPECT_EQ(12, shed->verts[1 - rc.ridge_basin].size);
  }
}

// 4- and 8-connectivity differ on a diagonal ridge: a diagonal line of zeros on a field of ones
// is one minimum under 8-connectivity and many under 4.
TEST_F(WaterShed, DiagonalMinimaDependOnConnectivity)
{
  const int w = 6, h = 6;
  std::vector<int> val(w * h, 5);
  for (int i = 0; i < 6; ++i) {
    val[i * w + i] = 0;
  }
  Image_Ptr im = make_image(val, GREY, w, h);
  // The order of these two builds matters: expect_same_2d reads the debug file of the latest
  // build, and it is called for the 4-connected result, so that one is built second.
  Shed2_Ptr eight(Build_2D_Watershed(im.get(), 0));
  Shed2_Ptr four(Build_2D_Watershed(im.get(), 1));
  // In 4-connectivity a diagonal pixel touches only pixels of value 5, so its zero is a minimum of
  // its own, and the six of them give six basins.
  EXPECT_EQ(6, four->nbasins);
  EXPECT_EQ(1, eight->nbasins);
  const Naive_Shed ref = vq_test::naive_basin_watershed(val, w, h, 1, 4, 256);
  // The levels and seed in this hand-made case are fillers; expect_same_2d uses only the sizes,
  // conn and kind.
  expect_same_2d(four.get(), ref, val, Shed_Case{w, h, 1, 4, GREY, 6, 0});
}

// A plateau next to lower ground floods from the lower side, breadth-first; a plateau between
// two fronts is split by distance from them.
TEST_F(WaterShed, PlateauSplitByDistance)
{
  const int w = 9, h = 1;
  const std::vector<int> val = {0, 4, 4, 4, 4, 4, 4, 4, 1};
  Image_Ptr im = make_image(val, GREY, w, h);
  Shed2_Ptr shed(Build_2D_Watershed(im.get(), 1));
  ASSERT_EQ(2, shed->nbasins);
  // The left front reaches x 1..3, the right one x 5..7; x 4, met by both, joins the left one
  // (equal values: the first neighbour in order).
  const uint8_t *lab = shed->labels->array;
  for (int x = 1; x <= 4; ++x) {
    EXPECT_EQ(lab[0], lab[x]) << x;
  }
  for (int x = 5; x <= 7; ++x) {
    EXPECT_EQ(lab[8], lab[x]) << x;
  }
  EXPECT_NE(lab[0], lab[8]);
  // The left basin is x 0 to 4 and the right one x 5 to 8. They meet between two pixels of value
  // 4, so the dam is 4 although the minima are 0 and 1.
  EXPECT_EQ(5, shed->verts[0].size);
  EXPECT_EQ(4, shed->verts[1].size);
  EXPECT_EQ(4, shed->edges[0].height);
  const Naive_Shed ref = vq_test::naive_basin_watershed(val, w, h, 1, 4, 256);
  expect_same_2d(shed.get(), ref, val, Shed_Case{w, h, 1, 4, GREY, 5, 0});
}

// Agglomeration: each basin record is a size; the handler merges while the dam is below a level
// and the merged size stays under a cap.
struct Cluster_Record {
  // For a cluster's surviving record, size is the sum of its members' pixels and merges is the
  // number of members less one.
  int size;
  int merges;
};
// The handler is a plain function that gets only two records and a height, so its limits, its call
// log and the array base travel through these globals. A test sets them before it calls
// Collapse_2D_Watershed.
int merge_level = 0;
int merge_cap = 0;
std::vector<std::pair<int, int>> handler_calls;
Cluster_Record *handler_base = nullptr;

// Return 0 refuses the merge and must leave both records as they were. Return 1 accepts it, after
// b has been folded into a; b's record is not changed and keeps the state it had when it was
// absorbed.
int merge_handler(void *a, int height, void *b)
{
  auto *ra = static_cast<Cluster_Record *>(a);
  auto *rb = static_cast<Cluster_Record *>(b);
  // Pointer differences turn the records back into basin numbers. They are valid only while
  // handler_base is the start of the array given to the collapse, so it has to be set again for
  // each new array.
  handler_calls.emplace_back(static_cast<int>(ra - handler_base), static_cast<int>(rb - handler_base));
  // The level is exclusive and the cap inclusive. With level 3 and cap 40, a dam of 3 is refused,
  // and sizes 25 and 15 under a dam of 2 are accepted.
  if (height >= merge_level || ra->size + rb->size > merge_cap) {
    return 0;
  }
  ra->size += rb->size;
  // One for this merge plus those already made in b: a with 2 merges and b with 1 give 4, which
  // fits 3 + 2 = 5 members.
  ra->merges += 1 + rb->merges;
  return 1;
}

// The expected calls, records and numbering are worked out first from the dam lists, with a
// union-find that has no shortcuts. Only then is the collapse run, since it writes to the records.
TEST_F(WaterShed, CollapseMatchesPlainUnionFind)
{
  for (uint32_t round = 0; round < 8; ++round) {
    const int w = 24, h = 18;
    const std::vector<int> val = random_values(w * h, 12, 5501 + round);
    Image_Ptr im = make_image(val, GREY, w, h);
    Shed2_Ptr shed(Build_2D_Watershed(im.get(), round % 2));
    const int nb = shed->nbasins;
    ASSERT_GT(nb, 2);
    // Pairs in the order the dam lists give them, lower basin first, then a stable sort.
    struct Pair {
      int lo, hi, height;
    };
    std::vector<Pair> pairs;
    std::vector<std::set<std::pair<int, int>>> before(nb);
    for (int b = 0; b < nb; ++b) {
      for (int e = shed->verts[b].first; e < shed->verts[b + 1].first; ++e) {
        before[b].emplace(shed->edges[e].head, shed->edges[e].height);
        // Each dam is listed from both ends. Taking it only from its higher basin gives each pair
        // once, in the order of the higher basin.
        if (shed->edges[e].head < b) {
          pairs.push_back({shed->edges[e].head, b, shed->edges[e].height});
        }
      }
    }
    // Pairs of equal height keep the order in which they were gathered. An unstable sort could
    // change which merge comes first, and with the size cap that changes the clusters, not only
    // the call log.
    std::stable_sort(pairs.begin(), pairs.end(), [](const Pair &a, const Pair &b) { return a.height < b.height; });

    std::vector<Cluster_Record> records(nb), want_records(nb);
    for (int b = 0; b < nb; ++b) {
      records[b] = {shed->verts[b].size, 0};
    }
    want_records = records;
    merge_level = 3 + static_cast<int>(round);
    merge_cap = 40 + 10 * static_cast<int>(round);
    std::vector<int> parent(nb, -1);
    // An entry of -1 marks a root. Paths are not shortened, which is affordable at this size and
    // keeps the reference plain.
    auto root = [&](int b) {
      while (parent[b] >= 0) {
        b = parent[b];
      }
      return b;
    };
    std::vector<std::pair<int, int>> want_calls;
    for (const Pair &p : pairs) {
      const int a = root(p.lo), b = root(p.hi);
      // Basins that earlier merges have already joined are not offered to the handler again.
      if (a == b) {
        continue;
      }
      // The call is logged before the decision, because refused pairs reach the handler too.
      want_calls.emplace_back(a, b);
      if (p.height < merge_level && want_records[a].size + want_records[b].size <= merge_cap) {
        want_records[a].size += want_records[b].size;
        want_records[a].merges += 1 + want_records[b].merges;
        // The cluster of the pair's lower basin survives, even when its root has the higher
        // number. If 4 is already under 1, the pair (3, 4) has roots 3 and 1, and 1 goes under 3.
        parent[b] = a;
      }
    }
    std::map<int, int> number;
    for (int b = 0; b < nb; ++b) {
      if (parent[b] < 0) {
        // Clusters are numbered from 0 in the rising order of their root basins. The size is read
        // before the new entry goes in, so the first root gets 0.
        number.emplace(b, static_cast<int>(number.size()));
      }
    }

    handler_calls.clear();
    handler_base = records.data();
    int count = -1;
    const int *map = Collapse_2D_Watershed(shed.get(), records.data(), sizeof(Cluster_Record), merge_handler, &count);
    ASSERT_NE(nullptr, map);
    // Comparing the whole log fixes the order of the calls, the argument order of each and the
    // number of refused offers, not just the final clusters.
    EXPECT_EQ(want_calls, handler_calls);
    ASSERT_EQ(static_cast<int>(number.size()), count);
    for (int b = 0; b < nb; ++b) {
      EXPECT_EQ(number[root(b)], map[b]) << "basin " << b;
      // Absorbed basins are compared as well: their records must still hold the size they had when
      // they were folded in.
      EXPECT_EQ(want_records[b].size, records[b].size);
    }
    // The dam lists keep their content: higher neighbours first, increasing, then the lower ones.
    ASSERT_EQ(static_cast<int>(2 * pairs.size()), shed->verts[nb].first);
    for (int b = 0; b < nb; ++b) {
      std::set<std::pair<int, int>> after;
      // Starting at b means that the first higher neighbour must be above b, and each later one
      // above the one before.
      int last_higher = b;
      bool in_lower = false;
      for (int e = shed->verts[b].first; e < shed->verts[b + 1].first; ++e) {
        after.emplace(shed->edges[e].head, shed->edges[e].height);
        if (shed->edges[e].head > b) {
          EXPECT_FALSE(in_lower) << "basin " << b;
          EXPECT_GT(shed->edges[e].head, last_higher);
          last_higher = shed->edges[e].head;
        } else {
          in_lower = true;
        }
      }
      // The sets ignore order, so the collapse may rearrange a basin's list but must not lose or
      // change a dam.
      EXPECT_EQ(before[b], after) << "basin " << b;
    }
  }
}

// Region floods against a plain labeller; a larger build beforehand leaves the buffer clean.
std::vector<uint8_t> canvas_values;
// The region floods take plain functions, so the image values come from a global and the calls are
// logged in globals. Tests clear these before each flood whose result they check.
std::vector<int> painted;
std::vector<int> evaluated;
int region_pixels = 0;
int region_serial = 0;

int canvas_value(int p) { return canvas_values[p]; }
void paint(int p) { painted.push_back(p); }
void evaluate_pixel(int p)
{
  evaluated.push_back(p);
  ++region_pixels;
}
// Called once for a finished region. It judges the pixels counted since the last call and resets
// the count for the next region: a region of 4 pixels is accepted and painted, one of 3 is only
// evaluated.
int accept_even_sized()
{
  const bool ok = region_pixels % 2 == 0;
  region_pixels = 0;
  ++region_serial;
  return ok;
}

// Regions come in the raster order of their first pixel, and that pixel is the first element of
// its region. The rest of a region is in breadth-first order, so callers sort before they compare.
std::vector<std::vector<int>> plain_regions(const std::vector<uint8_t> &v, int w, int h, int conn)
{
  const auto steps = vq_test::basin_steps(conn);
  std::vector<int> lab(v.size(), 0);
  std::vector<std::vector<int>> out;
  for (int s = 0; s < w * h; ++s) {
    if (v[s] == 0 || lab[s]) {
      continue;
    }
    out.emplace_back();
    std::deque<int> q{s};
    lab[s] = 1;
    while (!q.empty()) {
      const int p = q.front();
      q.pop_front();
      out.back().push_back(p);
      for (const auto &st : steps) {
        const int X = p % w + st[0], Y = p / w + st[1];
        // As in colour_region, this index has a meaning only once the bounds in the next condition
        // hold.
        const int r = X + w * Y;
        if (X >= 0 && X < w && Y >= 0 && Y < h && v[r] != 0 && !lab[r]) {
          lab[r] = 1;
          q.push_back(r);
        }
      }
    }
  }
  return out;
}

TEST_F(WaterShed, RegionFloodsMatchPlainLabelling)
{
  {
    // This build covers 3000 pixels, more than the largest canvas below, 24 x 13 = 312. Anything
    // it left behind in a shared buffer would disturb the floods that follow.
    const std::vector<int> big = random_values(60 * 50, 9, 77);
    Image_Ptr bim = make_image(big, GREY, 60, 50);
    Shed2_Ptr shed(Build_2D_Watershed(bim.get(), 0));
    ASSERT_NE(nullptr, shed);
  }
  for (uint32_t round = 0; round < 6; ++round) {
    const int w = 19 + static_cast<int>(round), h = 13;
    const int conn = round % 2 ? 4 : 8;
    std::mt19937 rng(900 + round);
    canvas_values.assign(static_cast<size_t>(w) * h, 0);
    for (auto &v : canvas_values) {
      // About two pixels in five are foreground, which gives many separate regions of mixed size,
      // odd and even.
      v = rng() % 5 < 2 ? 1 : 0;
    }
    // The canvas pixels are not filled in: the floods are to take their values from canvas_value,
    // and the expected regions come from the same array.
    Image_Ptr canvas(Make_Image(GREY, w, h));
    const auto regions = plain_regions(canvas_values, w, h, conn);
    ASSERT_FALSE(regions.empty());

    // fill_region from a pixel inside each region, and from a background seed (paints the seed and
    // its foreground neighbours' regions).
    for (const auto &region : regions) {
      painted.clear();
      // The seed is taken from the middle of the breadth-first list, so the fill usually starts
      // inside the region and not at its first raster pixel.
      fill_region(canvas.get(), conn == 4, region[region.size() / 2], canvas_value, paint);
      std::vector<int> got = painted;
      // Only the set of painted pixels is checked, not the order of painting. Since duplicates
      // survive sorting, a pixel painted twice would still fail.
      std::sort(got.begin(), got.end());
      std::vector<int> want = region;
      std::sort(want.begin(), want.end());
      EXPECT_EQ(want, got);
    }
    painted.clear();
    // Seeds just before the first pixel and just past the last one must paint nothing.
    fill_region(canvas.get(), conn == 4, -1, canvas_value, paint);
    fill_region(canvas.get(), conn == 4, w * h, canvas_value, paint);
    EXPECT_TRUE(painted.empty());

    painted.clear();
    evaluated.clear();
    region_pixels = 0;
    region_serial = 0;
    flood_canvas(canvas.get(), conn == 4, canvas_value, paint, evaluate_pixel, accept_even_sized);
    // The accept function ran once for each region, whether it took the region or not.
    EXPECT_EQ(static_cast<int>(regions.size()), region_serial);
    std::vector<int> want_eval, want_paint;
    for (const auto &region : regions) {
      std::vector<int> r = region;
      want_eval.insert(want_eval.end(), r.begin(), r.end());
      // The size test repeats accept_even_sized: odd regions must appear in the evaluated list but
      // not in the painted one.
      if (r.size() % 2 == 0) {
        std::sort(r.begin(), r.end());
        want_paint.insert(want_paint.end(), r.begin(), r.end());
      }
    }
    std::vector<int> got_eval = evaluated;
    std::sort(got_eval.begin(), got_eval.end());
    std::sort(want_eval.begin(), want_eval.end());
    EXPECT_EQ(want_eval, got_eval);
    // Each region's evaluation starts at its first pixel in raster order.
    size_t at = 0;
    // Region sizes add up to the start of the next region in the log. This holds only if a region
    // is evaluated in one run and the regions are visited in raster order.
    for (const auto &region : regions) {
      ASSERT_LT(at, evaluated.size());
      EXPECT_EQ(region[0], evaluated[at]);
      at += region.size();
    }
    std::vector<int> got_paint = painted;
    std::sort(got_paint.begin(), got_paint.end());
    std::sort(want_paint.begin(), want_paint.end());
    EXPECT_EQ(want_paint, got_paint);
  }
}

TEST_F(WaterShed, CopyPackFreeKeepTheRecord)
{
  const std::vector<int> val = random_values(30 * 20, 10, 4242);
  Image_Ptr im = make_image(val, GREY, 30, 20);
  // Raw pointers are used because this test releases some records by Free and others by Kill,
  // which the smart pointers cannot do.
  Watershed_2D *shed = Build_2D_Watershed(im.get(), 0);
  Watershed_2D *copy = Copy_Watershed_2D(shed);
  ASSERT_NE(shed->verts, copy->verts);
  ASSERT_NE(shed->labels, copy->labels);
  // The copy is packed and the original is not, so the comparisons below also show that packing
  // changes no content.
  Pack_Watershed_2D(copy);
  const int nb = shed->nbasins;
  EXPECT_EQ(nb, copy->nbasins);
  EXPECT_EQ(shed->nlabels, copy->nlabels);
  // The loop runs to nb inclusive because the end entry of verts, which closes the last dam list,
  // must be copied too.
  for (int b = 0; b <= nb; ++b) {
    EXPECT_EQ(shed->verts[b].first, copy->verts[b].first);
    EXPECT_EQ(shed->verts[b].seed, copy->verts[b].seed);
    EXPECT_EQ(shed->verts[b].size, copy->verts[b].size);
  }
  for (int e = 0; e < shed->verts[nb].first; ++e) {
    EXPECT_EQ(shed->edges[e].head, copy->edges[e].head);
    EXPECT_EQ(shed->edges[e].height, copy->edges[e].height);
  }
  // 600 is the 30 * 20 pixels of the label image.
  EXPECT_EQ(0, memcmp(shed->labels->array, copy->labels->array, 600));
  const int in_use = Watershed_2D_Usage();
  Free_Watershed_2D(copy);
  // A freed record no longer counts as used, even though it may be kept for the next build.
  EXPECT_EQ(in_use - 1, Watershed_2D_Usage());
  // A record from the free list starts without a label image and is rebuilt in full.
  Watershed_2D *again = Build_2D_Watershed(im.get(), 0);
  EXPECT_EQ(in_use, Watershed_2D_Usage());
  EXPECT_EQ(nb, again->nbasins);
  EXPECT_EQ(0, memcmp(shed->labels->array, again->labels->array, 600));
  Kill_Watershed_2D(again);
  Kill_Watershed_2D(shed);
  Reset_Watershed_2D();

  const std::vector<int> v3 = random_values(8 * 7 * 5, 4, 99);
  Stack_Ptr st = make_stack(v3, GREY, 8, 7, 5);
  Watershed_3D *s3 = Build_3D_Watershed(st.get(), 1);
  Watershed_3D *c3 = Copy_Watershed_3D(s3);
  Pack_Watershed_3D(c3);
  EXPECT_EQ(s3->nbasins, c3->nbasins);
  for (int b = 0; b <= s3->nbasins; ++b) {
    EXPECT_EQ(s3->seeds[b], c3->seeds[b]);
  }
  // 280 is the 8 * 7 * 5 voxels of the label stack.
  EXPECT_EQ(0, memcmp(s3->labels->array, c3->labels->array, 280));
  Free_Watershed_3D(c3);
  Kill_Watershed_3D(s3);
  Reset_Watershed_3D();

  // A watershed without dams packs its dam array away; copies of it stay whole.
  Image_Ptr flat = make_image(std::vector<int>(20, 3), GREY16, 5, 4);
  Watershed_2D *one = Build_2D_Watershed(flat.get(), 1);
  Pack_Watershed_2D(one);
  // After packing, edges may be null. Code that walks the dams must go by the first entries, which
  // are 0 and 0 here, and copying must cope with the null array.
  EXPECT_EQ(nullptr, one->edges);
  Watershed_2D *one_copy = Copy_Watershed_2D(one);
  EXPECT_EQ(1, one_copy->nbasins);
  EXPECT_EQ(0, one_copy->verts[1].first);
  EXPECT_EQ(20, one_copy->verts[0].size);
  Kill_Watershed_2D(one_copy);
  Kill_Watershed_2D(one);
}

TEST_F(WaterShed, ColorWatershedsReadsSixteenBitHighByte)
{
  // The high bytes are 0, 1, 255, 3, 195 and 0, so after the two-bit shift only 65535 and 50000
  // add any grey. A reader that took the low byte would show 300 as 44.
  const std::vector<int> val = {0, 300, 65535, 1000, 50000, 2};
  Image_Ptr im = make_image(val, GREY16, 3, 2);
  Shed2_Ptr shed(Build_2D_Watershed(im.get(), 1));
  Image_Ptr rgb(Color_Watersheds(shed.get(), im.get()));
  const Naive_Shed ref = vq_test::naive_basin_watershed(val, 3, 2, 1, 4, 65536);
  const int palette[8][3] = {{255, 0, 0},   {0, 255, 0},    {255, 255, 0}, {0, 255, 255},
                             {255, 127, 0}, {255, 65, 127}, {0, 0, 255},   {255, 0, 255}};
  for (int p = 0; p < 6; ++p) {
    // No wrap of the palette is needed: six pixels cannot need more than six colours.
    const int *pal = palette[ref.colour[ref.basin[p]] - 1];
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(static_cast<uint8_t>((pal[k] >> 2) + 3 * ((val[p] >> 8) >> 2)), rgb->array[3 * p + k]);
    }
  }
}

using WaterShedDeath = WaterShed;

// Each refusal ends the process, so GoogleTest runs the call in a child and checks exit code 1 and
// the whole message on stderr. The parent's own record counts are not touched.
TEST_F(WaterShedDeath, RefusedKinds)
{
  struct Refusal {
    int kind;
    bool three_d;
    const char *message;
  } cases[] = {
      {COLOR, false, "^Build_2D_Watershed: Cannot apply to non-greyscale images\n$"},
      {FLOAT32, false, "^Build_2D_Watershed: Cannot apply to non-greyscale images\n$"},
      {FLOAT64, false, "^Build_2D_Watershed: Cannot apply to non-greyscale images\n$"},
      {COLOR, true, "^Build_3D_Watershed: Cannot apply to COLOR images\n$"},
      {FLOAT32, true, "^Build_3D_Watershed: Cannot apply to FLOAT32 images\n$"},
      {FLOAT64, true, "^Build_3D_Watershed: Cannot apply to FLOAT64 images\n$"},
  };
  for (const Refusal &r : cases) {
    if (r.three_d) {
      Stack_Ptr st(Make_Stack(r.kind, 3, 3, 2));
      // The kind value serves as the number of bytes per voxel: 3 * 3 * 2 = 18 voxels of that size
      // are set to 0.
      memset(st->array, 0, 18 * static_cast<size_t>(r.kind));
      EXPECT_EXIT(Build_3D_Watershed(st.get(), 1), testing::ExitedWithCode(1), r.message);
    } else {
      Image_Ptr im(Make_Image(r.kind, 3, 3));
      memset(im->array, 0, 9 * static_cast<size_t>(r.kind));
      EXPECT_EXIT(Build_2D_Watershed(im.get(), 1), testing::ExitedWithCode(1), r.message);
    }
  }
  Image_Ptr empty(Make_Image(GREY, 0, 4));
  EXPECT_EXIT(Build_2D_Watershed(empty.get(), 1), testing::ExitedWithCode(1), "^Build_2D_Watershed: Empty image\n$");
  Stack_Ptr flat(Make_Stack(GREY16, 3, 0, 2));
  EXPECT_EXIT(Build_3D_Watershed(flat.get(), 0), testing::ExitedWithCode(1), "^Build_3D_Watershed: Empty stack\n$");
  // No build in this test gets as far as writing its debug picture. The check needs a working
  // directory that held no such file when the test began.
  EXPECT_EQ(-1, access("watershed.tif", F_OK));
}

TEST_F(WaterShedDeath, ColorWatershedsRefusesAnotherSize)
{
  Image_Ptr im = make_image(std::vector<int>(12, 1), GREY, 4, 3);
  // The heights agree and only the widths differ, 2 against 4, so a check of one dimension alone
  // could miss it.
  Image_Ptr other = make_image(std::vector<int>(6, 1), GREY, 2, 3);
  Shed2_Ptr shed(Build_2D_Watershed(im.get(), 1));
  EXPECT_EXIT(Color_Watersheds(shed.get(), other.get()), testing::ExitedWithCode(1),
              "^Color_Watersheds: Source and watershed sizes differ\n$");
}

}  // namespace

namespace {

// n basins that all touch each other: basin k is a row at z = 0 (y = 2k), a column at z = 2
// (x = 2k) and the voxel joining them at z = 1, all of value 0, in a block of 255. Every row
// crosses every column with one ridge voxel between them, which joins one of the two basins, so
// the basins form a clique and need n colours.
Stack_Ptr clique_stack(int n)
{
  // The basins use the even coordinates 0 to 2n - 2, and the odd ones stay at 255 to keep them
  // apart. For n = 2 the side is 5.
  const int w = 2 * n + 1;
  Stack_Ptr st(Make_Stack(GREY, w, w, 3));
  memset(st->array, 255, static_cast<size_t>(w) * w * 3);
  const size_t area = static_cast<size_t>(w) * w;
  for (int k = 0; k < n; ++k) {
    for (int t = 0; t < w; ++t) {
      st->array[t + static_cast<size_t>(w) * (2 * k)] = 0;
      // Row j at z = 0 and column k at z = 2 both pass x = 2k, y = 2j. One voxel lies between them
      // at z = 1: a ridge when j and k differ, and the joint when they are equal.
      st->array[2 * area + 2 * k + static_cast<size_t>(w) * t] = 0;
    }
    // Without this voxel the row and the column of basin k would be two separate minima, and the
    // stack would have 2n basins.
    st->array[area + 2 * k + static_cast<size_t>(w) * (2 * k)] = 0;
  }
  return st;
}

TEST_F(WaterShed, MoreThan255ColoursGiveNullAndACleanBuffer)
{
  {
    Stack_Ptr st = clique_stack(255);
    // The largest clique that still fits must be built without any warning, so that the message
    // tested further down belongs to the 256th colour alone.
    testing::internal::CaptureStderr();
    Shed3_Ptr shed(Build_3D_Watershed(st.get(), 1));
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    ASSERT_NE(nullptr, shed);
    EXPECT_EQ(255, shed->nbasins);
    EXPECT_EQ(255, shed->nlabels);
  }
  // The removal must succeed, which shows that the good build wrote the file. It also clears the
  // way for the check that the failed build writes none.
  ASSERT_EQ(0, remove("watershed.tif"));
  const int in_use = Watershed_3D_Usage();
  Stack_Ptr st = clique_stack(256);
  testing::internal::CaptureStderr();
  // A raw pointer is enough because null is expected. The usage count below shows that the
  // unfinished record was given back.
  Watershed_3D *shed = Build_3D_Watershed(st.get(), 1);
  EXPECT_EQ("Warning: More than 255 colors needed to label watershed\n         Returning NULL result\n",
            testing::internal::GetCapturedStderr());
  EXPECT_EQ(nullptr, shed);
  EXPECT_EQ(in_use, Watershed_3D_Usage());
  EXPECT_EQ(-1, access("watershed.tif", F_OK));

  // The flood that failed leaves the module's buffer clean for the region floods.
  const int w = 40, h = 30;
  std::mt19937 rng(31);
  canvas_values.assign(static_cast<size_t>(w) * h, 0);
  for (auto &v : canvas_values) {
    v = rng() % 3 == 0 ? 1 : 0;
  }
  Image_Ptr canvas(Make_Image(GREY, w, h));
  for (const auto &region : plain_regions(canvas_values, w, h, 8)) {
    painted.clear();
    // The 0 asks for 8-connectivity and must agree with the 8 given to plain_regions above.
    fill_region(canvas.get(), 0, region[0], canvas_value, paint);
    std::sort(painted.begin(), painted.end());
    std::vector<int> want = region;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(want, painted);
  }
}

}  // namespace

namespace {

// What a merge must give, from the old basins' pixels and the image: per cluster its pixels, size,
// first pixel and least value, and between touching clusters the least max(value(p), value(q))
// over touching pixels p, q.
struct Merged_Ref {
  // Everything is indexed by cluster. Pixel lists are in rising order, and a cluster without
  // pixels keeps size 0, seed w * h and depth -1.
  std::vector<std::vector<int>> pixels;
  std::vector<int> size, seed, depth, colour;
  std::map<std::pair<int, int>, int> dams;  // (c, d) with c < d
  int nlabels = 0;
};

// Basins are recovered by flooding the labels from their seeds, so shed must be a watershed
// straight from a build, where each basin is connected. A merged one may have basins in several
// pieces, and their pixels would stay without a cluster.
Merged_Ref merged_reference(const Watershed_2D *shed, const std::vector<int> &val, int w, int h, int conn,
                            const std::vector<int> &map, int cbasins)
{
  Merged_Ref r;
  r.pixels.resize(cbasins);
  r.size.assign(cbasins, 0);
  r.seed.assign(cbasins, w * h);
  r.depth.assign(cbasins, -1);
  std::vector<int> cluster(static_cast<size_t>(w) * h, -1);
  for (int b = 0; b < shed->nbasins; ++b) {
    for (int p : colour_region(shed->labels->array, w, h, 1, conn, shed->verts[b].seed)) {
      cluster[p] = map[b];
    }
  }
  for (int p = 0; p < w * h; ++p) {
    const int c = cluster[p];
    r.pixels[c].push_back(p);
    r.size[c]++;
    r.seed[c] = std::min(r.seed[c], p);
    // The -1 start means no pixel yet. Pixel values are never negative, so it cannot be mistaken
    // for a depth.
    r.depth[c] = r.depth[c] < 0 ? val[p] : std::min(r.depth[c], val[p]);
  }
  for (int p = 0; p < w * h; ++p) {
    for (const auto &s : vq_test::basin_steps(conn)) {
      const int X = p % w + s[0], Y = p / w + s[1];
      // The cluster lookup is evaluated only after the bounds tests, so it does not read outside
      // the image.
      if (X < 0 || X >= w || Y < 0 || Y >= h || cluster[X + Y * w] == cluster[p]) {
        continue;
      }
      const int q = X + Y * w;
      const std::pair<int, int> key{std::min(cluster[p], cluster[q]), std::max(cluster[p], cluster[q])};
      // Passing between two pixels means rising to the higher one. Pixels of 3 and 8 give 8, and
      // if another touching pair of the same clusters gives 6, the dam becomes 6.
      const int height = std::max(val[p], val[q]);
      // emplace leaves an existing entry alone and returns it, so one line serves both the first
      // contact and later ones. A contact is seen from both pixels, which does not change the
      // least value.
      auto it = r.dams.emplace(key, height).first;
      it->second = std::min(it->second, height);
    }
  }
  // First fit in cluster order against the touching lower clusters.
  r.colour.assign(cbasins, 0);
  for (int c = 0; c < cbasins; ++c) {
    std::set<int> used;
    for (const auto &dam : r.dams) {
      // Keys have the lower cluster first, so matching on the second finds exactly the neighbours
      // that are already coloured.
      if (dam.first.second == c) {
        used.insert(r.colour[dam.first.first]);
      }
    }
    // Colours start at 1. Lower neighbours with colours 1 and 3 leave 2 free, so the cluster takes
    // 2; neighbours 1 and 2 give 3.
    int k = 1;
    while (used.count(k)) {
      ++k;
    }
    r.colour[c] = k;
    r.nlabels = std::max(r.nlabels, k);
  }
  return r;
}

// Checks a merged watershed against the reference; labels regions only for clusters that are
// connected (with_regions).
void expect_merged(const Watershed_2D *m, const Merged_Ref &r, int w, int h, int conn, int iscon4, bool with_regions)
{
  const int cb = static_cast<int>(r.size.size());
  ASSERT_EQ(cb, m->nbasins);
  // The flag is compared as stored, since a merge is expected to hand on the value of its source.
  EXPECT_EQ(iscon4, m->iscon4);
  ASSERT_NE(nullptr, m->labels);
  ASSERT_EQ(w, m->labels->width);
  ASSERT_EQ(h, m->labels->height);
  EXPECT_EQ(r.nlabels, m->nlabels);
  for (int c = 0; c < cb; ++c) {
    EXPECT_EQ(r.size[c], m->verts[c].size) << "cluster " << c;
    EXPECT_EQ(r.seed[c], m->verts[c].seed) << "cluster " << c;
    EXPECT_EQ(r.depth[c], m->verts[c].depth) << "cluster " << c;
    for (int p : r.pixels[c]) {
      ASSERT_EQ(r.colour[c], m->labels->array[p]) << "cluster " << c << " pixel " << p;
    }
    // A cluster in pieces cannot be reached from its one seed, so callers switch this off for free
    // maps. An empty cluster has the seed w * h, which is outside the image and must not be
    // flooded.
    if (with_regions && r.size[c] > 0) {
      EXPECT_EQ(r.pixels[c], colour_region(m->labels->array, w, h, 1, conn, m->verts[c].seed)) << "cluster " << c;
    }
  }
  ASSERT_EQ(static_cast<int>(2 * r.dams.size()), m->verts[cb].first);
  for (int c = 0; c < cb; ++c) {
    std::map<int, int> got, want;
    for (int e = m->verts[c].first; e < m->verts[c + 1].first; ++e) {
      EXPECT_TRUE(got.emplace(m->edges[e].head, m->edges[e].height).second) << "dam listed twice";
    }
    for (const auto &dam : r.dams) {
      if (dam.first.first == c) {
        want[dam.first.second] = dam.second;
      } else if (dam.first.second == c) {
        want[dam.first.first] = dam.second;
      }
    }
    EXPECT_EQ(want, got) << "dams of cluster " << c;
  }
}

TEST_F(WaterShed, MergeWithTheIdentityReproducesTheBasins)
{
  for (uint32_t round = 0; round < 6; ++round) {
    const int w = 27, h = 21, conn = round % 2 ? 4 : 8;
    const std::vector<int> val = random_values(static_cast<size_t>(w) * h, 9, 8101 + round);
    Image_Ptr im = make_image(val, round < 4 ? GREY : GREY16, w, h);
    Shed2_Ptr shed(Build_2D_Watershed(im.get(), conn == 4));
    const int nb = shed->nbasins;
    ASSERT_GT(nb, 5);
    // The merge also writes behind the nb entries it reads, and the cluster count goes to map[nb].
    // The tests give it 2 * nb + 2 entries; the filler -7 shows that the count was really stored.
    std::vector<int> map(2 * static_cast<size_t>(nb) + 2, -7);
    for (int b = 0; b < nb; ++b) {
      map[b] = b;
    }
    Shed2_Ptr merged(Merge_2D_Watershed(shed.get(), map.data(), nb));
    ASSERT_NE(nullptr, merged);
    EXPECT_EQ(nb, map[nb]);
    ASSERT_EQ(nb, merged->nbasins);
    for (int b = 0; b < nb; ++b) {
      EXPECT_EQ(shed->verts[b].seed, merged->verts[b].seed);
      EXPECT_EQ(shed->verts[b].size, merged->verts[b].size);
      EXPECT_EQ(shed->verts[b].depth, merged->verts[b].depth);
      std::set<std::pair<int, int>> before, after;
      for (int e = shed->verts[b].first; e < shed->verts[b + 1].first; ++e) {
        before.emplace(shed->edges[e].head, shed->edges[e].height);
      }
      for (int e = merged->verts[b].first; e < merged->verts[b + 1].first; ++e) {
        after.emplace(merged->edges[e].head, merged->edges[e].height);
      }
      EXPECT_EQ(before, after) << "basin " << b;
      // Regions are compared and not label values, since a merge chooses its colours again and
      // need not repeat those of the build.
      EXPECT_EQ(colour_region(shed->labels->array, w, h, 1, conn, shed->verts[b].seed),
                colour_region(merged->labels->array, w, h, 1, conn, merged->verts[b].seed));
    }
    EXPECT_EQ(shed->verts[nb].first, merged->verts[nb].first);
    expect_merged(merged.get(), merged_reference(shed.get(), val, w, h, conn, map, nb), w, h, conn, shed->iscon4, true);
  }
}

TEST_F(WaterShed, MergeAfterCollapseJoinsTheMembers)
{
  for (uint32_t round = 0; round < 8; ++round) {
    const int w = 31, h = 23, conn = round % 2 ? 8 : 4;
    const std::vector<int> val = random_values(static_cast<size_t>(w) * h, 10, 9301 + round);
    Image_Ptr im = make_image(val, GREY, w, h);
    Shed2_Ptr shed(Build_2D_Watershed(im.get(), conn == 4));
    const int nb = shed->nbasins;
    std::vector<Cluster_Record> records(nb);
    for (int b = 0; b < nb; ++b) {
      records[b] = {shed->verts[b].size, 0};
    }
    handler_base = records.data();
    merge_level = 4 + static_cast<int>(round) / 2;
    merge_cap = 60 + 30 * static_cast<int>(round);
    int clusters = -1;
    int *map = Collapse_2D_Watershed(shed.get(), records.data(), sizeof(Cluster_Record), merge_handler, &clusters);
    ASSERT_NE(nullptr, map);
    // The two bounds make sure that the round tests something: at least one merge took place, and
    // not everything fell into one cluster.
    ASSERT_GT(clusters, 1);
    ASSERT_LT(clusters, nb);
    // Taken before the merge because the merge writes into the map. The comparison further down
    // shows that its first nb entries are nevertheless left as they were.
    const std::vector<int> kept(map, map + nb);
    Shed2_Ptr merged(Merge_2D_Watershed(shed.get(), map, clusters));
    ASSERT_NE(nullptr, merged);
    EXPECT_EQ(clusters, map[nb]);
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), map));
    SCOPED_TRACE("round " + std::to_string(round));
    expect_merged(merged.get(), merged_reference(shed.get(), val, w, h, conn, kept, clusters), w, h, conn, shed->iscon4,
                  true);
    // Each cluster's size is the sum that the handler folded into the record of its root member.
    for (int c = 0; c < clusters; ++c) {
      const int members = static_cast<int>(std::count(kept.begin(), kept.end(), c));
      int roots = 0;
      for (int b = 0; b < nb; ++b) {
        // Only the surviving record has counted all the other members. An absorbed one has fewer
        // merges than its root, so exactly one basin of a cluster can match.
        roots += kept[b] == c && records[b].merges == members - 1 && records[b].size == merged->verts[c].size;
      }
      EXPECT_EQ(1, roots) << "cluster " << c;
    }
  }
}

// Any map, clusters touching or not, with clusters that no basin names.
TEST_F(WaterShed, MergeOfAnyMapRecomputesRecordsAndDams)
{
  const int w = 25, h = 19;
  const std::vector<int> val = random_values(static_cast<size_t>(w) * h, 7, 4242);
  Image_Ptr im = make_image(val, GREY16, w, h);
  Shed2_Ptr shed(Build_2D_Watershed(im.get(), 0));
  const int nb = shed->nbasins;
  std::mt19937 rng(3);
  // The map uses only clusters 0 to 4, so 5 and 6 have no members.
  const int cb = 7;
  std::vector<int> map(2 * static_cast<size_t>(nb) + 2);
  for (int b = 0; b < nb; ++b) {
    map[b] = static_cast<int>(rng() % 5);
  }
  const std::vector<int> kept(map.begin(), map.begin() + nb);
  Shed2_Ptr merged(Merge_2D_Watershed(shed.get(), map.data(), cb));
  ASSERT_NE(nullptr, merged);
  // Regions are not checked because a random map joins basins that do not touch.
  expect_merged(merged.get(), merged_reference(shed.get(), val, w, h, 8, kept, cb), w, h, 8, 0, false);
  for (int c = 5; c < cb; ++c) {
    EXPECT_EQ(0, merged->verts[c].size);
    // The seed of an empty cluster is w * h = 475, one past the last pixel. Code that uses seeds
    // as indices must look at the size first.
    EXPECT_EQ(w * h, merged->verts[c].seed);
    EXPECT_EQ(-1, merged->verts[c].depth);
    EXPECT_EQ(merged->verts[c].first, merged->verts[c + 1].first);
  }
}

// Cells of 2 x 2 pixels, each with a minimum at its top left, so that basin k is cell k in
// raster order and horizontal neighbours touch. Cells 2t and 2t + 1 are given the clusters of
// the t-th pair of 0..255: all 256 clusters touch each other, and the last needs colour 256.
TEST_F(WaterShed, MergeNeedingAColourPastTheLastGivesNull)
{
  const int cells = 256, w = 2 * cells, h = 2 * cells;
  std::vector<int> val(static_cast<size_t>(w) * h, 5);
  for (int y = 0; y < h; y += 2) {
    for (int x = 0; x < w; x += 2) {
      val[x + y * w] = 0;
    }
  }
  Image_Ptr im = make_image(val, GREY, w, h);
  Shed2_Ptr shed(Build_2D_Watershed(im.get(), 1));
  const int nb = shed->nbasins;
  // The map below relies on basin k being cell k, so a wrong basin count stops the test here.
  ASSERT_EQ(cells * cells, nb);
  // There are 256 * 255 / 2 = 32640 pairs, which fill 65280 of the 65536 cells. The remaining 256
  // stay in cluster 0. A row has an even number of cells, so no pair is split over two rows.
  std::vector<int> map(2 * static_cast<size_t>(nb) + 2, 0);
  int k = 0;
  for (int a = 0; a < 256; ++a) {
    for (int b = a + 1; b < 256; ++b) {
      map[k++] = a;
      map[k++] = b;
    }
  }
  const int in_use = Watershed_2D_Usage();
  testing::internal::CaptureStderr();
  Watershed_2D *merged = Merge_2D_Watershed(shed.get(), map.data(), 256);
  EXPECT_EQ("Warning: More than 255 colors needed to label watershed\n         Returning NULL result\n",
            testing::internal::GetCapturedStderr());
  EXPECT_EQ(nullptr, merged);
  EXPECT_EQ(in_use, Watershed_2D_Usage());
  // Without the last cluster 255 colours do.
  for (int i = 0; i < nb; ++i) {
    // Cluster 255 is folded into 254, which leaves 255 clusters that all touch, exactly as many as
    // there are colours.
    map[i] = std::min(map[i], 254);
  }
  Shed2_Ptr fits(Merge_2D_Watershed(shed.get(), map.data(), 255));
  ASSERT_NE(nullptr, fits);
  EXPECT_EQ(255, fits->nlabels);
}

// Returns a w x h GREY image of `value` to the image pool, so that the next image of that size
// comes with those pixels.
void dirty_the_pool(int w, int h, uint8_t value)
{
  Image *im = Make_Image(GREY, w, h);
  memset(im->array, value, static_cast<size_t>(w) * h);
  Free_Image(im);
}

// A first merge joins two basins that do not touch into one basin in two pieces; merging its
// result again paints both pieces, also into a pooled image that held other values.
TEST_F(WaterShed, MergingAMergedWatershedPaintsBasinsInPieces)
{
  Image_Ptr im = make_image({0, 1, 0, 1, 0, 1}, GREY, 6, 1);
  Shed2_Ptr shed(Build_2D_Watershed(im.get(), 1));
  ASSERT_EQ(3, shed->nbasins);
  ASSERT_EQ(std::vector<uint8_t>({1, 1, 2, 2, 1, 1}), std::vector<uint8_t>(shed->labels->array, shed->labels->array + 6));
  // Basins 0 and 2 become cluster 0, at x 0, 1, 4 and 5, with basin 1 between them as cluster 1.
  // The 8 entries are 2 * 3 + 2; the later maps need 2 * 2 + 2 = 6.
  std::vector<int> map = {0, 1, 0, 0, 0, 0, 0, 0};
  Shed2_Ptr first(Merge_2D_Watershed(shed.get(), map.data(), 2));
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(std::vector<uint8_t>({1, 1, 2, 2, 1, 1}), std::vector<uint8_t>(first->labels->array, first->labels->array + 6));
  EXPECT_EQ(4, first->verts[0].size);
  std::vector<int> identity = {0, 1, 0, 0, 0, 0};
  dirty_the_pool(6, 1, 238);
  Shed2_Ptr second(Merge_2D_Watershed(first.get(), identity.data(), 2));
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(std::vector<uint8_t>({1, 1, 2, 2, 1, 1}),
            std::vector<uint8_t>(second->labels->array, second->labels->array + 6));
  // And once more, from the second merge's result.
  identity = {1, 0, 0, 0, 0, 0};
  dirty_the_pool(6, 1, 238);
  Shed2_Ptr third(Merge_2D_Watershed(second.get(), identity.data(), 2));
  ASSERT_NE(nullptr, third);
  // The swapped map makes the middle basin cluster 0, which is coloured first and gets 1. The
  // basin in two pieces becomes cluster 1 and gets 2 in both.
  EXPECT_EQ(std::vector<uint8_t>({2, 2, 1, 1, 2, 2}), std::vector<uint8_t>(third->labels->array, third->labels->array + 6));
  // A record whose label image was replaced has lost its pieces: pixels that no seed reaches are
  // 0, not what the pooled image held.
  Image *replaced = Copy_Image(first->labels);
  // The copy has to be made before the old label image is destroyed. The new image has the same
  // pixels, yet the piece at x 4 and 5 is no longer known and comes out as 0.
  Kill_Image(first->labels);
  first->labels = replaced;
  identity = {0, 1, 0, 0, 0, 0};
  dirty_the_pool(6, 1, 238);
  Shed2_Ptr lost(Merge_2D_Watershed(first.get(), identity.data(), 2));
  ASSERT_NE(nullptr, lost);
  EXPECT_EQ(std::vector<uint8_t>({1, 1, 2, 2, 0, 0}), std::vector<uint8_t>(lost->labels->array, lost->labels->array + 6));
}

// The pieces serve only while the label image holds what the merge painted: once the caller
// writes other pixels into it, or puts in its place an image that the pool hands back at the same
// address, a pixel that no seed reaches is 0, whatever region the remembered piece pixel now lies in.
TEST_F(WaterShed, PiecesOfARewrittenLabelImageAreForgotten)
{
  Image_Ptr im = make_image({0, 1, 0, 1, 0, 1}, GREY, 6, 1);
  Shed2_Ptr shed(Build_2D_Watershed(im.get(), 1));
  ASSERT_EQ(3, shed->nbasins);
  struct Case {
    const char *name;
    std::vector<uint8_t> rewritten;  // the label image's pixels after the caller's change
    std::vector<uint8_t> merged;     // the labels of the identity merge that follows
  };
  // In the last case both seeds, x 0 and x 2, lie in the one region x 0 to 3. The expected label
  // there is 2, the colour of cluster 1, and x 4 and 5, which neither seed reaches, become 0.
  const Case cases[] = {
      {"unchanged", {1, 1, 2, 2, 1, 1}, {1, 1, 2, 2, 1, 1}},
      {"piece recoloured", {1, 1, 2, 2, 3, 3}, {1, 1, 2, 2, 0, 0}},
      {"seeds' regions moved", {1, 1, 1, 1, 2, 2}, {2, 2, 2, 2, 0, 0}},
  };
  for (bool in_place : {true, false}) {
    for (const Case &c : cases) {
      if (!in_place && c.rewritten == cases[0].rewritten) {
        continue;  // a new image is another image, at whatever address: tested beside the merges
      }
      SCOPED_TRACE(std::string(c.name) + (in_place ? ", written in place" : ", a new image"));
      std::vector<int> map = {0, 1, 0, 0, 0, 0, 0, 0};
      Shed2_Ptr first(Merge_2D_Watershed(shed.get(), map.data(), 2));
      ASSERT_NE(nullptr, first);
      if (!in_place) {
        // Released first, so that the pool may give the same record back for the new image.
        Free_Image(first->labels);
        // Only the pixels are replaced; the seeds and other records in first still describe the
        // earlier merge.
        first->labels = Make_Image(GREY, 6, 1);
      }
      std::copy(c.rewritten.begin(), c.rewritten.end(), first->labels->array);
      std::vector<int> identity = {0, 1, 0, 0, 0, 0};
      // The value 238 is no label these merges give, so a pixel that the next merge fails to write
      // would show up at once.
      dirty_the_pool(6, 1, 238);
      Shed2_Ptr second(Merge_2D_Watershed(first.get(), identity.data(), 2));
      ASSERT_NE(nullptr, second);
      EXPECT_EQ(c.merged, std::vector<uint8_t>(second->labels->array, second->labels->array + 6));
    }
  }
}

// Hundreds of merged records alive at once, some released in between: each keeps its own pieces.
TEST_F(WaterShed, ManyMergedRecordsKeepTheirOwnPieces)
{
  Image_Ptr im = make_image({0, 1, 0, 1, 0, 1}, GREY, 6, 1);
  Shed2_Ptr shed(Build_2D_Watershed(im.get(), 1));
  ASSERT_EQ(3, shed->nbasins);
  std::vector<Shed2_Ptr> kept;
  for (int i = 0; i < 300; ++i) {
    // Clusters {0, 2} and {1}, or {1} and {0, 2}.
    std::vector<int> map = {i % 2, 1 - i % 2, i % 2, 0, 0, 0, 0, 0};
    kept.emplace_back(Merge_2D_Watershed(shed.get(), map.data(), 2));
    ASSERT_NE(nullptr, kept.back());
    if (i % 3 == 2) {
      // Every third step drops the record made just before, so 100 of the 300 go and 200 stay, and
      // later merges run while earlier records are disappearing.
      kept[i - 1].reset();
    }
  }
  for (int i = 0; i < 300; ++i) {
    if (kept[i] == nullptr) {
      continue;
    }
    SCOPED_TRACE("record " + std::to_string(i));
    std::vector<int> identity = {0, 1, 0, 0, 0, 0};
    dirty_the_pool(6, 1, 238);
    Shed2_Ptr again(Merge_2D_Watershed(kept[i].get(), identity.data(), 2));
    ASSERT_NE(nullptr, again);
    // For odd i the two-piece basin is cluster 1 and gets colour 2; for even i it is cluster 0 and
    // gets colour 1. Neighbouring records differ, so pieces taken from the wrong one would give
    // the other pattern.
    const std::vector<uint8_t> expected = i % 2 ? std::vector<uint8_t>{2, 2, 1, 1, 2, 2} : std::vector<uint8_t>{1, 1, 2, 2, 1, 1};
    ASSERT_EQ(expected, std::vector<uint8_t>(again->labels->array, again->labels->array + 6));
  }
}

// Chains of merges with random maps on random small images: each result equals the one merge of
// the built watershed by the composed map (its pixels, colours, records and dams, by the
// reference), into pooled images that held other values; a copy merges as its original.
TEST_F(WaterShed, MergesOfMergesEqualOneMergeByTheComposedMap)
{
  std::mt19937 rng(4711);
  int chains = 0;
  for (int round = 0; round < 120; ++round) {
    const int w = 3 + static_cast<int>(rng() % 12), h = 1 + static_cast<int>(rng() % 10);
    const int conn = rng() % 2 ? 4 : 8;
    // Two arguments draw from the same generator and C++ leaves their order open, so the images
    // may differ between compilers. The checks hold for any of them.
    const std::vector<int> val = random_values(static_cast<size_t>(w) * h, 2 + static_cast<int>(rng() % 6), rng());
    Image_Ptr im = make_image(val, rng() % 3 ? GREY : GREY16, w, h);
    Shed2_Ptr shed(Build_2D_Watershed(im.get(), conn == 4));
    ASSERT_NE(nullptr, shed);
    const int nb = shed->nbasins;
    // composed[b]: the cluster of built basin b after every merge so far.
    std::vector<int> composed(nb);
    for (int b = 0; b < nb; ++b) {
      composed[b] = b;
    }
    int clusters = nb;
    // The chain works on a copy because current is replaced after each step, while the built
    // watershed is needed to the end for the reference.
    Shed2_Ptr current(Copy_Watershed_2D(shed.get()));
    for (int step = 0; step < 3; ++step) {
      // The cluster count stays between 1 and the present number. The random map need not hit each
      // cluster, so empty ones occur and are carried into the next merge.
      const int cb = 1 + static_cast<int>(rng() % static_cast<unsigned>(std::max(1, clusters - step)));
      std::vector<int> map(2 * static_cast<size_t>(clusters) + 2);
      for (int c = 0; c < clusters; ++c) {
        map[c] = static_cast<int>(rng() % static_cast<unsigned>(cb));
      }
      const std::vector<int> kept(map.begin(), map.begin() + clusters);
      for (int &c : composed) {
        // Follows each built basin one merge further. With composed = {0, 1, 2} and kept = {1, 0,
        // 1} the result is {1, 0, 1}; a next map {0, 0} makes it {0, 0, 0}.
        c = kept[c];
      }
      dirty_the_pool(w, h, static_cast<uint8_t>(200 + step));
      Shed2_Ptr next(Merge_2D_Watershed(current.get(), map.data(), cb));
      ASSERT_NE(nullptr, next);
      SCOPED_TRACE("round " + std::to_string(round) + " merge " + std::to_string(step));
      // The reference always starts from the built watershed, whose basins are connected, and
      // never from current, whose basins may be in pieces.
      const Merged_Ref ref = merged_reference(shed.get(), val, w, h, conn, composed, cb);
      expect_merged(next.get(), ref, w, h, conn, shed->iscon4, false);
      // A copy of the merged watershed merges as the original does.
      Shed2_Ptr copy(Copy_Watershed_2D(current.get()));
      std::vector<int> again(2 * static_cast<size_t>(clusters) + 2);
      // The second merge needs a fresh map with the same entries, since the first one has written
      // into its own.
      std::copy(kept.begin(), kept.end(), again.begin());
      dirty_the_pool(w, h, 77);
      Shed2_Ptr twin(Merge_2D_Watershed(copy.get(), again.data(), cb));
      ASSERT_NE(nullptr, twin);
      ASSERT_EQ(std::vector<uint8_t>(next->labels->array, next->labels->array + w * h),
                std::vector<uint8_t>(twin->labels->array, twin->labels->array + w * h));
      // The assignment releases the old current. The copy for the twin merge has been taken by
      // then, and the next step must work from next alone.
      current = std::move(next);
      clusters = cb;
    }
    ++chains;
  }
  EXPECT_EQ(120, chains);
}

TEST_F(WaterShed, MergeRefusesMapsOutsideItsClusters)
{
  const int w = 20, h = 15;
  const std::vector<int> val = random_values(static_cast<size_t>(w) * h, 6, 777);
  Image_Ptr im = make_image(val, GREY, w, h);
  Shed2_Ptr shed(Build_2D_Watershed(im.get(), 1));
  const int nb = shed->nbasins;
  // With at least four basins the three bad positions below, first, middle and last, are different
  // ones.
  ASSERT_GT(nb, 3);
  const int in_use = Watershed_2D_Usage();
  // With three clusters the valid entries are 0 to 2. The bad ones are just below the range, just
  // above it, and far outside it.
  for (const auto &bad : std::vector<std::pair<int, int>>{{0, -1}, {nb - 1, 3}, {nb / 2, 1 << 30}}) {
    std::vector<int> map(2 * static_cast<size_t>(nb) + 2, 0);
    for (int b = 0; b < nb; ++b) {
      map[b] = b % 3;
    }
    map[bad.first] = bad.second;
    const std::vector<int> before = map;
    testing::internal::CaptureStderr();
    EXPECT_EQ(nullptr, Merge_2D_Watershed(shed.get(), map.data(), 3));
    EXPECT_EQ("", testing::internal::GetCapturedStderr()) << "a refused map is not reported";
    // The entries before the bad one were valid, so an unchanged map shows that the refusal comes
    // before anything is written to it.
    EXPECT_EQ(before, map) << "the map was written";
    EXPECT_EQ(in_use, Watershed_2D_Usage());
  }
  std::vector<int> map(2 * static_cast<size_t>(nb) + 2, 0);
  testing::internal::CaptureStderr();
  // A map of zeros is refused as well when there are no clusters, because 0 is then already out of
  // range.
  EXPECT_EQ(nullptr, Merge_2D_Watershed(shed.get(), map.data(), 0));
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
}

}  // namespace
