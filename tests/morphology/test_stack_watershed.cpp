// Seeded stack watershed against the naive transcription in tests/support, with the edge cases of
// the flood, the z-gap barriers, the border peeling and the workspace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "image_lib.h"
#include "naive_watershed.hpp"
#include "stack_support.hpp"
#include "vq_error.h"
#include "vq_int_histogram.h"
#include "vq_stack_watershed.h"

namespace {

using vq_test::Naive_Box;
using vq_test::Stack_Ptr;

// Tests hand the workspace a raw mask stack and never release it themselves, so killing the
// workspace is what frees the mask. The weights are different: they point into vectors or local
// arrays of the test, which must outlive every flood that reads them.
struct Ws_Killer {
  void operator()(Stack_Watershed_Workspace *ws) const { Kill_Stack_Watershed_Workspace(ws); }
};
using Ws_Ptr = std::unique_ptr<Stack_Watershed_Workspace, Ws_Killer>;

// A stack of the kind holding the given values (exactly representable in it).
Stack_Ptr stack_of(int kind, const Naive_Box &g, const std::vector<double> &v)
{
  // The vector may hold no more values than the box has voxels, since the loop writes one voxel
  // per value without a bound check.
  Stack_Ptr s(Make_Stack(kind, g.w, g.h, g.d));
  for (size_t i = 0; i < v.size(); ++i) {
    // Each value must fit the kind, because casting an out-of-range double to an integer type is
    // undefined. The default branch serves FLOAT64 and writes eight bytes per voxel, so a kind
    // with smaller voxels, such as COLOR, must not be passed.
    switch (kind) {
    case GREY:
      s->array[i] = static_cast<uint8_t>(v[i]);
      break;
    case GREY16:
      vq_test::voxels<uint16_t>(s.get())[i] = static_cast<uint16_t>(v[i]);
      break;
    case FLOAT32:
      vq_test::voxels<float>(s.get())[i] = static_cast<float>(v[i]);
      break;
    default:
      vq_test::voxels<double>(s.get())[i] = v[i];
    }
  }
  return s;
}

// Returns a raw pointer because the result has two kinds of owner: tests either store it in
// ws->mask, which the workspace releases, or wrap it in a Stack_Ptr at once.
Stack *grey_of(const Naive_Box &g, const std::vector<uint8_t> &v)
{
  Stack *s = Make_Stack(GREY, g.w, g.h, g.d);
  memcpy(s->array, v.data(), v.size());
  return s;
}

// Copies one byte per voxel, so it gives the voxel values of GREY stacks only. The copy stays
// valid after the stack is gone.
std::vector<uint8_t> bytes_of(const Stack *s) { return {s->array, s->array + vq_test::voxel_count(s)}; }

// One parameter set of the random comparison. The same values go to the library through the
// workspace and to the naive flood as plain arguments.
struct Flood_Case {
  int kind;
  int conn;
  Naive_Box box;
  double top;        // values drawn in [0, top)
  bool weighted;
  int min_level;
  int start_level;
  int seeds;         // seed voxels drawn (labels 1 .. 244)
  double blocked;    // share of voxels with codes 245 .. 255
};

// GoogleTest finds this by argument-dependent lookup and uses it to describe the parameter of a
// failing case, instead of dumping the bytes of the struct.
void PrintTo(const Flood_Case &c, std::ostream *os)
{
  *os << "kind " << c.kind << " conn " << c.conn << " " << c.box.w << "x" << c.box.h << "x" << c.box.d << " top "
      << c.top << (c.weighted ? " weighted" : "") << " levels " << c.min_level << ".." << c.start_level;
}

class WatershedFlood : public vq_test::Pool_Balanced_Test, public testing::WithParamInterface<Flood_Case> {};

// Draws an image, a mask and, where asked, weights, floods them with the library and with the
// naive version, and requires equal labels voxel by voxel. Four seeds are run per case.
TEST_P(WatershedFlood, MatchesNaiveFlood)
{
  const Flood_Case &c = GetParam();
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    // The generator depends only on the round, connectivity, kind and depth, so a failure can be
    // repeated. Cases that agree in all of these, such as the first two, start from the same state
    // and differ through their other parameters.
    std::mt19937 rng(seed * 7919 + static_cast<uint32_t>(c.conn + c.kind * 100 + c.box.d));
    const size_t n = static_cast<size_t>(c.box.w) * c.box.h * c.box.d;
    std::vector<double> v(n);
    std::uniform_real_distribution<double> value(0.0, c.top);
    for (double &x : v) {
      x = value(rng);
      // The naive flood reads these doubles directly, so they must equal what the stack will hold
      // after its cast. For a GREY case with top 256, a draw of 255.9 becomes 255 in both; FLOAT32
      // draws are rounded to float for the same reason.
      if (c.kind == GREY || c.kind == GREY16) {
        x = std::floor(x);
      } else if (c.kind == FLOAT32) {
        x = static_cast<float>(x);
      }
    }
    std::vector<uint8_t> mask(n, 0);
    std::uniform_int_distribution<size_t> where(0, n - 1);
    std::bernoulli_distribution blocked(c.blocked);
    // Blocked codes are laid down before the seeds, so a seed can replace a barrier but a barrier
    // cannot remove a seed.
    for (uint8_t &m : mask) {
      if (blocked(rng)) {
        m = static_cast<uint8_t>(std::uniform_int_distribution<int>(245, 255)(rng));
      }
    }
    // Positions may repeat, in which case the later label wins. The seed count of a case is
    // therefore an upper limit on the seeds present, though a nonzero count leaves at least one.
    for (int s = 0; s < c.seeds; ++s) {
      mask[where(rng)] = static_cast<uint8_t>(std::uniform_int_distribution<int>(1, 244)(rng));
    }
    std::vector<double> weights;
    if (c.weighted) {
      std::uniform_real_distribution<double> wd(0.25, 1.5);
      // The weights are indexed by neighbour direction, so there must be exactly as many as the
      // connectivity. The vector stays empty in unweighted cases, which tells the naive flood to
      // use none.
      for (int j = 0; j < c.conn; ++j) {
        weights.push_back(wd(rng));
      }
    }

    Stack_Ptr stack = stack_of(c.kind, c.box, v);
    // Made for this stack, the workspace already has its link array. The edge tests below start
    // from an empty workspace instead, so both ways of getting the array are run.
    Ws_Ptr ws(Make_Stack_Watershed_Workspace(stack.get()));
    ws->mask = grey_of(c.box, mask);
    ws->conn = c.conn;
    ws->min_level = c.min_level;
    ws->start_level = c.start_level;
    ws->weights = c.weighted ? weights.data() : nullptr;
    Stack_Ptr got(Stack_Watershed(stack.get(), ws.get()));
    ASSERT_NE(nullptr, got);
    EXPECT_EQ(GREY, got->kind);
    const std::vector<uint8_t> want =
        vq_test::naive_watershed(c.box, v, mask, c.conn, weights, c.min_level, c.start_level);
    const std::vector<uint8_t> have = bytes_of(got.get());
    size_t labelled = 0;
    for (size_t i = 0; i < n; ++i) {
      ASSERT_EQ(want[i], have[i]) << "voxel " << i;
      // Only voxels that were free in the mask count, since a seed carrying its own label proves
      // no spreading.
      labelled += (have[i] != 0 && mask[i] == 0) ? 1 : 0;
    }
    // With a higher min_level every seed may happen to lie below it and stay alone, so growth is
    // demanded only where the lowest level is 0 and there is a seed.
    if (c.min_level == 0 && c.seeds > 0) {
      EXPECT_GT(labelled, 0u) << "nothing was flooded";
    }
    // The flood writes its labels into a new stack, and the mask must come back byte for byte as
    // it was given.
    EXPECT_EQ(0, memcmp(mask.data(), ws->mask->array, n)) << "the mask changed";
  }
}

