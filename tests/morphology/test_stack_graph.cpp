// Voxel graphs, weights and routes against the plain graph of tests/support/naive_voxel_graph.hpp
// and its scanning Dijkstra and relaxed bottleneck distances.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "naive_voxel_graph.hpp"
#include "stack_support.hpp"
#include "vq_color.h"
#include "vq_graph.h"
#include "vq_stack_graph.h"

namespace {

using vq_test::Naive_Edge;
using vq_test::Naive_Graph_Settings;
using vq_test::Stack_Ptr;

// Marks what no path reaches: the distance before any search, the value of a route that does not
// exist, and the intensity of a vertex that is no voxel.
const double inf = std::numeric_limits<double>::infinity();

// The masks a test hangs on a workspace are never freed by the test, so they go with the
// workspace. Statements under EXPECT_EXIT and EXPECT_DEATH use a raw pointer instead, because they
// end their own child process before any cleanup could matter.
struct Sgw_Killer {
  void operator()(Stack_Graph_Workspace *w) const { Kill_Stack_Graph_Workspace(w); }
};
using Sgw_Ptr = std::unique_ptr<Stack_Graph_Workspace, Sgw_Killer>;

struct Graph_Killer {
  void operator()(VQGraph *g) const { Kill_Graph(g); }
};
using Graph_Ptr = std::unique_ptr<VQGraph, Graph_Killer>;

// Stack_Route returns null when there is no route. A unique_ptr does not call its deleter for
// null, so such a result can be held in a List_Ptr without a test of its own.
struct List_Killer {
  void operator()(Int_Arraylist *l) const { Kill_Int_Arraylist(l); }
};
using List_Ptr = std::unique_ptr<Int_Arraylist, List_Killer>;

// A weight that tells the voxel an edge starts from from its neighbour.
double uneven_weight(void *argv)
{
  // Slot 0 is the step length, slots 1 and 2 the two voxel values. For length 1 and values 1 and 2
  // the weight is 1 + 2 + 1 = 4, with the values swapped it is 1 + 4 + 0.5 = 5.5, so a builder
  // that hands over the ends in the wrong order is caught.
  const double *r = static_cast<const double *>(argv);
  return r[0] * (1.0 + 2.0 * r[1] + 0.5 * r[2]);
}

double call(Weight_Func_t f, double d, double a, double b, double t = NaN, double s = NaN)
{
  // The block has ten slots: length, two values, threshold, scale, and five left at NaN. NaN
  // stands for "not given", which makes the sigmoid weights fall back on their own threshold and
  // scale.
  double r[10] = {d, a, b, t, s, NaN, NaN, NaN, NaN, NaN};
  return f(r);
}

// 1 / (1 + e^x) written through tanh.
double logistic_rev(double x)
{
  // The identity 1 / (1 + e^x) = (1 - tanh(x / 2)) / 2 gives 0.5 at x = 0. For large x it runs to
  // 0 with no overflowing exponential.
  return 0.5 * (1.0 - std::tanh(x / 2.0));
}

// The mean of 1 / sqrt(1 + v) over the ramp from a to b by Simpson's rule.
double ramp_mean(double a, double b)
{
  // Simpson's rule needs an even number of intervals.
  const int n = 20000;
  double sum = 0;
  for (int i = 0; i <= n; ++i) {
    const double v = a + (b - a) * i / n;
    const double f = 1.0 / std::sqrt(1.0 + v);
    // The factors run 1, 4, 2, 4, ..., 4, 1 and add up to 2 + 2n + (n - 2) = 3n.
    sum += (i == 0 || i == n) ? f : (i % 2 == 1 ? 4 * f : 2 * f);
  }
  // The rule's step (b - a) / n over 3 is divided by (b - a) to turn the integral into a mean,
  // which leaves 1 / (3n). The interval length has cancelled, so falling ramps and equal ends work
  // too: for a = b = 8 each f is 1/3 and the mean is 1/3.
  return sum / (3.0 * n);
}

// One call of a weight function and its result. NaN in t or s leaves the threshold or the scale to
// the function's default.
struct Weight_Case {
  const char *name;
  Weight_Func_t f;
  double d, a, b, t, s;
  double expected;
};

TEST(StackVoxelWeight, FunctionsAgainstTheirDefinitions)
{
  // These repeat the defaults of the sigmoid weights, so a row can spell out the result for a call
  // that passes NaN for both.
  const double T = 60, S = 5;
  // The expected values are worked out apart from the library. "inverse" is 2 * 6 / (2 * 4) = 1.5,
  // the same as 2 * (1/2 + 1/4). At the threshold both logistic terms are 0.5, which gives 1 plus
  // the small constant. In the last colour row 254.6 and 0xff0000 - 0.4 must round to pure red and
  // pure blue; the step of 2 then costs twice the 2.1 of a unit step between different colours.
  const Weight_Case cases[] = {
      {"plain", Stack_Voxel_Weight, 1.5, 3, 4, NaN, NaN, 1.5 * std::pow(7.1, 2)},
      {"plain zero", Stack_Voxel_Weight, 1, 0, 0, NaN, NaN, 0.01},
      {"inverse", Stack_Voxel_Weight_I, 2, 1, 3, NaN, NaN, 2 * (2.0 + 1 + 3) / ((1.0 + 1) * (1.0 + 3))},
      {"ramp", Stack_Voxel_Weight_R, 1.7320508075688772, 3, 80, NaN, NaN, 1.7320508075688772 * ramp_mean(3, 80)},
      {"ramp down", Stack_Voxel_Weight_R, 1, 200, 0, NaN, NaN, ramp_mean(200, 0)},
      {"ramp flat", Stack_Voxel_Weight_R, 2, 8, 8, NaN, NaN, 2.0 / 3.0},
      {"area", Stack_Voxel_Weight_A, 9, 1, 2, NaN, NaN, 0.25},
      {"sigmoid at threshold", Stack_Voxel_Weight_S, 1, T, T, NaN, NaN, 1.00001},
      {"sigmoid", Stack_Voxel_Weight_S, 1.5, 40, 90, 55, 7,
       1.5 * (logistic_rev((40 - 55) / 7.0) + logistic_rev((90 - 55) / 7.0) + 0.00001)},
      {"reverse sigmoid", Stack_Voxel_Weight_Sr, 1.5, 40, 90, 55, 7,
       1.5 * (logistic_rev((55 - 40) / 7.0) + logistic_rev((55 - 90) / 7.0) + 0.00001)},
      {"reverse sigmoid defaults", Stack_Voxel_Weight_Sr, 1, 70, 20, NaN, NaN,
       logistic_rev((T - 70) / S) + logistic_rev((T - 20) / S) + 0.00001},
      {"reverse sigmoid b", Stack_Voxel_Weight_Srb, 2, 40, 90, 55, 7,
       2 * (logistic_rev((55 - 40) / 7.0) + logistic_rev((55 - 90) / 7.0) + 0.1)},
      {"reverse sigmoid w", Stack_Voxel_Weight_Srw, 2, 40, 90, 55, 7,
       std::sqrt(2.0) * (logistic_rev((55 - 40) / 7.0) + logistic_rev((55 - 90) / 7.0) + 0.0001)},
      {"colour same", Stack_Voxel_Weight_C, 3, 0xff, 0xff, NaN, NaN, 0.3},
      {"colour red green", Stack_Voxel_Weight_C, 1, 0xff, 0xff00, NaN, NaN, 2.1},
      {"colour red blue, rounded", Stack_Voxel_Weight_C, 2, 254.6, 0xff0000 - 0.4, NaN, NaN, 4.2},
  };
  for (const Weight_Case &c : cases) {
    const double got = call(c.f, c.d, c.a, c.b, c.t, c.s);
    // The tolerance is absolute up to an expected value of 1 and relative above it, so large
    // weights such as 1.5 * 7.1^2 = 75.615 are not held to more digits than they need.
    EXPECT_NEAR(c.expected, got, 1e-10 * std::max(1.0, std::fabs(c.expected))) << c.name;
  }
}

TEST(StackVoxelWeight, NanThresholdAndScaleAreSixtyAndFive)
{
  for (Weight_Func_t f : {Stack_Voxel_Weight_S, Stack_Voxel_Weight_Sr, Stack_Voxel_Weight_Srb, Stack_Voxel_Weight_Srw}) {
    for (double a : {0.0, 33.0, 60.0, 87.5, 250.0}) {
      // Equality is exact: once the default has replaced the NaN, both calls do the same
      // arithmetic on the same numbers.
      EXPECT_EQ(call(f, 1.4, a, 71, 60, 5), call(f, 1.4, a, 71, NaN, NaN)) << a;
      EXPECT_EQ(call(f, 1.4, a, 71, 60, 5), call(f, 1.4, a, 71, NaN, 5)) << a;
      // Shows that the threshold really enters the result. The second value, 71, lies close to 60,
      // so moving the threshold by one shifts its logistic argument from 2.2 to 2.0 in size, even
      // where a = 250 is so far off that its own term hardly changes.
      EXPECT_NE(call(f, 1.4, a, 71, 61, 5), call(f, 1.4, a, 71, NaN, NaN)) << a;
    }
  }
}

TEST(StackVoxelWeight, RampOfEqualValuesHasNoDivisionByZero)
{
  // The mean of 1 / sqrt(1 + v) in closed form is 2 * (sqrt(1 + b) - sqrt(1 + a)) / (b - a), which
  // is 0 / 0 for equal ends. The limit is 1 / sqrt(1 + a); for a = 99 that is a tenth of the step
  // length.
  for (double a : {0.0, 1.0, 99.0, 65535.0}) {
    const double w = call(Stack_Voxel_Weight_R, 1.4142135623730951, a, a);
    EXPECT_DOUBLE_EQ(1.4142135623730951 / std::sqrt(1 + a), w);
    // A very short ramp has to join the equal-ends value without a jump. At a = 0 the true
    // difference is about 0.35e-6, just inside the tolerance of 1e-6, so cancellation between the
    // two nearly equal roots would show.
    const double near = call(Stack_Voxel_Weight_R, 1.4142135623730951, a, a + 1e-6);
    EXPECT_NEAR(w, near, 1e-6);
  }
}

// ---- Workspace ----

TEST(StackGraphWorkspace, DefaultsAndBoxOperations)
{
  Sgw_Ptr w(New_Stack_Graph_Workspace());
  EXPECT_EQ(26, w->conn);
  EXPECT_EQ(nullptr, w->range);
  EXPECT_EQ(Stack_Voxel_Weight, w->wf);
  EXPECT_EQ(0, w->sp_option);
  // A fresh workspace has each argument unset, so the weight functions start on their defaults.
  for (double a : w->argv) {
    EXPECT_TRUE(std::isnan(a));
  }
  EXPECT_EQ(-1, w->virtualVertex);
  EXPECT_EQ(1.0, w->greyFactor);
  EXPECT_EQ(0.0, w->greyOffset);
  EXPECT_EQ(1.0, w->resolution[2]);

  // Updating widens a box that exists; without one it must leave the range null and not create a
  // box from the point.
  Stack_Graph_Workspace_Update_Range(w.get(), 5, 5, 5);
  EXPECT_EQ(nullptr, w->range);
  // The arguments come in pairs per axis and each pair is put in order: 9, 2 becomes 2, 9 and 6, 1
  // becomes 1, 6.
  Stack_Graph_Workspace_Set_Range(w.get(), 9, 2, 3, 7, 6, 1);
  EXPECT_EQ((std::vector<int>{2, 9, 3, 7, 1, 6}), std::vector<int>(w->range, w->range + 6));
  // The box grows just enough to hold the point (0, 8, 4): the lower x falls from 2 to 0, the
  // upper y rises from 7 to 8, and z stays because 4 is already inside 1..6.
  Stack_Graph_Workspace_Update_Range(w.get(), 0, 8, 4);
  EXPECT_EQ((std::vector<int>{0, 9, 3, 8, 1, 6}), std::vector<int>(w->range, w->range + 6));
  // Margins are given as low and high per axis and are not clipped here: x becomes 0 - 1 and 9 +
  // 2, z becomes 1 - 5 = -4 and 6 + 6 = 12.
  Stack_Graph_Workspace_Expand_Range(w.get(), 1, 2, 3, 4, 5, 6);
  EXPECT_EQ((std::vector<int>{-1, 11, 0, 12, -4, 12}), std::vector<int>(w->range, w->range + 6));
  // Clips to a stack of 10 x 20 x 8 voxels with inclusive bounds, so the upper x is 9 and the
  // upper z is 7, while y 0..12 already fits.
  Stack_Graph_Workspace_Validate_Range(w.get(), 10, 20, 8);
  EXPECT_EQ((std::vector<int>{0, 9, 0, 12, 0, 7}), std::vector<int>(w->range, w->range + 6));
  // The first six numbers are the box, the last six its low and high margins: x 4 - 1 to 6 + 0, y
  // 4 - 0 to 6 + 2, z 4 - 3 to 6 + 3. The earlier range is replaced, not widened.
  Stack_Graph_Workspace_Set_Range_M(w.get(), 4, 6, 4, 6, 4, 6, 1, 0, 0, 2, 3, 3);
  EXPECT_EQ((std::vector<int>{3, 6, 4, 8, 1, 9}), std::vector<int>(w->range, w->range + 6));
  // No search has run on this workspace, so no vertex has a distance yet.
  EXPECT_EQ(inf, Stack_Graph_Workspace_Dist(w.get(), 0));

  w->group_mask = Make_Stack(GREY, 2, 2, 2);
  w->signal_mask = Make_Stack(GREY, 2, 2, 2);
  // Cleaning must drop the range and both masks and reset their pointers; the workspace itself
  // lives on and is killed later by its owner, so a pointer left behind would be released twice.
  Clean_Stack_Graph_Workspace(w.get());
  EXPECT_EQ(nullptr, w->range);
  EXPECT_EQ(nullptr, w->group_mask);
  EXPECT_EQ(nullptr, w->signal_mask);
  EXPECT_EQ(nullptr, w->gw);
  // Both calls have to accept null and return.
  Default_Stack_Graph_Workspace(nullptr);
  Kill_Stack_Graph_Workspace(nullptr);
}

// ---- Graphs against the plain builder ----

std::vector<Naive_Edge> edges_of(const VQGraph *g)
{
  std::vector<Naive_Edge> e;
  for (int i = 0; i < g->nedge; ++i) {
    // An unweighted graph has no weight array; its edges get 0, the value expect_same_edges puts
    // on the wanted side when weights do not count.
    e.push_back({g->edges[i][0], g->edges[i][1], g->weights != nullptr ? g->weights[i] : 0.0});
  }
  return e;
}

// Compares two edge lists without regard to their order. Both are taken by value because they are
// changed and sorted here, and a doubled edge is noticed since sizes and sorted positions must
// both agree.
void expect_same_edges(std::vector<Naive_Edge> want, std::vector<Naive_Edge> got, bool weights)
{
  if (!weights) {
    for (Naive_Edge &e : want) {
      // Clearing has to come before the sort and the comparison, as the other list holds zeros
      // from edges_of.
      e.w = 0;
    }
  }
  std::sort(want.begin(), want.end());
  std::sort(got.begin(), got.end());
  // Stops here on a mismatch, because the loop below indexes both lists with the size of one. In a
  // helper this leaves only the helper, and the calling test goes on.
  ASSERT_EQ(want.size(), got.size());
  for (size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(want[i].a, got[i].a) << i;
    ASSERT_EQ(want[i].b, got[i].b) << i;
    ASSERT_NEAR(want[i].w, got[i].w, 1e-12 * std::max(1.0, std::fabs(want[i].w))) << i;
  }
}

// Wraps a library weight function as the rule the plain graph takes, so both sides weigh with the
// same function and differ only in how they find edges. The argv pointer is captured, not its
// contents: the block must outlive the rule, and later changes to it take effect.
vq_test::Weight_Rule rule_of(Weight_Func_t f, const double *argv = nullptr)
{
  return [f, argv](double d, double a, double b) {
    double r[10];
    // A local block is filled on each call, so writing the length and the values into slots 0 to 2
    // leaves the caller's block as it was. Without a block the slots stay NaN, meaning defaults.
    for (int k = 0; k < 10; ++k) {
      r[k] = argv != nullptr ? argv[k] : NaN;
    }
    r[0] = d;
    r[1] = a;
    r[2] = b;
    return f(r);
  };
}

struct Graph_Case {
  int conn;
  int kind;
  int w, h, d;
  bool has_range;
  // Inclusive bounds as x low, x high, y low, y high, z low, z high; read only when has_range is
  // set.
  int range[6];
  Weight_Func_t wf;
};

// Makes a stack of any kind with contents fixed by the seed, so a failure can be repeated.
Stack_Ptr random_kind_stack(int kind, int w, int h, int d, uint32_t seed)
{
  Stack_Ptr s(Make_Stack(kind, w, h, d));
  std::mt19937 rng(seed);
  // The kind constant is used as the number of bytes per voxel.
  const size_t bytes = vq_test::voxel_count(s.get()) * static_cast<size_t>(kind);
  if (kind == FLOAT32) {
    float *p = vq_test::voxels<float>(s.get());
    for (size_t i = 0; i < vq_test::voxel_count(s.get()); ++i) {
      // Floating-point voxels get real numbers, here 0 to 255.99. Random bytes could form NaN or
      // infinity, which would spoil sums and comparisons of weights.
      p[i] = static_cast<float>(rng() % 25600) / 100.0f;
    }
  } else if (kind == FLOAT64) {
    double *p = vq_test::voxels<double>(s.get());
    for (size_t i = 0; i < vq_test::voxel_count(s.get()); ++i) {
      p[i] = static_cast<double>(rng() % 100000) / 7.0;
    }
  } else {
    for (size_t i = 0; i < bytes; ++i) {
      // Integer and colour voxels may hold any bit pattern, so filling them byte by byte covers
      // their full range.
      s->array[i] = static_cast<uint8_t>(rng());
    }
  }
  return s;
}

TEST(StackGraph, EdgesAndWeightsMatchThePlainBuilder)
{
  // The table mixes planar (4, 8) and spatial neighbourhoods, voxel kinds and boxes. The FLOAT32
  // box overshoots its 5 x 6 x 7 stack on several sides; inside it lie x 0..2, y 2..5 and z 0..4,
  // which is 3 * 4 * 5 = 60 voxels. A stack or box of one voxel must give one vertex and no edge.
  const Graph_Case cases[] = {
      {26, GREY, 7, 6, 5, false, {}, nullptr},
      {26, GREY, 7, 6, 5, false, {}, Stack_Voxel_Weight},
      {26, GREY16, 6, 5, 4, false, {}, uneven_weight},
      {18, GREY16, 6, 5, 4, true, {1, 4, 0, 3, 1, 3}, Stack_Voxel_Weight_R},
      {6, FLOAT32, 5, 6, 7, true, {-3, 2, 2, 40, -1, 4}, Stack_Voxel_Weight_I},
      {26, FLOAT64, 4, 4, 4, true, {0, 3, 0, 3, 0, 3}, Stack_Voxel_Weight_S},
      {26, COLOR, 5, 4, 3, false, {}, Stack_Voxel_Weight_A},
      {8, GREY, 6, 5, 3, false, {}, Stack_Voxel_Weight},
      {4, GREY, 6, 5, 2, true, {1, 5, 1, 3, 0, 1}, nullptr},
      {26, GREY, 1, 1, 1, false, {}, Stack_Voxel_Weight},
      {26, GREY, 9, 1, 1, false, {}, Stack_Voxel_Weight_R},
      {18, GREY, 3, 3, 3, true, {2, 2, 2, 2, 2, 2}, nullptr},
  };
  int seed = 11;
  for (const Graph_Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.conn) + " kind " + std::to_string(c.kind) + " " + std::to_string(c.w) + "x" +
                 std::to_string(c.h) + "x" + std::to_string(c.d));
    Stack_Ptr s = random_kind_stack(c.kind, c.w, c.h, c.d, seed++);
    Naive_Graph_Settings opts;
    opts.conn = c.conn;
    opts.has_box = c.has_range;
    std::copy(c.range, c.range + 6, opts.box);
    // With no weight function the rule stays unset, and both builders are then expected to weigh
    // an edge by its step length.
    if (c.wf != nullptr) {
      opts.weight = rule_of(c.wf);
    }
    const vq_test::Naive_Graph want = vq_test::naive_voxel_graph(s.get(), opts);
    Graph_Ptr g(Stack_Graph(s.get(), c.conn, c.has_range ? c.range : nullptr, c.wf));
    EXPECT_EQ(want.nvoxel, g->nvertex);
    // Holds for a null weight function too, since the step lengths are stored as weights.
    EXPECT_EQ(1, Graph_Is_Weighted(g.get()));
    // Each pair of neighbours is one undirected edge, so with uneven_weight it matters which end
    // the builder passes first.
    EXPECT_EQ(0, g->directed);
    expect_same_edges(want.edges, edges_of(g.get()), true);
  }
}

