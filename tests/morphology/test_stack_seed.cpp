// Seeds from distance maxima: single shapes whose seeds are known by construction, the face rule,
// the plane-wise distance, the saturation cap, a weighted search and workspace reuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "image_lib.h"
#include "naive_stack_seed.hpp"
#include "stack_support.hpp"
#include "vq_geo3d_scalar_field.h"
#include "vq_objdetect.h"
#include "vq_object_3d.h"
#include "vq_object_3d_list.h"
#include "vq_stack.h"
#include "vq_stack_bwdist.h"
#include "vq_stack_lib.h"
#include "vq_stack_seed.h"

namespace {

using vq_test::Stack_Ptr;

struct Field_Killer {
  void operator()(Geo3d_Scalar_Field *f) const { Kill_Geo3d_Scalar_Field(f); }
};
using Field_Ptr = std::unique_ptr<Geo3d_Scalar_Field, Field_Killer>;

struct Ws_Killer {
  void operator()(Stack_Seed_Workspace *ws) const { Kill_Stack_Seed_Workspace(ws); }
};
using Ws_Ptr = std::unique_ptr<Stack_Seed_Workspace, Ws_Killer>;

Stack_Ptr blank(int w, int h, int d)
{
  Stack_Ptr s(Make_Stack(GREY, w, h, d));
  std::memset(s->array, 0, vq_test::voxel_count(s.get()));
  return s;
}

void fill_box(Stack *s, int x0, int y0, int z0, int x1, int y1, int z1)
{
  for (int z = z0; z <= z1; ++z) {
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        s->array[x + s->width * (y + s->height * z)] = 1;
      }
    }
  }
}

struct Seed {
  int x, y, z;
  double value;
};

std::vector<Seed> seeds_of(const Geo3d_Scalar_Field *f)
{
  std::vector<Seed> v;
  for (int i = 0; i < f->size; ++i) {
    v.push_back({static_cast<int>(f->points[i][0]), static_cast<int>(f->points[i][1]),
                 static_cast<int>(f->points[i][2]), f->values[i]});
    EXPECT_EQ(f->points[i][0], v.back().x);
  }
  return v;
}

using StackSeedTest = vq_test::Pool_Balanced_Test;

TEST_F(StackSeedTest, DefaultsOfANewWorkspace)
{
  Ws_Ptr ws(New_Stack_Seed_Workspace());
  EXPECT_EQ(1, ws->method);
  EXPECT_EQ(0, ws->with_boundary);
  EXPECT_EQ(nullptr, ws->seed_mask);
  EXPECT_EQ(nullptr, ws->seed_dist);
  EXPECT_EQ(nullptr, ws->weight);
}

// A solid cube of side 5 inside a larger stack: one seed at its centre, value 3, in every method
// that searches regions, and the seed mask holds that voxel only.
TEST_F(StackSeedTest, CubeOfSideFiveGivesOneSeedOfValueThree)
{
  // Per plane the centre of each of the cube's planes is 3 from the background too; the five
  // centres form one plateau whose central voxel is the cube's centre.
  const struct {
    int method;
    double value;
  } cases[] = {{1, 3.0}, {3, 3.0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.method);
    Stack_Ptr mask = blank(15, 13, 11);
    fill_box(mask.get(), 5, 4, 3, 9, 8, 7);
    Ws_Ptr ws(New_Stack_Seed_Workspace());
    ws->method = c.method;
    Field_Ptr f(Stack_Seed(mask.get(), ws.get()));
    const std::vector<Seed> s = seeds_of(f.get());
    ASSERT_EQ(1u, s.size());
    EXPECT_EQ(7, s[0].x);
    EXPECT_EQ(6, s[0].y);
    EXPECT_EQ(5, s[0].z);
    EXPECT_DOUBLE_EQ(c.value, s[0].value);
    EXPECT_EQ(9, reinterpret_cast<uint16_t *>(ws->seed_dist->array)[7 + 15 * (6 + 13 * 5)]);
    size_t ones = 0;
    for (size_t i = 0; i < vq_test::voxel_count(ws->seed_mask); ++i) {
      ones += ws->seed_mask->array[i] != 0;
    }
    EXPECT_EQ(1u, ones);
  }
}