// The rows cover the four kinds, the three connectivities, stacks one voxel wide or one plane
// deep, and level windows that cut off values at either end. One row has no seeds, so nothing may
// be labelled; another draws from all 65536 levels of GREY16. Tests are named by row position, so
// a row inserted in the middle renames those after it.
INSTANTIATE_TEST_SUITE_P(
    Random, WatershedFlood,
    testing::Values(Flood_Case{GREY, 26, {20, 17, 9}, 256, false, 0, 65535, 6, 0.02},
                    Flood_Case{GREY, 26, {20, 17, 9}, 8, false, 0, 65535, 9, 0.0},
                    Flood_Case{GREY, 6, {20, 17, 9}, 12, false, 3, 65535, 5, 0.05},
                    Flood_Case{GREY, 18, {31, 7, 5}, 256, false, 40, 180, 7, 0.01},
                    Flood_Case{GREY16, 26, {16, 16, 8}, 3000, false, 100, 2500, 8, 0.03},
                    Flood_Case{GREY16, 6, {1, 40, 30}, 60000, false, 0, 65535, 4, 0.0},
                    Flood_Case{FLOAT32, 18, {15, 13, 11}, 90.0, false, 10, 65535, 6, 0.02},
                    Flood_Case{FLOAT64, 26, {25, 21, 1}, 500.0, false, 0, 400, 5, 0.02},
                    Flood_Case{GREY, 26, {14, 12, 10}, 200, true, 20, 65535, 6, 0.01},
                    Flood_Case{GREY16, 6, {14, 12, 10}, 1000, true, 0, 1200, 6, 0.0},
                    Flood_Case{FLOAT32, 18, {14, 12, 10}, 300.0, true, 5, 65535, 6, 0.02},
                    Flood_Case{FLOAT64, 26, {9, 9, 9}, 40.0, true, 0, 65535, 3, 0.0},
                    Flood_Case{GREY, 26, {12, 12, 4}, 256, false, 0, 65535, 0, 0.0},
                    Flood_Case{GREY16, 26, {16, 16, 8}, 65536, false, 0, 65535, 8, 0.03},
                    Flood_Case{GREY16, 18, {41, 33, 19}, 60000, false, 0, 65535, 30, 0.01},
                    Flood_Case{GREY16, 26, {67, 9, 17}, 2000, false, 150, 1500, 12, 0.02},
                    Flood_Case{FLOAT32, 6, {33, 29, 18}, 70000.0, false, 300, 65535, 20, 0.02}),
    [](const testing::TestParamInfo<Flood_Case> &info) { return "case" + std::to_string(info.index); });

class WatershedEdges : public vq_test::Pool_Balanced_Test {};

// One row of voxels (depth and height 1) with its own seeds and parameters.
struct Row_Case {
  // The values, the mask and the wanted labels have one entry per voxel and must be of equal
  // length, as the box is sized from the values alone.
  const char *what;
  std::vector<double> values;
  std::vector<uint8_t> mask;
  int conn;
  int min_level;
  int start_level;
  std::vector<uint8_t> want;
};