TEST(StackGraph, ANeighbourhoodSizeOutsideTheFamilyIsFatal)
{
  Stack_Ptr s = random_kind_stack(GREY, 4, 4, 4, 3);
  // The empty pattern accepts any message: the test asks only that the process dies. The second
  // case checks that the voxel-level search refuses such a neighbourhood as well as the graph
  // builder.
  EXPECT_DEATH(Stack_Graph(s.get(), 12, nullptr, nullptr), "");
  Stack_Ptr c(Make_Stack(GREY16, 4, 4, 4));
  const int p[3] = {0, 0, 0};
  EXPECT_DEATH(
      {
        Stack_Graph_Workspace *w = New_Stack_Graph_Workspace();
        w->conn = 7;
        Stack_Graph_Shortest_Path(c.get(), p, p, w);
      },
      "");
}

TEST(StackGraph, BoxOutsideTheStackGivesNoVertex)
{
  Stack_Ptr s = random_kind_stack(GREY, 4, 4, 4, 3);
  // Only x lies outside, as 6..9 is past the last column 3. One empty axis must empty the whole
  // graph; clamping the bounds to the stack would wrongly leave a slice of voxels.
  const int range[6] = {6, 9, 0, 3, 0, 3};
  Graph_Ptr g(Stack_Graph(s.get(), 26, range, nullptr));
  EXPECT_EQ(0, g->nvertex);
  EXPECT_EQ(0, g->nedge);
}