// A one-voxel-thick disc lying on the z = 0 face and a cube inside: with_boundary 0 loses the
// disc's seed (it is on the face), non-zero keeps it.
TEST_F(StackSeedTest, SeedsOnFacesAreDroppedUnlessKept)
{
  Stack_Ptr mask = blank(20, 20, 12);
  fill_box(mask.get(), 2, 2, 0, 6, 6, 0);
  fill_box(mask.get(), 11, 11, 4, 15, 15, 8);
  const struct {
    int with_boundary;
    size_t seeds;
    bool face_seed;
  } cases[] = {{0, 1, false}, {1, 2, true}, {7, 2, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.with_boundary);
    Ws_Ptr ws(New_Stack_Seed_Workspace());
    ws->with_boundary = c.with_boundary;
    Field_Ptr f(Stack_Seed(mask.get(), ws.get()));
    const std::vector<Seed> s = seeds_of(f.get());
    ASSERT_EQ(c.seeds, s.size());
    bool face = false;
    for (const Seed &p : s) {
      if (p.z == 0) {
        face = true;
        EXPECT_EQ(4, p.x);
        EXPECT_EQ(4, p.y);
        EXPECT_DOUBLE_EQ(1.0, p.value);
      } else {
        EXPECT_EQ(13, p.x);
        EXPECT_EQ(13, p.y);
        EXPECT_EQ(6, p.z);
        EXPECT_DOUBLE_EQ(3.0, p.value);
      }
    }
    EXPECT_EQ(c.face_seed, face);
  }
}

// A slab 3 planes thick and 15 voxels wide: the 3-D distance of its middle is 2 (to top or
// bottom), the distance within its planes 8 (to the long sides).
TEST_F(StackSeedTest, PlaneMethodMeasuresWithinPlanes)
{
  Stack_Ptr mask = blank(40, 30, 9);
  fill_box(mask.get(), 5, 5, 3, 34, 19, 5);
  const struct {
    int method;
    double value;
  } cases[] = {{1, 2.0}, {3, 8.0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.method);
    Ws_Ptr ws(New_Stack_Seed_Workspace());
    ws->method = c.method;
    Field_Ptr f(Stack_Seed(mask.get(), ws.get()));
    const std::vector<Seed> s = seeds_of(f.get());
    ASSERT_FALSE(s.empty());
    for (const Seed &p : s) {
      EXPECT_DOUBLE_EQ(c.value, p.value) << p.x << " " << p.y << " " << p.z;
    }
    const uint16_t *dist = reinterpret_cast<uint16_t *>(ws->seed_dist->array);
    EXPECT_EQ(static_cast<int>(c.value * c.value), dist[20 + 40 * (12 + 30 * 4)]);
    // The per-plane map of the slab's top plane equals that of its middle plane.
    EXPECT_EQ(c.method == 3, dist[20 + 40 * (12 + 30 * 3)] == dist[20 + 40 * (12 + 30 * 4)]);
  }
}

// A single plane: the 3-D distance counts the outside above and below (every voxel 1); its seeds
// lie on the faces z = 0 and z = depth - 1 and are kept with with_boundary set.
TEST_F(StackSeedTest, SinglePlaneSeedsWithBoundary)
{
  Stack_Ptr mask = blank(31, 25, 1);
  for (int y = 0; y < 25; ++y) {
    for (int x = 0; x < 31; ++x) {
      if ((x - 15) * (x - 15) + (y - 12) * (y - 12) <= 36) {
        mask->array[x + 31 * y] = 1;
      }
    }
  }
  // Within the plane the centre's distance is that of the nearest background pixel, the outside
  // counting as background.
  long nearest = (15 + 1) * (15 + 1);
  for (int y = -1; y <= 25; ++y) {
    for (int x = -1; x <= 31; ++x) {
      const bool outside = x < 0 || y < 0 || x >= 31 || y >= 25;
      if (outside || mask->array[x + 31 * y] == 0) {
        nearest = std::min<long>(nearest, (x - 15L) * (x - 15L) + (y - 12L) * (y - 12L));
      }
    }
  }
  ASSERT_EQ(37, nearest);
  const struct {
    int method;
    double value;
  } cases[] = {{1, 1.0}, {3, std::sqrt(static_cast<double>(nearest))}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.method);
    Ws_Ptr ws(New_Stack_Seed_Workspace());
    ws->method = c.method;
    ws->with_boundary = 1;
    Field_Ptr f(Stack_Seed(mask.get(), ws.get()));
    const std::vector<Seed> s = seeds_of(f.get());
    ASSERT_EQ(1u, s.size());
    EXPECT_EQ(15, s[0].x);
    EXPECT_EQ(12, s[0].y);
    EXPECT_EQ(0, s[0].z);
    EXPECT_DOUBLE_EQ(c.value, s[0].value);
  }
}