// Take the values 50 10 40 30 60 with seeds 1 and 2 at the ends. At level 60 seed 2 claims the 30,
// at level 50 seed 1 claims the 10, and at level 30 region 2 claims the 40 in the middle. The 10
// would reach it only at level 10, so the labels are 1 1 2 2 2.
TEST_F(WatershedEdges, RowsFloodAsTheRulesSay)
{
  // Each row isolates one rule and its wanted labels are written by hand, so a mistake shared by
  // the library and the naive flood would still show.
  const Row_Case cases[] = {
      {"equal levels: each seed takes its side",
       {5, 5, 5, 5}, {1, 0, 0, 2}, 26, 0, 65535, {1, 1, 2, 2}},
      {"ties go to the region whose seed comes first in index order, at the middle voxel",
       {5, 5, 5}, {7, 0, 3}, 6, 0, 65535, {7, 7, 3}},
      {"a barrier keeps two regions apart in a bright image",
       {200, 200, 200, 200, 200}, {1, 0, 255, 0, 2}, 26, 0, 65535, {1, 1, 0, 2, 2}},
      {"codes 245..254 are never flooded nor seeds",
       {9, 9, 9, 9}, {1, 250, 0, 0}, 26, 0, 65535, {1, 0, 0, 0}},
      {"min_level above every free voxel leaves only the seeds",
       {100, 3, 4, 5, 100}, {1, 0, 0, 0, 2}, 26, 6, 65535, {1, 0, 0, 0, 2}},
      {"a seed below min_level keeps its label and does not spread",
       {2, 50, 50}, {4, 0, 0}, 26, 10, 65535, {4, 0, 0}},
      {"a voxel is claimed when first queued, before its own level is reached",
       {50, 10, 40, 30, 60}, {1, 0, 0, 0, 2}, 6, 0, 65535, {1, 1, 2, 2, 2}},
      {"a darker voxel waits for its level: the later region with the brighter path wins",
       {20, 5, 6, 30, 30}, {1, 0, 0, 0, 2}, 6, 0, 65535, {1, 1, 2, 2, 2}},
      {"start_level below the seeds starts them all at start_level",
       {90, 80, 85, 95}, {1, 0, 0, 2}, 6, 0, 10, {1, 1, 2, 2}},
      {"a dark dip below min_level separates",
       {30, 30, 1, 30, 30}, {3, 0, 0, 0, 0}, 26, 2, 65535, {3, 3, 0, 0, 0}},
  };
  for (const Row_Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Naive_Box box{static_cast<int>(c.values.size()), 1, 1};
    Stack_Ptr stack = stack_of(GREY, box, c.values);
    Ws_Ptr ws(New_Stack_Watershed_Workspace());
    ws->mask = grey_of(box, c.mask);
    ws->conn = c.conn;
    ws->min_level = c.min_level;
    ws->start_level = c.start_level;
    Stack_Ptr got(Stack_Watershed(stack.get(), ws.get()));
    ASSERT_NE(nullptr, got);
    EXPECT_EQ(c.want, bytes_of(got.get()));
    // Holding the naive flood to the same rows supports the random test, where it is the only
    // reference.
    EXPECT_EQ(c.want, vq_test::naive_watershed(box, c.values, c.mask, c.conn, {}, c.min_level, c.start_level))
        << "the table row disagrees with the naive flood";
  }
}

// A step changes z by at most one even with 26 neighbours, so one full plane of barrier codes
// cannot be crossed. The image is equally bright everywhere, which leaves the barrier as the only
// thing separating the regions.
TEST_F(WatershedEdges, BarrierPlaneKeepsRegionsApart)
{
  const Naive_Box box{6, 5, 7};
  const size_t n = 6 * 5 * 7;
  std::vector<double> v(n, 250);
  std::vector<uint8_t> mask(n, 0);
  for (int y = 0; y < box.h; ++y) {
    for (int x = 0; x < box.w; ++x) {
      mask[box.at(x, y, 3)] = STACK_WATERSHED_BARRIER;
    }
  }
  mask[box.at(2, 2, 0)] = 11;
  mask[box.at(4, 1, 6)] = 22;
  Stack_Ptr stack = stack_of(GREY, box, v);
  Ws_Ptr ws(New_Stack_Watershed_Workspace());
  ws->mask = grey_of(box, mask);
  Stack_Ptr got(Stack_Watershed(stack.get(), ws.get()));
  ASSERT_NE(nullptr, got);
  for (int z = 0; z < box.d; ++z) {
    for (int y = 0; y < box.h; ++y) {
      for (int x = 0; x < box.w; ++x) {
        // Each region fills its side completely: planes 0 to 2 get 11, planes 4 to 6 get 22, and
        // the barrier plane itself stays 0 in the result.
        const int want = z < 3 ? 11 : (z == 3 ? 0 : 22);
        ASSERT_EQ(want, got->array[box.at(x, y, z)]) << x << " " << y << " " << z;
      }
    }
  }
}

// Separates the two reasons for a null result. The single voxel is refused without a mask and
// again with a seeded one, then a stack of two voxels is refused only until it gets a mask.
TEST_F(WatershedEdges, NoResultWithoutMaskOrForOneVoxel)
{
  Stack_Ptr one(Make_Stack(GREY, 1, 1, 1));
  one->array[0] = 9;
  Ws_Ptr ws(New_Stack_Watershed_Workspace());
  EXPECT_EQ(nullptr, Stack_Watershed(one.get(), ws.get()));
  ws->mask = Make_Stack(GREY, 1, 1, 1);
  ws->mask->array[0] = 1;
  EXPECT_EQ(nullptr, Stack_Watershed(one.get(), ws.get()));
  Stack_Ptr two(Make_Stack(GREY, 2, 1, 1));
  two->array[0] = two->array[1] = 9;
  // Drops the one-voxel mask, so that the next call again meets a workspace without a mask and the
  // assignment after it does not leak the old one.
  Clean_Stack_Watershed_Workspace(ws.get());
  EXPECT_EQ(nullptr, Stack_Watershed(two.get(), ws.get()));
  ws->mask = Make_Stack(GREY, 2, 1, 1);
  ws->mask->array[0] = 5;
  ws->mask->array[1] = 0;
  Stack_Ptr got(Stack_Watershed(two.get(), ws.get()));
  ASSERT_NE(nullptr, got);
  EXPECT_EQ(5, got->array[1]);
  EXPECT_NE(nullptr, ws->array) << "the link array was made for the stack and kept";
}