// One workspace setup for Stack_Graph_W. With border 0 an edge needs signal at both ends, with 1 a
// single end is enough; gf and go are the grey factor and offset, and res is the voxel spacing
// along x, y and z.
struct Graph_W_Case {
  const char *name;
  int conn;
  bool has_range;
  int range[6];
  double res[3];
  bool signal;
  int border;
  bool group;
  double gf, go;
  Weight_Func_t wf;
  int sp_option;
};

TEST(StackGraphW, SettingsMatchThePlainBuilder)
{
  const Graph_W_Case cases[] = {
      {"defaults", 26, false, {}, {1, 1, 1}, false, 0, false, 1, 0, Stack_Voxel_Weight, 0},
      {"uneven weight", 18, false, {}, {1, 2, 1}, true, 1, true, 1, 0, uneven_weight, 0},
      {"resolution", 18, false, {}, {0.5, 1.25, 3}, false, 0, false, 1, 0, Stack_Voxel_Weight_R, 0},
      {"step length only", 6, true, {1, 5, 0, 4, 1, 3}, {2, 1, 1}, false, 0, false, 1, 0, nullptr, 0},
      {"signal, both ends", 26, false, {}, {1, 1, 1}, true, 0, false, 1, 0, Stack_Voxel_Weight_I, 0},
      {"signal, one end", 26, false, {}, {1, 1, 1}, true, 1, false, 1, 0, Stack_Voxel_Weight_I, 0},
      {"groups", 6, true, {0, 5, 1, 4, 0, 3}, {1, 1, 1}, false, 0, true, 1, 0, Stack_Voxel_Weight, 0},
      {"grey transform", 26, false, {}, {1, 1, 1}, false, 0, false, 0.5, -40, Stack_Voxel_Weight_Sr, 0},
      {"grey offset only", 18, false, {}, {1, 1, 2}, false, 0, false, 1, 3, Stack_Voxel_Weight_R, 0},
      {"max-min", 26, false, {}, {1, 1, 1}, true, 1, true, 2, 0, Stack_Voxel_Weight, 1},
  };
  int seed = 101;
  for (const Graph_W_Case &c : cases) {
    SCOPED_TRACE(c.name);
    const int W = 7, H = 6, D = 5;
    Stack_Ptr s = random_kind_stack(GREY, W, H, D, seed++);
    Sgw_Ptr w(New_Stack_Graph_Workspace());
    w->conn = c.conn;
    if (c.has_range) {
      Stack_Graph_Workspace_Set_Range(w.get(), c.range[0], c.range[1], c.range[2], c.range[3], c.range[4], c.range[5]);
    }
    std::copy(c.res, c.res + 3, w->resolution);
    w->wf = c.wf;
    // Threshold and scale for the weights that read them. The same argv goes to rule_of below, so
    // both sides use 100 and 20 in place of the defaults 60 and 5.
    w->argv[3] = 100;
    w->argv[4] = 20;
    w->greyFactor = c.gf;
    w->greyOffset = c.go;
    w->sp_option = c.sp_option;
    w->including_signal_border = c.border;
    // The seed has already moved on since the stack was made, so the masks do not repeat the
    // random stream of the voxels they lie on.
    std::mt19937 rng(seed);
    if (c.signal) {
      w->signal_mask = Make_Stack(GREY, W, H, D);
      for (size_t i = 0; i < vq_test::voxel_count(s.get()); ++i) {
        // About a third of the voxels fall outside the signal, enough for edges with two, one and
        // no signal ends.
        w->signal_mask->array[i] = rng() % 3 == 0 ? 0 : 1;
      }
    }
    if (c.group) {
      w->group_mask = Make_Stack(GREY, W, H, D);
      for (size_t i = 0; i < vq_test::voxel_count(s.get()); ++i) {
        const uint32_t r = rng() % 10;
        // About a tenth of the voxels goes to each of the groups 7, 3 and 255, and the rest is 0,
        // which means no group. The values leave gaps and come in no order, and 255 is the largest
        // a GREY mask can hold.
        w->group_mask->array[i] = r == 0 ? 7 : r == 1 ? 3 : r == 2 ? 255 : 0;
      }
    }
    Naive_Graph_Settings opts;
    opts.conn = c.conn;
    opts.has_box = c.has_range;
    std::copy(c.range, c.range + 6, opts.box);
    std::copy(c.res, c.res + 3, opts.res);
    // The max-min case builds a graph without weights, so its weight function is left out of the
    // plain rule as well.
    if (c.wf != nullptr && c.sp_option == 0) {
      opts.weight = rule_of(c.wf, w->argv);
    }
    opts.signal = c.signal ? w->signal_mask->array : nullptr;
    opts.border = c.border == 1;
    opts.group = c.group ? w->group_mask->array : nullptr;
    opts.grey_factor = c.gf;
    opts.grey_offset = c.go;
    const vq_test::Naive_Graph want = vq_test::naive_voxel_graph(s.get(), opts);

    Graph_Ptr g(Stack_Graph_W(s.get(), w.get()));
    // virtualVertex is the count of voxels in the box, which makes it the first vertex number
    // after them; vertices that stand for groups are numbered from there.
    EXPECT_EQ(want.nvoxel, w->virtualVertex);
    EXPECT_EQ(want.nvertex, g->nvertex);
    EXPECT_EQ(c.sp_option == 0 ? 1 : 0, Graph_Is_Weighted(g.get()));
    expect_same_edges(want.edges, edges_of(g.get()), c.sp_option == 0);
    if (c.sp_option == 1) {
      ASSERT_NE(nullptr, w->intensity);
      for (int64_t v = 0; v < want.nvoxel; ++v) {
        // Intensities are compared with the stored voxel values. The max-min case sets a grey
        // factor of 2, so this also fixes that the factor does not reach them.
        ASSERT_EQ(vq_test::voxel_value(s.get(), want.stack_index(v, W, H)), w->intensity[v]) << v;
      }
      // A group vertex has infinite intensity, so it can never be the darkest point of a path. At
      // least one such entry is expected after the voxels, even if there were no groups.
      for (int64_t v = want.nvoxel; v < std::max(want.nvertex, want.nvoxel + 1); ++v) {
        EXPECT_EQ(inf, w->intensity[v]) << v;
      }
    }
  }
}

