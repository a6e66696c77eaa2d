// Contour walks against plain regions: the start pixel, the border flag, the tour as a closed walk
// over the region's outer boundary, runs and areas against the filled region on seeded random
// blobs, basins of built watersheds and level sets of component trees; the refused inputs and the
// broken tours; the pool.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "contour_lib.h"
#include "image_lib.h"
#include "level_set.h"
#include "naive_region.hpp"
#include "stack_support.hpp"
#include "water_shed.h"

namespace {

using vq_test::Image_Ptr;
using vq_test::Stack_Ptr;

// Each test must give back the contours it takes: the count of contours in use is read before the
// body and must be the same after it. Contour_Ptr locals are destroyed when the body returns,
// before TearDown compares.
class ContourLib : public vq_test::Pool_Balanced_Test {
 protected:
  void SetUp() override
  {
    Pool_Balanced_Test::SetUp();
    contours_ = Contour_Usage();
  }
  void TearDown() override
  {
    EXPECT_EQ(contours_, Contour_Usage());
    Pool_Balanced_Test::TearDown();
  }

 private:
  int contours_ = 0;
};
using ContourLibDeath = ContourLib;

// Lets a unique_ptr own a contour, so that a test leaving early through a failed ASSERT still
// returns it and keeps the usage count balanced.
struct Contour_Killer {
  void operator()(Contour *c) const
  {
    if (c != nullptr) {
      Kill_Contour(c);
    }
  }
};
using Contour_Ptr = std::unique_ptr<Contour, Contour_Killer>;

// An image from rows of characters: '.' is 0, a digit its value, any other character 9.
Image_Ptr picture(const std::vector<std::string> &rows, int kind = GREY)
{
  // The first row sets the width, so there must be at least one row and the others must be just as
  // long.
  const int h = static_cast<int>(rows.size()), w = static_cast<int>(rows[0].size());
  Image_Ptr im(Make_Image(kind, w, h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const char c = rows[y][x];
      const int v = c == '.' ? 0 : (c >= '0' && c <= '9') ? c - '0' : 9;
      if (kind == GREY) {
        im->array[x + y * w] = static_cast<uint8_t>(v);
      } else {
        // The factor 1000 pushes nonzero values beyond one byte: '5' becomes 5000. Levels compared
        // with such an image must be scaled the same way.
        vq_test::pixels<uint16_t>(im.get())[x + y * w] = static_cast<uint16_t>(1000 * v);
      }
    }
  }
  return im;
}

// Any kind but GREY is read as 16 bits, so callers may pass only GREY and GREY16 images.
int value_of(const Image *im, int p) { return im->kind == GREY ? im->array[p] : vq_test::pixels<uint16_t>(im)[p]; }

// A comparator that is neither LE nor EQ counts as >=. The table case any_other_comparator holds
// Trace_Region to the same rule.
bool compares(int v, Comparator c, int level) { return c == LE ? v <= level : c == EQ ? v == level : v >= level; }

std::vector<std::pair<int, int>> runs_of(const int *runs, int n)
{
  std::vector<std::pair<int, int>> out;
  // Values come as start and end pairs, the end one past the last pixel. An unpaired last value is
  // dropped here, so the callers check that the count is even.
  for (int i = 0; i + 1 < n; i += 2) {
    out.emplace_back(runs[i], runs[i + 1]);
  }
  return out;
}

std::vector<std::pair<int, int>> raster(Contour *c)
{
  // -1 is odd, so a scan that never writes the count fails the parity check instead of passing as
  // empty.
  int n = -1;
  const int *runs = Raster_Scan(c, &n);
  EXPECT_EQ(0, n % 2);
  return runs_of(runs, n);
}

// Column runs use the index y + h * x, in which the pixels of a column are consecutive. The
// contour stores its width but no height, so the height is handed in.
std::vector<std::pair<int, int>> yaster(Contour *c, int h)
{
  int n = -1;
  const int *runs = Yaster_Scan(c, &n, h);
  EXPECT_EQ(0, n % 2);
  return runs_of(runs, n);
}

// Everything the module derives from a contour, against the plain region of its start. A start
// whose left neighbour lies in a hole of the region walks round that hole: the tour is the
// region's rim along the hole, and the runs fill the hole.
void check_contour(Contour *c, const Image *im, int start, const std::vector<char> &region, int conn,
                   const std::string &what)
{
  // Adds the case's description to each failure reported from here on.
  SCOPED_TRACE(what);
  const int w = im->width, h = im->height;
  const std::vector<char> outside = vq_test::outer_background(region, w, h, conn);
  // At column 0 there is no left neighbour, and start - 1 would be the end of the row above, so
  // that test comes first. The check expects start - 1 to lie outside the region.
  const bool inner = start % w > 0 && !outside[start - 1];
  std::vector<char> rim, full;
  if (inner) {
    const std::vector<char> hole = vq_test::background_component(region, w, h, conn, start - 1);
    rim = vq_test::touching(region, hole, w, h, conn);
    // The hole is background, so it takes the opposite connectivity: 8 for a 4-connected region
    // and 4 for an 8-connected one. Filling it also swallows islands inside: in hole_4_from_inside
    // the 3 x 3 hole with its centre pixel gives an area of 9.
    full = vq_test::filled(hole, w, h, conn == 4 ? 8 : 4);
  } else {
    rim = vq_test::outer_boundary(region, w, h, conn);
    full = vq_test::filled(region, w, h, conn);
  }
  // A failed ASSERT returns from this helper only; a caller that must stop has to ask
  // HasFatalFailure().
  ASSERT_EQ(w, c->width);
  ASSERT_EQ(conn == 4 ? 1 : 0, c->iscon4 != 0 ? 1 : 0);
  ASSERT_GE(c->length, 1);
  EXPECT_EQ(start, c->tour[0]);
  // A longer tour repeats its first pixel at the end, while a single pixel stands alone. A row of
  // six pixels takes five steps out and five back, so its tour has 11 entries.
  if (c->length > 1) {
    EXPECT_EQ(c->tour[0], c->tour[c->length - 1]);
  }
  // A walk of steps within the neighbourhood over region pixels, visiting exactly the outer
  // boundary.
  std::vector<char> visited(region.size(), 0);
  for (int i = 0; i < c->length; ++i) {
    const int p = c->tour[i];
    // The range is checked before p indexes region and visited.
    ASSERT_TRUE(p >= 0 && p < w * h) << "entry " << i;
    ASSERT_TRUE(region[p]) << "entry " << i << " pixel " << p;
    visited[p] = 1;
    if (i > 0) {
      const int q = c->tour[i - 1];
      const int dx = std::abs(p % w - q % w), dy = std::abs(p / w - q / w);
      // Staying in place is refused in both modes, and a diagonal step is allowed for conn 8 only.
      EXPECT_TRUE(dx <= 1 && dy <= 1 && dx + dy >= 1 && (conn == 8 || dx + dy == 1)) << "step " << q << " -> " << p;
    }
  }
  // Equality works both ways: no rim pixel may be missed and no inner pixel visited.
  EXPECT_EQ(rim, visited);

  EXPECT_EQ(vq_test::row_runs(full, w, h), raster(c));
  EXPECT_EQ(vq_test::column_runs(full, w, h), yaster(c, h));
  const long inside = std::count(full.begin(), full.end(), 1);
  EXPECT_EQ(inside, Contour_Area(c));

  // The extent comes from the rim but the centre from the filled area, and for a hole these
  // differ: in hole_4_from_inside the hole spans x = 2 to 4 while its rim spans 1 to 5.
  int min_x = w, max_x = -1, min_y = h, max_y = -1;
  double sx = 0, sy = 0;
  for (int p = 0; p < w * h; ++p) {
    if (rim[p]) {
      min_x = std::min(min_x, p % w);
      max_x = std::max(max_x, p % w);
      min_y = std::min(min_y, p / w);
      max_y = std::max(max_y, p / w);
    }
    if (full[p]) {
      sx += p % w;
      sy += p / w;
    }
  }
  const Contour_Extent *e = Contour_Get_Extent(c);
  EXPECT_EQ(min_x, e->min_x);
  EXPECT_EQ(max_x, e->max_x);
  EXPECT_EQ(min_y, e->min_y);
  EXPECT_EQ(max_y, e->max_y);
  // Adding 0.5 before truncation rounds halves up, so a mean of 1.5 becomes 2. The centre is a
  // pixel index, row times width plus column, and need not lie in the region.
  EXPECT_EQ(static_cast<int>(sy / inside + 0.5) * w + static_cast<int>(sx / inside + 0.5), Contour_Center_Of_Mass(c));

  bool border = false;
  for (int p = 0; p < w * h; ++p) {
    border = border || (visited[p] && (p % w == 0 || p % w == w - 1 || p / w == 0 || p / w == h - 1));
  }
  // The flag is raised for 4-connected contours alone. An 8-connected one reports 0 even when it
  // touches the border, as in the table case right_border_8.
  EXPECT_EQ(conn == 4 && border ? 1 : 0, c->boundary);
}

// Traces the region of seed and checks it.
void trace_and_check(const Image *im, int seed, Comparator cmp, int level, int conn, const std::string &what)
{
  const int w = im->width;
  auto in = [&](int p) { return compares(value_of(im, p), cmp, level); };
  int start = seed;
  // Repeats how a trace finds its start: from the seed leftwards while the pixels satisfy the
  // comparison, stopping at column 0 so as not to wrap into the row above. In seed_moves_left the
  // seed at x = 5 leads to x = 1.
  while (start % w > 0 && in(start - 1)) {
    --start;
  }
  // The plain region grows from start, which lies in the same stretch as a satisfying seed and
  // thus gives the same region.
  const std::vector<char> region = vq_test::region_of(w, im->height, start, conn, in);
  Contour_Ptr c(Trace_Region(const_cast<Image *>(im), seed, cmp, level, conn == 4));
  ASSERT_NE(nullptr, c);
  check_contour(c.get(), im, start, region, conn, what);
}

// level is in the digits of the picture. start_x is the expected column of the tour's first pixel,
// in the seed's row. area counts enclosed holes as filled.
struct Table_Case {
  const char *name;
  std::vector<std::string> rows;
  int x, y;  // the seed
  Comparator cmp;
  int level;
  int conn;
  int start_x;
  int length;  // -1: not checked
  int area;
  int boundary;
};

void PrintTo(const Table_Case &c, std::ostream *os) { *os << c.name; }

class ContourTable : public ContourLib, public testing::WithParamInterface<Table_Case> {};

TEST_P(ContourTable, MatchesThePlainRegion)
{
  const Table_Case &t = GetParam();
  // Each picture runs in both depths. GREY16 images hold 1000 times the digits, so the level is
  // scaled to match.
  for (int kind : {GREY, GREY16}) {
    Image_Ptr im = picture(t.rows, kind);
    const int w = im->width;
    const int level = kind == GREY ? t.level : 1000 * t.level;
    Contour_Ptr c(Trace_Region(im.get(), t.x + t.y * w, t.cmp, level, t.conn == 4));
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(t.start_x + t.y * w, c->tour[0]);
    if (t.length >= 0) {
      EXPECT_EQ(t.length, c->length);
    }
    // The table's numbers are checked apart from the plain region below, so a mistake shared by
    // the library and the helpers would still show.
    EXPECT_EQ(t.area, Contour_Area(c.get()));
    EXPECT_EQ(t.boundary, c->boundary);
    trace_and_check(im.get(), t.x + t.y * w, t.cmp, level, t.conn, kind == GREY ? "GREY" : "GREY16");
  }
}

// Pairs of cases show what one choice changes. The two diagonal blocks give area 4 for conn 4 but
// 8 for conn 8. The same ring gives 25 from its outer side, with the hole filled, and 9 when the
// seed borders the hole.
INSTANTIATE_TEST_SUITE_P(
    Regions, ContourTable,
    testing::Values(
        Table_Case{"one_pixel", {".....", "..5..", "....."}, 2, 1, GE, 5, 4, 2, 1, 1, 0},
        Table_Case{"one_pixel_8", {".....", "..5..", "....."}, 2, 1, GE, 5, 8, 2, 1, 1, 0},
        Table_Case{"seed_moves_left", {"........", ".555555.", "........"}, 5, 1, EQ, 5, 4, 1, 11, 6, 0},
        Table_Case{"left_border", {"5555....", "5555....", "........"}, 2, 1, GE, 1, 4, 0, -1, 8, 1},
        Table_Case{"right_border_8", {"....5555", "....5555", "........"}, 6, 0, GE, 1, 8, 4, -1, 8, 0},
        Table_Case{"diagonal_4", {"......", ".55...", ".55...", "...55.", "...55.", "......"}, 1, 1, GE, 5, 4, 1, -1, 4,
                   0},
        Table_Case{"diagonal_8", {"......", ".55...", ".55...", "...55.", "...55.", "......"}, 1, 1, GE, 5, 8, 1, -1, 8,
                   0},
        Table_Case{"hole_4", {".......", ".55555.", ".5...5.", ".5.5.5.", ".5...5.", ".55555.", "......."}, 1, 1, GE, 5,
                   4, 1, -1, 25, 0},
        Table_Case{"hole_8", {".......", ".5555..", ".5..5..", ".5..5..", "..555..", "......."}, 1, 1, EQ, 5, 8, 1, -1,
                   15, 0},
        Table_Case{"hole_4_from_inside", {".......", ".55555.", ".5...5.", ".5.5.5.", ".5...5.", ".55555.", "......."}, 5,
                   2, GE, 5, 4, 5, -1, 9, 0},
        Table_Case{"hole_8_from_inside", {".......", ".5555..", ".5..5..", ".5..5..", "..555..", "......."}, 4, 3, EQ,
                   5, 8, 4, -1, 4, 0},
        Table_Case{"at_most", {"3399", "3939", "9933"}, 0, 0, LE, 3, 8, 0, -1, 6, 0},
        Table_Case{"whole_image", {"555", "555"}, 1, 1, GE, 0, 4, 0, -1, 6, 1},
        Table_Case{"column", {"..5..", "..5..", "..5..", "..5.."}, 2, 3, GE, 5, 4, 2, 7, 4, 1},
        Table_Case{"comb_8", {"5.5.5.5", "5555555", ".5.5.5."}, 3, 1, GE, 5, 8, 0, -1, 14, 0},
        Table_Case{"any_other_comparator", {"1234", "5678"}, 3, 0, static_cast<Comparator>(3), 4, 4, 3, -1, 5, 1}),
    [](const testing::TestParamInfo<Table_Case> &info) { return std::string(info.param.name); });

// Seeded blobs of several values: every region of every comparison and level is traced from a
// random pixel of it.
struct Blob_Case {
  // Pixels take values from 0 to levels - 1 and fill is the share of nonzero ones. levels must be
  // at least 2, because the values are drawn modulo levels - 1.
  int w, h;
  int conn;
  int levels;
  double fill;
  uint32_t seed;
};

void PrintTo(const Blob_Case &c, std::ostream *os) { *os << c.w << "x" << c.h << " conn " << c.conn; }

class ContourBlobs : public ContourLib, public testing::WithParamInterface<Blob_Case> {};

TEST_P(ContourBlobs, EveryTraceMatchesThePlainRegion)
{
  const Blob_Case &b = GetParam();
  std::mt19937 rng(b.seed);
  Image_Ptr im(Make_Image(GREY, b.w, b.h));
  std::uniform_real_distribution<double> u(0, 1);
  for (int p = 0; p < b.w * b.h; ++p) {
    // With levels = 4 a filled pixel becomes 1, 2 or 3. The condition is evaluated before the
    // value is drawn, so the random sequence is well defined.
    im->array[p] = static_cast<uint8_t>(u(rng) < b.fill ? 1 + rng() % (b.levels - 1) : 0);
  }
  int traced = 0;
  for (Comparator cmp : {LE, EQ, GE}) {
    for (int level = 0; level < b.levels; ++level) {
      for (int k = 0; k < 6; ++k) {
        const int seed = static_cast<int>(rng() % static_cast<uint32_t>(b.w * b.h));
        // A seed that fails the comparison follows a different rule, tested in
        // FailingStartStandsAlone, and is passed over here.
        if (!compares(im->array[seed], cmp, level)) {
          continue;
        }
        trace_and_check(im.get(), seed, cmp, level, b.conn,
                        "cmp " + std::to_string(cmp) + " level " + std::to_string(level) + " seed " + std::to_string(seed));
        ++traced;
        // The ASSERTs inside the helpers do not end this test by themselves; without this check
        // one bad trace would be followed by many more reports.
        if (HasFatalFailure()) {
          return;
        }
      }
    }
  }
  // Ensures that enough of the random seeds satisfied their comparison; two levels allow only 36
  // attempts.
  EXPECT_GT(traced, 10);
}

// Images one or two pixels wide or one high are included, where a region touches opposite borders
// at once.
INSTANTIATE_TEST_SUITE_P(Images, ContourBlobs,
                         testing::Values(Blob_Case{23, 17, 4, 2, 0.55, 1}, Blob_Case{23, 17, 8, 2, 0.45, 2},
                                         Blob_Case{40, 31, 4, 4, 0.6, 3}, Blob_Case{40, 31, 8, 4, 0.5, 4},
                                         Blob_Case{1, 30, 4, 3, 0.6, 5}, Blob_Case{30, 1, 8, 3, 0.6, 6},
                                         Blob_Case{2, 25, 8, 3, 0.6, 7}, Blob_Case{64, 48, 4, 3, 0.7, 8},
                                         Blob_Case{64, 48, 8, 3, 0.35, 9}));

TEST_F(ContourLib, EveryBasinOfAWatershedIsItsOwnOutline)
{
  for (int conn : {4, 8}) {
    std::mt19937 rng(40 + conn);
    const int w = 37, h = 29;
    Image_Ptr im(Make_Image(GREY, w, h));
    for (int p = 0; p < w * h; ++p) {
      // Only seven different values make plateaus common as well as giving many small basins.
      im->array[p] = static_cast<uint8_t>(rng() % 7);
    }
    Watershed_2D *shed = Build_2D_Watershed(im.get(), conn == 4);
    ASSERT_NE(nullptr, shed);
    ASSERT_GT(shed->nbasins, 5);
    std::vector<int> covered(static_cast<size_t>(w) * h, 0);
    for (int b = 0; b < shed->nbasins; ++b) {
      const Image *lab = shed->labels;
      const int seed = shed->verts[b].seed;
      // A basin is taken as the pixels connected to its seed that share the seed's label, so one
      // label may serve several basins that do not touch.
      const std::vector<char> basin =
          vq_test::region_of(w, h, seed, conn, [&](int p) { return lab->array[p] == lab->array[seed]; });
      EXPECT_EQ(shed->verts[b].size, std::count(basin.begin(), basin.end(), 1));
      Contour_Ptr c(Trace_Watershed(shed, b));
      check_contour(c.get(), lab, seed, basin, conn, "basin " + std::to_string(b));
      for (int p = 0; p < w * h; ++p) {
        // Counts how many basins claim each pixel. The comparison with all ones below fails on an
        // overlap, which gives 2 or more, and on a gap, which gives 0.
        covered[p] += basin[p];
      }
    }
    EXPECT_EQ(std::vector<int>(static_cast<size_t>(w) * h, 1), covered);
    Kill_Watershed_2D(shed);
  }
  // remove returns 0 only when it deleted the file, so this cleanup also checks that the test left
  // watershed.tif behind.
  EXPECT_EQ(0, remove("watershed.tif"));
}

// A cluster of a merge that no basin names has no pixels (its seed is the image's area): its
// outline is the empty contour, and the runs, area and centre derived from it are empty too.
TEST_F(ContourLib, BasinWithoutPixelsHasAnEmptyOutline)
{
  for (int conn : {4, 8}) {
    const int w = 13, h = 9;
    Image_Ptr im(Make_Image(GREY, w, h));
    std::mt19937 rng(70 + conn);
    for (int p = 0; p < w * h; ++p) {
      im->array[p] = static_cast<uint8_t>(rng() % 6);
    }
    Watershed_2D *shed = Build_2D_Watershed(im.get(), conn == 4);
    ASSERT_NE(nullptr, shed);
    const int nb = shed->nbasins;
    ASSERT_GT(nb, 3);
    std::vector<int> map(2 * static_cast<size_t>(nb) + 2);
    for (int b = 0; b < nb; ++b) {
      // The basins are spread over clusters 0, 1 and 2, while the merge below is asked for five.
      // Clusters 3 and 4 therefore receive nothing.
      map[b] = b % 3;
    }
    Watershed_2D *merged = Merge_2D_Watershed(shed, map.data(), 5);
    ASSERT_NE(nullptr, merged);
    for (int c = 3; c < 5; ++c) {
      ASSERT_EQ(0, merged->verts[c].size);
      // The seed w * h is 117, one past the last pixel index 116, so it must not be used to index
      // the image.
      ASSERT_EQ(w * h, merged->verts[c].seed);
      Contour_Ptr outline(Trace_Watershed(merged, c));
      ASSERT_NE(nullptr, outline);
      EXPECT_EQ(0, outline->length);
      EXPECT_EQ(0, outline->boundary);
      EXPECT_EQ(w, outline->width);
      EXPECT_EQ(merged->iscon4, outline->iscon4);
      // n is preset to -1 before both scans, so the 0 must have been written by the scan itself.
      int n = -1;
      Raster_Scan(outline.get(), &n);
      EXPECT_EQ(0, n);
      n = -1;
      Yaster_Scan(outline.get(), &n, h);
      EXPECT_EQ(0, n);
      EXPECT_EQ(0, Contour_Area(outline.get()));
      // -1 stands for no centre, since 0 would be a valid pixel index.
      EXPECT_EQ(-1, Contour_Center_Of_Mass(outline.get()));
    }
    // The used clusters still trace.
    for (int c = 0; c < 3; ++c) {
      Contour_Ptr outline(Trace_Watershed(merged, c));
      EXPECT_GT(outline->length, 0) << "cluster " << c;
    }
    Kill_Watershed_2D(merged);
    Kill_Watershed_2D(shed);
  }
  EXPECT_EQ(0, remove("watershed.tif"));
}

// Every level set of a tree, collected depth first.
void level_sets(Level_Set *r, std::vector<Level_Set *> &out)
{
  // Siblings are handled by the loop and children by recursion, so the call depth follows the
  // nesting of the sets. A parent is listed before its children, and a null set adds nothing.
  for (Level_Set *s = r; s != nullptr; s = Level_Set_Sibling(s)) {
    out.push_back(s);
    if (Level_Set *c = Level_Set_Child(s)) {
      level_sets(c, out);
    }
  }
}

// The callback receives nothing but the pixel, so the pixels gather in this shared vector. It must
// be cleared before each listing, or sets would run together.
std::vector<int> listing;
void list_pixel(int p) { listing.push_back(p); }

TEST_F(ContourLib, LevelSetsAreTracedFromTheirLeftmostPixel)
{
  for (int conn : {4, 8}) {
    std::mt19937 rng(70 + conn);
    const int w = 30, h = 22;
    Image_Ptr im(Make_Image(GREY16, w, h));
    for (int p = 0; p < w * h; ++p) {
      vq_test::pixels<uint16_t>(im.get())[p] = static_cast<uint16_t>(300 * (rng() % 6));
    }
    Component_Tree *tree = Build_2D_Component_Tree(im.get(), conn == 4);
    std::vector<Level_Set *> sets;
    // Level_Set_Root() takes no tree and works on the current one, here the tree just built. The
    // collected pointers are used only until that tree is killed.
    level_sets(Level_Set_Root(), sets);
    ASSERT_GT(sets.size(), 10u);
    for (Level_Set *s : sets) {
      listing.clear();
      List_Level_Set(s, list_pixel);
      std::vector<char> mask(static_cast<size_t>(w) * h, 0);
      for (int p : listing) {
        mask[p] = 1;
      }
      // No seed or level is passed: the outline must match the pixels the set itself lists and
      // start at the pixel Level_Set_Leftmost reports.
      Contour_Ptr c(Trace_Level_Set(s));
      check_contour(c.get(), im.get(), Level_Set_Leftmost(s), mask, conn, "level set " + std::to_string(Level_Set_Id(s)));
    }
    Kill_Component_Tree(tree);
  }
}

TEST_F(ContourLib, OnePixelExtentAndRuns)
{
  Image_Ptr im = picture({"....", "....", "...7"});
  // In this 4 x 3 image the 7 at (3, 2) has index 2 * 4 + 3 = 11.
  Contour_Ptr c(Trace_Region(im.get(), 11, EQ, 7, 1));
  ASSERT_EQ(1, c->length);
  EXPECT_EQ(11, c->tour[0]);
  EXPECT_EQ(1, c->boundary);
  const Contour_Extent *e = Contour_Get_Extent(c.get());
  EXPECT_EQ(3, e->min_x);
  EXPECT_EQ(3, e->max_x);
  EXPECT_EQ(2, e->min_y);
  EXPECT_EQ(2, e->max_y);
  EXPECT_EQ((std::vector<std::pair<int, int>>{{11, 12}}), raster(c.get()));
  // The column index is 2 + 3 * 3 = 11, equal to the row index by coincidence, so both scans give
  // the same pair.
  EXPECT_EQ((std::vector<std::pair<int, int>>{{11, 12}}), yaster(c.get(), 3));
  EXPECT_EQ(1, Contour_Area(c.get()));
  EXPECT_EQ(11, Contour_Center_Of_Mass(c.get()));
}

TEST_F(ContourLib, BrightCentreCountsOnlyPixelsReachingTheLevel)
{
  // The region (>= 1) is a 5 x 3 block; its pixels of at least 6 lie at x = 3, 4 of rows 1 and 3.
  Image_Ptr im = picture({".......", ".11166.", ".11111.", ".11167.", "......."});
  // Seed 8 is (1, 1). The bright centre below takes no image argument, so im must stay alive and
  // no other trace may come in between.
  Contour_Ptr c(Trace_Region(im.get(), 8, GE, 1, 1));
  // The plain centre weighs all 15 pixels equally and gives the middle of the block, (3, 2).
  EXPECT_EQ(2 * 7 + 3, Contour_Center_Of_Mass(c.get()));
  // x: (4 + 5 + 4 + 5) / 4 = 4.5 -> 5; y: (1 + 1 + 3 + 3) / 4 = 2.
  EXPECT_EQ(2 * 7 + 5, Contour_Bright_Center_Of_Mass(c.get(), 6));
  // Only (5, 3) reaches 7.
  EXPECT_EQ(3 * 7 + 5, Contour_Bright_Center_Of_Mass(c.get(), 7));
  // No pixel reaches 8, and the empty average is reported as -1.
  EXPECT_EQ(-1, Contour_Bright_Center_Of_Mass(c.get(), 8));
  // The centre reads the image of the last trace: a region of a smaller image leaves the
  // contour's pixels beyond it uncounted.
  Image_Ptr small = picture({"9"});
  Contour_Ptr other(Trace_Region(small.get(), 0, GE, 1, 1));
  // c starts at index 8 while the last traced image has the single pixel 0, so even level 1 finds
  // nothing to count.
  EXPECT_EQ(-1, Contour_Bright_Center_Of_Mass(c.get(), 1));
}

TEST_F(ContourLib, SixteenBitValuesAreComparedWhole)
{
  Image_Ptr im(Make_Image(GREY16, 4, 1));
  // 300, 44 and 556 share the low byte 44, so a comparison of single bytes would see four equal
  // pixels.
  const uint16_t v[4] = {300, 44, 300, 556};
  std::copy(v, v + 4, vq_test::pixels<uint16_t>(im.get()));
  Contour_Ptr c(Trace_Region(im.get(), 3, GE, 300, 1));
  // From pixel 3 the trace moves left to pixel 2 and stops at 44, giving a region of two pixels.
  EXPECT_EQ(2, c->tour[0]);
  EXPECT_EQ(2, Contour_Area(c.get()));
  Contour_Ptr d(Trace_Region(im.get(), 2, EQ, 300, 1));
  // 556 is not equal to 300 and 44 separates the other 300, so pixel 2 stands alone.
  EXPECT_EQ(1, Contour_Area(d.get()));
}

// A seed that fails, above a region whose top row it touches: the walk from it would circle the
// region below and never come back. It returns the seed alone, at once.
TEST_F(ContourLibDeath, FailingStartStandsAlone)
{
  Image_Ptr im = picture({"......", "..5...", ".5555.", ".5555.", "......"});
  const int w = 6;
  for (int conn : {4, 8}) {
    // The three seeds are (2, 0) above the region's tip, (4, 1) above its right shoulder and (0,
    // 3) at the left border beside it. None has a satisfying left neighbour.
    for (const int seed : {2 + 0 * w, 4 + 1 * w, 0 + 3 * w}) {
      // The trace runs in a child process. If it never returned, the alarm would end the child by
      // a signal, which is not the expected exit code 0; a wrong result gives 2. The child's
      // contour does not enter this process's usage count.
      EXPECT_EXIT(
          {
            alarm(10);
            Contour *c = Trace_Region(im.get(), seed, GE, 5, conn == 4);
            const bool alone = c->length == 1 && c->tour[0] == seed && Contour_Area(c) == 1;
            const bool border = seed / w == 0 || seed / w == 4 || seed % w == 0;
            exit(alone && c->boundary == (conn == 4 && border ? 1 : 0) ? 0 : 2);
          },
          testing::ExitedWithCode(0), "")
          << "seed " << seed << " conn " << conn;
    }
  }
  // A failing seed whose left neighbour satisfies starts from that neighbour's stretch.
  Contour_Ptr c(Trace_Region(im.get(), 5 + 2 * w, GE, 5, 1));
  // The seed (5, 2) fails but (4, 2) satisfies, so the start moves on to (1, 2).
  EXPECT_EQ(1 + 2 * w, c->tour[0]);
  // One tip pixel and two rows of four make 9.
  EXPECT_EQ(9, Contour_Area(c.get()));
}

TEST_F(ContourLibDeath, RefusedInputs)
{
  Image_Ptr colour(Make_Image(COLOR, 3, 3));
  Image_Ptr floats(Make_Image(FLOAT32, 3, 3));
  // Each refusal must end the process with code 1 and print exactly this one message, since the
  // pattern is anchored at both ends. A null image is reported like an image of a wrong kind.
  EXPECT_EXIT(Trace_Region(colour.get(), 0, GE, 1, 1), testing::ExitedWithCode(1),
              "^Image is not GREY or GREY16 \\(Trace_Region\\)\n$");
  EXPECT_EXIT(Trace_Region(floats.get(), 0, GE, 1, 1), testing::ExitedWithCode(1),
              "^Image is not GREY or GREY16 \\(Trace_Region\\)\n$");
  EXPECT_EXIT(Trace_Region(nullptr, 0, GE, 1, 1), testing::ExitedWithCode(1),
              "^Image is not GREY or GREY16 \\(Trace_Region\\)\n$");
  Image_Ptr im = picture({"...", "..."});
  // 6 is the first index past this 3 x 2 image; the others lie below and far beyond it.
  for (int seed : {-1, 6, 1 << 30}) {
    EXPECT_EXIT(Trace_Region(im.get(), seed, GE, 1, 1), testing::ExitedWithCode(1),
                "^Seed is not in the image \\(Trace_Region\\)\n$");
  }
}

TEST_F(ContourLibDeath, LevelSetsWithoutAnImageExit)
{
  Image_Ptr im = picture({"12", "34"});
  Component_Tree *tree = Build_2D_Component_Tree(im.get(), 1);
  Level_Set *root = Level_Set_Root();
  // Without a current tree the trace has no image to work on, although the root pointer is still
  // held.
  Set_Current_Component_Tree(nullptr);
  EXPECT_EXIT(Trace_Level_Set(root), testing::ExitedWithCode(1), "^Image is not GREY or GREY16 \\(Trace_Region\\)\n$");
  Stack_Ptr st(Make_Stack(GREY, 2, 2, 2));
  for (int p = 0; p < 8; ++p) {
    st->array[p] = static_cast<uint8_t>(p);
  }
  // The root fetched next belongs to this stack's tree. A stack offers no 2D image either, so
  // tracing its root ends with the same message.
  Component_Tree *stack_tree = Build_3D_Component_Tree(st.get(), 1);
  EXPECT_EXIT(Trace_Level_Set(Level_Set_Root()), testing::ExitedWithCode(1),
              "^Image is not GREY or GREY16 \\(Trace_Region\\)\n$");
  Kill_Component_Tree(stack_tree);
  Kill_Component_Tree(tree);
}

// Tours made by hand: a double step that ends the walk facing down gives one run start and no
// end; an entry that no step reaches would make the replay turn for ever.
TEST_F(ContourLibDeath, BrokenToursExit)
{
  // With width 5, pixel 6 is (1, 1), 7 is (2, 1) and 12 is (2, 2): one step right, then one down,
  // without a return to the start.
  int odd[3] = {6, 7, 12};
  // 20 is (0, 4), which is no neighbour of 6 in either connectivity.
  int unreachable[3] = {6, 20, 6};
  // A proper closed walk over two neighbouring pixels.
  int walk[3] = {6, 7, 6};
  Contour c{3, 0, 5, 1, odd};
  int n = 0;
  EXPECT_EXIT(Raster_Scan(&c, &n), testing::ExitedWithCode(1), "^Quib's Contours: Raster has odd length!\n$");
  EXPECT_EXIT(Yaster_Scan(&c, &n, 4), testing::ExitedWithCode(1),
              "^Quib's Contours: Raster has odd length!\n$");
  c.tour = unreachable;
  // The alarm turns an endless replay into death by a signal, which fails the expected exit code
  // 1.
  EXPECT_EXIT(
      {
        alarm(10);
        Raster_Scan(&c, &n);
      },
      testing::ExitedWithCode(1), "^Quib's Contours: Raster has odd length!\n$");
  c.iscon4 = 0;
  // The 8-connected replay and the column scan must stop on the unreachable entry as well.
  EXPECT_EXIT(
      {
        alarm(10);
        Yaster_Scan(&c, &n, 4);
      },
      testing::ExitedWithCode(1), "^Quib's Contours: Raster has odd length!\n$");
  c.tour = walk;
  c.iscon4 = 1;
  // The same contour with a sound tour still scans: the run from 6 up to but excluding 8 covers
  // pixels 6 and 7.
  EXPECT_EQ((std::vector<std::pair<int, int>>{{6, 8}}), raster(&c));
}

TEST_F(ContourLib, CombsAndLargeRegions)
{
  const int w = 301, h = 3;
  Image_Ptr im(Make_Image(GREY, w, h));
  // The middle row is solid, with teeth above and below at even columns, 151 on each side. The
  // outline enters and leaves tooth after tooth, and the gaps stay open to the outside, so nothing
  // is filled.
  for (int x = 0; x < w; ++x) {
    im->array[x] = static_cast<uint8_t>(x % 2 == 0);
    im->array[x + w] = 1;
    im->array[x + 2 * w] = static_cast<uint8_t>(x % 2 == 0);
  }
  for (int conn : {4, 8}) {
    trace_and_check(im.get(), w, GE, 1, conn, "comb");
  }
  Image_Ptr big(Make_Image(GREY, 200, 150));
  std::fill(big->array, big->array + 200 * 150, 1);
  // All 30000 pixels satisfy the comparison, so the outline follows the image border.
  trace_and_check(big.get(), 0, GE, 1, 4, "large");
}

// A hand-made tour round four pixels, again and again, clockwise: every entry costs the replay
// three left turns, so it emits twice as many run ends as the tour has entries, past the
// buffer's first size.
TEST_F(ContourLib, RunBuffersGrowWhenAWalkEmitsMore)
{
  // Pixel 25 is (5, 2) in an image 10 wide. One round visits 24, 14, 15 and 25 again, so the tour
  // has 4 * 5000 + 1 entries.
  const int w = 10, p = 25, k = 5000;
  std::vector<int> tour{p};
  for (int i = 0; i < k; ++i) {
    for (int q : {p - 1, p - 1 - w, p - w, p}) {
      tour.push_back(q);
    }
  }
  // The contour borrows the vector's memory and never enters the pool, so it must not be passed to
  // Kill_Contour or Free_Contour.
  Contour c{static_cast<int>(tour.size()), 0, w, 0, tour.data()};
  int n = 0;
  const int *runs = Raster_Scan(&c, &n);
  ASSERT_EQ(8 * k, n);
  std::multiset<int> expected;
  for (int i = 0; i < k; ++i) {
    // One round emits 26, 24, 25, 15, 14, 16, 15 and 25. Sorted, these are the runs 14-15, 15-16,
    // 24-25 and 25-26, one for each pixel visited.
    expected.insert({p + 1, p - 1, p, p - w, p - 1 - w, p - w + 1, p - w, p});
  }
  EXPECT_EQ(expected, std::multiset<int>(runs, runs + n));
  EXPECT_TRUE(std::is_sorted(runs, runs + n));
  const int h = 7;
  // Turns a row index into the column index of Yaster_Scan: pixel 25 is (5, 2) and becomes 2 + 7 *
  // 5 = 37.
  auto t = [&](int q) { return q / w + h * (q % w); };
  runs = Yaster_Scan(&c, &n, h);
  ASSERT_EQ(8 * k, n);
  expected.clear();
  for (int i = 0; i < k; ++i) {
    // In column order a run ends one row below its pixel, so the + 1 applies after the conversion:
    // pixel 25 contributes 37 and 38.
    expected.insert({t(p) + 1, t(p), t(p - 1), t(p - 1) + 1, t(p - 1 - w), t(p - 1 - w) + 1, t(p - w) + 1, t(p - w)});
  }
  EXPECT_EQ(expected, std::multiset<int>(runs, runs + n));
}

TEST_F(ContourLib, PoolKeepsCopiesAndReusesTours)
{
  Image_Ptr im = picture({"......", ".5555.", ".5..5.", ".5555.", "......"});
  Contour *c = Trace_Region(im.get(), 7, GE, 5, 1);
  // Read while c is held, so usage - 1 is the count without it.
  const int usage = Contour_Usage();
  Contour *copy = Copy_Contour(c);
  EXPECT_EQ(usage + 1, Contour_Usage());
  ASSERT_EQ(c->length, copy->length);
  // The copy must own a separate tour, or killing it would take the tour of c along.
  EXPECT_NE(c->tour, copy->tour);
  EXPECT_TRUE(std::equal(c->tour, c->tour + c->length, copy->tour));
  EXPECT_EQ(c->width, copy->width);
  EXPECT_EQ(c->iscon4, copy->iscon4);
  EXPECT_EQ(c->boundary, copy->boundary);
  Pack_Contour(copy);
  // Packing may change the storage but must keep the entries and their order.
  EXPECT_TRUE(std::equal(c->tour, c->tour + c->length, copy->tour));
  EXPECT_EQ(Contour_Area(c), Contour_Area(copy));
  Kill_Contour(copy);

  // The address is saved before the contour is freed; later it is only compared, never read
  // through.
  int *tour = c->tour;
  Free_Contour(c);
  EXPECT_EQ(usage - 1, Contour_Usage());
  Contour *again = Trace_Region(im.get(), 8, GE, 5, 0);
  // The next trace takes the released contour from the pool together with its tour buffer.
  EXPECT_EQ(tour, again->tour);
  // The ring has ten pixels and the start is repeated at the end.
  EXPECT_EQ(11, again->length);
  // The two hole pixels count, making the full 4 x 3 block.
  EXPECT_EQ(12, Contour_Area(again));
  Free_Contour(again);
  Reset_Contour();
  // After the reset a trace must still work and return the same area.
  Contour *fresh = Trace_Region(im.get(), 8, GE, 5, 0);
  EXPECT_EQ(12, Contour_Area(fresh));
  Kill_Contour(fresh);
  EXPECT_EQ(usage - 1, Contour_Usage());
}

// A contour emptied to length 0 and packed gives up its tour; back in the pool it still serves
// a later trace.
TEST_F(ContourLib, PackingAnEmptyContourReleasesItsTour)
{
  Image_Ptr im = picture({"....", ".55.", "...."});
  Contour *c = Trace_Region(im.get(), 5, GE, 5, 1);
  // The length is set by hand, which makes the contour empty while it still holds a tour.
  c->length = 0;
  Pack_Contour(c);
  EXPECT_EQ(nullptr, c->tour);
  // Copying must cope with a length of 0 and a null tour.
  Contour *copy = Copy_Contour(c);
  EXPECT_EQ(0, copy->length);
  Kill_Contour(copy);
  Free_Contour(c);
  Contour *again = Trace_Region(im.get(), 6, GE, 5, 0);
  // The trace must provide a tour even if it receives the pooled contour whose tour is null.
  ASSERT_NE(nullptr, again->tour);
  // The seed 6 is (2, 1) and its left neighbour satisfies too, so the tour starts at 5.
  EXPECT_EQ(5, again->tour[0]);
  EXPECT_EQ(2, Contour_Area(again));
  Kill_Contour(again);
}

}  // namespace
