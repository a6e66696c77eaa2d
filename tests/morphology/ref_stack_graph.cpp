// Voxel-graph distances, routes and growing against networkx (tests/morphology/ref_stack_graph.py),
// which builds its graphs from the neighbourhood and weight rules on its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "reference.hpp"
#include "stack_support.hpp"
#include "vq_sp_grow.h"
#include "vq_stack_graph.h"

namespace {

using vq_test::Stack_Ptr;

// The grow test checks the target cost only when the nearer target's reference distance is below
// this, so a pair of targets cut off by barriers skips the route checks.
const double inf = std::numeric_limits<double>::infinity();

// Ties the weight's name in the script to the function the library calls. Both must mean the same
// formula, or the two sides solve different graphs; "step" goes with a null function.
struct Weight_Name {
  const char *name;
  Weight_Func_t f;
};

// The reverse sigmoid with threshold 120 and scale 30, as the script has it.
void set_sigmoid_args(double *argv)
{
  // Only these two slots are written and the rest of argv stays as the workspace was created. The
  // numbers are not among the script's arguments, so a change here needs the same change there.
  argv[3] = 120;
  argv[4] = 30;
}

// The standard fixes the output of mt19937, so a seed gives the same volume everywhere. The cast
// keeps the low eight bits of each draw, which covers 0 to 255.
Stack_Ptr random_grey(int w, int h, int d, uint32_t seed)
{
  Stack_Ptr s(Make_Stack(GREY, w, h, d));
  std::mt19937 rng(seed);
  for (size_t i = 0; i < vq_test::voxel_count(s.get()); ++i) {
    s->array[i] = static_cast<uint8_t>(rng());
  }
  return s;
}

// The division drops a trailing partial value, so callers compare the element count with the voxel
// count before they index the result.
std::vector<double> read_doubles(const std::string &path)
{
  const std::string bytes = vq_test::read_file(path);
  std::vector<double> v(bytes.size() / sizeof(double));
  memcpy(v.data(), bytes.data(), v.size() * sizeof(double));
  return v;
}

// Builds the positional arguments both modes share; callers append their own after "stack.bin",
// which they must have written first. std::to_string keeps six decimals, enough for spacings like
// 0.5, but a finer value would reach the script rounded.
std::vector<std::string> common_args(const char *mode, const Stack *s, int conn, const double *res, const char *weight)
{
  return {mode, std::to_string(s->width), std::to_string(s->height), std::to_string(s->depth), std::to_string(conn),
          std::to_string(res[0]), std::to_string(res[1]), std::to_string(res[2]), weight, "stack.bin"};
}

struct Box_Case {
  int conn;
  Weight_Name weight;
  double res[3];
  // Inclusive bounds in the order x, y, z, low before high: {2, 8, 1, 7, 1, 4} is a box of 7 x 7 x
  // 4 voxels.
  int range[6];
};

class StackGraphNetworkx : public testing::TestWithParam<Box_Case> {};

// The script gives the distance from one source to every voxel of a box. Where the settings allow,
// the whole distance map is compared; in every case one route is checked for cost and end points.
TEST_P(StackGraphNetworkx, BoxDistancesAndRouteCost)
{
  const Box_Case &c = GetParam();
  const int W = 10, H = 9, D = 6;
  Stack_Ptr s = random_grey(W, H, D, 77 + c.conn);
  ASSERT_TRUE(vq_test::write_file("stack.bin", s->array, vq_test::voxel_count(s.get())));
  const int *r = c.range;
  const int sw = r[1] - r[0] + 1, sh = r[3] - r[2] + 1;
  const int p[3] = {r[0] + 1, r[2], r[4] + 1}, q[3] = {r[1], r[3] - 1, r[5]};
  // p and q are volume coordinates, while source and target index the box. For the range {2, 8, 1,
  // 7, 1, 4}, p is (3, 1, 2) and source is 1 + 7 * (0 + 7 * 1) = 50; q is (8, 6, 4) and target is
  // 6 + 7 * (5 + 7 * 3) = 188.
  const int source = (p[0] - r[0]) + sw * ((p[1] - r[2]) + sh * (p[2] - r[4]));
  const int target = (q[0] - r[0]) + sw * ((q[1] - r[2]) + sh * (q[2] - r[4]));

  std::vector<std::string> args = common_args("box", s.get(), c.conn, c.res, c.weight.name);
  for (int k = 0; k < 6; ++k) {
    args.push_back(std::to_string(r[k]));
  }
  args.push_back(std::to_string(source));
  args.push_back("dist.bin");
  ASSERT_EQ(0, vq_test::run_python("morphology/ref_stack_graph.py", args));
  const std::vector<double> want = read_doubles("dist.bin");
  ASSERT_EQ(static_cast<size_t>(sw * sh * (r[5] - r[4] + 1)), want.size());

  // Stack_Shortest_Path weighs unscaled steps and hands wf no sigmoid arguments (its defaults 60
  // and 5 hold there): those cases go through the route only.
  const bool unscaled = c.res[0] == 1 && c.res[1] == 1 && c.res[2] == 1 && c.weight.f != Stack_Voxel_Weight_Sr;
  Stack_Graph_Workspace *w = New_Stack_Graph_Workspace();
  w->conn = c.conn;
  w->wf = c.weight.f;
  set_sigmoid_args(w->argv);
  std::copy(c.res, c.res + 3, w->resolution);
  Stack_Graph_Workspace_Set_Range(w, r[0], r[1], r[2], r[3], r[4], r[5]);
  if (unscaled) {
    // The start is an index into the whole volume, but the distances are read back by box index,
    // in the order of the script's output.
    Stack_Shortest_Path(s.get(), p[0] + W * (p[1] + H * p[2]), w);
    for (size_t v = 0; v < want.size(); ++v) {
      // The tolerance is relative for distances above 1 and absolute below, so a distance of 0 at
      // the source does not demand an exact match.
      ASSERT_NEAR(want[v], Stack_Graph_Workspace_Dist(w, static_cast<int>(v)), 1e-9 * std::max(1.0, want[v])) << v;
    }
  }
  // In the unscaled cases this workspace has already served the distance run, so the route must
  // also come out right on a used one.
  Int_Arraylist *route = Stack_Route(s.get(), p, q, w);
  ASSERT_NE(nullptr, route);
  EXPECT_NEAR(want[target], w->value, 1e-9 * std::max(1.0, want[target]));
  EXPECT_EQ(p[0] + W * (p[1] + H * p[2]), route->array[0]);
  EXPECT_EQ(q[0] + W * (q[1] + H * q[2]), route->array[route->length - 1]);
  Kill_Int_Arraylist(route);
  Kill_Stack_Graph_Workspace(w);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, StackGraphNetworkx,
    testing::Values(Box_Case{26, {"plain", Stack_Voxel_Weight}, {1, 1, 1}, {0, 9, 0, 8, 0, 5}},
                    Box_Case{18, {"ramp", Stack_Voxel_Weight_R}, {1, 1, 1}, {2, 8, 1, 7, 1, 4}},
                    Box_Case{6, {"inverse", Stack_Voxel_Weight_I}, {1, 1, 1}, {0, 6, 2, 8, 0, 5}},
                    Box_Case{26, {"rsigmoid", Stack_Voxel_Weight_Sr}, {1, 1, 1}, {1, 9, 0, 7, 0, 5}},
                    Box_Case{26, {"ramp", Stack_Voxel_Weight_R}, {0.5, 0.5, 2}, {0, 9, 0, 8, 0, 5}},
                    Box_Case{18, {"step", nullptr}, {1, 1.5, 3}, {1, 8, 1, 8, 1, 5}}),
    [](const testing::TestParamInfo<Box_Case> &info) {
      // Test names must be unique within a suite; the index keeps them so even if two cases share
      // weight and connectivity.
      return std::string(info.param.weight.name) + "_" + std::to_string(info.param.conn) + "_" +
             std::to_string(info.index);
    });

struct Grow_Case {
  int conn;
  Weight_Name weight;
  double res[3];
};

class SpGrowNetworkx : public testing::TestWithParam<Grow_Case> {};

// The library grows from two sources towards two targets through a mask of barriers and
// conductors. The script gets the same setting as one flag per voxel and returns a distance for
// each.
TEST_P(SpGrowNetworkx, SettledDistancesAndTargetCost)
{
  const Grow_Case &c = GetParam();
  const int W = 10, H = 8, D = 5, n = W * H * D;
  for (int trial = 0; trial < 2; ++trial) {
    SCOPED_TRACE(trial);
    const uint32_t seed = 300 + c.conn * 5 + trial;
    Stack_Ptr s = random_grey(W, H, D, seed);
    ASSERT_TRUE(vq_test::write_file("stack.bin", s->array, static_cast<size_t>(n)));
    std::mt19937 rng(seed);
    std::vector<uint8_t> mask(n, 0);
    for (auto &m : mask) {
      // About 10 voxels in 100 become barriers, 15 conductors, and the other 75 stay plain.
      const uint32_t r = rng() % 100;
      m = r < 10 ? SP_GROW_BARRIER : r < 25 ? SP_GROW_CONDUCTOR : 0;
    }
    const size_t seeds[2] = {static_cast<size_t>(W + 1), static_cast<size_t>(n / 2 + 3)};
    const size_t targets[2] = {static_cast<size_t>(n - 2), static_cast<size_t>(n - W - 4)};
    // The script needs one code per voxel, so source and target codes overwrite whatever the mask
    // held there. The library gets the untouched mask and separate lists, and a seed or target
    // drawn on a barrier must still give the same result.
    std::vector<uint8_t> flag = mask;
    for (size_t v : seeds) {
      flag[v] = SP_GROW_SOURCE;
    }
    for (size_t t : targets) {
      flag[t] = SP_GROW_TARGET;
    }
    ASSERT_TRUE(vq_test::write_file("flags.bin", flag.data(), flag.size()));
    std::vector<std::string> args = common_args("grow", s.get(), c.conn, c.res, c.weight.name);
    args.push_back("flags.bin");
    args.push_back("dist.bin");
    ASSERT_EQ(0, vq_test::run_python("morphology/ref_stack_graph.py", args));
    const std::vector<double> want = read_doubles("dist.bin");
    ASSERT_EQ(static_cast<size_t>(n), want.size());

    Sp_Grow_Workspace *w = New_Sp_Grow_Workspace();
    w->conn = c.conn;
    w->wf = c.weight.f;
    set_sigmoid_args(w->argv);
    std::copy(c.res, c.res + 3, w->resolution);
    Sp_Grow_Workspace_Set_Mask(w, mask.data());
    Int_Arraylist *path = Stack_Sp_Grow(s.get(), seeds, 2, targets, 2, w);
    int settled = 0;
    for (int i = 0; i < n; ++i) {
      // Voxels with any other mark are skipped, so the test claims nothing about their distances.
      if (w->checked[i] == 1) {
        ASSERT_NEAR(want[i], w->dist[i], 1e-9 * std::max(1.0, want[i])) << i;
        ++settled;
      }
    }
    // Without this, a growth that settled nothing would pass the loop above.
    EXPECT_GT(settled, 10);
    const double best = std::min(want[targets[0]], want[targets[1]]);
    if (best < inf) {
      EXPECT_NEAR(best, w->value, 1e-9 * std::max(1.0, best));
      // Either target may end the path, since both can cost the same; the cost check above already
      // demands the cheaper one.
      const int last = path->array[path->length - 1];
      EXPECT_TRUE(static_cast<size_t>(last) == targets[0] || static_cast<size_t>(last) == targets[1]);
    }
    Kill_Int_Arraylist(path);
    Kill_Sp_Grow_Workspace(w);
  }
}

INSTANTIATE_TEST_SUITE_P(Codes, SpGrowNetworkx,
                         testing::Values(Grow_Case{26, {"ramp", Stack_Voxel_Weight_R}, {1, 1, 1}},
                                         Grow_Case{18, {"plain", Stack_Voxel_Weight}, {1, 1, 2}},
                                         Grow_Case{6, {"rsigmoid", Stack_Voxel_Weight_Sr}, {0.5, 1, 1}},
                                         Grow_Case{26, {"step", nullptr}, {1, 1, 3}}),
                         [](const testing::TestParamInfo<Grow_Case> &info) {
                           return std::string(info.param.weight.name) + "_" + std::to_string(info.param.conn);
                         });

}  // namespace