TEST(StackGraphW, MasksOfAnotherSizeAreRefused)
{
  Stack_Ptr s = random_kind_stack(GREY, 5, 5, 5, 1);
  // The mask is one slice short. Both refusals must end the process with code 1, and the pattern
  // is looked for in what it wrote to stderr.
  EXPECT_EXIT(
      {
        Stack_Graph_Workspace *w = New_Stack_Graph_Workspace();
        w->signal_mask = Make_Stack(GREY, 5, 5, 4);
        Stack_Graph_W(s.get(), w);
      },
      testing::ExitedWithCode(1), "Stack_Graph_W: the signal mask");
  EXPECT_EXIT(
      {
        Stack_Graph_Workspace *w = New_Stack_Graph_Workspace();
        w->group_mask = Make_Stack(GREY16, 5, 5, 5);
        Stack_Graph_W(s.get(), w);
      },
      testing::ExitedWithCode(1), "Stack_Graph_W: the group mask");
}

// ---- Routes ----

// The box a route without a range works in, from the margin rule.
void route_box(const int *p, const int *q, const Stack *s, int *box)
{
  // For p = (0, 0, 0) and q = (3, 4, 0) the distance is 5, and the margins are 5 - 4 = 1 in x, 5 -
  // 5 = 0 in y and 5 - 1 = 4 in z: the less an axis contributes, the more room it gets for a
  // detour.
  const double dist = std::sqrt(std::pow(q[0] - p[0], 2) + std::pow(q[1] - p[1], 2) + std::pow(q[2] - p[2], 2));
  const int size[3] = {s->width, s->height, s->depth};
  for (int k = 0; k < 3; ++k) {
    // The 1 is added to the signed difference, so the rule depends on the order of the points. A
    // difference of 3 takes 4 off the distance, a difference of -3 only 2.
    const double m0 = dist - std::fabs(q[k] - p[k] + 1.0);
    // Long moves along one axis make the margin negative; it is held at 0 so that the box still
    // contains both points.
    const int m = std::max(0, static_cast<int>(std::lround(m0)));
    // Clamping keeps the box inside the stack. A point outside the stack can therefore end up
    // outside its own box.
    box[2 * k] = std::clamp(std::min(p[k], q[k]) - m, 0, size[k] - 1);
    box[2 * k + 1] = std::clamp(std::max(p[k], q[k]) + m, 0, size[k] - 1);
  }
}

int64_t index_of(const Stack *s, const int *p)
{
  // x runs fastest, then y, then z. The casts make the products 64-bit before they are formed.
  return p[0] + static_cast<int64_t>(s->width) * (p[1] + static_cast<int64_t>(s->height) * p[2]);
}

// Checks that the list is a walk of neighbouring voxels from p to q and returns its cost under
// the weight rule (the edges of a weight looked up in the plain graph).
double walk_cost(const Int_Arraylist *list, const Stack *s, const int *p, const int *q, int conn,
                 const vq_test::Naive_Graph &g)
{
  // The checks here are EXPECTs because ASSERT macros return nothing and so cannot stand in a
  // function with a result.
  EXPECT_EQ(index_of(s, p), list->array[0]);
  EXPECT_EQ(index_of(s, q), list->array[list->length - 1]);
  double cost = 0;
  const int64_t W = s->width, H = s->height;
  for (int k = 1; k < list->length; ++k) {
    const int64_t a = list->array[k - 1], b = list->array[k];
    // A negative entry marks a group vertex, not a voxel. Steps into and out of it are free and
    // have no voxel offset, so they are skipped and add nothing to the cost.
    if (a < 0 || b < 0) {
      continue;
    }
    // Takes the two indices apart into coordinates. With W = 12 and H = 10, index 133 gives x =
    // 133 % 12 = 1, y = 11 % 10 = 1 and z = 133 / 120 = 1.
    const int dx = static_cast<int>(b % W - a % W), dy = static_cast<int>((b / W) % H - (a / W) % H),
              dz = static_cast<int>(b / (W * H) - a / (W * H));
    EXPECT_TRUE(vq_test::is_neighbor(conn, dx, dy, dz)) << a << " -> " << b;
    auto vertex = [&](int64_t i) {
      // From a stack index to the vertex number in the plain graph: the coordinates are shifted by
      // the box origin and packed again with the width and height of the box.
      return (i % W - g.x0) + g.sw * (((i / W) % H - g.y0) + g.sh * (i / (W * H) - g.z0));
    };
    // The plain graph names the lower vertex of an edge first, so the step is put in that order
    // whichever way the walk goes.
    const int64_t va = std::min(vertex(a), vertex(b)), vb = std::max(vertex(a), vertex(b));
    bool found = false;
    for (const Naive_Edge &e : g.edges) {
      if (e.a == va && e.b == vb) {
        cost += e.w;
        found = true;
        break;
      }
    }
    // A step can join neighbours and still not be an edge, for instance when it leaves the box.
    EXPECT_TRUE(found) << a << " -> " << b;
  }
  return cost;
}

TEST(StackRoute, CheapestRoutesMatchThePlainDijkstra)
{
  const int W = 12, H = 10, D = 6;
  int seed = 500;
  for (int conn : {6, 18, 26}) {
    for (Weight_Func_t wf : {Stack_Voxel_Weight, Stack_Voxel_Weight_R, Stack_Voxel_Weight_Sr}) {
      Stack_Ptr s = random_kind_stack(GREY, W, H, D, seed++);
      std::mt19937 rng(seed);
      for (int trial = 0; trial < 3; ++trial) {
        int p[3] = {static_cast<int>(rng() % W), static_cast<int>(rng() % H), static_cast<int>(rng() % D)};
        int q[3] = {static_cast<int>(rng() % W), static_cast<int>(rng() % H), static_cast<int>(rng() % D)};
        SCOPED_TRACE(std::to_string(conn) + " trial " + std::to_string(trial));
        Sgw_Ptr w(New_Stack_Graph_Workspace());
        w->conn = conn;
        w->wf = wf;
        // Slices lie further apart than voxels within a slice, so steps along z must cost more; a
        // search that ignored the spacing would find other costs.
        w->resolution[2] = 1.5;
        List_Ptr route(Stack_Route(s.get(), p, q, w.get()));
        ASSERT_NE(nullptr, route);
        Naive_Graph_Settings opts;
        opts.conn = conn;
        opts.has_box = true;
        // The box is worked out from the points alone and then compared with the range the route
        // has left in the workspace.
        route_box(p, q, s.get(), opts.box);
        EXPECT_EQ(std::vector<int>(opts.box, opts.box + 6), std::vector<int>(w->range, w->range + 6));
        opts.res[2] = 1.5;
        opts.weight = rule_of(wf);
        const vq_test::Naive_Graph g = vq_test::naive_voxel_graph(s.get(), opts);
        auto vertex = [&](const int *v) { return (v[0] - g.x0) + g.sw * ((v[1] - g.y0) + g.sh * (v[2] - g.z0)); };
        // The search is expected to start from the lower vertex number whichever point was given
        // first, although the list always runs from p to q.
        const int64_t source = std::min(vertex(p), vertex(q)), target = std::max(vertex(p), vertex(q));
        const vq_test::Naive_Paths want = vq_test::naive_dijkstra(g.nvertex, g.edges, source);
        EXPECT_NEAR(want.dist[target], w->value, 1e-9 * std::max(1.0, want.dist[target]));
        // Ties allow several cheapest routes, so the list is not compared voxel by voxel. It must
        // be a valid walk whose own cost adds up to the reported value.
        EXPECT_NEAR(w->value, walk_cost(route.get(), s.get(), p, q, conn, g), 1e-9 * std::max(1.0, w->value));
        // The stored distance of the target and the value are the same number, so no tolerance is
        // needed. It also shows which end the search treated as its target.
        EXPECT_EQ(w->value, Stack_Graph_Workspace_Dist(w.get(), static_cast<int>(target)));
      }
    }
  }
}