// Levels above the top join the current level as the top would; levels below 0 and NaN lie below
// every min_level, so such voxels stay unlabelled and such seeds never spread. The naive flood
// takes the values as they are, with NaN as -1.
TEST_F(WatershedEdges, LevelsOutsideTheRange)
{
  // The box has 315 voxels, so the seeds sit at indices 0, 3, 157 and 311. Index 0 is a multiple
  // of 17 and therefore a NaN seed.
  const Naive_Box box{9, 7, 5};
  const size_t n = 9 * 7 * 5;
  std::mt19937 rng(404);
  std::uniform_real_distribution<double> wild(-3e5, 3e5);
  std::vector<double> raw(n), plain(n);
  for (size_t i = 0; i < n; ++i) {
    // Two versions of the image are kept: raw, with NaN, goes to the library, and plain, with -1
    // in its place, to the naive flood. Every later change to one must be made to the other.
    raw[i] = (i % 17 == 0) ? std::nan("") : wild(rng);
    plain[i] = std::isnan(raw[i]) ? -1 : raw[i];
  }
  std::vector<uint8_t> mask(n, 0);
  mask[0] = 4;
  mask[3] = 1;
  mask[n / 2] = 2;
  mask[n - 4] = 3;
  // Taking the absolute value guarantees one seed that is not negative, so that something can
  // spread. The seed at n - 4 is made negative to show the opposite.
  raw[n / 2] = std::fabs(raw[n / 2]);
  plain[n / 2] = raw[n / 2];
  raw[n - 4] = -7.5;
  plain[n - 4] = -7.5;
  // Here 0 stands for a run without weights, not for weights of zero; the other entries give the
  // same weight to all 26 directions.
  for (double w : {0.0, 0.5, 1.0, 40.0}) {
    SCOPED_TRACE(w);
    std::vector<double> weights(26, w);
    Ws_Ptr ws(New_Stack_Watershed_Workspace());
    ws->mask = grey_of(box, mask);
    // Both limits lie outside the level range. The naive flood is given 0 and 65535 instead, so
    // equal results show that the library treats such limits as the ends of the range.
    ws->start_level = 900000;
    ws->min_level = -40;
    if (w > 0) {
      ws->weights = weights.data();
    }
    // The temporary stack lives until the end of this full expression, which covers the call; the
    // result is a separate stack and can be read afterwards.
    Stack_Ptr got(Stack_Watershed(stack_of(FLOAT64, box, raw).get(), ws.get()));
    const std::vector<uint8_t> want =
        vq_test::naive_watershed(box, plain, mask, 26, w > 0 ? weights : std::vector<double>{}, 0, 65535);
    ASSERT_NE(nullptr, got);
    EXPECT_EQ(want, bytes_of(got.get()));
    size_t flooded = 0, below = 0;
    for (size_t i = 0; i < n; ++i) {
      flooded += mask[i] == 0 && got->array[i] != 0;
      // The comparison is negated so that NaN is counted too: NaN > -0.5 is false, which makes the
      // condition true. For weighted values, -0.5 is the edge at which a product no longer rounds
      // to level 0.
      below += mask[i] == 0 && !(raw[i] * (w > 0 ? w : 1) > -0.5) && got->array[i] != 0;
    }
    EXPECT_GT(flooded, 0u);
    EXPECT_EQ(0u, below) << "a voxel below level 0 or NaN was flooded";
  }
}

// One row of FLOAT64 voxels, conn 6 (neighbour 2 is -x, 3 is +x), min_level 0.
struct Range_Case {
  const char *what;
  std::vector<double> values;
  std::vector<uint8_t> mask;
  // Applies to the step towards +x, which is the direction the flood takes from a seed at the left
  // end of a row.
  double weight_plus_x;  // NaN: no weights
  std::vector<uint8_t> want;
};

// Plain values are truncated but weighted products are rounded. Thus -0.5 alone gives level 0 and
// floods, 3 x -0.2 = -0.6 rounds to -1 and is never reached, and 3 x -0.1 = -0.3 rounds to 0 and
// floods. Zero times NaN is still NaN and has no level.
TEST_F(WatershedEdges, RowsAtTheEndsOfTheLevelRange)
{
  // Both constants are NaN; the two names only tell a missing weight from a voxel without a value
  // in the table.
  const double none = std::nan("");
  const double nan = std::nan("");
  const Range_Case cases[] = {
      {"a negative voxel is below every level", {10, -5, 10}, {1, 0, 0}, none, {1, 0, 0}},
      {"a value in (-1, 0) truncates to level 0", {10, -0.5, 10}, {1, 0, 0}, none, {1, 1, 1}},
      {"NaN has no level", {10, nan, 10}, {1, 0, 0}, none, {1, 0, 0}},
      {"a negative seed keeps its label and never spreads", {-3, 10, 10}, {2, 0, 0}, none, {2, 0, 0}},
      {"a NaN seed keeps its label and never spreads", {nan, 10}, {2, 0}, none, {2, 0}},
      {"values above the top flood at the top", {1e6, 5, 2e6, 3e6}, {1, 0, 0, 2}, none, {1, 1, 2, 2}},
      {"a weighted product rounding to -1 is below every level", {10, 3, 10}, {1, 0, 0}, -0.2, {1, 0, 0}},
      {"a weighted product rounding to 0 floods", {10, 3, 4}, {1, 0, 0}, -0.1, {1, 1, 1}},
      {"a zero weight on NaN has no level", {10, nan, 10}, {1, 0, 0}, 0.0, {1, 0, 0}},
      {"a zero weight on a value gives level 0", {10, 7, 10}, {1, 0, 0}, 0.0, {1, 1, 1}},
  };
  for (const Range_Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Naive_Box box{static_cast<int>(c.values.size()), 1, 1};
    std::vector<double> weights(6, 1.0);
    // For rows without weights this stores a NaN, which is never read because the pointer below is
    // then null.
    weights[3] = c.weight_plus_x;
    Stack_Ptr stack = stack_of(FLOAT64, box, c.values);
    Ws_Ptr ws(New_Stack_Watershed_Workspace());
    ws->mask = grey_of(box, c.mask);
    ws->conn = 6;
    ws->weights = std::isnan(c.weight_plus_x) ? nullptr : weights.data();
    Stack_Ptr got(Stack_Watershed(stack.get(), ws.get()));
    ASSERT_NE(nullptr, got);
    EXPECT_EQ(c.want, bytes_of(got.get()));
  }
}