// The face rule holds in z as in x and y: a 5 x 5 square through every plane of a 9 x 9 stack
// gives its one seed on a face with one or two planes, kept only with with_boundary set, and off
// the faces with three planes.
TEST_F(StackSeedTest, SeedsOnTheTopAndBottomFacesNeedWithBoundary)
{
  const struct {
    int depth, with_boundary;
    size_t seeds;
    int z;
  } cases[] = {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 1, 1}, {1, 1, 1, 0}, {2, 1, 1, -1}, {3, 1, 1, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "depth " << c.depth << " with_boundary " << c.with_boundary);
    Stack_Ptr mask = blank(9, 9, c.depth);
    fill_box(mask.get(), 2, 2, 0, 6, 6, c.depth - 1);
    for (int method : {1, 3}) {
      SCOPED_TRACE(method);
      Ws_Ptr ws(New_Stack_Seed_Workspace());
      ws->method = method;
      ws->with_boundary = c.with_boundary;
      Field_Ptr f(Stack_Seed(mask.get(), ws.get()));
      const std::vector<Seed> s = seeds_of(f.get());
      ASSERT_EQ(c.seeds, s.size());
      if (!s.empty()) {
        EXPECT_EQ(4, s[0].x);
        EXPECT_EQ(4, s[0].y);
        if (c.z >= 0) {
          EXPECT_EQ(c.z, s[0].z);
        }
      }
    }
  }
}

// Squared distances saturate at 65534, so no seed value exceeds its root.
TEST_F(StackSeedTest, ValuesAreCappedAtTheSaturatedDistance)
{
  Stack_Ptr mask = blank(601, 601, 1);
  std::memset(mask->array, 1, vq_test::voxel_count(mask.get()));
  Ws_Ptr ws(New_Stack_Seed_Workspace());
  ws->method = 3;
  ws->with_boundary = 1;
  Field_Ptr f(Stack_Seed(mask.get(), ws.get()));
  const std::vector<Seed> s = seeds_of(f.get());
  ASSERT_EQ(1u, s.size());
  EXPECT_DOUBLE_EQ(std::sqrt(65534.0), s[0].value);
  EXPECT_EQ(300, s[0].x);
  EXPECT_EQ(300, s[0].y);
}

// Method 2 marks every voxel not below its neighbours: the centre of a cube and the background
// voxels far from it (value 0).
TEST_F(StackSeedTest, PlainLocalMaxima)
{
  Stack_Ptr mask = blank(15, 13, 11);
  fill_box(mask.get(), 5, 4, 3, 9, 8, 7);
  Ws_Ptr ws(New_Stack_Seed_Workspace());
  ws->method = 2;
  Field_Ptr f(Stack_Seed(mask.get(), ws.get()));
  const std::vector<Seed> s = seeds_of(f.get());
  int centre = 0;
  for (const Seed &p : s) {
    if (p.value > 0) {
      ++centre;
      EXPECT_EQ(7, p.x);
      EXPECT_EQ(6, p.y);
      EXPECT_EQ(5, p.z);
      EXPECT_DOUBLE_EQ(3.0, p.value);
    } else {
      const bool far = p.x < 4 || p.x > 10 || p.y < 3 || p.y > 9 || p.z < 2 || p.z > 8;
      EXPECT_TRUE(far) << p.x << " " << p.y << " " << p.z;
    }
  }
  EXPECT_EQ(1, centre);
  // Listed from the last voxel in storage order to the first.
  for (size_t i = 1; i < s.size(); ++i) {
    EXPECT_GT(s[i - 1].x + 15 * (s[i - 1].y + 13 * s[i - 1].z), s[i].x + 15 * (s[i].y + 13 * s[i].z));
  }
}