TEST(StackRoute, MaxMinRoutesMatchTheRelaxedBottleneck)
{
  const int W = 11, H = 9, D = 5;
  int seed = 900;
  for (int conn : {6, 26}) {
    for (int trial = 0; trial < 4; ++trial) {
      Stack_Ptr s = random_kind_stack(GREY, W, H, D, seed++);
      std::mt19937 rng(seed);
      int p[3] = {static_cast<int>(rng() % W), static_cast<int>(rng() % H), static_cast<int>(rng() % D)};
      int q[3] = {static_cast<int>(rng() % W), static_cast<int>(rng() % H), static_cast<int>(rng() % D)};
      SCOPED_TRACE(std::to_string(conn) + " trial " + std::to_string(trial));
      Sgw_Ptr w(New_Stack_Graph_Workspace());
      w->conn = conn;
      w->sp_option = 1;
      List_Ptr route(Stack_Route(s.get(), p, q, w.get()));
      ASSERT_NE(nullptr, route);
      Naive_Graph_Settings opts;
      opts.conn = conn;
      opts.has_box = true;
      route_box(p, q, s.get(), opts.box);
      const vq_test::Naive_Graph g = vq_test::naive_voxel_graph(s.get(), opts);
      std::vector<double> value(g.nvoxel);
      for (int64_t v = 0; v < g.nvoxel; ++v) {
        value[v] = vq_test::voxel_value(s.get(), g.stack_index(v, W, H));
      }
      auto vertex = [&](const int *v) { return (v[0] - g.x0) + g.sw * ((v[1] - g.y0) + g.sh * (v[2] - g.z0)); };
      // The ends are raised above any 8-bit grey value, so a dark start or end voxel cannot set
      // the bottleneck; only the voxels between them count.
      value[vertex(p)] = 4012;
      value[vertex(q)] = 4012;
      const int64_t source = std::min(vertex(p), vertex(q)), target = std::max(vertex(p), vertex(q));
      const std::vector<double> want = vq_test::naive_bottleneck(g.nvoxel, g.edges, value, source);
      EXPECT_EQ(want[target], w->value);
      // The reported value is the negated smallest intensity on the route. A route through 200, 90
      // and 130 has the value -90, and a smaller value therefore means a brighter route.
      double darkest = inf;
      for (int k = 0; k < route->length; ++k) {
        const int64_t i = route->array[k];
        const double v = (i == index_of(s.get(), p) || i == index_of(s.get(), q)) ? 4012 : vq_test::voxel_value(s.get(), i);
        darkest = std::min(darkest, v);
      }
      EXPECT_EQ(-darkest, w->value);
      // Called for its checks of the ends and of each step; the returned cost has no meaning for a
      // max-min route.
      walk_cost(route.get(), s.get(), p, q, conn, g);
    }
  }
}

struct Route_Parity_Case {
  const char *name;
  int conn;
  int sp_option;
  Weight_Func_t wf;
  int levels;  // voxel values 0 .. levels-1: few levels make many ties
  bool signal;
  int border;
  bool group;
  double gf, go;
  double rz;
};

// The route's search against the graph it stands for: Stack_Graph_W of the same workspace, then
// Graph_Shortest_Path_E or _Maxmin on a workspace of its own, every distance and predecessor equal.
TEST(StackRoute, SearchEqualsTheSearchOnTheBuiltGraph)
{
  const Route_Parity_Case cases[] = {
      {"step lengths, ties", 26, 0, nullptr, 2, false, 0, false, 1, 0, 1},
      {"plain weight", 26, 0, Stack_Voxel_Weight, 4, false, 0, false, 1, 0, 1},
      {"ramp, 18, resolution", 18, 0, Stack_Voxel_Weight_R, 256, false, 0, false, 1, 0, 2.5},
      {"six, signal both", 6, 0, Stack_Voxel_Weight_I, 3, true, 0, false, 1, 0, 1},
      {"signal border, groups", 26, 0, Stack_Voxel_Weight_Sr, 256, true, 1, true, 1, 0, 1},
      {"grey transform", 26, 0, Stack_Voxel_Weight_S, 256, false, 0, false, 0.7, -20, 1},
      {"uneven weight", 26, 0, uneven_weight, 5, false, 0, true, 1, 0, 1},
      {"uneven weight, signal border", 18, 0, uneven_weight, 256, true, 1, false, 0.5, 3, 1.5},
      {"max-min, ties", 26, 1, Stack_Voxel_Weight, 3, false, 0, false, 1, 0, 1},
      {"max-min, groups, signal", 18, 1, nullptr, 256, true, 1, true, 1, 0, 1},
      {"max-min, one group", 6, 1, nullptr, 5, false, 0, true, 1, 0, 1},
  };
  const int W = 11, H = 9, D = 6;
  int seed = 4000;
  for (const Route_Parity_Case &c : cases) {
    for (int trial = 0; trial < 3; ++trial) {
      SCOPED_TRACE(std::string(c.name) + " trial " + std::to_string(trial));
      Stack_Ptr s(Make_Stack(GREY, W, H, D));
      // The seed moves on here and then stays put for the rest of the trial, which setup relies
      // on.
      std::mt19937 rng(seed++);
      for (int i = 0; i < W * H * D; ++i) {
        s->array[i] = static_cast<uint8_t>(rng() % c.levels);
      }
      int p[3] = {static_cast<int>(rng() % W), static_cast<int>(rng() % H), static_cast<int>(rng() % D)};
      int q[3] = {static_cast<int>(rng() % W), static_cast<int>(rng() % H), static_cast<int>(rng() % D)};
      // Runs once for the route's workspace and once for the reference. The mask generator starts
      // from the same seed both times, so the two workspaces get equal masks of their own and
      // neither shares memory with the other.
      auto setup = [&](Stack_Graph_Workspace *w) {
        w->conn = c.conn;
        w->sp_option = c.sp_option;
        w->wf = c.wf;
        w->argv[3] = 2;
        w->argv[4] = 1;
        w->greyFactor = c.gf;
        w->greyOffset = c.go;
        w->resolution[2] = c.rz;
        w->including_signal_border = c.border;
        std::mt19937 mrng(seed * 7);
        if (c.signal) {
          w->signal_mask = Make_Stack(GREY, W, H, D);
          for (int i = 0; i < W * H * D; ++i) {
            w->signal_mask->array[i] = mrng() % 4 == 0 ? 0 : 1;
          }
        }
        if (c.group) {
          w->group_mask = Make_Stack(GREY, W, H, D);
          for (int i = 0; i < W * H * D; ++i) {
            const uint32_t r = mrng() % 20;
            // The second group, 200, appears only in cases with more than five grey levels. The
            // cases with few levels and a group mask thus run with a single group, 9.
            w->group_mask->array[i] = r == 0 ? 9 : (r == 1 && c.levels > 5) ? 200 : 0;
          }
        }
      };
      Sgw_Ptr w(New_Stack_Graph_Workspace());
      setup(w.get());
      List_Ptr route(Stack_Route(s.get(), p, q, w.get()));
      ASSERT_NE(nullptr, w->range);

      Sgw_Ptr ref(New_Stack_Graph_Workspace());
      setup(ref.get());
      // Pins the reference to the box the route chose; over the whole stack the vertex numbers
      // would differ and nothing below could be compared.
      Stack_Graph_Workspace_Set_Range(ref.get(), w->range[0], w->range[1], w->range[2], w->range[3], w->range[4],
                                      w->range[5]);
      Graph_Ptr g(Stack_Graph_W(s.get(), ref.get()));
      Naive_Graph_Settings opts;
      opts.conn = c.conn;
      opts.has_box = true;
      std::copy(w->range, w->range + 6, opts.box);
      // Built without weights or masks, just to have the origin and the side lengths of the box
      // for numbering vertices.
      const vq_test::Naive_Graph box = vq_test::naive_voxel_graph(s.get(), opts);
      auto vertex = [&](const int *v) {
        return static_cast<int>((v[0] - box.x0) + box.sw * ((v[1] - box.y0) + box.sh * (v[2] - box.z0)));
      };
      const int source = std::min(vertex(p), vertex(q)), target = std::max(vertex(p), vertex(q));
      Graph_Workspace *gw = New_Graph_Workspace();
      if (c.sp_option == 0) {
        Graph_Shortest_Path_E(g.get(), source, target, gw);
      } else {
        // Stack_Route raises the two ends itself, but here the search is called directly, so the
        // reference intensities are raised by hand. It must happen after Stack_Graph_W, which
        // fills them in, and before the search reads them.
        ref->intensity[source] = 4012;
        ref->intensity[target] = 4012;
        Graph_Shortest_Path_Maxmin(g.get(), source, target, ref->intensity, gw);
      }
      // Has to hold before the loop below, which reads the arrays of both workspaces up to this
      // count.
      ASSERT_EQ(g->nvertex, w->gw->nvertex);
      EXPECT_EQ(g->nedge, w->gw->nedge);
      EXPECT_EQ(ref->virtualVertex, w->virtualVertex);
      for (int v = 0; v < g->nvertex; ++v) {
        ASSERT_EQ(gw->vlist[v], w->gw->vlist[v]) << v;
        // NaN marks a vertex with no distance yet. As NaN never equals itself, the two sides are
        // first asked whether they agree on that, and the numbers are compared only where they
        // exist.
        ASSERT_EQ(std::isnan(gw->dlist[v]), std::isnan(w->gw->dlist[v])) << v;
        if (!std::isnan(gw->dlist[v])) {
          ASSERT_EQ(gw->dlist[v], w->gw->dlist[v]) << v;
        }
        if (c.sp_option == 1) {
          ASSERT_EQ(ref->intensity[v], w->intensity[v]) << v;
        }
      }
      EXPECT_EQ(gw->dlist[target], w->value);
      Kill_Graph_Workspace(gw);
    }
  }
}