// The statements run in a child process that is expected to end, so the stacks and workspaces they
// create are not released. In each block one property is wrong and the rest fit, so that the
// refusal can be put down to that property.
TEST(WatershedDeath, MismatchedMaskOrKindEndsTheProcess)
{
  // In this style the child runs the test binary anew up to the death statement instead of
  // continuing from a plain fork, which is more robust when threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The mask has one plane where the stack has two.
  EXPECT_DEATH(
      {
        Stack *s = Make_Stack(GREY, 4, 4, 2);
        Stack_Watershed_Workspace *ws = New_Stack_Watershed_Workspace();
        ws->mask = Make_Stack(GREY, 4, 4, 1);
        Stack_Watershed(s, ws);
      },
      "");
  // The dimensions agree here, but the mask has two bytes per voxel while labels and barrier codes
  // are single bytes.
  EXPECT_DEATH(
      {
        Stack *s = Make_Stack(GREY, 4, 4, 2);
        Stack_Watershed_Workspace *ws = New_Stack_Watershed_Workspace();
        ws->mask = Make_Stack(GREY16, 4, 4, 2);
        Stack_Watershed(s, ws);
      },
      "");
  // The mask is acceptable and the image kind is not: a COLOR voxel is three bytes and gives no
  // single level.
  EXPECT_DEATH(
      {
        Stack *s = Make_Stack(COLOR, 4, 4, 2);
        Stack_Watershed_Workspace *ws = New_Stack_Watershed_Workspace();
        ws->mask = Make_Stack(GREY, 4, 4, 2);
        Stack_Watershed(s, ws);
      },
      "");
  // The barrier pass needs image and mask of the same size as well; here only the height differs.
  EXPECT_DEATH(
      {
        Stack *s = Make_Stack(GREY, 4, 4, 2);
        Stack *m = Make_Stack(GREY, 4, 3, 2);
        Stack_Watershed_Zgap_Barrier(s, m);
      },
      "");
  // Border peeling works on labels, so its input must be GREY.
  EXPECT_DEATH(
      {
        Stack *s = Make_Stack(GREY16, 4, 4, 2);
        Stack_Watershed_Workspace *ws = New_Stack_Watershed_Workspace();
        Stack_Region_Border_Shrink(s, ws);
      },
      "");
  // The image is filled with 3, so it does have a maximum, and the extra plane of the mask is the
  // only mismatch.
  EXPECT_DEATH(
      {
        Stack *s = Make_Stack(GREY, 4, 4, 2);
        memset(s->array, 3, 32);
        Stack_Watershed_Workspace *ws = New_Stack_Watershed_Workspace();
        ws->mask = Make_Stack(GREY, 4, 4, 3);
        Stack_Watershed_Infer_Parameter(s, ws);
      },
      "");
  // Image and mask fit and are initialised, which leaves the connectivity of 7, none of 6, 18 and
  // 26, as the cause.
  EXPECT_DEATH(
      {
        Stack *s = Make_Stack(GREY, 4, 4, 2);
        memset(s->array, 3, 32);
        Stack_Watershed_Workspace *ws = New_Stack_Watershed_Workspace();
        ws->mask = Make_Stack(GREY, 4, 4, 2);
        memset(ws->mask->array, 0, 32);
        ws->conn = 7;
        Stack_Watershed(s, ws);
      },
      "");
}

class WatershedZgap : public vq_test::Pool_Balanced_Test {};

// A single column along z with one entry per plane in each vector.
struct Column_Case {
  const char *what;
  std::vector<double> values;
  std::vector<uint8_t> mask;
  std::vector<uint8_t> want;
};