// A bar along x has a long plateau of equal distance; a weight rising along x moves the single
// seed toward the bar's far end, while its value stays the plain distance.
TEST_F(StackSeedTest, WeightedSearchFollowsARampWeight)
{
  Stack_Ptr mask = blank(60, 21, 15);
  fill_box(mask.get(), 10, 8, 5, 49, 12, 9);
  Stack_Ptr ramp(Make_Stack(GREY, 60, 21, 15));
  for (int z = 0; z < 15; ++z) {
    for (int y = 0; y < 21; ++y) {
      for (int x = 0; x < 60; ++x) {
        ramp->array[x + 60 * (y + 21 * z)] = static_cast<uint8_t>(50 + 3 * x);
      }
    }
  }
  Ws_Ptr plain(New_Stack_Seed_Workspace());
  Field_Ptr f0(Stack_Seed(mask.get(), plain.get()));
  const std::vector<Seed> s0 = seeds_of(f0.get());
  ASSERT_EQ(1u, s0.size());
  EXPECT_NEAR(29.5, s0[0].x, 0.51);

  Ws_Ptr weighted(New_Stack_Seed_Workspace());
  weighted->weight = ramp.get();
  Field_Ptr f1(Stack_Seed(mask.get(), weighted.get()));
  const std::vector<Seed> s1 = seeds_of(f1.get());
  ASSERT_EQ(1u, s1.size());
  // The last bar voxel whose distance is still the full 3 (the end face is 3 voxels away).
  EXPECT_EQ(47, s1[0].x);
  EXPECT_EQ(10, s1[0].y);
  EXPECT_EQ(7, s1[0].z);
  EXPECT_DOUBLE_EQ(3.0, s1[0].value);
  EXPECT_EQ(ramp.get(), weighted->weight);
  EXPECT_EQ(50 + 3 * 7, ramp->array[7]);
}

// One workspace serves masks of several sizes: the seed mask and distance map follow the mask,
// and nothing of an earlier call is leaked (the sanitizers' leak check covers this).
TEST_F(StackSeedTest, WorkspaceReusedAcrossSizes)
{
  Ws_Ptr ws(New_Stack_Seed_Workspace());
  const int sizes[][3] = {{15, 13, 11}, {15, 13, 11}, {20, 9, 12}, {12, 12, 12}};
  for (const auto &sz : sizes) {
    Stack_Ptr mask = blank(sz[0], sz[1], sz[2]);
    fill_box(mask.get(), 3, 3, 3, 7, 7, 7);
    Field_Ptr f(Stack_Seed(mask.get(), ws.get()));
    const std::vector<Seed> s = seeds_of(f.get());
    ASSERT_EQ(1u, s.size());
    EXPECT_EQ(5, s[0].x);
    EXPECT_DOUBLE_EQ(3.0, s[0].value);
    for (const Stack *st : {ws->seed_dist, ws->seed_mask}) {
      EXPECT_EQ(sz[0], st->width);
      EXPECT_EQ(sz[1], st->height);
      EXPECT_EQ(sz[2], st->depth);
    }
    EXPECT_EQ(GREY16, ws->seed_dist->kind);
  }
  // A seed_dist of another kind is replaced too.
  Clean_Stack_Seed_Workspace(ws.get());
  EXPECT_EQ(nullptr, ws->seed_dist);
  ws->seed_dist = Make_Stack(GREY, 12, 12, 12);
  Stack_Ptr mask = blank(12, 12, 12);
  fill_box(mask.get(), 3, 3, 3, 7, 7, 7);
  Field_Ptr f(Stack_Seed(mask.get(), ws.get()));
  EXPECT_EQ(GREY16, ws->seed_dist->kind);
  EXPECT_EQ(1, f->size);
}