struct Route_Edge_Case {
  const char *name;
  int p[3], q[3];
  int sp_option;
  double value;    // expected cost; NaN: not checked
  int length;      // expected list length; -1: not checked; 0: no route
};

TEST(StackRoute, EdgeCases)
{
  const int W = 8, H = 7, D = 4;
  // A route from a voxel to itself is a list of one entry. In max-min mode such a route, or one
  // between direct neighbours, touches nothing but the raised ends, hence -4012. In the reverse
  // case p has the higher index, and the list must still begin at p. In the last row x = 8 is one
  // past the last column.
  const Route_Edge_Case cases[] = {
      {"one voxel", {3, 3, 1}, {3, 3, 1}, 0, 0.0, 1},
      {"one voxel, max-min", {3, 3, 1}, {3, 3, 1}, 1, -4012.0, 1},
      {"neighbours, max-min", {3, 3, 1}, {4, 4, 2}, 1, -4012.0, 2},
      {"reverse order", {7, 6, 3}, {0, 0, 0}, 0, NaN, -1},
      {"outside the stack", {3, 3, 1}, {8, 3, 1}, 0, inf, 0},
  };
  for (const Route_Edge_Case &c : cases) {
    SCOPED_TRACE(c.name);
    Stack_Ptr s = random_kind_stack(GREY, W, H, D, 77);
    Sgw_Ptr w(New_Stack_Graph_Workspace());
    w->sp_option = c.sp_option;
    List_Ptr route(Stack_Route(s.get(), c.p, c.q, w.get()));
    if (c.length == 0) {
      EXPECT_EQ(nullptr, route);
    } else {
      ASSERT_NE(nullptr, route);
      EXPECT_EQ(index_of(s.get(), c.p), route->array[0]);
      EXPECT_EQ(index_of(s.get(), c.q), route->array[route->length - 1]);
      if (c.length > 0) {
        EXPECT_EQ(c.length, route->length);
      }
    }
    // NaN cannot be compared with anything, so it can serve as the mark for a cost left open.
    if (!std::isnan(c.value)) {
      EXPECT_EQ(c.value, w->value);
    }
  }
}

TEST(StackRoute, SignalMaskSeparatesUnlessItsBorderCounts)
{
  const int W = 9, H = 5, D = 3;
  Stack_Ptr s = random_kind_stack(GREY, W, H, D, 5);
  const int p[3] = {1, 2, 1}, q[3] = {7, 2, 1};
  for (int border : {0, 1}) {
    SCOPED_TRACE(border);
    Sgw_Ptr w(New_Stack_Graph_Workspace());
    w->signal_mask = Make_Stack(GREY, W, H, D);
    std::fill(w->signal_mask->array, w->signal_mask->array + W * H * D, 1);
    for (int z = 0; z < D; ++z) {
      for (int y = 0; y < H; ++y) {
        // Clears the whole plane x = 4, a wall one voxel thick between p at x = 1 and q at x = 7.
        // No neighbourhood can step over it.
        w->signal_mask->array[4 + W * (y + H * z)] = 0;
      }
    }
    w->including_signal_border = border;
    List_Ptr route(Stack_Route(s.get(), p, q, w.get()));
    if (border == 0) {
      EXPECT_EQ(nullptr, route);
      EXPECT_EQ(inf, w->value);
    } else {
      ASSERT_NE(nullptr, route);
      int on_wall = 0;
      for (int k = 0; k < route->length; ++k) {
        on_wall += route->array[k] % W == 4;
      }
      // With the border counted, an edge needs signal at one end, so a route may step onto the
      // wall and off again. Two wall voxels have no edge between them, so it cannot run along the
      // wall and touches it exactly once.
      EXPECT_EQ(1, on_wall);
      EXPECT_LT(w->value, inf);
    }
  }
}

TEST(StackRoute, GroupedVoxelsAreJoinedAtNoCost)
{
  const int W = 10, H = 6, D = 3;
  Stack_Ptr s = random_kind_stack(GREY, W, H, D, 8);
  const int p[3] = {0, 1, 0}, q[3] = {9, 4, 2};
  Sgw_Ptr w(New_Stack_Graph_Workspace());
  w->group_mask = Make_Stack(GREY, W, H, D);
  std::fill(w->group_mask->array, w->group_mask->array + W * H * D, 0);
  // The two far corners of the route share a group, so a free path leads from p to the group's
  // vertex and on to q. The list shows that vertex as -1.
  w->group_mask->array[index_of(s.get(), p)] = 5;
  w->group_mask->array[index_of(s.get(), q)] = 5;
  List_Ptr route(Stack_Route(s.get(), p, q, w.get()));
  ASSERT_NE(nullptr, route);
  EXPECT_EQ(0.0, w->value);
  EXPECT_EQ((std::vector<int>{static_cast<int>(index_of(s.get(), p)), -1, static_cast<int>(index_of(s.get(), q))}),
            std::vector<int>(route->array, route->array + route->length));
}

// A kept range reaching past the stack is clipped to it, and the group vertex after the clipped
// box's voxels still enters the route as -1.
TEST(StackRoute, GroupVertexOfAKeptRangeBeyondTheStackIsMinusOne)
{
  const int W = 10, H = 6, D = 3;
  // The first range fits the stack, the others pass it above, on all sides, or below in z.
  // Clipped, each holds 10 * 6 * 3 = 180 voxels, so group vertices are numbered from 180. Counting
  // the unclipped 0..7 in z would give 480, and vertex 180 would be taken for a voxel.
  const int ranges[][6] = {
      {0, 9, 0, 5, 0, 2}, {0, 9, 0, 5, 0, 7}, {-3, 14, -2, 9, -1, 5}, {0, 9, 0, 5, -4, 2},
  };
  Stack_Ptr s = random_kind_stack(GREY, W, H, D, 8);
  const int p[3] = {0, 1, 0}, q[3] = {9, 4, 2};
  for (const auto &range : ranges) {
    SCOPED_TRACE(std::to_string(range[4]) + ".." + std::to_string(range[5]));
    Sgw_Ptr w(New_Stack_Graph_Workspace());
    Stack_Graph_Workspace_Set_Range(w.get(), range[0], range[1], range[2], range[3], range[4], range[5]);
    w->group_mask = Make_Stack(GREY, W, H, D);
    std::fill(w->group_mask->array, w->group_mask->array + W * H * D, 0);
    w->group_mask->array[index_of(s.get(), p)] = 5;
    w->group_mask->array[index_of(s.get(), q)] = 5;
    List_Ptr route(Stack_Route(s.get(), p, q, w.get()));
    ASSERT_NE(nullptr, route);
    EXPECT_EQ(0.0, w->value);
    EXPECT_EQ((std::vector<int>{static_cast<int>(index_of(s.get(), p)), -1, static_cast<int>(index_of(s.get(), q))}),
              std::vector<int>(route->array, route->array + route->length));
  }
}

