// Shortest-path growing against the relaxed distances of tests/support/naive_sp_grow.hpp, with
// the edge cases of codes, conductor regions, length buffers, drawing and the furthest point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "naive_sp_grow.hpp"
#include "stack_support.hpp"
#include "vq_int_histogram.h"
#include "vq_sp_grow.h"
#include "vq_stack_lib.h"
#include "vq_stack_threshold.h"

namespace {

using vq_test::Stack_Ptr;

// Grows shortest paths through small random or hand-built stacks and compares what the workspace
// holds afterwards (dist, path, checked, length, value) with an independent answer. The
// parameterised test builds a flag array from mask, seeds and targets, relaxes it naively, then
// re-walks the returned path with step_kind and path_cost. The other tests pin single rules by
// exact numbers: conductor jumps, truncation and ties in the max-min mode, buffers reused across
// stack sizes, fatal inputs, drawing, parameter inference and the furthest point. In each test a
// workspace is configured first, then grown, and its arrays are read before the next growth or
// clean-up overwrites them.
const double inf = std::numeric_limits<double>::infinity();

// Lets unique_ptr release the workspace through its own library call, also when an ASSERT leaves
// the test early.
struct Ws_Killer {
  void operator()(Sp_Grow_Workspace *w) const { Kill_Sp_Grow_Workspace(w); }
};
using Ws_Ptr = std::unique_ptr<Sp_Grow_Workspace, Ws_Killer>;

struct List_Killer {
  void operator()(Int_Arraylist *l) const { Kill_Int_Arraylist(l); }
};
using List_Ptr = std::unique_ptr<Int_Arraylist, List_Killer>;

// Fills the stack with the low byte of a seeded generator, so the same size and seed give the same
// voxels on each run and a failure can be repeated.
Stack_Ptr grey_stack(int w, int h, int d, uint32_t seed)
{
  Stack_Ptr s(Make_Stack(GREY, w, h, d));
  std::mt19937 rng(seed);
  for (size_t i = 0; i < vq_test::voxel_count(s.get()); ++i) {
    s->array[i] = static_cast<uint8_t>(rng());
  }
  return s;
}

// Adapts a library weight function to the three-argument form the naive growth takes. The lambda
// keeps the argv pointer, not the values, so the workspace that owns argv must outlive the rule.
vq_test::Weight_Rule rule_of(Weight_Func_t f, const double *argv)
{
  return [f, argv](double d, double a, double b) {
    // Works on a private copy: slots 0 to 2 are overwritten with step length, value left and value
    // entered, while the slots from 3 on carry the workspace's parameters through unchanged.
    double r[10];
    std::copy(argv, argv + 10, r);
    r[0] = d;
    r[1] = a;
    r[2] = b;
    return f(r);
  };
}

// The step kind between two voxels: 1 neighbours, 2 both in one conductor region (a jump), 0
// neither.
int step_kind(int64_t a, int64_t b, const Stack *s, int conn, const std::vector<uint8_t> &flag)
{
  const int64_t W = s->width, H = s->height;
  // Coordinates come from the index x + W * (y + H * z). With W = 9 and H = 8, index 100 gives x =
  // 1, y = 11 % 8 = 3 and z = 100 / 72 = 1. Comparing coordinates rather than indices keeps the
  // end of one row from passing as a neighbour of the start of the next.
  const int dx = static_cast<int>(b % W - a % W), dy = static_cast<int>((b / W) % H - (a / W) % H),
            dz = static_cast<int>(b / (W * H) - a / (W * H));
  // Adjacency is tested first, so two touching conductor voxels count as kind 1, not as a jump;
  // path_cost therefore has to check their flags itself.
  if (vq_test::is_neighbor(conn, dx, dy, dz)) {
    return 1;
  }
  if (flag[a] != SP_GROW_CONDUCTOR || flag[b] != SP_GROW_CONDUCTOR) {
    return 0;
  }
  // Flood the conductor region of a and look for b.
  const int64_t n = vq_test::voxel_count(s);
  std::vector<char> seen(n, 0);
  std::vector<int64_t> todo{a};
  // Voxels are marked when pushed, not when popped, so each enters the list at most once and the
  // flood ends.
  seen[a] = 1;
  while (!todo.empty()) {
    const int64_t u = todo.back();
    todo.pop_back();
    if (u == b) {
      return 2;
    }
    // Scans the whole stack for each popped voxel, which is quadratic in the voxel count and
    // bearable just because the test stacks hold a few hundred voxels.
    for (int64_t v = 0; v < n; ++v) {
      if (!seen[v] && flag[v] == SP_GROW_CONDUCTOR) {
        const int ex = static_cast<int>(v % W - u % W), ey = static_cast<int>((v / W) % H - (u / W) % H),
                  ez = static_cast<int>(v / (W * H) - u / (W * H));
        if (vq_test::is_neighbor(conn, ex, ey, ez)) {
          seen[v] = 1;
          todo.push_back(v);
        }
      }
    }
  }
  return 0;
}

// Checks the path's steps and returns its additive cost under the rule (jumps and conductor to
// conductor steps free).
double path_cost(const Int_Arraylist *list, const Stack *s, int conn, const std::vector<uint8_t> &flag,
                 const vq_test::Naive_Grow_Settings &opts)
{
  // A path of one voxel, or an empty one, never enters the loop and costs 0.
  double cost = 0;
  const int64_t W = s->width, H = s->height;
  for (int k = 1; k < list->length; ++k) {
    const int64_t a = list->array[k - 1], b = list->array[k];
    const int kind = step_kind(a, b, s, conn, flag);
    // A failed expectation does not stop the sum, so a broken path reports its bad step here and
    // usually a wrong total in the caller as well.
    EXPECT_NE(0, kind) << a << " -> " << b;
    if (kind == 2 || (flag[a] == SP_GROW_CONDUCTOR && flag[b] == SP_GROW_CONDUCTOR)) {
      continue;
    }
    const int dx = static_cast<int>(b % W - a % W), dy = static_cast<int>((b / W) % H - (a / W) % H),
              dz = static_cast<int>(b / (W * H) - a / (W * H));
    // Each axis is scaled before the root is taken: with a z resolution of 2, a step of one voxel
    // in x and one in z measures sqrt(1 + 4), about 2.236.
    const double step = std::sqrt(dx * dx * opts.res[0] * opts.res[0] + dy * dy * opts.res[1] * opts.res[1] +
                                  dz * dz * opts.res[2] * opts.res[2]);
    // The order of the two values matters: a is the voxel left and b the one entered, which an
    // asymmetric weight can tell apart.
    cost += opts.weight ? opts.weight(step, vq_test::voxel_value(s, a), vq_test::voxel_value(s, b)) : step;
  }
  return cost;
}

// A weight that tells the voxel a step leaves from the voxel it enters.
double uneven_weight(void *argv)
{
  // With a unit step from value 10 to value 20 this gives 1 + 20 + 10 = 31, and 1 + 40 + 5 = 46
  // the other way round, so swapped arguments show up as a wrong distance.
  const double *r = static_cast<const double *>(argv);
  return r[0] * (1.0 + 2.0 * r[1] + 0.5 * r[2]);
}

// One configuration of the oracle test. A null wf makes a step cost its plain length, and ntarget
// 0 lets the growth run until nothing reachable is left.
struct Grow_Case {
  int conn;
  int sp_option;
  Weight_Func_t wf;
  bool with_mask;
  int ntarget;
};

class SpGrowOracle : public testing::TestWithParam<Grow_Case> {};

// Runs four random stacks per configuration. Distances are compared voxel by voxel, then the end
// voxel, the value and the path are checked against the same naive result.
TEST_P(SpGrowOracle, CostAndPathMatchTheRelaxedDistances)
{
  const Grow_Case &c = GetParam();
  const int W = 9, H = 8, D = 5;
  for (int trial = 0; trial < 4; ++trial) {
    SCOPED_TRACE(trial);
    // Derived from the case and the trial, so runs repeat: conn 26, option 0, one target and trial
    // 1 give 1000 + 17 + 26 + 0 + 1 = 1044.
    const uint32_t seed = 1000 + trial * 17 + c.conn + c.sp_option * 3 + c.ntarget;
    Stack_Ptr s = grey_stack(W, H, D, seed);
    const size_t n = vq_test::voxel_count(s.get());
    std::mt19937 rng(seed);
    std::vector<uint8_t> mask(n, 0);
    if (c.with_mask) {
      for (size_t i = 0; i < n; ++i) {
        const uint32_t r = rng() % 100;
        // Out of 100 draws, 0 to 11 become barriers, 12 to 29 conductors and 30 alone a source, so
        // about one voxel in a hundred is an extra source beside the seeds.
        mask[i] = r < 12 ? SP_GROW_BARRIER : r < 30 ? SP_GROW_CONDUCTOR : r < 31 ? SP_GROW_SOURCE : 0;
      }
    }
    // The two seeds may coincide or fall on a barrier or conductor; the flag array built below
    // marks them as sources either way.
    std::vector<size_t> seeds = {rng() % n, rng() % n};
    std::vector<size_t> targets;
    for (int k = 0; k < c.ntarget; ++k) {
      size_t t = rng() % n;
      // Redraws a target that is already a source, since such a target ends the growth at once and
      // would leave nothing to compare; that case has its own test. Targets may still repeat each
      // other.
      while (std::find(seeds.begin(), seeds.end(), t) != seeds.end() || mask[t] == SP_GROW_SOURCE) {
        t = rng() % n;
      }
      targets.push_back(t);
    }
    Ws_Ptr w(New_Sp_Grow_Workspace());
    w->conn = c.conn;
    w->sp_option = c.sp_option;
    w->wf = c.wf;
    w->argv[3] = 120;
    w->argv[4] = 30;
    w->resolution[2] = 2.0;
    // A marker that shows whether the growth wrote the value; it must survive a run that reaches
    // nothing.
    w->value = -7;
    if (c.with_mask) {
      Sp_Grow_Workspace_Set_Mask(w.get(), mask.data());
    }
    List_Ptr path(Stack_Sp_Grow(s.get(), seeds.data(), seeds.size(), targets.data(), targets.size(), w.get()));

    // Rebuilds the roles the growth should see: the mask first, then seeds and targets on top, so
    // a target drawn on a barrier is still a voxel that can be reached.
    std::vector<uint8_t> flag = mask;
    for (size_t v : seeds) {
      flag[v] = SP_GROW_SOURCE;
    }
    for (size_t t : targets) {
      flag[t] = SP_GROW_TARGET;
    }
    vq_test::Naive_Grow_Settings opts;
    opts.conn = c.conn;
    opts.res[2] = 2.0;
    opts.maxmin = c.sp_option == 1;
    // In the max-min mode the weight function plays no part, so the rule stays unset there even
    // when the case names one.
    if (c.wf != nullptr && c.sp_option == 0) {
      opts.weight = rule_of(c.wf, w->argv);
    }
    const std::vector<double> want = vq_test::naive_grow(s.get(), flag, opts);
    // Both start at the values that mean nothing was found: best_target stays infinite if no
    // target can be reached, farthest stays minus infinity if no ordinary voxel can.
    double best_target = inf, farthest = -inf;
    for (size_t i = 0; i < n; ++i) {
      if (flag[i] == SP_GROW_TARGET) {
        best_target = std::min(best_target, want[i]);
      } else if (want[i] < inf && flag[i] != SP_GROW_SOURCE) {
        farthest = std::max(farthest, want[i]);
      }
    }
    for (size_t i = 0; i < n; ++i) {
      // Reaching a target stops the growth early, so unsettled voxels may have a finite naive
      // distance. They are judged just when no target was reachable, and then they must be
      // unreachable too.
      if (w->checked[i] == 1) {
        ASSERT_LT(want[i], inf) << i;
        // The tolerance is relative, with a floor of 1 so that distances near zero are not held to
        // an impossibly small difference.
        ASSERT_NEAR(want[i], w->dist[i], 1e-9 * std::max(1.0, std::fabs(want[i]))) << i;
      } else if (best_target == inf) {
        // Nothing stopped the growth: whatever can be reached was settled.
        ASSERT_EQ(inf, want[i]) << i;
      }
    }
    // An empty list is correct just when no target could be reached, and the value must then be
    // the one set before the run.
    if (path->length == 0) {
      EXPECT_EQ(-7, w->value);
      EXPECT_EQ(inf, best_target);
      continue;
    }
    EXPECT_EQ(SP_GROW_SOURCE, flag[path->array[0]]);
    const int64_t last = path->array[path->length - 1];
    // A reachable target decides the end voxel and the value; otherwise the path must end at the
    // largest distance among the voxels reached.
    if (best_target < inf) {
      EXPECT_EQ(SP_GROW_TARGET, flag[last]);
      EXPECT_NEAR(best_target, w->value, 1e-9 * std::max(1.0, std::fabs(best_target)));
    } else {
      EXPECT_NEAR(farthest, w->value, 1e-9 * std::max(1.0, std::fabs(farthest)));
    }
    EXPECT_EQ(w->dist[last], w->value);
    // The cost along the path can be added up again in the additive mode alone. A max-min distance
    // is a bottleneck, not a sum, so there the steps are checked for validity and no total is
    // formed.
    if (c.sp_option == 0) {
      EXPECT_NEAR(w->value, path_cost(path.get(), s.get(), c.conn, flag, opts), 1e-9 * std::max(1.0, w->value));
    } else {
      for (int k = 1; k < path->length; ++k) {
        EXPECT_NE(0, step_kind(path->array[k - 1], path->array[k], s.get(), c.conn, flag));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Codes, SpGrowOracle,
    testing::Values(Grow_Case{26, 0, Stack_Voxel_Weight_R, false, 1}, Grow_Case{26, 0, Stack_Voxel_Weight_R, true, 2},
                    Grow_Case{18, 0, nullptr, true, 1}, Grow_Case{6, 0, Stack_Voxel_Weight_S, true, 3},
                    Grow_Case{6, 0, Stack_Voxel_Weight_I, false, 0}, Grow_Case{26, 0, Stack_Voxel_Weight, true, 0},
                    Grow_Case{26, 1, Stack_Voxel_Weight_R, false, 1}, Grow_Case{18, 1, nullptr, true, 2},
                    Grow_Case{6, 1, Stack_Voxel_Weight_R, true, 0}, Grow_Case{26, 0, uneven_weight, true, 1},
                    Grow_Case{6, 0, uneven_weight, false, 0}),
    [](const testing::TestParamInfo<Grow_Case> &info) {
      // The index at the end keeps names unique, as the weight function is not part of them: the
      // fifth and the last case would both be conn6_option0_targets0 without it.
      return "conn" + std::to_string(info.param.conn) + "_option" + std::to_string(info.param.sp_option) +
             (info.param.with_mask ? "_mask" : "") + "_targets" + std::to_string(info.param.ntarget) + "_" +
             std::to_string(info.index);
    });

// The mask makes voxel 60 a source and the target list names it too, so the result is that single
// voxel at value 0, although voxel 30 is also a target. The same holds when a seed is its own
// target.
TEST(SpGrow, TargetThatIsASourceEndsAtOnce)
{
  Stack_Ptr s = grey_stack(5, 5, 5, 3);
  std::vector<uint8_t> mask(125, 0);
  mask[60] = SP_GROW_SOURCE;
  Ws_Ptr w(New_Sp_Grow_Workspace());
  w->value = 9;
  Sp_Grow_Workspace_Set_Mask(w.get(), mask.data());
  const size_t seeds[1] = {7};
  const size_t targets[2] = {30, 60};
  List_Ptr path(Stack_Sp_Grow(s.get(), seeds, 1, targets, 2, w.get()));
  EXPECT_EQ((std::vector<int>{60}), std::vector<int>(path->array, path->array + path->length));
  EXPECT_EQ(0.0, w->value);
  const size_t seeds2[1] = {30};
  const size_t targets2[1] = {30};
  // The max-min mode gives a source minus its voxel value as distance, yet the reported value here
  // must still be 0. The 9 set next shows that it is really written.
  w->sp_option = 1;
  w->value = 9;
  List_Ptr again(Stack_Sp_Grow(s.get(), seeds2, 1, targets2, 1, w.get()));
  EXPECT_EQ((std::vector<int>{30}), std::vector<int>(again->array, again->array + again->length));
  EXPECT_EQ(0.0, w->value);
}

TEST(SpGrow, BarrierWallKeepsTheTargetAndEndsAtTheLastSettledVoxel)
{
  const int W = 8, H = 5, D = 3;
  Stack_Ptr s = grey_stack(W, H, D, 4);
  std::vector<uint8_t> mask(W * H * D, 0);
  for (int z = 0; z < D; ++z) {
    for (int y = 0; y < H; ++y) {
      // Fills the whole plane x = 5 in all rows and slices; one gap would let a diagonal step of
      // the 26-neighbourhood slip through.
      mask[5 + W * (y + H * z)] = SP_GROW_BARRIER;
    }
  }
  Ws_Ptr w(New_Sp_Grow_Workspace());
  Sp_Grow_Workspace_Set_Mask(w.get(), mask.data());
  // The seed at (1, 2, 1) is index 1 + 8 * 7 = 57 and the target at (7, 2, 1) is 63, on the far
  // side of the wall.
  const size_t seeds[1] = {1 + W * (2 + H * 1)};
  const size_t targets[1] = {7 + W * (2 + H * 1)};
  List_Ptr path(Stack_Sp_Grow(s.get(), seeds, 1, targets, 1, w.get()));
  ASSERT_GT(path->length, 1);
  double largest = 0;
  for (int i = 0; i < W * H * D; ++i) {
    // The wall itself, the target and all voxels behind it must stay unsettled, while all voxels
    // in front of it must be settled even though the target was never found.
    if (i % W >= 5) {
      EXPECT_NE(1, w->checked[i]) << i;
    } else {
      EXPECT_EQ(1, w->checked[i]) << i;
      largest = std::max(largest, w->dist[i]);
    }
  }
  EXPECT_EQ(largest, w->value);
  EXPECT_EQ(seeds[0], static_cast<size_t>(path->array[0]));
}

// A conductor strip covers x = 3 to 8 of the middle row between the seed at x = 0 and the target
// at x = 11.
TEST(SpGrow, ConductorRegionIsCrossedAtNoCostAndThePathJumps)
{
  const int W = 12, H = 3, D = 1;
  Stack_Ptr s(Make_Stack(GREY, W, H, D));
  std::fill(s->array, s->array + W * H, 10);
  std::vector<uint8_t> mask(W * H, 0);
  for (int x = 3; x <= 8; ++x) {
    mask[x + W * 1] = SP_GROW_CONDUCTOR;
  }
  // Both passes expect the same path and value, so recording lengths must not change the growth
  // itself.
  for (int enable : {0, 1}) {
    SCOPED_TRACE(enable);
    Ws_Ptr w(New_Sp_Grow_Workspace());
    w->conn = 8;
    w->wf = nullptr;
    if (enable) {
      Sp_Grow_Workspace_Enable_Eucdist_Buffer(w.get());
    }
    Sp_Grow_Workspace_Set_Mask(w.get(), mask.data());
    const size_t seeds[1] = {0 + W * 1};
    const size_t targets[1] = {11 + W * 1};
    List_Ptr path(Stack_Sp_Grow(s.get(), seeds, 1, targets, 1, w.get()));
    // Three steps to the region, one free crossing, three steps out.
    EXPECT_DOUBLE_EQ(6.0, w->value);
    // The whole strip shares the distance of its entry voxel, because moving inside it is free.
    for (int x = 3; x <= 8; ++x) {
      EXPECT_EQ(3.0, w->dist[x + W]);
    }
    // The path goes from x = 3 straight to x = 8: the voxels crossed between are left out, so
    // consecutive entries of a path need not be neighbours.
    EXPECT_EQ((std::vector<int>{W, 1 + W, 2 + W, 3 + W, 8 + W, 9 + W, 10 + W, 11 + W}),
              std::vector<int>(path->array, path->array + path->length));
    if (enable) {
      // The jump adds no length either: the exit voxel keeps the 3 of the entry, and three more
      // steps make 6 at the target.
      EXPECT_EQ(3.0, w->length[8 + W]);
      EXPECT_EQ(6.0, w->length[11 + W]);
    } else {
      EXPECT_EQ(nullptr, w->length);
    }
  }
}

// Without targets or barriers each voxel gets settled, and the path must end at a voxel holding
// the largest distance.
TEST(SpGrow, NoTargetsSettlesEverythingAndEndsFarthest)
{
  const int W = 6, H = 6, D = 4;
  Stack_Ptr s = grey_stack(W, H, D, 12);
  Ws_Ptr w(New_Sp_Grow_Workspace());
  const size_t seeds[1] = {0};
  List_Ptr path(Stack_Sp_Grow(s.get(), seeds, 1, nullptr, 0, w.get()));
  double largest = 0;
  for (int i = 0; i < W * H * D; ++i) {
    ASSERT_EQ(1, w->checked[i]);
    largest = std::max(largest, w->dist[i]);
  }
  EXPECT_EQ(largest, w->value);
  EXPECT_EQ(largest, w->dist[path->array[path->length - 1]]);
}

// The seed sits in the centre of a 3 x 3 x 3 block whose other 26 voxels are barriers, so there is
// no voxel to end a path at.
TEST(SpGrow, NothingReachableGivesAnEmptyListAndKeepsTheValue)
{
  Stack_Ptr s = grey_stack(3, 3, 3, 1);
  std::vector<uint8_t> mask(27, SP_GROW_BARRIER);
  mask[13] = 0;
  Ws_Ptr w(New_Sp_Grow_Workspace());
  w->value = 42;
  Sp_Grow_Workspace_Set_Mask(w.get(), mask.data());
  const size_t seeds[1] = {13};
  List_Ptr path(Stack_Sp_Grow(s.get(), seeds, 1, nullptr, 0, w.get()));
  EXPECT_EQ(0, path->length);
  EXPECT_EQ(42, w->value);
}

// The seed keeps minus its own voxel value unrounded, while each distance passed on from it is cut
// to an integer. Float voxels are needed to see this, as grey values have no fraction to lose.
TEST(SpGrow, MaxMinDistancesAreIntegersAfterTheFirstStep)
{
  const int W = 7, H = 6, D = 4;
  Stack_Ptr s(Make_Stack(FLOAT32, W, H, D));
  std::mt19937 rng(5);
  float *p = vq_test::voxels<float>(s.get());
  for (int i = 0; i < W * H * D; ++i) {
    p[i] = static_cast<float>(rng() % 10000) / 37.0f;
  }
  Ws_Ptr w(New_Sp_Grow_Workspace());
  w->sp_option = 1;
  const size_t seeds[1] = {W + 1};
  List_Ptr path(Stack_Sp_Grow(s.get(), seeds, 1, nullptr, 0, w.get()));
  EXPECT_EQ(-static_cast<double>(p[W + 1]), w->dist[W + 1]);
  for (int i = 0; i < W * H * D; ++i) {
    if (i != W + 1) {
      ASSERT_EQ(std::trunc(w->dist[i]), w->dist[i]) << i;
    }
  }
  // Negative values: the seed's own distance is then positive and fractional, and it too is
  // truncated before it bounds the first step.
  for (int i = 0; i < W * H * D; ++i) {
    // Subtracting 0.25 keeps even a draw of 0 below zero, so all distances of sources come out
    // positive.
    p[i] = -static_cast<float>(rng() % 10000) / 37.0f - 0.25f;
  }
  List_Ptr negative(Stack_Sp_Grow(s.get(), seeds, 1, nullptr, 0, w.get()));
  EXPECT_EQ(-static_cast<double>(p[W + 1]), w->dist[W + 1]);
  for (int i = 0; i < W * H * D; ++i) {
    if (i != W + 1) {
      ASSERT_EQ(std::trunc(w->dist[i]), w->dist[i]) << i;
    }
  }
}

// A row s1 r1 n r2 s2: s1 (100) settles r1 first at -100, s2 (50) settles r2 at -50; both then
// offer n the same truncated bottleneck -30, r1 before r2, so only the brightness of r1 and r2
// decides n's predecessor.
struct Maxmin_Tie_Case {
  // Printed by SCOPED_TRACE to tell which row failed.
  const char *name;
  float r1, n, r2;
  int pred;  // expected predecessor of n
};

TEST(SpGrow, MaxMinTieGoesToTheBrighterPredecessor)
{
  const Maxmin_Tie_Case cases[] = {
      {"later one brighter", 30.6f, 0.0f, 30.9f, 3},
      {"earlier one brighter", 30.9f, 0.0f, 30.6f, 1},
      {"bright n, later one brighter", 30.6f, 250.0f, 30.9f, 3},
      {"bright n, earlier one brighter", 30.9f, 250.0f, 30.6f, 1},
      {"equal values keep the first", 30.6f, 0.0f, 30.6f, 1},
  };
  // Voxels 0 to 4 hold s1, r1, n, r2 and s2. A distance is minus the smallest value left on the
  // way, without the voxel entered: r1 gets -100 from s1, and n gets max(-100, -30.6), cut to -30.
  // From r2 it is max(-50, -30.9), again -30.
  for (const Maxmin_Tie_Case &c : cases) {
    SCOPED_TRACE(c.name);
    Stack_Ptr s(Make_Stack(FLOAT32, 5, 1, 1));
    float *p = vq_test::voxels<float>(s.get());
    p[0] = 100;
    p[1] = c.r1;
    p[2] = c.n;
    p[3] = c.r2;
    p[4] = 50;
    Ws_Ptr w(New_Sp_Grow_Workspace());
    w->sp_option = 1;
    const size_t seeds[2] = {0, 4};
    List_Ptr path(Stack_Sp_Grow(s.get(), seeds, 2, nullptr, 0, w.get()));
    EXPECT_EQ(-100.0, w->dist[1]);
    EXPECT_EQ(-50.0, w->dist[3]);
    // Holds for n = 0 and for n = 250 alike, since the value of the voxel entered does not count.
    EXPECT_EQ(-30.0, w->dist[2]);
    EXPECT_EQ(c.pred, w->path[2]);
    // -30 is the largest of the distances, so the path ends at n.
    EXPECT_EQ(2, path->array[path->length - 1]);
  }
}

// From one seed to one target, with a direction-free weight and unit voxels, growing is the
// voxel-level Dijkstra of the voxel graphs: the same offers in the same neighbour order, so every
// predecessor, ties included, agrees.
TEST(SpGrow, OneSeedToOneTargetEqualsTheVoxelDijkstra)
{
  const int W = 9, H = 7, D = 5;
  for (int conn : {6, 18, 26}) {
    // Two grey levels produce many equal costs and so test the tie order; 256 levels make ties
    // rarer.
    for (int levels : {2, 256}) {
      SCOPED_TRACE(std::to_string(conn) + " levels " + std::to_string(levels));
      Stack_Ptr s(Make_Stack(GREY, W, H, D));
      std::mt19937 rng(conn * 7 + levels);
      for (int i = 0; i < W * H * D; ++i) {
        s->array[i] = static_cast<uint8_t>(rng() % levels);
      }
      const int p[3] = {4, 3, 2}, q[3] = {8, 6, 4};
      // The target (8, 6, 4) is index 314, the last voxel of the stack, so much of the stack is
      // likely to be offered a distance before the growth stops.
      const size_t seed = p[0] + W * (p[1] + H * p[2]), target = q[0] + W * (q[1] + H * q[2]);
      Ws_Ptr w(New_Sp_Grow_Workspace());
      w->conn = conn;
      w->wf = Stack_Voxel_Weight;
      List_Ptr path(Stack_Sp_Grow(s.get(), &seed, 1, &target, 1, w.get()));
      Stack_Graph_Workspace *gw = New_Stack_Graph_Workspace();
      gw->conn = conn;
      gw->wf = Stack_Voxel_Weight;
      int *want = Stack_Graph_Shortest_Path(s.get(), p, q, gw);
      // Compares the whole predecessor arrays, not just the path to the target. EXPECT rather than
      // ASSERT lets the raw buffer and the graph workspace below be released after a mismatch.
      EXPECT_EQ(std::vector<int>(want, want + W * H * D), std::vector<int>(w->path, w->path + W * H * D));
      free(want);
      Kill_Stack_Graph_Workspace(gw);
    }
  }
}

// Recomputes each voxel's length from its chain of predecessors, in both modes, since the length
// is kept apart from the distance being minimised.
TEST(SpGrow, LengthsSumTheScaledStepsAlongEachPath)
{
  const int W = 8, H = 7, D = 5;
  Stack_Ptr s = grey_stack(W, H, D, 21);
  std::vector<uint8_t> mask(W * H * D, 0);
  std::mt19937 rng(2);
  for (auto &m : mask) {
    m = rng() % 6 == 0 ? SP_GROW_CONDUCTOR : 0;
  }
  for (int option : {0, 1}) {
    SCOPED_TRACE(option);
    Ws_Ptr w(New_Sp_Grow_Workspace());
    w->sp_option = option;
    w->resolution[0] = 0.5;
    w->resolution[2] = 3;
    Sp_Grow_Workspace_Set_Mask(w.get(), mask.data());
    Sp_Grow_Workspace_Enable_Eucdist_Buffer(w.get());
    const size_t seeds[2] = {0, static_cast<size_t>(W * H * D - 1)};
    List_Ptr path(Stack_Sp_Grow(s.get(), seeds, 2, nullptr, 0, w.get()));
    for (int i = 0; i < W * H * D; ++i) {
      ASSERT_EQ(1, w->checked[i]);
      double sum = 0;
      // A negative predecessor marks the start of a chain, so a source adds nothing and has length
      // 0.
      for (int u = i; w->path[u] >= 0; u = w->path[u]) {
        const int v = w->path[u];
        // Steps between two conductor voxels are free, whether they touch or are a jump across the
        // region.
        if (mask[u] == SP_GROW_CONDUCTOR && mask[v] == SP_GROW_CONDUCTOR) {
          continue;
        }
        // The factors repeat the resolutions set above, with y left at its default of 1. One voxel
        // in x and one in z gives sqrt(0.25 + 9), about 3.04.
        const double dx = (u % W - v % W) * 0.5, dy = (u / W) % H - (v / W) % H, dz = (u / (W * H) - v / (W * H)) * 3.0;
        sum += std::sqrt(dx * dx + dy * dy + dz * dz);
      }
      ASSERT_NEAR(sum, w->length[i], 1e-9) << i;
    }
    Sp_Grow_Workspace_Disable_Eucdist_Buffer(w.get());
    EXPECT_EQ(nullptr, w->length);
    EXPECT_EQ(0, w->lengthBufferEnabled);
  }
}

TEST(SpGrowWorkspace, DefaultsPrintAndBuffersAcrossSizes)
{
  Ws_Ptr w(New_Sp_Grow_Workspace());
  EXPECT_EQ(0u, w->size);
  EXPECT_EQ(26, w->conn);
  EXPECT_EQ(Stack_Voxel_Weight_R, w->wf);
  EXPECT_EQ(0, w->sp_option);
  EXPECT_EQ(0, w->lengthBufferEnabled);
  EXPECT_EQ(1.0, w->resolution[1]);
  EXPECT_EQ(nullptr, w->dist);
  testing::internal::CaptureStdout();
  Print_Sp_Grow_Workspace(w.get());
  EXPECT_EQ("Workspace for shortest path growing workspace: \nSize: 0", testing::internal::GetCapturedStdout());

  Sp_Grow_Workspace_Enable_Eucdist_Buffer(w.get());
  const size_t seeds[1] = {0};
  // The order covers a first allocation, a much smaller stack, a larger one that still fits the
  // first, and one beyond all before. The size must follow the current stack each time, not the
  // largest seen.
  for (int side : {6, 3, 5, 8}) {
    SCOPED_TRACE(side);
    Stack_Ptr s = grey_stack(side, side, side, side);
    List_Ptr path(Stack_Sp_Grow(s.get(), seeds, 1, nullptr, 0, w.get()));
    EXPECT_EQ(static_cast<size_t>(side * side * side), w->size);
    EXPECT_EQ(side, w->width);
    EXPECT_EQ(side, w->depth);
    for (int i = 0; i < side * side * side; ++i) {
      ASSERT_EQ(1, w->checked[i]);
    }
  }
  Clean_Sp_Grow_Workspace(w.get());
  // Cleaning drops the buffers but leaves the size at 8 * 8 * 8 = 512, so the size alone does not
  // tell whether arrays exist. The 4 x 4 x 4 run that follows must get new ones although it is
  // smaller.
  EXPECT_EQ(512u, w->size);
  EXPECT_EQ(nullptr, w->path);
  Stack_Ptr s = grey_stack(4, 4, 4, 1);
  List_Ptr path(Stack_Sp_Grow(s.get(), seeds, 1, nullptr, 0, w.get()));
  EXPECT_EQ(64u, w->size);
  // Both calls must accept null.
  Kill_Sp_Grow_Workspace(nullptr);
  Clean_Sp_Grow_Workspace(nullptr);
}

// The length buffer switched by its field rather than by Enable and Disable: a buffer left from a
// small stack is not taken for one of a larger stack grown meanwhile without lengths.
TEST(SpGrowWorkspace, LengthBufferSwitchedByItsFieldAcrossSizes)
{
  Ws_Ptr w(New_Sp_Grow_Workspace());
  w->wf = nullptr;
  w->conn = 6;
  const size_t seeds[1] = {0};
  Stack_Ptr small = grey_stack(2, 2, 2, 1);
  // Set before the growth, which then has to provide the length buffer itself; here it is for 8
  // voxels.
  w->lengthBufferEnabled = 1;
  List_Ptr a(Stack_Sp_Grow(small.get(), seeds, 1, nullptr, 0, w.get()));
  w->lengthBufferEnabled = 0;
  const int W = 12, H = 10, D = 9;
  Stack_Ptr large = grey_stack(W, H, D, 2);
  // This run moves the workspace to 1080 voxels with lengths off, so the size already matches when
  // they are switched on again for the next run.
  List_Ptr b(Stack_Sp_Grow(large.get(), seeds, 1, nullptr, 0, w.get()));
  w->lengthBufferEnabled = 1;
  List_Ptr c(Stack_Sp_Grow(large.get(), seeds, 1, nullptr, 0, w.get()));
  ASSERT_NE(nullptr, w->length);
  for (int i = 0; i < W * H * D; ++i) {
    // Six-neighbour steps of length 1 from the corner: the city-block distance.
    ASSERT_EQ(static_cast<double>(i % W + (i / W) % H + i / (W * H)), w->length[i]) << i;
  }
}

TEST(SpGrow, SeedsAndTargetsOutsideTheStackAreRefused)
{
  Stack_Ptr s = grey_stack(3, 3, 3, 1);
  const size_t inside[1] = {26}, outside[1] = {27};
  // The statement runs in a child process, so its exit and its raw workspace do not touch this
  // one. Index 27 is the first outside a stack of 27 voxels, the smallest value that must be
  // refused.
  EXPECT_EXIT(
      {
        Sp_Grow_Workspace *w = New_Sp_Grow_Workspace();
        Stack_Sp_Grow(s.get(), outside, 1, nullptr, 0, w);
      },
      testing::ExitedWithCode(1), "Stack_Sp_Grow: seed outside the stack");
  // Seed 26 is the last valid index, so it passes and the target check is the one that ends the
  // process.
  EXPECT_EXIT(
      {
        Sp_Grow_Workspace *w = New_Sp_Grow_Workspace();
        Stack_Sp_Grow(s.get(), inside, 1, outside, 1, w);
      },
      testing::ExitedWithCode(1), "Stack_Sp_Grow: target outside the stack");
}

TEST(SpGrow, ANeighbourhoodSizeOutsideTheFamilyIsFatal)
{
  Stack_Ptr s = grey_stack(3, 3, 3, 1);
  const size_t seeds[1] = {0};
  // EXPECT_DEATH accepts any abnormal end, so the exit code is not part of what is promised here,
  // unlike for bad seeds and targets.
  EXPECT_DEATH(
      {
        Sp_Grow_Workspace *w = New_Sp_Grow_Workspace();
        w->conn = 10;
        Stack_Sp_Grow(s.get(), seeds, 1, nullptr, 0, w);
      },
      "");
}

TEST(SpGrowDrawResult, ColoursOfTheRunAndThePath)
{
  const int W = 6, H = 4, D = 2, n = W * H * D;
  Stack_Ptr s = grey_stack(W, H, D, 8);
  std::vector<uint8_t> mask(n, 0);
  for (int i = 0; i < W * H; ++i) {
    // Blocks the second slice, so the canvas has voxels that the growth never settles and that
    // must keep their colour.
    mask[W * H + i] = SP_GROW_BARRIER;
  }
  Ws_Ptr w(New_Sp_Grow_Workspace());
  Sp_Grow_Workspace_Set_Mask(w.get(), mask.data());
  const size_t seeds[1] = {0};
  const size_t targets[1] = {W * H - 1};
  List_Ptr path(Stack_Sp_Grow(s.get(), seeds, 1, targets, 1, w.get()));
  Stack_Ptr canvas(Make_Stack(COLOR, W, H, D));
  // A fill of 7 equals none of the drawn channel values, so each channel the drawing leaves alone
  // can be recognised.
  std::fill(canvas->array, canvas->array + 3 * n, 7);
  Stack_Sp_Grow_Draw_Result(canvas.get(), path.get(), w.get());
  std::vector<bool> on_path(n, false);
  for (int k = 0; k < path->length; ++k) {
    on_path[path->array[k]] = true;
  }
  for (int i = 0; i < n; ++i) {
    const uint8_t *c = canvas->array + 3 * i;
    uint8_t want[3] = {7, 7, 7};
    // The rules apply in this order and later ones overwrite single channels: a settled voxel
    // becomes (128, 0, 7), and if it is a source it ends as (0, 128, 7).
    if (w->checked[i] == 1) {
      want[0] = 128;
      want[1] = 0;
    }
    if (w->flag[i] == SP_GROW_SOURCE) {
      want[0] = 0;
      want[1] = 128;
    }
    if (w->flag[i] == SP_GROW_TARGET) {
      want[0] = 0;
      want[2] = 128;
    }
    // Path colour replaces all three channels but gives way to sources and targets, so both ends
    // of the path stay visible.
    if (on_path[i] && w->flag[i] != SP_GROW_SOURCE && w->flag[i] != SP_GROW_TARGET) {
      want[0] = 255;
      want[1] = 255;
      want[2] = 0;
    }
    ASSERT_EQ(std::vector<uint8_t>(want, want + 3), std::vector<uint8_t>(c, c + 3)) << i;
  }
  EXPECT_EQ(0, canvas->array[0]);
  EXPECT_EQ(128, canvas->array[1]);

  std::fill(canvas->array, canvas->array + 3 * n, 7);
  // Without a workspace there are no flags to consult: the path is drawn over its end voxels too,
  // and all others keep the fill.
  Stack_Sp_Grow_Draw_Result(canvas.get(), path.get(), nullptr);
  for (int i = 0; i < n; ++i) {
    const uint8_t *c = canvas->array + 3 * i;
    ASSERT_EQ(on_path[i] ? 255 : 7, c[0]) << i;
    ASSERT_EQ(on_path[i] ? 0 : 7, c[2]) << i;
  }
  Stack_Ptr grey(Make_Stack(GREY, W, H, D));
  EXPECT_EXIT(Stack_Sp_Grow_Draw_Result(grey.get(), path.get(), w.get()), testing::ExitedWithCode(1),
              "Stack_Sp_Grow_Draw_Result: the canvas is not a COLOR stack");
  // Same width and height but one slice instead of two, so the depth alone causes the refusal.
  Stack_Ptr small(Make_Stack(COLOR, W, H, 1));
  EXPECT_EXIT(Stack_Sp_Grow_Draw_Result(small.get(), path.get(), w.get()), testing::ExitedWithCode(1),
              "Stack_Sp_Grow_Draw_Result: the canvas does not have");
}

TEST(SpGrowInferParameter, SigmoidThresholdAndScaleFromTheHistogram)
{
  Stack_Ptr s(Make_Stack(GREY, 20, 20, 2));
  std::mt19937 rng(3);
  for (int i = 0; i < 800; ++i) {
    // Even voxels fall in 20 to 29 and odd ones in 180 to 219, two classes with an empty gap
    // between them.
    s->array[i] = static_cast<uint8_t>(i % 2 == 0 ? 20 + rng() % 10 : 180 + rng() % 40);
  }
  Ws_Ptr w(New_Sp_Grow_Workspace());
  Stack_Sp_Grow_Infer_Parameter(w.get(), s.get());
  // The default weight function takes no inferred parameters, so the threshold stays at its
  // initial NaN until the weight is switched.
  EXPECT_TRUE(std::isnan(w->argv[3]));
  w->wf = Stack_Voxel_Weight_S;
  Stack_Sp_Grow_Infer_Parameter(w.get(), s.get());
  int *hist = Stack_Hist(s.get());
  double c1 = 0, c2 = 0;
  const int t = Hist_Rcthre_R(hist, Int_Histogram_Min(hist), Int_Histogram_Max(hist), &c1, &c2);
  free(hist);
  EXPECT_EQ(t, w->argv[3]);
  // The difference is held at 1 or more, so equal c1 and c2 would still give a scale of 1 / 9.2,
  // about 0.109, and never zero.
  EXPECT_EQ(std::max(c2 - c1, 1.0) / 9.2, w->argv[4]);
  // Two separated classes: the threshold falls between them, the scale from their spread.
  EXPECT_GT(w->argv[3], 29);
  EXPECT_LT(w->argv[3], 180);
  // The classes are at least 180 - 29 = 151 apart, so a spread of 100 is a safe lower bound.
  EXPECT_GT(w->argv[4], 100 / 9.2);

  Stack_Ptr flat(Make_Stack(FLOAT32, 3, 3, 1));
  // With NaN in each voxel there is nothing to infer from, and the two parameters must keep the
  // values set below.
  std::fill(vq_test::voxels<float>(flat.get()), vq_test::voxels<float>(flat.get()) + 9, std::nanf(""));
  w->argv[3] = 1;
  w->argv[4] = 2;
  Stack_Sp_Grow_Infer_Parameter(w.get(), flat.get());
  EXPECT_EQ(1, w->argv[3]);
  EXPECT_EQ(2, w->argv[4]);
}

// Compares the result with a direct walk of each chain. Distance is counted in voxels, both ends
// included, and just chains that meet a source set in the mask qualify.
TEST(SpGrowFurthestPoint, LongestChainBackToAMaskSource)
{
  const int W = 9, H = 7, D = 3, n = W * H * D;
  Stack_Ptr s = grey_stack(W, H, D, 31);
  std::vector<uint8_t> mask(n, 0);
  std::mt19937 rng(9);
  for (auto &m : mask) {
    m = rng() % 7 == 0 ? SP_GROW_BARRIER : 0;
  }
  mask[0] = SP_GROW_SOURCE;
  mask[n - 1] = SP_GROW_SOURCE;
  Ws_Ptr w(New_Sp_Grow_Workspace());
  int count = -5;
  // Before any growth there is no chain: the answer is -1, and the count is overwritten with 0
  // rather than left at -5.
  EXPECT_EQ(-1, Stack_Sp_Grow_Furthest_Point(w.get(), &count));
  EXPECT_EQ(0, count);
  Sp_Grow_Workspace_Set_Mask(w.get(), mask.data());
  // This seed is a source for the growth but not in the mask, so chains that end at it do not
  // count.
  const size_t seeds[1] = {static_cast<size_t>(W * 3 + 4)};
  List_Ptr path(Stack_Sp_Grow(s.get(), seeds, 1, nullptr, 0, w.get()));
  int best = -1, best_count = 0;
  for (int i = 0; i < n; ++i) {
    int c = 0;
    bool reached = false;
    for (int u = i; u >= 0; u = w->path[u]) {
      ++c;
      if (mask[u] == SP_GROW_SOURCE) {
        reached = true;
        break;
      }
    }
    // The strict comparison keeps the lowest index among chains of equal length, which the
    // library's answer must match.
    if (reached && c > best_count) {
      best_count = c;
      best = i;
    }
  }
  // Guards against a random mask that cuts the sources off, which would make the comparison below
  // say little.
  ASSERT_GT(best_count, 3);
  EXPECT_EQ(best, Stack_Sp_Grow_Furthest_Point(w.get(), &count));
  EXPECT_EQ(best_count, count);

  std::vector<uint8_t> none(n, 0);
  // Changes the mask without growing again: the old predecessors are still there, but with no
  // source in the current mask no voxel qualifies.
  Sp_Grow_Workspace_Set_Mask(w.get(), none.data());
  EXPECT_EQ(-1, Stack_Sp_Grow_Furthest_Point(w.get(), &count));
  EXPECT_EQ(0, count);
}

}  // namespace
