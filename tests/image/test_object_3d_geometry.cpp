// Voxel-object files and geometry: range, indices, moments, overlap, central points, distance
// matrices, spanning tree, central voxel, oriented box, sorting.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "container_support.hpp"
#include "naive_central_points.hpp"
#include "object_support.hpp"
#include "reference.hpp"
#include "stack_support.hpp"
#include "vq_error.h"
#include "vq_graph.h"
#include "vq_object_3d.h"
#include "vq_stack_lib.h"
#include "vq_utilities.h"
#include "vq_voxel.h"
#include "vq_voxel_list.h"

namespace {

using vq_test::list_voxels;
using vq_test::make_object;
using vq_test::Object_Ptr;
using vq_test::object_voxels;
using vq_test::Stack_Ptr;
using vq_test::Triple;
using vq_test::Voxel_List_Ptr;

// The body is empty, so whatever is checked around each test comes from the base fixture.
class ObjectGeometry : public vq_test::Object_Pool_Balanced_Test {};

// Both bounds are inclusive and each coordinate is drawn independently, so a list may repeat a
// voxel, and a narrow range makes repeats likely. The standard leaves the algorithm of
// uniform_int_distribution open, so one seed may give other voxels with another library. Tests
// that use this therefore compare against a reference computed from the same list, not against
// fixed numbers.
std::vector<Triple> random_voxels(std::mt19937 &rng, size_t n, int lo, int hi)
{
  std::uniform_int_distribution<int> c(lo, hi);
  std::vector<Triple> v(n);
  for (auto &t : v) {
    t = {c(rng), c(rng), c(rng)};
  }
  return v;
}

TEST_F(ObjectGeometry, EdgeCases)
{
  // The 9s are a marker: an expected zero can then only come from a write by the call. The array
  // is refilled before the null case for the same reason.
  int corners[6] = {9, 9, 9, 9, 9, 9};
  Object_Ptr empty(New_Object_3d());
  Object_3d_Range(empty.get(), corners);
  EXPECT_EQ((std::vector<int>(6, 0)), std::vector<int>(corners, corners + 6));
  std::fill(corners, corners + 6, 9);
  Object_3d_Range(nullptr, corners);
  EXPECT_EQ((std::vector<int>(6, 0)), std::vector<int>(corners, corners + 6));

  Object_Ptr obj = make_object({{3, -1, 4}, {-5, 9, 2}, {6, 5, 3}});
  Object_3d_Range(obj.get(), corners);
  // The three minima come first, then the three maxima: x runs over 3, -5, 6, giving -5 and 6; y
  // over -1, 9, 5, giving -1 and 9; z over 4, 2, 3, giving 2 and 4.
  EXPECT_EQ((std::vector<int>{-5, -1, 2, 6, 9, 4}), std::vector<int>(corners, corners + 6));

  Object_Ptr idx = make_object({{0, 0, 0}, {4, 0, 0}, {5, 0, 0}, {4, 2, 1}, {-1, 0, 0}, {0, 3, 0}, {0, 0, 2}});
  size_t indices[7];
  // For a 5 x 3 x 2 array the index is x + 5 * (y + 3 * z), so (4, 2, 1) gives 4 + 5 * 5 = 29, the
  // last element. The other voxels each leave the array along one axis: x = 5, x = -1, y = 3 and z
  // = 2 must be marked invalid, not wrapped into a neighbouring row or plane.
  Object_3d_Indices(idx.get(), 5, 3, 2, indices);
  const size_t bad = INVALID_ARRAY_INDEX;
  EXPECT_EQ((std::vector<size_t>{0, 4, bad, 29, bad, bad, bad}), std::vector<size_t>(indices, indices + 7));
  EXPECT_EQ(0x7FFFFFFFFFFFFFFFu, bad);

  double cov[9];
  Object_Ptr single = make_object({{7, 8, 9}});
  // With one voxel the sample divisor n - 1 would be 0, so the result has to be plain zeros and
  // not NaN.
  Object_3d_Cov(single.get(), cov);
  EXPECT_EQ(std::vector<double>(9, 0.0), std::vector<double>(cov, cov + 9));

  // Overwrites (7, 8, 9), so the translated result is (1, 2, 3) + (10, -20, 30) = (11, -18, 33).
  Object_3d_Set_Voxel(single.get(), 0, 1, 2, 3);
  Object_3d_Translate(single.get(), 10, -20, 30);
  EXPECT_EQ((std::vector<Triple>{{11, -18, 33}}), object_voxels(single.get()));
  double pos[3] = {1, 1, 1};
  Object_3d_Centroid(nullptr, pos);
  EXPECT_EQ((std::vector<double>{0, 0, 0}), std::vector<double>(pos, pos + 3));
  // A null object is handled in two ways: the centroid call fills in zeros, while translating
  // reports through the error code.
  Object_3d_Translate(nullptr, 1, 1, 1);
  EXPECT_EQ(EXCEPTION_THROWN, Get_Error_Code());

  // The same pointer overlaps itself; ranges that touch without a shared voxel do not.
  Object_Ptr a = make_object({{0, 0, 0}, {2, 2, 0}});
  // The bounding ranges of a and b intersect in x, y and z, yet no voxel is common, so a test on
  // ranges alone would answer wrongly. The object far starts at x = 3, past a's largest x of 2, so
  // there the ranges are already disjoint.
  Object_Ptr b = make_object({{2, 0, 0}, {0, 2, 0}, {2, 1, 1}});
  Object_Ptr far = make_object({{3, 0, 0}});
  EXPECT_EQ(1, Object_3d_Has_Overlap(a.get(), a.get()));
  EXPECT_EQ(0, Object_3d_Has_Overlap(a.get(), b.get()));
  EXPECT_EQ(0, Object_3d_Has_Overlap(a.get(), far.get()));
  EXPECT_EQ(0, Object_3d_Has_Overlap(a.get(), nullptr));
  // The x extent from INT_MIN to 2 does not fit in an int. The shared voxel (2, 2, 0) must still
  // be found, so the answer may not depend on a wrapped width.
  Object_Ptr c = make_object({{INT_MIN, 0, 0}, {2, 2, 0}});
  EXPECT_EQ(1, Object_3d_Has_Overlap(a.get(), c.get()));
}

TEST_F(ObjectGeometry, SaveAndLoad)
{
  std::mt19937 rng(7);
  for (size_t n : {size_t{0}, size_t{1}, size_t{37}}) {
    // Coordinates come from the whole int range, so any narrowing or sign change on the way
    // through the file would show up.
    Object_Ptr obj = make_object(random_voxels(rng, n, INT_MIN, INT_MAX), 18);
    ASSERT_EQ(0, Save_Object_3d(obj.get(), "obj.bin"));
    const std::string bytes = vq_test::read_file("obj.bin");
    // The file is a 24-byte head followed by three 4-byte coordinates per voxel: 24 bytes for
    // none, 36 for one and 468 for 37. The last four bytes of the head must be zero.
    ASSERT_EQ(24 + 12 * n, bytes.size());
    EXPECT_EQ(std::string(4, '\0'), bytes.substr(20, 4));
    Object_Ptr back(Load_Object_3d("obj.bin"));
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(n, back->size);
    EXPECT_EQ(18, back->conn);
    EXPECT_EQ(object_voxels(obj.get()), object_voxels(back.get()));
  }
  EXPECT_EQ(nullptr, Load_Object_3d("no-such-file.bin"));
  // The temporary object lives until the end of the full expression, so its raw pointer stays
  // valid during the call.
  EXPECT_EQ(1, Save_Object_3d(make_object({{1, 2, 3}}).get(), "no-such-dir/obj.bin"));
}

// The malformed files of the object_file corpus: each one is refused and leaves no object behind.
TEST_F(ObjectGeometry, MalformedFilesAreRefused)
{
  const std::string dir = std::string(VQ_TEST_SOURCE_DIR) + "/fuzz/corpus/object_file/";
  for (const char *name : {"object-l-not-12-size.bin", "object-truncated.bin", "object-trailing-bytes.bin",
                           "object-huge-size.bin", "object-short-head.bin"}) {
    SCOPED_TRACE(name);
    // Loading a file that does not exist also returns null. Without this check a missing corpus
    // file would pass as a refused one.
    ASSERT_FALSE(vq_test::read_file(dir + name).empty());
    EXPECT_EQ(nullptr, Load_Object_3d((dir + name).c_str()));
  }
  // The well-formed file is the counterpart: a loader that refused everything would pass the loop
  // above but fail here.
  Object_Ptr ok(Load_Object_3d((dir + "object-three-voxels.bin").c_str()));
  ASSERT_NE(nullptr, ok);
  EXPECT_EQ((std::vector<Triple>{{1, 2, 3}, {-4, 5, 6}, {7, 8, -9}}), object_voxels(ok.get()));
}

TEST_F(ObjectGeometry, TextOutput)
{
  Object_Ptr obj = make_object({{1, 2, 3}, {-4, 5, 6}}, 6);
  EXPECT_EQ("3D Object: 2 voxels with connectivity 6\n1, 2, 3\n-4, 5, 6\n",
            vq_test::stdout_of([&] { Print_Object_3d(obj.get()); }));
  EXPECT_EQ("3D Object: 2 voxels with connectivity 6\n", vq_test::stdout_of([&] { Print_Object_3d_Info(obj.get()); }));
  EXPECT_EQ("Null 3D object\n", vq_test::stdout_of([&] { Print_Object_3d(nullptr); }));
  FILE *fp = fopen("obj.csv", "w");
  Object_3d_Csv_Fprint(obj.get(), fp);
  // A null object adds no text to the stream, which is why the expected file holds only the two
  // voxel lines. The stream is closed before reading so that buffered output reaches the file.
  Object_3d_Csv_Fprint(nullptr, fp);
  fclose(fp);
  EXPECT_EQ("1, 2, 3\n-4, 5, 6\n", vq_test::read_file("obj.csv"));
  // The death test runs the statement in a child process, so the abort does not end this test. The
  // pattern is matched against what the child wrote to stderr.
  EXPECT_DEATH(Object_3d_Load_Csv("obj.csv"), "function under development");
}

TEST_F(ObjectGeometry, OverlapMatchesSetIntersection)
{
  std::mt19937 rng(11);
  for (int trial = 0; trial < 300; ++trial) {
    // Sizes cycle through 1 to 9 and 1 to 5, and the lower bound of the second object through -4,
    // -3 and -2, so both outcomes can occur. Trial 7, for instance, has 8 voxels against 3, the
    // latter drawn from -3 to 5.
    const auto va = random_voxels(rng, 1 + trial % 9, -4, 4);
    const auto vb = random_voxels(rng, 1 + trial % 5, -4 + trial % 3, 5);
    const std::set<Triple> sa(va.begin(), va.end());
    const bool shared = std::any_of(vb.begin(), vb.end(), [&](const Triple &t) { return sa.count(t) > 0; });
    Object_Ptr a = make_object(va), b = make_object(vb);
    ASSERT_EQ(shared ? 1 : 0, Object_3d_Has_Overlap(a.get(), b.get())) << trial;
    // The relation is symmetric, so swapping the arguments must not change the answer, even when
    // the sizes differ.
    ASSERT_EQ(shared ? 1 : 0, Object_3d_Has_Overlap(b.get(), a.get())) << trial;
  }
}

// Both corners belong to the box: (0, 0, 0) to (9, 3, 1) gives 10 * 4 * 2 = 80 voxels. x varies
// fastest and z slowest, and a lo above hi on any axis gives an empty list.
std::vector<Triple> box_voxels(Triple lo, Triple hi)
{
  std::vector<Triple> v;
  for (int z = lo[2]; z <= hi[2]; ++z) {
    for (int y = lo[1]; y <= hi[1]; ++y) {
      for (int x = lo[0]; x <= hi[0]; ++x) {
        v.push_back({x, y, z});
      }
    }
  }
  return v;
}

// Returns a set so that callers compare membership only; the order is checked here instead.
// Because the comparison of the (z, y, x) keys is strict, a central point listed twice fails too,
// which the set would otherwise hide.
std::set<Triple> central_points(const std::vector<Triple> &v)
{
  Object_Ptr obj = make_object(v);
  Voxel_List_Ptr list(Object_3d_Central_Points(obj.get()));
  const std::vector<Triple> got = list_voxels(list.get());
  // Listed as the foreground of a stack is: from the last voxel in storage order to the first.
  for (size_t i = 1; i < got.size(); ++i) {
    EXPECT_GT(std::tie(got[i - 1][2], got[i - 1][1], got[i - 1][0]), std::tie(got[i][2], got[i][1], got[i][0]))
        << "central point " << i;
  }
  return {got.begin(), got.end()};
}

TEST_F(ObjectGeometry, CentralPointsMatchTheBruteForceDistanceMap)
{
  std::vector<Triple> rod = box_voxels({5, -3, 2}, {15, -3, 2});
  std::vector<Triple> solid = box_voxels({-2, 0, 0}, {4, 6, 4});
  std::vector<Triple> ell = box_voxels({0, 0, 0}, {9, 2, 2});
  // The leg starts at y = 3, one past the foot's last y of 2, so the two parts touch without
  // listing a voxel twice.
  const std::vector<Triple> leg = box_voxels({0, 3, 0}, {2, 10, 2});
  ell.insert(ell.end(), leg.begin(), leg.end());
  struct Case {
    const char *name;
    std::vector<Triple> voxels;
  };
  std::vector<Case> cases = {{"rod", rod}, {"solid box", solid}, {"L shape", ell}, {"one voxel", {{3, 3, 3}}}};
  std::mt19937 rng(5);
  for (int k = 0; k < 6; ++k) {
    // Sixty draws from 7 * 7 * 7 = 343 positions give scattered shapes that may contain repeats
    // and separate pieces.
    auto blob = random_voxels(rng, 60, 0, 6);
    cases.push_back({"random blob", blob});
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::set<Triple> expected = vq_test::naive_central_points(c.voxels);
    // Guards the comparison below, which would also hold if both sides were empty.
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(expected, central_points(c.voxels));
  }
  // Every voxel of a one-voxel rod is central; a solid box's centre is.
  EXPECT_EQ(std::set<Triple>(rod.begin(), rod.end()), central_points(rod));
  // The box spans x -2 to 4, y 0 to 6 and z 0 to 4, so its middle is (1, 3, 2).
  EXPECT_EQ(1u, central_points(solid).count({1, 3, 2}));
  EXPECT_EQ(nullptr, Object_3d_Central_Points(nullptr));
}

TEST_F(ObjectGeometry, DistanceMatrices)
{
  Object_Ptr obj = make_object({{0, 0, 0}, {4, 0, 0}, {1, 2, 2}, {INT_MAX, 0, 0}, {INT_MIN, 0, 0}});
  // With a null second argument the function allocates the matrix. The caller then owns it and
  // frees each row before the array of row pointers.
  double **d = Object_3d_Distmat(obj.get(), nullptr);
  for (size_t i = 0; i < obj->size; ++i) {
    for (size_t j = 0; j < obj->size; ++j) {
      double s = 0;
      for (int k = 0; k < 3; ++k) {
        // The cast makes the subtraction happen in double. In int, INT_MAX - INT_MIN would
        // overflow; here it is 4294967295.
        const double diff = static_cast<double>(obj->voxels[i][k]) - obj->voxels[j][k];
        s += diff * diff;
      }
      EXPECT_EQ(std::sqrt(s), d[i][j]) << i << " " << j;
    }
  }
  for (size_t i = 0; i < obj->size; ++i) {
    free(d[i]);
  }
  free(d);

  // Midpoints (2, 0, 0) background, (0, 1, 1) foreground, (2, 1, 1) outside the stack.
  Stack_Ptr mask(Make_Stack(GREY, 2, 2, 2));
  std::fill(mask->array, mask->array + 8, uint8_t{1});
  Object_Ptr three = make_object({{0, 0, 0}, {4, 0, 0}, {1, 2, 2}});
  double rows[3][3];
  double *given[3] = {rows[0], rows[1], rows[2]};
  // A caller-supplied matrix is filled in place and the same pointer comes back, so there is
  // nothing to free.
  EXPECT_EQ(given, Object_3d_Distmat_S(three.get(), given, mask.get()));
  // A distance is doubled unless the midpoint of the pair is set in the mask. Between (0, 0, 0)
  // and (4, 0, 0) the 4 becomes 8. The pair (0, 0, 0) and (1, 2, 2) keeps its 3, since (0, 1, 1)
  // is set. The last pair has length sqrt(9 + 4 + 4) and midpoint (2, 1, 1), so it is doubled.
  EXPECT_EQ(8.0, rows[0][1]);
  EXPECT_EQ(3.0, rows[0][2]);
  EXPECT_EQ(2 * std::sqrt(17.0), rows[1][2]);
  EXPECT_EQ(rows[1][2], rows[2][1]);
  Object_Ptr inside = make_object({{0, 0, 0}, {1, 0, 1}, {0, 1, 1}});
  // Element 0 is voxel (0, 0, 0). Clearing it shows that a zero inside the stack counts like a
  // position outside it, while (0, 0, 1) stays set and leaves its pair undoubled.
  mask->array[0] = 0;
  Object_3d_Distmat_S(inside.get(), given, mask.get());
  EXPECT_EQ(2 * std::sqrt(2.0), rows[0][1]);  // midpoint (0, 0, 0) is 0
  EXPECT_EQ(std::sqrt(2.0), rows[1][2]);      // midpoint (0, 0, 1)
  EXPECT_EQ(0.0, rows[2][2]);
  // Halving truncates toward zero: (-1 + 0) / 2 is 0, inside; (-3 + 0) / 2 is -1, outside.
  mask->array[0] = 1;
  Object_Ptr negative = make_object({{-1, 0, 0}, {0, 0, 0}, {-3, 1, 1}});
  Object_3d_Distmat_S(negative.get(), given, mask.get());
  EXPECT_EQ(1.0, rows[0][1]);                  // midpoint (0, 0, 0)
  EXPECT_EQ(2 * std::sqrt(11.0), rows[1][2]);  // midpoint (-1, 0, 0)
  EXPECT_EQ(2 * std::sqrt(6.0), rows[0][2]);   // midpoint (-2, 0, 0)
}

// Prim over the dense matrix written out plainly: the total of a minimum spanning tree.
double naive_mst_total(const std::vector<std::vector<double>> &w)
{
  const size_t n = w.size();
  std::vector<char> in(n, 0);
  std::vector<double> best(n, INFINITY);
  // Vertex 0 enters first at no cost, so the matrix needs at least one row.
  best[0] = 0;
  double total = 0;
  for (size_t it = 0; it < n; ++it) {
    // The value n means that no vertex is chosen yet; the first one outside the tree replaces it
    // whatever its cost.
    size_t u = n;
    for (size_t v = 0; v < n; ++v) {
      if (!in[v] && (u == n || best[v] < best[u])) {
        u = v;
      }
    }
    in[u] = 1;
    total += best[u];
    for (size_t v = 0; v < n; ++v) {
      // Vertices already in the tree are updated too, which does no harm: their cost has been
      // added and they are not chosen again. With weights 1 for 0-1, 2 for 1-2 and 5 for 0-2 the
      // total is 0 + 1 + 2 = 3.
      best[v] = std::min(best[v], w[u][v]);
    }
  }
  return total;
}

TEST_F(ObjectGeometry, SpanningTreeOfCentralPoints)
{
  std::mt19937 rng(19);
  for (int trial = 0; trial < 8; ++trial) {
    const auto v = random_voxels(rng, 80, 0, 7);
    Object_Ptr obj = make_object(v);
    Object_Ptr centers(New_Object_3d());
    VQGraph *graph = New_Graph();
    Stack_Ptr mask;
    int offset[3] = {0, 0, 0};
    // Odd trials take the variant with a stack and even ones the plain variant. The mask stays
    // null in the latter, and that later selects the matching distance matrix.
    if (trial % 2 == 1) {
      mask.reset(Object_To_Stack_Bw(obj.get(), 1, offset));
      Object_3d_To_Mst_S(obj.get(), graph, centers.get(), mask.get());
    } else {
      Object_3d_To_Mst(obj.get(), graph, centers.get());
    }
    const std::set<Triple> expected = vq_test::naive_central_points(v);
    const std::vector<Triple> got = object_voxels(centers.get());
    ASSERT_EQ(expected, std::set<Triple>(got.begin(), got.end()));
    const int n = static_cast<int>(centers->size);
    ASSERT_EQ(n, graph->nvertex);
    // A graph of n vertices with n - 1 edges and no cycle is a spanning tree. This count and the
    // cycle check below establish that together.
    ASSERT_EQ(n - 1, graph->nedge);
    double **d = mask ? Object_3d_Distmat_S(centers.get(), nullptr, mask.get()) : Object_3d_Distmat(centers.get(), nullptr);
    std::vector<std::vector<double>> w(n, std::vector<double>(n));
    std::vector<int> root(n);
    std::iota(root.begin(), root.end(), 0);
    // Follows parents up to the representative of a's component. Two ends with the same
    // representative are already connected, so an edge between them would close a cycle.
    auto find = [&](int a) {
      while (root[a] != a) {
        a = root[a];
      }
      return a;
    };
    double total = 0;
    for (int e = 0; e < graph->nedge; ++e) {
      const int a = graph->edges[e][0], b = graph->edges[e][1];
      // Exact equality works because the weight should be the matrix entry itself, including any
      // doubling by the mask, and not a value recomputed differently.
      ASSERT_EQ(d[a][b], graph->weights[e]);
      total += graph->weights[e];
      ASSERT_NE(find(a), find(b)) << "edge " << e << " closes a cycle";
      root[find(a)] = find(b);
    }
    for (int i = 0; i < n; ++i) {
      // The row is copied before it is freed, because the reference total is computed after the
      // matrix is gone.
      w[i].assign(d[i], d[i] + n);
      free(d[i]);
    }
    free(d);
    // Equal distances are common on a grid, so several minimum trees may exist; the total is
    // compared and not the edges. The tolerance allows for the weights being added in another
    // order.
    EXPECT_NEAR(naive_mst_total(w), total, 1e-9 * (1 + total));
    Kill_Graph(graph);
  }
}

TEST_F(ObjectGeometry, SpanningTreeWithoutCentralPoints)
{
  Object_Ptr empty(New_Object_3d());
  Object_Ptr centers = make_object({{1, 1, 1}, {2, 2, 2}});
  VQGraph *graph = Make_Graph(5, 4, 1);
  // Gives the graph stale counts, and centers starts with two voxels, so the zeros below show that
  // old contents are cleared.
  graph->nedge = 3;
  Object_3d_To_Mst(empty.get(), graph, centers.get());
  EXPECT_EQ(0u, centers->size);
  EXPECT_EQ(0, graph->nvertex);
  EXPECT_EQ(0, graph->nedge);
  Kill_Graph(graph);

  // A centers of the wrong size is left as it was.
  Object_Ptr rod = make_object(box_voxels({0, 0, 0}, {3, 0, 0}));
  // The rod has four central points but this object holds one voxel, neither empty nor the right
  // size. The graph must stay empty as well.
  Object_Ptr wrong = make_object({{9, 9, 9}});
  graph = New_Graph();
  Object_3d_To_Mst(rod.get(), graph, wrong.get());
  EXPECT_EQ((std::vector<Triple>{{9, 9, 9}}), object_voxels(wrong.get()));
  EXPECT_EQ(0, graph->nvertex);
  EXPECT_EQ(0, graph->nedge);
  Kill_Graph(graph);

  // One central point: one vertex and no edge, with or without a stack.
  Object_Ptr dot = make_object({{4, -2, 6}});
  for (const bool with_stack : {false, true}) {
    Object_Ptr one(New_Object_3d());
    graph = New_Graph();
    // The voxel (4, -2, 6) lies far outside this 1 x 1 x 1 stack. That must not matter, since a
    // single vertex has no pair to measure.
    Stack_Ptr mask(Make_Stack(GREY, 1, 1, 1));
    mask->array[0] = 1;
    if (with_stack) {
      Object_3d_To_Mst_S(dot.get(), graph, one.get(), mask.get());
    } else {
      Object_3d_To_Mst(dot.get(), graph, one.get());
    }
    EXPECT_EQ((std::vector<Triple>{{4, -2, 6}}), object_voxels(one.get()));
    EXPECT_EQ(1, graph->nvertex);
    EXPECT_EQ(0, graph->nedge);
    Kill_Graph(graph);
  }
}

TEST_F(ObjectGeometry, CentralVoxel)
{
  int center[3] = {-1, -1, -1};
  // The centroid is at x = 7 / 4 = 1.75, so (2, 0, 0) is nearest, ahead of (1, 0, 0) at distance
  // 0.75. The squared distance 0.0625 is too small to print.
  Object_Ptr near = make_object({{0, 0, 0}, {2, 0, 0}, {4, 0, 0}, {1, 0, 0}});
  EXPECT_EQ("", vq_test::stdout_of([&] { Object_3d_Central_Voxel(near.get(), center); }));
  EXPECT_EQ((Triple{2, 0, 0}), (Triple{center[0], center[1], center[2]}));
  // Two voxels at equal distance: the first wins; squared distance 6.25 > 5 prints.
  Object_Ptr far = make_object({{0, 0, 0}, {5, 0, 0}});
  // This object lives to the end of the test, and the text expected while it does still has a
  // point in 6.25 and 2.5.
  vq_test::Comma_Locale comma;
  // The first line is the squared distance, the second the chosen voxel followed by the centroid.
  EXPECT_EQ("6.25\n0 0 0 2.5 0 0\n", vq_test::stdout_of([&] { Object_3d_Central_Voxel(far.get(), center); }));
  EXPECT_EQ((Triple{0, 0, 0}), (Triple{center[0], center[1], center[2]}));
  // A squared distance of exactly 5 prints nothing: (0, 0, 0) and (4, 2, 0) about (2, 1, 0).
  Object_Ptr five = make_object({{0, 0, 0}, {4, 2, 0}});
  EXPECT_EQ("", vq_test::stdout_of([&] { Object_3d_Central_Voxel(five.get(), center); }));
  EXPECT_EQ((Triple{0, 0, 0}), (Triple{center[0], center[1], center[2]}));
  Object_Ptr empty(New_Object_3d());
  // For an empty or null object the output is not written, so the marker 4s must survive both
  // calls.
  center[0] = center[1] = center[2] = 4;
  Object_3d_Central_Voxel(empty.get(), center);
  Object_3d_Central_Voxel(nullptr, center);
  EXPECT_EQ((Triple{4, 4, 4}), (Triple{center[0], center[1], center[2]}));
}

TEST_F(ObjectGeometry, BoundingCuboidOfARod)
{
  for (int n : {2, 5, 8}) {
    Object_Ptr rod = make_object(box_voxels({3, 1, 1}, {3 + n - 1, 1, 1}));
    coordinate_3d_t axis[3];
    double lo[3], hi[3];
    Object_3d_Bounding_Cuboid(rod.get(), axis, lo, hi);
    // An axis may point either way, hence the absolute value. The spans below need no such care:
    // they are symmetric about the centroid, for example -0.5 and 0.5 for n = 2 or -2 and 2 for n
    // = 5.
    EXPECT_EQ(1.0, std::fabs(axis[0][0]));
    EXPECT_EQ(0.0, axis[0][1]);
    EXPECT_EQ(0.0, axis[0][2]);
    EXPECT_EQ((n - 1) / 2.0, hi[0]);
    EXPECT_EQ(-(n - 1) / 2.0, lo[0]);
  }
}

// A flat object: the plane normal is the plane's normal, not the zero vector; a rod has none.
TEST_F(ObjectGeometry, PlaneNormalOfAFlatObject)
{
  std::mt19937 rng(41);
  std::normal_distribution<double> g(0.0, 1.0);
  std::vector<Triple> flat, tilted;
  for (int i = 0; i < 200; ++i) {
    // The unequal spreads of 8 and 3 keep the two in-plane variances apart, so the third direction
    // is clearly the normal.
    const int a = static_cast<int>(std::lround(8 * g(rng))), b = static_cast<int>(std::lround(3 * g(rng)));
    flat.push_back({a, b, 4});
    tilted.push_back({a, b, a + b});  // the plane x + y - z = 0
  }
  double n[3];
  Object_3d_Orientation(make_object(flat).get(), n, PLANE_NORMAL);
  EXPECT_NEAR(0.0, n[0], 1e-12);
  EXPECT_NEAR(0.0, n[1], 1e-12);
  EXPECT_NEAR(1.0, std::fabs(n[2]), 1e-12);
  Object_3d_Orientation(make_object(tilted).get(), n, PLANE_NORMAL);
  // The unit normal of x + y - z = 0 is (1, 1, -1) / sqrt(3). The absolute dot product with it is
  // 1 for either sign of the result.
  const double s = 1 / std::sqrt(3.0);
  EXPECT_NEAR(1.0, std::fabs(n[0] * s + n[1] * s - n[2] * s), 1e-9);
  // A straight rod has zero variance in two directions, so no single plane is defined and the
  // result is the zero vector.
  Object_3d_Orientation(make_object(box_voxels({0, 0, 0}, {6, 0, 0})).get(), n, PLANE_NORMAL);
  EXPECT_EQ((std::vector<double>{0, 0, 0}), std::vector<double>(n, n + 3));
  // A selector of 2 is neither of the two axes: the output stays untouched, as the 7 shows, and
  // the error code is set.
  n[0] = 7;
  Object_3d_Orientation(make_object(flat).get(), n, 2);
  EXPECT_EQ(7.0, n[0]);
  EXPECT_EQ(EXCEPTION_THROWN, Get_Error_Code());
}

// Sample covariance of (x, y, s z) written out plainly: means first, then the sums of products.
std::vector<double> naive_cov(const std::vector<Triple> &v, double s)
{
  const size_t n = v.size();
  std::vector<double> c(9, 0.0);
  // Returning early keeps the divisor n - 1 at 1 or more.
  if (n < 2) {
    return c;
  }
  double m[3] = {0, 0, 0};
  for (const Triple &t : v) {
    for (int k = 0; k < 3; ++k) {
      // Scaling comes before averaging, so the means are in scaled units like the terms below. For
      // z values 0 and 4 with s = 0.25 the scaled values are 0 and 1, the mean 0.5 and the
      // variance (0.25 + 0.25) / 1 = 0.5.
      m[k] += (k == 2 ? s : 1.0) * t[k];
    }
  }
  for (double &mk : m) {
    mk /= static_cast<double>(n);
  }
  for (int a = 0; a < 3; ++a) {
    for (int b = 0; b < 3; ++b) {
      double sum = 0;
      for (const Triple &t : v) {
        sum += ((a == 2 ? s : 1.0) * t[a] - m[a]) * ((b == 2 ? s : 1.0) * t[b] - m[b]);
      }
      c[3 * a + b] = sum / static_cast<double>(n - 1);
    }
  }
  return c;
}

TEST_F(ObjectGeometry, CovarianceWithAZScale)
{
  std::mt19937 rng(29);
  // A negative scale flips the sign of the xz and yz entries but not of zz, where the factor is
  // squared.
  for (const double s : {1.0, 0.25, 3.0, -0.5}) {
    for (const size_t n : {size_t{1}, size_t{2}, size_t{9}, size_t{150}}) {
      const auto v = random_voxels(rng, n, -20, 30);
      Object_Ptr obj = make_object(v);
      double cov[9];
      Object_3d_Cov_Zscale(obj.get(), cov, s);
      const std::vector<double> want = naive_cov(v, s);
      for (int i = 0; i < 9; ++i) {
        // The tolerance grows with the entry and does not fall below 1e-9, so entries near zero
        // can still be compared.
        EXPECT_NEAR(want[i], cov[i], 1e-9 * (1 + std::fabs(want[i]))) << "s " << s << " n " << n << " entry " << i;
      }
      if (s == 1.0) {
        double plain[9];
        Object_3d_Cov(obj.get(), plain);
        // A scale of 1 must reproduce the unscaled function exactly, with no tolerance.
        EXPECT_EQ(std::vector<double>(cov, cov + 9), std::vector<double>(plain, plain + 9));
      }
    }
  }
}

// A cross in the xz plane: x from -6 to 6 and z from -10 to 10 through the origin. Its covariance
// is diagonal, so the axes are the coordinate axes; shrinking z turns the major axis from z to x.
TEST_F(ObjectGeometry, PrincipalAxesWithAZScale)
{
  std::vector<Triple> cross;
  for (int x = -6; x <= 6; ++x) {
    cross.push_back({x, 0, 0});
  }
  for (int z = -10; z <= 10; ++z) {
    // The x arm already holds the origin; adding it again would repeat a voxel.
    if (z != 0) {
      cross.push_back({0, 0, z});
    }
  }
  Object_Ptr obj = make_object(cross);
  struct Case {
    double z_scale;
    int pointer;
    Triple axis;
  };
  // The squares sum to 182 along x and 770 along z. A scale of 0.3 multiplies the latter by 0.09,
  // giving 69.3, so x takes over as major axis. Along y the spread is 0 at every scale, so the
  // normal stays y.
  const Case cases[] = {{1.0, MAJOR_AXIS, {0, 0, 1}}, {0.3, MAJOR_AXIS, {1, 0, 0}}, {1.0, PLANE_NORMAL, {0, 1, 0}},
                        {0.3, PLANE_NORMAL, {0, 1, 0}}, {2.0, MAJOR_AXIS, {0, 0, 1}}};
  for (const Case &c : cases) {
    double vec[3] = {9, 9, 9};
    Object_3d_Orientation_Zscale(obj.get(), vec, c.pointer, c.z_scale);
    const double dot = vec[0] * c.axis[0] + vec[1] * c.axis[1] + vec[2] * c.axis[2];
    EXPECT_NEAR(1.0, std::fabs(dot), 1e-12) << "z scale " << c.z_scale << " pointer " << c.pointer;
    EXPECT_NEAR(1.0, vec[0] * vec[0] + vec[1] * vec[1] + vec[2] * vec[2], 1e-12);
  }
}

// Solid axis-aligned boxes have diagonal covariances: the longest side is the major axis and the
// shortest the plane normal. A square plate's two equal variances make any unit vector of its
// plane a major axis.
TEST_F(ObjectGeometry, PrincipalAxesOfAxisAlignedBoxes)
{
  struct Case {
    Triple hi;  // the box runs from (0, 0, 0) to hi
    Triple major, normal;
  };
  const Case cases[] = {{{9, 3, 1}, {1, 0, 0}, {0, 0, 1}},
                        {{1, 7, 2}, {0, 1, 0}, {1, 0, 0}},
                        {{2, 1, 11}, {0, 0, 1}, {0, 1, 0}},
                        {{5, 5, 0}, {0, 0, 0}, {0, 0, 1}}};  // major: in the plane
  for (const Case &c : cases) {
    Object_Ptr box = make_object(box_voxels({0, 0, 0}, c.hi));
    for (const auto &[pointer, want] : {std::pair{int{MAJOR_AXIS}, c.major}, std::pair{int{PLANE_NORMAL}, c.normal}}) {
      double vec[3] = {9, 9, 9};
      Object_3d_Orientation(box.get(), vec, pointer);
      SCOPED_TRACE(testing::Message() << "box to " << c.hi[0] << "," << c.hi[1] << "," << c.hi[2] << " pointer "
                                      << pointer);
      EXPECT_NEAR(1.0, vec[0] * vec[0] + vec[1] * vec[1] + vec[2] * vec[2], 1e-12);
      // The zero vector in the table stands for any direction in the plate's plane. The length is
      // already known to be 1, so a vanishing z component is all that is left to check.
      if (want == Triple{0, 0, 0}) {
        EXPECT_NEAR(0.0, vec[2], 1e-12);
      } else {
        EXPECT_NEAR(1.0, std::fabs(vec[0] * want[0] + vec[1] * want[1] + vec[2] * want[2]), 1e-12);
      }
    }
  }
}

// A tilted flat cloud on the plane x + y - z = 0: the major axis, the plane normal and their cross
// product, and the spans as the extreme projections about the centroid.
TEST_F(ObjectGeometry, BoundingCuboidOfATiltedPlate)
{
  std::mt19937 rng(43);
  std::normal_distribution<double> g(0.0, 1.0);
  std::vector<Triple> plate;
  for (int i = 0; i < 300; ++i) {
    const int a = static_cast<int>(std::lround(9 * g(rng))), b = static_cast<int>(std::lround(3 * g(rng)));
    plate.push_back({a, b, a + b});
  }
  Object_Ptr obj = make_object(plate);
  coordinate_3d_t axis[3];
  double lo[3], hi[3];
  // Capture has to start before the call, or the warning would go to the real stderr and be
  // missed.
  testing::internal::CaptureStderr();
  Object_3d_Bounding_Cuboid(obj.get(), axis, lo, hi);
  EXPECT_EQ("Warning: untested function\n", testing::internal::GetCapturedStderr());
  EXPECT_EQ(ERROR_UNTESTED_FUNC, Get_Error_Code());
  double major[3];
  Object_3d_Orientation(obj.get(), major, MAJOR_AXIS);
  // The first axis must equal the separately computed major axis exactly, sign included.
  EXPECT_EQ(std::vector<double>(major, major + 3), std::vector<double>(axis[0], axis[0] + 3));
  const double s = 1 / std::sqrt(3.0);
  EXPECT_NEAR(1.0, std::fabs(axis[1][0] * s + axis[1][1] * s - axis[1][2] * s), 1e-9);
  // The third axis is the first crossed with the second, in that order. This fixes its sign too,
  // so it is compared below without an absolute value.
  const double cross[3] = {axis[0][1] * axis[1][2] - axis[0][2] * axis[1][1],
                           axis[0][2] * axis[1][0] - axis[0][0] * axis[1][2],
                           axis[0][0] * axis[1][1] - axis[0][1] * axis[1][0]};
  double centroid[3] = {0, 0, 0};
  for (const Triple &t : plate) {
    for (int k = 0; k < 3; ++k) {
      centroid[k] += t[k];
    }
  }
  for (double &c : centroid) {
    c /= static_cast<double>(plate.size());
  }
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(cross[k], axis[2][k], 1e-12);
    // Starting from opposite infinities lets the first voxel set both ends. Projections are taken
    // relative to the centroid, so the spans are offsets from it and not absolute positions.
    double want_lo = INFINITY, want_hi = -INFINITY;
    for (const Triple &t : plate) {
      const double p = axis[k][0] * (t[0] - centroid[0]) + axis[k][1] * (t[1] - centroid[1]) +
                       axis[k][2] * (t[2] - centroid[2]);
      want_lo = std::min(want_lo, p);
      want_hi = std::max(want_hi, p);
    }
    EXPECT_NEAR(want_lo, lo[k], 1e-9) << "axis " << k;
    EXPECT_NEAR(want_hi, hi[k], 1e-9) << "axis " << k;
  }
  // On the plate the normal's spans are 0 up to rounding; the other two are not.
  EXPECT_NEAR(0.0, lo[1], 1e-5);
  EXPECT_NEAR(0.0, hi[1], 1e-5);
  // The axes are ordered major, normal, remaining in-plane direction, so the second longest span
  // is at index 2 and not 1.
  EXPECT_GT(hi[0] - lo[0], hi[2] - lo[2]);
  EXPECT_GT(hi[2] - lo[2], 1.0);
}

TEST_F(ObjectGeometry, SortByIndex)
{
  std::mt19937 rng(23);
  // Two hundred draws from 343 positions make repeats likely. Equal voxels cannot be told apart,
  // so the unstable std::sort still gives one definite expected list.
  auto v = random_voxels(rng, 200, -3, 3);
  Object_Ptr obj = make_object(v);
  testing::internal::CaptureStderr();
  Object_3d_Sort_By_Index(obj.get());
  EXPECT_EQ("Warning: untested function\n", testing::internal::GetCapturedStderr());
  // The key is z, then y, then x, which matches the order of array indices: (3, 0, 0) comes before
  // (0, 1, 0), and that before (0, 0, 1).
  std::sort(v.begin(), v.end(), [](const Triple &a, const Triple &b) {
    return std::tie(a[2], a[1], a[0]) < std::tie(b[2], b[1], b[0]);
  });
  EXPECT_EQ(v, object_voxels(obj.get()));
}

}  // namespace