TEST(StackRoute, AKeptRangeIsReusedAndAPointOutsideItGivesNoRoute)
{
  Stack_Ptr s = random_kind_stack(GREY, 10, 10, 3, 9);
  Sgw_Ptr w(New_Stack_Graph_Workspace());
  // For p and q the distance is 1 and all margins come out as 0, so the box kept from the first
  // route is x 1..2, y 1, z 1. The point far is inside the stack but outside that box.
  const int p[3] = {1, 1, 1}, q[3] = {2, 1, 1}, far[3] = {9, 9, 1};
  List_Ptr first(Stack_Route(s.get(), p, q, w.get()));
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, w->range);
  int box[6];
  route_box(p, q, s.get(), box);
  EXPECT_EQ(std::vector<int>(box, box + 6), std::vector<int>(w->range, w->range + 6));
  // Capturing must end with GetCapturedStderr, which also hands over the text. Unlike a bad
  // option, a point outside the box is reported by a message and a null result, and the process
  // goes on.
  testing::internal::CaptureStderr();
  List_Ptr second(Stack_Route(s.get(), p, far, w.get()));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(nullptr, second);
  EXPECT_EQ(inf, w->value);
  EXPECT_EQ("Stack_Route: start or end outside the working box\n", err);
}

TEST(StackRoute, AnOptionOtherThanZeroOrOneIsRefused)
{
  Stack_Ptr s = random_kind_stack(GREY, 4, 4, 4, 9);
  const int p[3] = {0, 0, 0}, q[3] = {3, 3, 3};
  // A wrong option is a mistake of the caller and ends the process, even though both points and
  // the stack are valid.
  EXPECT_EXIT(
      {
        Stack_Graph_Workspace *w = New_Stack_Graph_Workspace();
        w->sp_option = 2;
        Stack_Route(s.get(), p, q, w);
      },
      testing::ExitedWithCode(1), "Stack_Route: sp_option must be 0 or 1");
}

// ---- Searches from one voxel ----

TEST(StackShortestPath, DistancesOfTheBoxMatchThePlainDijkstra)
{
  const int W = 9, H = 8, D = 5;
  Stack_Ptr s = random_kind_stack(GREY16, W, H, D, 41);
  for (int conn : {6, 18, 26}) {
    SCOPED_TRACE(conn);
    Sgw_Ptr w(New_Stack_Graph_Workspace());
    w->conn = conn;
    w->wf = Stack_Voxel_Weight_I;
    // The range is set by hand, and the start (3, 4, 2) lies inside it. The box has 7 * 5 * 4 =
    // 140 vertices.
    Stack_Graph_Workspace_Set_Range(w.get(), 1, 7, 2, 6, 0, 3);
    // A stack index, 3 + 9 * (4 + 8 * 2) = 183. Predecessors and distances, however, are numbered
    // by box vertex, where the same voxel is 2 + 7 * (2 + 5 * 2) = 86.
    const int start = 3 + W * (4 + H * 2);
    const int *pred = Stack_Shortest_Path(s.get(), start, w.get());
    ASSERT_NE(nullptr, pred);
    Naive_Graph_Settings opts;
    opts.conn = conn;
    opts.has_box = true;
    std::copy(w->range, w->range + 6, opts.box);
    opts.weight = rule_of(Stack_Voxel_Weight_I);
    const vq_test::Naive_Graph g = vq_test::naive_voxel_graph(s.get(), opts);
    const int64_t source = (3 - 1) + g.sw * ((4 - 2) + g.sh * 2);
    const vq_test::Naive_Paths want = vq_test::naive_dijkstra(g.nvertex, g.edges, source);
    for (int64_t v = 0; v < g.nvertex; ++v) {
      ASSERT_NEAR(want.dist[v], Stack_Graph_Workspace_Dist(w.get(), static_cast<int>(v)), 1e-9) << v;
      // With no masks the box is connected, so each vertex but the start must have a predecessor.
      if (v != source) {
        ASSERT_GE(pred[v], 0);
      }
    }
    // The route to one vertex, parsed into stack indices.
    const int64_t end = g.nvertex - 1;
    // The list runs backwards along the predecessors, from the end vertex to the start, as the two
    // checks below show.
    List_Ptr list(Parse_Stack_Shortest_Path(pred, 0, static_cast<int>(end), W, H, w.get()));
    EXPECT_EQ(g.stack_index(end, W, H), list->array[0]);
    EXPECT_EQ(start, list->array[list->length - 1]);
    // Both ends are passed as stack indices, here 277 for the corner (7, 6, 3), while the distance
    // is still read by box vertex, 139.
    const int *pred_e = Stack_Shortest_Path_E(s.get(), start, static_cast<int>(g.stack_index(end, W, H)), w.get());
    ASSERT_NE(nullptr, pred_e);
    EXPECT_NEAR(want.dist[end], Stack_Graph_Workspace_Dist(w.get(), static_cast<int>(end)), 1e-9);
  }
}

TEST(StackShortestPath, AStartOutsideTheBoxIsRefused)
{
  Stack_Ptr s = random_kind_stack(GREY, 6, 6, 6, 2);
  EXPECT_EXIT(
      {
        Stack_Graph_Workspace *w = New_Stack_Graph_Workspace();
        Stack_Graph_Workspace_Set_Range(w, 2, 4, 2, 4, 2, 4);
        Stack_Shortest_Path(s.get(), 0, w);
      },
      testing::ExitedWithCode(1), "Stack_Shortest_Path: voxel outside the working box");
  // A 6 x 6 x 6 stack has the indices 0..215, so 216 is the first one past its end.
  EXPECT_EXIT(
      {
        Stack_Graph_Workspace *w = New_Stack_Graph_Workspace();
        Stack_Shortest_Path_E(s.get(), 0, 216, w);
      },
      testing::ExitedWithCode(1), "Stack_Shortest_Path_E: voxel outside the working box");
}

TEST(ParseStackShortestPath, BoxVerticesBecomeStackIndicesAndGroupVerticesMinusOne)
{
  Sgw_Ptr w(New_Stack_Graph_Workspace());
  Stack_Graph_Workspace_Set_Range(w.get(), 2, 3, 1, 2, 4, 4);
  // Box 2 x 2 x 1 at (2, 1, 4) of a 10 x 8 stack; vertex 4 is a group vertex.
  const int pred[5] = {-1, 0, 4, 2, 1};
  List_Ptr list(Parse_Stack_Shortest_Path(pred, 0, 3, 10, 8, w.get()));
  auto idx = [](int x, int y, int z) { return x + 10 * (y + 8 * z); };
  EXPECT_EQ((std::vector<int>{idx(3, 2, 4), idx(2, 2, 4), -1, idx(3, 1, 4), idx(2, 1, 4)}),
            std::vector<int>(list->array, list->array + list->length));
}

TEST(StackGraphShortestPath, PredecessorsFollowCheapestPaths)
{
  const int W = 10, H = 9, D = 6;
  int seed = 300;
  for (int conn : {6, 18, 26}) {
    for (int kind : {GREY, FLOAT32}) {
      SCOPED_TRACE(std::to_string(conn) + " kind " + std::to_string(kind));
      Stack_Ptr s = random_kind_stack(kind, W, H, D, seed++);
      Sgw_Ptr w(New_Stack_Graph_Workspace());
      w->conn = conn;
      w->wf = Stack_Voxel_Weight_Sr;
      w->argv[3] = 120;
      w->argv[4] = 15;
      w->greyFactor = 0.8;
      w->greyOffset = -10;
      const int p[3] = {2, 3, 1}, q[3] = {8, 7, 4};
      int *pred = Stack_Graph_Shortest_Path(s.get(), p, q, w.get());
      Naive_Graph_Settings opts;
      opts.conn = conn;
      opts.weight = rule_of(Stack_Voxel_Weight_Sr, w->argv);
      opts.grey_factor = 0.8;
      opts.grey_offset = -10;
      // Built without a box: this search covers the whole stack, so vertex numbers and stack
      // indices are the same here.
      const vq_test::Naive_Graph g = vq_test::naive_voxel_graph(s.get(), opts);
      const int64_t source = index_of(s.get(), p), target = index_of(s.get(), q);
      const vq_test::Naive_Paths want = vq_test::naive_dijkstra(g.nvertex, g.edges, source);
      auto edge_weight = [&](int64_t a, int64_t b) {
        const int64_t lo = std::min(a, b), hi = std::max(a, b);
        for (const Naive_Edge &e : g.edges) {
          if (e.a == lo && e.b == hi) {
            return e.w;
          }
        }
        ADD_FAILURE() << "no edge " << a << " " << b;
        // A missing edge is recorded as a failure, and the infinite weight then makes the cost
        // check of that path fail too.
        return inf;
      };
      int checked = 0;
      for (int64_t v = 0; v < g.nvertex; ++v) {
        // The search may stop once the target is settled, so predecessors further out need not be
        // final. Checked are the voxels clearly nearer than the target, with a margin for
        // rounding, and the target itself.
        if (!(want.dist[v] < want.dist[target] - 1e-9) && v != target) {
          continue;
        }
        double cost = 0;
        int64_t u = v;
        // The step limit ends the walk if the predecessors form a loop, and the assertion inside
        // keeps -1 from being used as an index.
        for (int steps = 0; u != source && steps <= g.nvertex; ++steps) {
          ASSERT_GE(pred[u], 0) << v;
          cost += edge_weight(pred[u], u);
          u = pred[u];
        }
        // The cost of the chain is compared, not the predecessors, because equally cheap paths may
        // differ.
        ASSERT_NEAR(want.dist[v], cost, 1e-9 * std::max(1.0, cost)) << v;
        ++checked;
      }
      // Guards against a test that passes because hardly any voxel was near enough to be checked.
      EXPECT_GT(checked, 10);
      EXPECT_EQ(-1, pred[source]);
      // The predecessors come as an array of the caller's own, to be released with free; those of
      // Stack_Shortest_Path are not freed by the tests.
      free(pred);
    }
  }
}