// A plateau whose two voxels nearest its centroid lie in one order along the walk and in the other
// in storage: one plane of foreground between two empty ones is a plateau of distance 1, here
//   . . . . # . .
//   . . # # . . .      (x 1..7, y 1..3 of a 9 x 7 x 3 stack, plane 1)
//   . # . . . . .
// with its centroid midway between the two voxels of the middle row. The walk from the first voxel
// in storage, (5, 1), reaches (4, 2) before (3, 2), so the seed is (4, 2, 1).
TEST_F(StackSeedTest, TiesOnAPlateauGoToTheFirstVoxelOfTheBreadthFirstWalk)
{
  Stack_Ptr mask = blank(9, 7, 3);
  for (const auto &v : {std::array<int, 2>{5, 1}, {3, 2}, {4, 2}, {2, 3}}) {
    mask->array[v[0] + 9 * (v[1] + 7 * 1)] = 1;
  }
  Ws_Ptr ws(New_Stack_Seed_Workspace());
  Field_Ptr f(Stack_Seed(mask.get(), ws.get()));
  const std::vector<Seed> s = seeds_of(f.get());
  ASSERT_EQ(1u, s.size());
  EXPECT_EQ(4, s[0].x);
  EXPECT_EQ(2, s[0].y);
  EXPECT_EQ(1, s[0].z);
  EXPECT_DOUBLE_EQ(1.0, s[0].value);
}

// The default seeds are the central voxels of the plateaus as the exported object finder lists
// them: Stack_Locmax_Region of the distance map, Stack_Find_Object_N (breadth-first voxel order)
// and Object_3d_Central_Voxel, which takes the first of equally near voxels in that order. Noise
// masks give many plateaus of a few voxels, unions of boxes ridges and flat tops.
TEST_F(StackSeedTest, SeedsAreTheCentralVoxelsOfTheObjectFinder)
{
  struct Case {
    int w, h, d;
    double density;
    uint32_t seed;
  };
  const Case cases[] = {{23, 19, 11, 0.55, 1u}, {23, 19, 11, 0.75, 2u}, {31, 7, 13, 0.9, 3u},
                        {16, 16, 16, 0.65, 4u}, {40, 33, 5, 0.8, 5u}, {48, 40, 20, 0.0, 6u}, {64, 64, 24, 0.0, 7u}};
  for (const Case &c : cases) {
    Stack_Ptr mask = blank(c.w, c.h, c.d);
    std::mt19937 rng(c.seed);
    if (c.density > 0) {
      std::bernoulli_distribution on(c.density);
      const size_t n = vq_test::voxel_count(mask.get());
      for (size_t i = 0; i < n; ++i) {
        mask->array[i] = on(rng) ? 1 : 0;
      }
    } else {
      // Unions of boxes: ridges and flat-topped plateaus of many voxels.
      for (int b = 0; b < c.w * c.h * c.d / 400; ++b) {
        const int sx = 2 + static_cast<int>(rng() % 6), sy = 2 + static_cast<int>(rng() % 6);
        const int sz = 2 + static_cast<int>(rng() % 4);
        const int x0 = static_cast<int>(rng() % static_cast<uint32_t>(c.w - sx));
        const int y0 = static_cast<int>(rng() % static_cast<uint32_t>(c.h - sy));
        const int z0 = static_cast<int>(rng() % static_cast<uint32_t>(c.d - sz));
        fill_box(mask.get(), x0, y0, z0, x0 + sx - 1, y0 + sy - 1, z0 + sz - 1);
      }
    }
    Stack_Ptr dist(Stack_Bwdist_L_U16(mask.get(), nullptr, 0));
    Stack_Ptr plateaus(Stack_Locmax_Region(dist.get(), 26));
    Object_3d_List *objs = Stack_Find_Object_N(plateaus.get(), nullptr, 1, 0, 26);
    std::vector<size_t> centres;
    size_t wide = 0;
    for (Object_3d_List *p = objs; p != nullptr; p = p->next) {
      int v[3] = {0, 0, 0};
      Object_3d_Central_Voxel(p->data, v);
      centres.push_back(static_cast<size_t>(v[0]) +
                        static_cast<size_t>(c.w) * (static_cast<size_t>(v[1]) + static_cast<size_t>(c.h) * v[2]));
      wide += p->data->size > 1;
    }
    Kill_Object_3d_List(objs);
    ASSERT_GT(wide, 10u) << "too few plateaus of several voxels to test the walk";
    std::sort(centres.rbegin(), centres.rend());
    std::vector<Seed> expected;
    const auto *d = reinterpret_cast<const uint16_t *>(dist->array);
    for (size_t at : centres) {
      const int x = static_cast<int>(at % c.w), y = static_cast<int>(at / c.w % c.h), z = static_cast<int>(at / c.w / c.h);
      if (x > 0 && x < c.w - 1 && y > 0 && y < c.h - 1 && z > 0 && z < c.d - 1) {
        expected.push_back({x, y, z, std::sqrt(static_cast<double>(d[at]))});
      }
    }
    Ws_Ptr ws(New_Stack_Seed_Workspace());
    Field_Ptr f(Stack_Seed(mask.get(), ws.get()));
    const std::vector<Seed> got = seeds_of(f.get());
    ASSERT_EQ(expected.size(), got.size()) << "case " << c.seed;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(expected[i].x, got[i].x) << "case " << c.seed << ", seed " << i;
      EXPECT_EQ(expected[i].y, got[i].y) << "case " << c.seed << ", seed " << i;
      EXPECT_EQ(expected[i].z, got[i].z) << "case " << c.seed << ", seed " << i;
      EXPECT_EQ(expected[i].value, got[i].value) << "case " << c.seed << ", seed " << i;
    }
  }
}