// A gap needs a fall followed by a rise. In 10 5 3 8 only the 3 is barred, being the last voxel to
// fall; in 10 4 4 4 9 the whole flat bottom is. A column that ends before it rises again gets no
// barrier.
TEST_F(WatershedZgap, ColumnsAsTheRulesSay)
{
  const Column_Case cases[] = {
      {"fall then rise: the last fallen voxel only", {10, 5, 3, 8}, {0, 0, 0, 0}, {0, 0, 255, 0}},
      {"falls that never rise: no barrier", {10, 9, 7, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"a flat gap bottom is barred up to the rise", {10, 4, 4, 4, 9}, {0, 0, 0, 0, 0}, {0, 255, 255, 255, 0}},
      {"non-free codes are kept", {10, 4, 4, 9}, {0, 7, 0, 0}, {0, 7, 255, 0}},
      {"two gaps", {9, 2, 9, 9, 1, 1, 5}, {0, 0, 0, 0, 0, 0, 0}, {0, 255, 0, 0, 255, 255, 0}},
      {"rising first: no gap", {1, 2, 3, 2}, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"one plane: nothing", {4}, {0}, {0}},
  };
  for (const Column_Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Naive_Box box{1, 1, static_cast<int>(c.values.size())};
    for (int kind : {GREY, GREY16, FLOAT32, FLOAT64}) {
      SCOPED_TRACE(kind);
      Stack_Ptr s = stack_of(kind, box, c.values);
      // The barrier pass writes into the mask it is given, so every kind starts from a fresh copy.
      Stack_Ptr m(grey_of(box, c.mask));
      Stack_Watershed_Zgap_Barrier(s.get(), m.get());
      EXPECT_EQ(c.want, bytes_of(m.get()));
    }
    std::vector<uint8_t> naive = c.mask;
    vq_test::naive_zgap(box, c.values, naive);
    EXPECT_EQ(c.want, naive) << "the table row disagrees with the naive rule";
  }
}

TEST_F(WatershedZgap, RandomStacksMatchNaiveColumns)
{
  for (int kind : {GREY, GREY16, FLOAT32, FLOAT64}) {
    SCOPED_TRACE(kind);
    const Naive_Box box{13, 11, 17};
    const size_t n = 13 * 11 * 17;
    std::mt19937 rng(50 + kind);
    std::vector<double> v(n);
    for (double &x : v) {
      // Only seven different values are drawn, so falls, rises and flat bottoms are all frequent
      // in columns of 17 voxels.
      x = static_cast<double>(std::uniform_int_distribution<int>(0, 6)(rng));
      // Gives the floating kinds a fraction that both represent exactly. The test relies on their
      // kind constants being no smaller than FLOAT32 and those of the integer kinds being smaller.
      if (kind >= FLOAT32) {
        x += 0.25;
      }
    }
    std::vector<uint8_t> mask(n, 0);
    for (uint8_t &m : mask) {
      // Codes stop at 254, so every 255 found afterwards was set by the barrier pass and can be
      // counted as such.
      m = std::bernoulli_distribution(0.1)(rng) ? static_cast<uint8_t>(1 + rng() % 254) : 0;
    }
    Stack_Ptr s = stack_of(kind, box, v);
    // The mask must be copied before the naive pass, which overwrites the vector in place and
    // turns it into the expected result.
    Stack_Ptr m(grey_of(box, mask));
    Stack_Watershed_Zgap_Barrier(s.get(), m.get());
    vq_test::naive_zgap(box, v, mask);
    EXPECT_EQ(mask, bytes_of(m.get()));
    size_t barriers = 0;
    for (uint8_t b : mask) {
      barriers += b == 255 ? 1 : 0;
    }
    // With 2431 voxels this asks for more than 121 barriers, so two masks that were merely left
    // alone could not pass.
    EXPECT_GT(barriers, n / 20);
  }
}

// Unlike the flood, which ends the process for a COLOR image, the barrier pass prints a message
// and returns. The message is compared to the letter.
TEST_F(WatershedZgap, OtherKindsReportAndLeaveTheMask)
{
  const Naive_Box box{2, 2, 3};
  Stack_Ptr s(Make_Stack(COLOR, 2, 2, 3));
  memset(s->array, 0, 2 * 2 * 3 * 3);
  s->array[12 * 1] = 9;
  Stack_Ptr m(grey_of(box, std::vector<uint8_t>(12, 0)));
  testing::internal::CaptureStderr();
  Stack_Watershed_Zgap_Barrier(s.get(), m.get());
  EXPECT_EQ("Unsuppoted stack kind: GREY, GREY16, FLOAT32, FLOAT64 only\n", testing::internal::GetCapturedStderr());
  EXPECT_EQ(std::vector<uint8_t>(12, 0), bytes_of(m.get()));
}

class WatershedShrink : public vq_test::Pool_Balanced_Test {};

// Peels randomly overlapping label boxes with each connectivity and compares the result with the
// naive peeling. The input must stay as it was.
TEST_F(WatershedShrink, RandomLabelsMatchNaivePeeling)
{
  for (int conn : {6, 18, 26}) {
    for (uint32_t seed = 1; seed <= 3; ++seed) {
      SCOPED_TRACE(conn * 100 + seed);
      const Naive_Box box{24, 20, 9};
      const size_t n = 24 * 20 * 9;
      std::mt19937 rng(seed + conn);
      // Boxes of labels painted over each other, so regions touch and some are thin.
      std::vector<uint8_t> labels(n, 0);
      for (int b = 0; b < 14; ++b) {
        const int x0 = rng() % box.w, y0 = rng() % box.h, z0 = rng() % box.d;
        const int x1 = x0 + 1 + rng() % 12, y1 = y0 + 1 + rng() % 10, z1 = z0 + 1 + rng() % 6;
        // The third seed draws from all labels up to 255, so the codes that are special in a flood
        // mask are also tried as ordinary labels.
        const uint8_t l = static_cast<uint8_t>(1 + rng() % (seed == 3 ? 255 : 9));
        // Box ends are exclusive and may lie beyond the stack, so each loop also stops at the
        // stack's edge.
        for (int z = z0; z < z1 && z < box.d; ++z) {
          for (int y = y0; y < y1 && y < box.h; ++y) {
            for (int x = x0; x < x1 && x < box.w; ++x) {
              labels[box.at(x, y, z)] = l;
            }
          }
        }
      }
      Stack_Ptr in(grey_of(box, labels));
      Ws_Ptr ws(Make_Stack_Watershed_Workspace(in.get()));
      ws->conn = conn;
      Stack_Ptr got(Stack_Region_Border_Shrink(in.get(), ws.get()));
      ASSERT_NE(nullptr, got);
      EXPECT_EQ(labels, bytes_of(in.get())) << "the input changed";
      const std::vector<uint8_t> want = vq_test::naive_border_shrink(box, labels, conn);
      EXPECT_EQ(want, bytes_of(got.get()));
      EXPECT_NE(labels, want) << "nothing was peeled";
    }
  }
}

// The edge of the stack is no border: a label that fills everything has no differing neighbour and
// keeps all 60 voxels. A bar one voxel thick and a lone corner voxel touch background everywhere
// and vanish.
TEST_F(WatershedShrink, WholeStackRegionStaysAndThinRegionVanishes)
{
  const Naive_Box box{5, 4, 3};
  Ws_Ptr ws(New_Stack_Watershed_Workspace());
  Stack_Ptr full(grey_of(box, std::vector<uint8_t>(60, 7)));
  Stack_Ptr kept(Stack_Region_Border_Shrink(full.get(), ws.get()));
  EXPECT_EQ(std::vector<uint8_t>(60, 7), bytes_of(kept.get()));

  std::vector<uint8_t> thin(60, 0);
  for (int x = 0; x < 5; ++x) {
    thin[box.at(x, 1, 1)] = 3;
  }
  thin[box.at(0, 3, 2)] = 1;
  Stack_Ptr in(grey_of(box, thin));
  // The workspace is used a second time, so nothing left in it by the first call may affect this
  // result.
  Stack_Ptr gone(Stack_Region_Border_Shrink(in.get(), ws.get()));
  EXPECT_EQ(std::vector<uint8_t>(60, 0), bytes_of(gone.get()));

  // A 5x5x5 cube of one label inside background: its 98 border voxels go first, the 26 core
  // voxels next to them in the first round and the centre in the second.
  const Naive_Box cube{7, 7, 7};
  std::vector<uint8_t> c(343, 0);
  for (int z = 1; z < 6; ++z) {
    for (int y = 1; y < 6; ++y) {
      for (int x = 1; x < 6; ++x) {
        c[cube.at(x, y, z)] = 2;
      }
    }
  }
  Stack_Ptr cin(grey_of(cube, c));
  Ws_Ptr ws2(New_Stack_Watershed_Workspace());
  Stack_Ptr cout_(Stack_Region_Border_Shrink(cin.get(), ws2.get()));
  EXPECT_EQ(vq_test::naive_border_shrink(cube, c, 26), bytes_of(cout_.get()));
  EXPECT_EQ(std::vector<uint8_t>(343, 0), bytes_of(cout_.get()));
}

// Thick regions outlast the five rounds, so what remains shows how many voxels each round took.
TEST_F(WatershedShrink, ThickRegionsKeepACore)
{
  const Naive_Box box{64, 60, 30};
  const size_t n = 64 * 60 * 30;
  std::vector<uint8_t> labels(n, 0);
  // Each row holds the start x, y, z, the exclusive end x, y, z and the label. Later boxes
  // overwrite earlier ones: label 200 takes the part it shares with label 4, and also touches
  // label 9 and the face z = 0.
  const int boxes[3][7] = {{2, 2, 1, 40, 44, 28, 9}, {40, 10, 3, 63, 58, 29, 4}, {10, 44, 0, 50, 60, 20, 200}};
  for (const auto &b : boxes) {
    for (int z = b[2]; z < b[5]; ++z) {
      for (int y = b[1]; y < b[4]; ++y) {
        for (int x = b[0]; x < b[3]; ++x) {
          labels[box.at(x, y, z)] = static_cast<uint8_t>(b[6]);
        }
      }
    }
  }
  for (int conn : {6, 26}) {
    SCOPED_TRACE(conn);
    Stack_Ptr in(grey_of(box, labels));
    Ws_Ptr ws(New_Stack_Watershed_Workspace());
    ws->conn = conn;
    Stack_Ptr got(Stack_Region_Border_Shrink(in.get(), ws.get()));
    const std::vector<uint8_t> want = vq_test::naive_border_shrink(box, labels, conn);
    EXPECT_EQ(want, bytes_of(got.get()));
    size_t kept[256] = {};
    for (uint8_t v : want) {
      ++kept[v];
    }
    // Every region must keep a large core, otherwise the comparison above would hold for any
    // peeling that removes everything.
    EXPECT_GT(kept[9], 1000u);
    EXPECT_GT(kept[4], 1000u);
    EXPECT_GT(kept[200], 1000u);
  }
}

class WatershedInfer : public vq_test::Pool_Balanced_Test {};

// The values of the 18-connected plateaus that no neighbour rises above, once per plateau.
std::vector<int> naive_maximum_values(const Naive_Box &g, const std::vector<double> &v)
{
  // Each unseen positive voxel starts a breadth-first fill over voxels of equal value, during
  // which neighbours are checked for a higher one. Voxels at 0 or below never count as maxima.
  const std::vector<vq_test::Naive_Step> steps = vq_test::naive_steps(18);
  std::vector<char> seen(v.size(), 0);
  std::vector<int> found;
  for (long start = 0; start < static_cast<long>(v.size()); ++start) {
    if (seen[start] || v[start] <= 0) {
      continue;
    }
    bool top = true;
    std::deque<long> todo{start};
    seen[start] = 1;
    while (!todo.empty()) {
      const long p = todo.front();
      todo.pop_front();
      const int x = static_cast<int>(p % g.w), y = static_cast<int>((p / g.w) % g.h),
                z = static_cast<int>(p / (static_cast<long>(g.w) * g.h));
      for (const vq_test::Naive_Step &s : steps) {
        if (!g.has(x + s.dx, y + s.dy, z + s.dz)) {
          continue;
        }
        const long q = g.at(x + s.dx, y + s.dy, z + s.dz);
        // The fill goes on after a higher neighbour is found, so that the whole plateau is marked
        // as seen. In the row 9 5 5 5, stopping at the first 5 would let a later 5 start anew, see
        // nothing higher and be reported as a maximum beside 9.
        if (v[q] > v[start]) {
          top = false;
        } else if (v[q] == v[start] && !seen[q]) {
          seen[q] = 1;
          todo.push_back(q);
        }
      }
    }
    if (top) {
      // The fraction is dropped, so a plateau at 12.5 is listed as 12, matching the integer
      // levels.
      found.push_back(static_cast<int>(v[start]));
    }
  }
  return found;
}

// The expected start level is the highest truncated value under a seed, and the expected min level
// is the triangle threshold of a histogram of the plateau maxima. That threshold comes from the
// library itself, so this test checks the histogram it is fed, not the threshold's own rule.
TEST_F(WatershedInfer, LevelsFromMaximaAndSeeds)
{
  for (int kind : {GREY, GREY16, FLOAT32}) {
    for (uint32_t seed = 1; seed <= 3; ++seed) {
      SCOPED_TRACE(kind * 10 + seed);
      const Naive_Box box{22, 19, 7};
      const size_t n = 22 * 19 * 7;
      std::mt19937 rng(seed * 31 + kind);
      std::vector<double> v(n);
      for (double &x : v) {
        x = std::uniform_int_distribution<int>(0, kind == GREY ? 60 : 900)(rng);
        if (kind == FLOAT32) {
          x += 0.5;
        }
      }
      std::vector<uint8_t> mask(n, 0);
      int want_start = 0;
      for (int k = 0; k < 5; ++k) {
        const size_t at = rng() % n;
        mask[at] = static_cast<uint8_t>(1 + rng() % 244);
      }
      // Adds a code that is not a seed. It may land on one of the seeds, which is why the expected
      // start level is computed from the finished mask.
      mask[rng() % n] = 250;
      for (size_t i = 0; i < n; ++i) {
        if (mask[i] >= 1 && mask[i] <= 244 && static_cast<int>(v[i]) > want_start) {
          want_start = static_cast<int>(v[i]);
        }
      }
      const std::vector<int> tops = naive_maximum_values(box, v);
      // Guards against an image with too few maxima to make a meaningful histogram.
      ASSERT_GT(tops.size(), 10u);
      const int lo = *std::min_element(tops.begin(), tops.end());
      const int hi = *std::max_element(tops.begin(), tops.end());
      // The histogram array starts with the number of bins and the lowest value, and the counts
      // follow from index 2. With maxima from 12 to 60 it has 51 entries: 49 bins, and value 60 is
      // counted at index 50.
      std::vector<int> hist(static_cast<size_t>(hi - lo + 3), 0);
      hist[0] = hi - lo + 1;
      hist[1] = lo;
      for (int t : tops) {
        ++hist[static_cast<size_t>(t - lo + 2)];
      }
      // The window ends one below the highest maximum, so the top bin is left out.
      const int want_min = Int_Histogram_Triangle_Threshold(hist.data(), lo, hi - 1);

      Stack_Ptr stack = stack_of(kind, box, v);
      Ws_Ptr ws(New_Stack_Watershed_Workspace());
      ws->mask = grey_of(box, mask);
      testing::internal::CaptureStdout();
      Stack_Watershed_Infer_Parameter(stack.get(), ws.get());
      EXPECT_EQ("min level: " + std::to_string(want_min) + "\n", testing::internal::GetCapturedStdout());
      EXPECT_EQ(want_min, ws->min_level);
      EXPECT_EQ(want_start, ws->start_level);
      EXPECT_EQ(mask, bytes_of(ws->mask)) << "the mask changed";
    }
  }
}

TEST_F(WatershedInfer, EmptyCases)
{
  const Naive_Box box{5, 5, 2};
  Stack_Ptr zero(stack_of(GREY, box, std::vector<double>(50, 0)));
  Ws_Ptr ws(New_Stack_Watershed_Workspace());
  // A value other than the expected 0, so that the check below proves the call stored its result.
  ws->min_level = 33;
  testing::internal::CaptureStdout();
  Stack_Watershed_Infer_Parameter(zero.get(), ws.get());
  EXPECT_EQ("min level: 0\n", testing::internal::GetCapturedStdout());
  EXPECT_EQ(0, ws->min_level);
  EXPECT_EQ(0, ws->start_level) << "no mask, no seeds";
  // Every voxel carries a code above the seed labels, so there is a mask but still no seed to
  // start from.
  ws->mask = grey_of(box, std::vector<uint8_t>(50, 250));
  Stack_Ptr flat(stack_of(GREY, box, std::vector<double>(50, 17)));
  testing::internal::CaptureStdout();
  Stack_Watershed_Infer_Parameter(flat.get(), ws.get());
  const std::string printed = testing::internal::GetCapturedStdout();
  // One plateau of 17: the window 17 .. 16 is empty, which the triangle threshold answers with 16.
  EXPECT_EQ("min level: 16\n", printed);
  EXPECT_EQ(0, ws->start_level) << "code 250 is no seed";
}

class WatershedWorkspace : public vq_test::Pool_Balanced_Test {};

// Follows one workspace through its defaults, printing, cleaning and resetting. Printing mentions
// the mask size only when there is a mask.
TEST_F(WatershedWorkspace, DefaultsPrintAndRelease)
{
  Ws_Ptr ws(New_Stack_Watershed_Workspace());
  EXPECT_EQ(nullptr, ws->array);
  EXPECT_EQ(nullptr, ws->mask);
  EXPECT_EQ(26, ws->conn);
  EXPECT_EQ(0, ws->min_level);
  EXPECT_EQ(65535, ws->start_level);
  EXPECT_EQ(nullptr, ws->weights);

  testing::internal::CaptureStdout();
  Print_Stack_Watershed_Workspace(ws.get());
  EXPECT_EQ("Connection: 26\n", testing::internal::GetCapturedStdout());
  ws->mask = Make_Stack(GREY, 3, 4, 5);
  ws->conn = 6;
  testing::internal::CaptureStdout();
  Print_Stack_Watershed_Workspace(ws.get());
  EXPECT_EQ("Connection: 6\nMask size: 3 x 4 x 5\n", testing::internal::GetCapturedStdout());

  // The weights are a local array, so cleaning may only forget the pointer; freeing it would be an
  // error.
  double w[6] = {1, 1, 1, 1, 1, 1};
  ws->weights = w;
  ws->min_level = 9;
  // Cleaning drops the mask and the weights but keeps the numeric settings, which is why min_level
  // is still 9. Only the reset to defaults restores those.
  Clean_Stack_Watershed_Workspace(ws.get());
  EXPECT_EQ(nullptr, ws->mask);
  EXPECT_EQ(nullptr, ws->weights);
  EXPECT_EQ(9, ws->min_level);
  Default_Stack_Watershed_Workspace(ws.get());
  EXPECT_EQ(26, ws->conn);
  EXPECT_EQ(0, ws->min_level);

  Stack_Ptr s(Make_Stack(GREY16, 6, 5, 4));
  // Held as a raw pointer because the release is itself part of the test.
  Stack_Watershed_Workspace *made = Make_Stack_Watershed_Workspace(s.get());
  ASSERT_NE(nullptr, made->array);
  made->array[6 * 5 * 4 - 1] = 3;  // the array spans every voxel (checked by the sanitizer)
  Kill_Stack_Watershed_Workspace(made);
  // Both release functions must accept null.
  Kill_Stack_Watershed_Workspace(nullptr);
  Delete_Stack_Watershed_Workspace(nullptr);
}

}  // namespace