TEST(StackGraphShortestPath, NullWeightFunctionWeighsTheStep)
{
  Stack_Ptr s = random_kind_stack(GREY, 7, 7, 7, 6);
  Sgw_Ptr w(New_Stack_Graph_Workspace());
  w->wf = nullptr;
  w->conn = 6;
  const int p[3] = {0, 0, 0}, q[3] = {6, 6, 6};
  int *pred = Stack_Graph_Shortest_Path(s.get(), p, q, w.get());
  int steps = 0;
  // The start is voxel 0, so the walk ends there. With 6 neighbours each step moves one voxel
  // along one axis, and 6 + 6 + 6 = 18 steps are the least that join the two corners.
  for (int64_t u = index_of(s.get(), q); u != 0; u = pred[u]) {
    ASSERT_GE(pred[u], 0);
    ++steps;
  }
  EXPECT_EQ(18, steps);
  free(pred);
}

// Each step weighs the weight function of the voxel it leaves and the voxel it enters, so the
// distances come from a scanning Dijkstra over directed steps.
TEST(StackGraphShortestPath, StepsAreWeighedFromTheVoxelLeftToTheVoxelEntered)
{
  const int W = 7, H = 6, D = 5;
  const int64_t n = int64_t{W} * H * D;
  for (int conn : {6, 26}) {
    SCOPED_TRACE(conn);
    Stack_Ptr s = random_kind_stack(GREY, W, H, D, 77 + conn);
    Sgw_Ptr w(New_Stack_Graph_Workspace());
    w->conn = conn;
    w->wf = uneven_weight;
    const int p[3] = {1, 1, 1}, q[3] = {5, 4, 3};
    int *pred = Stack_Graph_Shortest_Path(s.get(), p, q, w.get());
    const vq_test::Weight_Rule rule = rule_of(uneven_weight);
    // Weighs the step from a to b, in that order. An undirected graph keeps one weight per pair
    // and cannot serve as the reference, since uneven_weight gives two values for the two
    // directions.
    auto step_weight = [&](int64_t a, int64_t b) {
      const int dx = static_cast<int>(b % W - a % W), dy = static_cast<int>((b / W) % H - (a / W) % H),
                dz = static_cast<int>(b / (W * H) - a / (W * H));
      return rule(std::sqrt(static_cast<double>(dx * dx + dy * dy + dz * dz)), vq_test::voxel_value(s.get(), a),
                  vq_test::voxel_value(s.get(), b));
    };
    std::vector<double> dist(n, inf);
    std::vector<char> done(n, 0);
    const int64_t source = index_of(s.get(), p), target = index_of(s.get(), q);
    dist[source] = 0;
    // Each round settles the nearest open voxel by a full scan and then offers its neighbours a
    // shorter way. It ends when no reachable voxel is left open, so unlike the tested search it
    // does not stop at the target.
    for (;;) {
      int64_t u = -1;
      for (int64_t v = 0; v < n; ++v) {
        if (!done[v] && dist[v] < inf && (u < 0 || dist[v] < dist[u])) {
          u = v;
        }
      }
      if (u < 0) {
        break;
      }
      done[u] = 1;
      for (int64_t v = 0; v < n; ++v) {
        const int dx = static_cast<int>(v % W - u % W), dy = static_cast<int>((v / W) % H - (u / W) % H),
                  dz = static_cast<int>(v / (W * H) - u / (W * H));
        if (vq_test::is_neighbor(conn, dx, dy, dz) && dist[u] + step_weight(u, v) < dist[v]) {
          dist[v] = dist[u] + step_weight(u, v);
        }
      }
    }
    int compared = 0;
    for (int64_t v = 0; v < n; ++v) {
      if (v != target && !(dist[v] < dist[target] - 1e-9)) {
        continue;
      }
      double cost = 0;
      int64_t u = v;
      for (int64_t steps = 0; u != source && steps <= n; ++steps) {
        ASSERT_GE(pred[u], 0) << v;
        // The chain is followed backwards, but each step is weighed forwards, from the predecessor
        // to the voxel it leads to.
        cost += step_weight(pred[u], u);
        u = pred[u];
      }
      ASSERT_NEAR(dist[v], cost, 1e-9 * std::max(1.0, cost)) << v;
      ++compared;
    }
    EXPECT_GT(compared, 10);
    free(pred);
  }
}

// With a weight that does not depend on the direction of a step, the voxel-level search must
// settle voxels exactly as the graph search over the whole stack's graph: equal distances are
// broken by the same neighbour order, so every predecessor agrees.
TEST(StackGraphShortestPath, PredecessorsEqualTheGraphSearchForASymmetricWeight)
{
  const int W = 9, H = 7, D = 5;
  for (int conn : {6, 18, 26}) {
    // With two grey levels many paths cost the same, so the order of ties decides the
    // predecessors; with 256 levels ties are rare.
    for (int levels : {2, 256}) {
      SCOPED_TRACE(std::to_string(conn) + " levels " + std::to_string(levels));
      Stack_Ptr s(Make_Stack(GREY, W, H, D));
      std::mt19937 rng(conn * 31 + levels);
      for (int i = 0; i < W * H * D; ++i) {
        s->array[i] = static_cast<uint8_t>(rng() % levels);
      }
      Sgw_Ptr w(New_Stack_Graph_Workspace());
      // The weight function stays at the default Stack_Voxel_Weight, the one passed to Stack_Graph
      // below.
      w->conn = conn;
      const int p[3] = {4, 3, 2}, q[3] = {8, 6, 4};
      int *pred = Stack_Graph_Shortest_Path(s.get(), p, q, w.get());
      Graph_Ptr g(Stack_Graph(s.get(), conn, nullptr, Stack_Voxel_Weight));
      Graph_Workspace *gw = New_Graph_Workspace();
      const int *want = Graph_Shortest_Path_E(g.get(), static_cast<int>(index_of(s.get(), p)),
                                              static_cast<int>(index_of(s.get(), q)), gw);
      // The whole arrays are compared, so voxels the search has not settled before reaching the
      // target must agree as well, not just those on the route.
      EXPECT_EQ(std::vector<int>(want, want + W * H * D), std::vector<int>(pred, pred + W * H * D));
      Kill_Graph_Workspace(gw);
      free(pred);
    }
  }
}

// The weight of a step is the value of the voxel it leaves: exact in doubles.
double leaving_value(void *argv)
{
  // Slot 1 holds the value of the voxel being left, and the step length plays no part. Small whole
  // numbers add without rounding, so two path costs can be exactly equal.
  return static_cast<const double *>(argv)[1];
}

// Row 0: s a n, row 1: c b d (4-neighbours). n costs 5 both through a (settled at 0) and through
// c b d (d settled at 2): the earlier offer stands, as only a strictly cheaper one replaces it.
TEST(StackGraphShortestPath, AnEqualCostDoesNotReplaceTheEarlierPredecessor)
{
  Stack_Ptr s(Make_Stack(GREY, 3, 2, 1));
  const uint8_t values[6] = {0, 5, 9, 1, 1, 3};
  std::memcpy(s->array, values, sizeof values);
  Sgw_Ptr w(New_Stack_Graph_Workspace());
  w->wf = leaving_value;
  w->conn = 4;
  const int p[3] = {0, 0, 0}, q[3] = {2, 0, 0};
  int *pred = Stack_Graph_Shortest_Path(s.get(), p, q, w.get());
  // Costs are a = 0, c = 0, b = 1, d = 1 + 1 = 2, and n = 0 + 5 by way of a. The later offer
  // through d is 2 + 3 = 5, not cheaper, so voxel 2 keeps predecessor 1. Had ties replaced it, the
  // entry would be 5.
  EXPECT_EQ((std::vector<int>{-1, 0, 1, 0, 3, 4}), std::vector<int>(pred, pred + 6));
  free(pred);
}

TEST(StackGraphShortestPath, PointsOutsideTheStackAreRefused)
{
  Stack_Ptr s = random_kind_stack(GREY, 6, 6, 6, 2);
  // y = 6 is one row past the end, yet the index 0 + 6 * 6 = 36 is a valid voxel, the first of
  // slice 1. Only a check of each coordinate finds the mistake; a check of the index would miss
  // it.
  const int p[3] = {0, 0, 0}, q[3] = {0, 6, 0};
  EXPECT_EXIT(
      {
        Stack_Graph_Workspace *w = New_Stack_Graph_Workspace();
        Stack_Graph_Shortest_Path(s.get(), p, q, w);
      },
      testing::ExitedWithCode(1), "Stack_Graph_Shortest_Path: start or end outside the stack");
}

}  // namespace