// Random masks of every small shape (one voxel, one row, one plane, rows wider than a chunk of the
// maxima's first pass), foreground written as 1, 2 or 255, noise or boxes, both distances and both
// face rules, against the seeds by the definitions: the points, their order and values, the
// distance map left in the workspace and the lines printed for far central voxels.
TEST_F(StackSeedTest, RandomMasksGiveTheSeedsOfTheDefinitions)
{
  const char *more = getenv("VQ_SEED_ROUNDS");
  const int rounds = more != nullptr ? atoi(more) : 160;
  const int shapes[][3] = {{1, 1, 1}, {1, 1, 6}, {9, 1, 1}, {1, 8, 1}, {6, 5, 1}, {13, 11, 1}, {7, 6, 5},
                           {11, 9, 7}, {260, 3, 2}, {3, 3, 40}, {2, 2, 2}, {10, 10, 8},
                           {42, 21, 1}, {42, 21, 3}};
  const vq_test::Walk_Order order{Stack_Neighbor_X_Offset(26), Stack_Neighbor_Y_Offset(26), Stack_Neighbor_Z_Offset(26)};
  const uint8_t ink[] = {1, 2, 255};
  std::mt19937 rng(20261213);
  for (int round = 0; round < rounds; ++round) {
    const auto &shape = shapes[round % (sizeof shapes / sizeof shapes[0])];
    const int w = shape[0], h = shape[1], d = shape[2];
    Stack_Ptr mask = blank(w, h, d);
    const size_t n = vq_test::voxel_count(mask.get());
    const int style = std::uniform_int_distribution<int>(0, w >= 42 ? 3 : 2)(rng);
    if (style == 3) {
      // Two rings side by side: ridges far from their centroids, whose seeds are reported.
      for (int c = 0; c < 2; ++c) {
        const int cx = 10 + 21 * c, cy = 10, outer = 7 + static_cast<int>(rng() % 3), inner = 2 + static_cast<int>(rng() % 2);
        for (size_t i = 0; i < n; ++i) {
          const int x = static_cast<int>(i % w) - cx, y = static_cast<int>(i / w % h) - cy;
          const int r2 = x * x + y * y;
          if (r2 <= outer * outer && r2 > inner * inner) {
            mask->array[i] = ink[rng() % 3];
          }
        }
      }
    } else if (style < 2) {
      std::bernoulli_distribution on(style == 0 ? 0.6 : 0.9);
      for (size_t i = 0; i < n; ++i) {
        mask->array[i] = on(rng) ? ink[rng() % 3] : 0;
      }
    } else {
      for (int b = 0; b < 1 + static_cast<int>(n / 60); ++b) {
        const int x0 = static_cast<int>(rng() % static_cast<uint32_t>(w)), x1 = x0 + static_cast<int>(rng() % 6);
        const int y0 = static_cast<int>(rng() % static_cast<uint32_t>(h)), y1 = y0 + static_cast<int>(rng() % 6);
        const int z0 = static_cast<int>(rng() % static_cast<uint32_t>(d)), z1 = z0 + static_cast<int>(rng() % 4);
        fill_box(mask.get(), x0, y0, z0, std::min(x1, w - 1), std::min(y1, h - 1), std::min(z1, d - 1));
      }
      for (size_t i = 0; i < n; ++i) {
        mask->array[i] = mask->array[i] != 0 ? ink[rng() % 3] : 0;
      }
    }
    vq_test::Mask m{w, h, d, {}};
    for (size_t i = 0; i < n; ++i) {
      m.fg.push_back(mask->array[i] != 0);
    }
    for (int method : {1, 3}) {
      const std::vector<int64_t> dist = vq_test::naive_seed_distance(m, method == 3);
      for (int with_boundary : {0, 1}) {
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(w) + " x " + std::to_string(h) + " x " +
                     std::to_string(d) + ", method " + std::to_string(method) + ", with_boundary " +
                     std::to_string(with_boundary));
        std::string want_said;
        const std::vector<vq_test::Naive_Seed> want =
            vq_test::naive_stack_seeds(w, h, d, dist, with_boundary != 0, order, &want_said);
        Ws_Ptr ws(New_Stack_Seed_Workspace());
        ws->method = method;
        ws->with_boundary = with_boundary;
        testing::internal::CaptureStdout();
        Field_Ptr f(Stack_Seed(mask.get(), ws.get()));
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(want_said, said);
        const auto *got_dist = reinterpret_cast<const uint16_t *>(ws->seed_dist->array);
        for (size_t i = 0; i < n; ++i) {
          ASSERT_EQ(dist[i], got_dist[i]) << "distance at voxel " << i;
        }
        const std::vector<Seed> got = seeds_of(f.get());
        ASSERT_EQ(want.size(), got.size());
        for (size_t i = 0; i < got.size(); ++i) {
          EXPECT_EQ(want[i].x, got[i].x) << "seed " << i;
          EXPECT_EQ(want[i].y, got[i].y) << "seed " << i;
          EXPECT_EQ(want[i].z, got[i].z) << "seed " << i;
          EXPECT_EQ(want[i].value, got[i].value) << "seed " << i;
        }
      }
    }
  }
}

TEST_F(StackSeedTest, EmptyMaskGivesAnEmptyField)
{
  Stack_Ptr mask = blank(9, 8, 7);
  Ws_Ptr ws(New_Stack_Seed_Workspace());
  Field_Ptr f(Stack_Seed(mask.get(), ws.get()));
  EXPECT_EQ(0, f->size);
}

// A mask without voxels has no seed, by every method and face rule; its distance map is as empty.
TEST_F(StackSeedTest, MasksWithoutVoxelsGiveEmptyFields)
{
  const int shapes[][3] = {{0, 5, 4}, {5, 0, 4}, {5, 4, 0}, {0, 0, 0}};
  for (const auto &shape : shapes) {
    for (int method : {1, 2, 3}) {
      for (int with_boundary : {0, 1}) {
        Stack_Ptr mask(Make_Stack(GREY, shape[0], shape[1], shape[2]));
        Ws_Ptr ws(New_Stack_Seed_Workspace());
        ws->method = method;
        ws->with_boundary = with_boundary;
        Field_Ptr f(Stack_Seed(mask.get(), ws.get()));
        EXPECT_EQ(0, f->size) << shape[0] << " x " << shape[1] << " x " << shape[2] << ", method " << method;
        ASSERT_NE(nullptr, ws->seed_mask);
        EXPECT_EQ(0u, vq_test::voxel_count(ws->seed_mask));
        EXPECT_EQ(0u, vq_test::voxel_count(ws->seed_dist));
      }
    }
  }
}

TEST(StackSeedDeathTest, UnknownMethodIsFatal)
{
  Stack_Ptr mask = blank(9, 8, 7);
  for (int method : {0, 4, -1}) {
    EXPECT_DEATH(
        {
          Stack_Seed_Workspace *ws = New_Stack_Seed_Workspace();
          ws->method = method;
          Stack_Seed(mask.get(), ws);
        },
        "Program aborted because of an error");
  }
}

}  // namespace
