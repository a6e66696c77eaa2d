// Spanning trees, the greedy trail, matching and pruning of the edge-list graph.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "container_support.hpp"
#include "graph_build.hpp"
#include "naive_kruskal.hpp"
#include "vq_darray.h"
#include "vq_graph.h"

namespace {

using vq_test::Graph_Edge;
using vq_test::graph_edges;
using vq_test::graph_of;
using vq_test::graph_weights;
using vq_test::stdout_of;
// Checks the functions that cut a graph down to a tree, trail, matching or pruned core. Most of
// them rewrite the graph's edge list in place, so the tests read edges and weights back from the
// graph, while the matching returns a matrix the caller frees. Small graphs have results worked by
// hand; Kruskal's tree is also compared with a literal walk on seeded random graphs, down to the
// labels and chains left in the workspace. That workspace is shared by the calls within a test, so
// the random rounds reset what an earlier graph left behind.
constexpr double inf = std::numeric_limits<double>::infinity();

// GoogleTest builds a new fixture object for each test, so workspace contents carry over between
// graphs of one test but not between tests.
struct Fixture : testing::Test {
  Graph_Workspace *gw = New_Graph_Workspace();
  ~Fixture() override { Kill_Graph_Workspace(gw); }
};

using GraphTrees = Fixture;

TEST_F(GraphTrees, Mst2KeepsLighterTriangleEdgesInOrderAndMarksThem)
{
  VQGraph *g = graph_of(3, {{0, 1}, {1, 2}, {0, 2}}, {2, 3, 1});
  // Ascending weights give the edge order 2, 0, 1, which is what elist holds. Edges 2 and 0 join
  // all three vertices, and edge 1 would close the triangle. The kept edges return to input order,
  // and status is indexed by input edge, hence 1, 0, 1.
  Graph_To_Mst2(g, gw);
  EXPECT_EQ(graph_edges(g), (std::vector<Graph_Edge>{{0, 1}, {0, 2}}));
  EXPECT_EQ(graph_weights(g), (std::vector<double>{2, 1}));
  EXPECT_EQ(std::vector<int>(gw->status, gw->status + 3), (std::vector<int>{1, 0, 1}));
  EXPECT_EQ(std::vector<int>(gw->elist, gw->elist + 3), (std::vector<int>{2, 0, 1}));
  Kill_Graph(g);
}

TEST_F(GraphTrees, Mst2LeavesEdgelessAndRefusesUnweighted)
{
  VQGraph *empty = Make_Graph(4, 0, 1);
  Graph_To_Mst2(empty, gw);
  EXPECT_EQ(empty->nedge, 0);
  Kill_Graph(empty);

  VQGraph *g = graph_of(3, {{0, 1}, {1, 2}, {0, 2}});
  // Both calls must report and leave the edges alone. The text is compared byte for byte, so the
  // message's spelling is part of what this test fixes.
  testing::internal::CaptureStderr();
  Graph_To_Mst2(g, gw);
  Graph_Mwt(g, gw);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Unsuppoted graph: The graph must be weighted.\nUnsuppoted graph: The graph must be weighted.\n");
  EXPECT_EQ(g->nedge, 3);
  Kill_Graph(g);
}

// The union-find keeps every trace of the literal walk: labels, chains and kept edges, also with
// parallel edges, self-loops, ties and several components.
TEST_F(GraphTrees, Mst2LeavesTheLiteralWalksLabelsAndChains)
{
  std::mt19937 rng(14);
  for (int round = 0; round < 60; ++round) {
    const int n = 2 + static_cast<int>(rng() % 60);
    const int m = static_cast<int>(rng() % (3 * n));
    std::vector<Graph_Edge> edges;
    std::vector<double> w;
    for (int i = 0; i < m; ++i) {
      edges.emplace_back(rng() % n, rng() % n);
      // Odd rounds draw from five whole weights to force ties; even rounds use sevenths from a
      // wide range, where ties are rare.
      w.push_back(round % 2 ? static_cast<double>(rng() % 5) : (rng() % 100000) / 7.0);
    }
    // m is drawn from 0 to 3n - 1, so a round can come out without edges; it is skipped before a
    // graph is made.
    if (m == 0) {
      continue;
    }
    // A copy is sorted because the graph needs w in edge order. The walk takes its order from
    // darray_qsort since another sort could place equal weights differently, and then other edges
    // would be kept.
    std::vector<double> sorted = w;
    std::vector<int> order(m);
    darray_qsort(sorted.data(), order.data(), m);
    const vq_test::Kruskal_Walk walk = vq_test::naive_kruskal_walk(n, edges, order);

    VQGraph *g = graph_of(n, edges, w);
    // A VLIST marked ready is taken as already computed, so the mark is cleared before a graph
    // with other vertices uses the same workspace.
    Graph_Workspace_Set_Readiness(gw, GRAPH_WORKSPACE_VLIST, 0);
    Graph_To_Mst2(g, gw);
    std::vector<Graph_Edge> expected;
    for (int e = 0; e < m; ++e) {
      // status and walk.kept are both indexed by input edge, so collecting the kept edges in index
      // order also gives the order expected in the graph.
      ASSERT_EQ(gw->status[e], walk.kept[e]) << "round " << round << " edge " << e;
      if (walk.kept[e]) {
        expected.push_back(edges[e]);
      }
    }
    EXPECT_EQ(graph_edges(g), expected);
    EXPECT_EQ(std::vector<int>(gw->vlist, gw->vlist + n), walk.label) << "round " << round;
    // After this call degree holds the chain links of the merged groups, not vertex degrees.
    EXPECT_EQ(std::vector<int>(gw->degree, gw->degree + n), walk.link) << "round " << round;
    Kill_Graph(g);
  }
}

// Heavily tied weights (one or two levels) on larger graphs, where groups merge in long runs and
// the union-find's roots and the chains' heads part most often.
TEST_F(GraphTrees, Mst2MatchesTheLiteralWalkOnHeavilyTiedLargeGraphs)
{
  std::mt19937 rng(1414);
  for (int round = 0; round < 40; ++round) {
    const int n = 50 + static_cast<int>(rng() % 400);
    const int m = 1 + static_cast<int>(rng() % (4 * n));
    // With one level each weight is 0, and the sort's order of equal weights alone decides the
    // tree; with two levels the weights are 0 and 1.
    const int levels = 1 + round % 2;
    std::vector<Graph_Edge> edges;
    std::vector<double> w;
    for (int i = 0; i < m; ++i) {
      // Mostly edges between near vertices, so components grow as long paths and stars.
      const int a = static_cast<int>(rng() % n);
      const int b = rng() % 3 == 0 ? static_cast<int>(rng() % n) : (a + 1 + static_cast<int>(rng() % 3)) % n;
      // The two ends are drawn separately, so besides (a, b) and (b, a) this also yields
      // self-loops (a, a) and (b, b), which must never be kept.
      edges.emplace_back(rng() % 2 ? a : b, rng() % 2 ? b : a);
      w.push_back(static_cast<double>(rng() % levels));
    }
    std::vector<double> sorted = w;
    std::vector<int> order(m);
    darray_qsort(sorted.data(), order.data(), m);
    const vq_test::Kruskal_Walk walk = vq_test::naive_kruskal_walk(n, edges, order);

    VQGraph *g = graph_of(n, edges, w);
    Graph_To_Mst2(g, gw);
    std::vector<char> kept(gw->status, gw->status + m);
    EXPECT_EQ(kept, walk.kept) << "round " << round;
    EXPECT_EQ(std::vector<int>(gw->vlist, gw->vlist + n), walk.label) << "round " << round;
    EXPECT_EQ(std::vector<int>(gw->degree, gw->degree + n), walk.link) << "round " << round;
    Kill_Graph(g);
    // n and m change from round to round, so the workspace is cleaned before the next graph.
    Clean_Graph_Workspace(gw);
  }
}

TEST_F(GraphTrees, MstStoresPrimEdgesFromTheLastVertex)
{
  VQGraph *g = graph_of(3, {{0, 1}, {1, 2}}, {5, 7});
  // Prim starts at vertex 2, reaches 1 by the edge of weight 7 and then 0 by that of weight 5.
  // Edges are stored in the order they join the tree, unlike Graph_To_Mst2, which keeps input
  // order.
  Graph_To_Mst(g, gw);
  EXPECT_EQ(graph_edges(g), (std::vector<Graph_Edge>{{1, 2}, {0, 1}}));
  EXPECT_EQ(graph_weights(g), (std::vector<double>{7, 5}));
  Kill_Graph(g);
}

// 10 vertices and 3 edges: the tree of 9 edges does not fit the 3 slots the graph had.
TEST_F(GraphTrees, MstGrowsTheEdgeArraysOfASparseGraph)
{
  VQGraph *g = graph_of(10, {{0, 1}, {2, 3}, {4, 5}}, {1, 2, 3});
  Graph_To_Mst(g, gw);
  ASSERT_EQ(g->nedge, 9);
  EXPECT_GE(g->edge_capacity, 9);
  // Three edges leave 10 - 3 = 7 components, and joining those into one tree takes 6 edges of
  // weight +infinity.
  int infinite = 0;
  for (double w : graph_weights(g)) {
    infinite += w == inf;
  }
  EXPECT_EQ(infinite, 6);
  Kill_Graph(g);
}

TEST_F(GraphTrees, MstRefusesDirectedAndUnweightedAndEmptiesTinyGraphs)
{
  // Each graph breaks one condition only: this one is weighted but directed, the next undirected
  // but without weights. A refused graph keeps its edges.
  VQGraph *directed = graph_of(3, {{0, 1}, {1, 2}}, {1, 1}, 1);
  VQGraph *unweighted = graph_of(3, {{0, 1}, {1, 2}});
  testing::internal::CaptureStderr();
  Graph_To_Mst(directed, gw);
  Graph_To_Mst(unweighted, gw);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Unsuppoted graph: The graph must be undirected.\nUnsuppoted graph: The graph must be weighted.\n");
  EXPECT_EQ(directed->nedge, 2);
  EXPECT_EQ(unweighted->nedge, 2);
  // A tree on one vertex has no edge, so even the self-loop goes.
  VQGraph *one = graph_of(1, {{0, 0}}, {4});
  Graph_To_Mst(one, gw);
  EXPECT_EQ(one->nedge, 0);
  Kill_Graph(directed);
  Kill_Graph(unweighted);
  Kill_Graph(one);
}

TEST_F(GraphTrees, MwtWalksOnlyFromTheInnerEndOfAStarsLightestEdge)
{
  // Star around 1; from 1 the lightest untaken edge is (1, 3), then 3 is a leaf.
  VQGraph *g = graph_of(5, {{0, 1}, {1, 2}, {1, 3}, {1, 4}}, {1, 5, 2, 3});
  // The lightest edge (0, 1) starts the trail. End 0 is a leaf; end 1 goes on to 3 at weight 2 and
  // stops there, so 2 and 4 stay out and the result does not span the graph.
  Graph_Mwt(g, gw);
  EXPECT_EQ(graph_edges(g), (std::vector<Graph_Edge>{{0, 1}, {1, 3}}));
  EXPECT_EQ(graph_weights(g), (std::vector<double>{1, 2}));
  Kill_Graph(g);

  // A path walked both ways from its lightest middle edge; an infinite edge is never taken.
  VQGraph *p = graph_of(6, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {2, 5}}, {4, 3, 1, 2, inf, 9});
  // From (2, 3), end 3 takes (3, 4) and then meets only the infinite edge. End 2 prefers (1, 2) at
  // 3 to (2, 5) at 9 and goes on to 0. The result is listed in input order, not in the order
  // walked.
  Graph_Mwt(p, gw);
  EXPECT_EQ(graph_edges(p), (std::vector<Graph_Edge>{{0, 1}, {1, 2}, {2, 3}, {3, 4}}));
  Kill_Graph(p);
}

// Copies the n by n match matrix into vectors and frees it. The caller owns the result of
// Graph_Hungarian_Match: each row is its own allocation, so the rows go before the pointer array.
std::vector<std::vector<int>> take_match(int **m, int n)
{
  std::vector<std::vector<int>> rows;
  for (int i = 0; i < n; ++i) {
    rows.emplace_back(m[i], m[i] + n);
    free(m[i]);
  }
  free(m);
  return rows;
}

TEST_F(GraphTrees, HungarianMatchPairsASingleEdgeAndLeavesIsolatedVerticesAlone)
{
  VQGraph *g = graph_of(2, {{0, 1}}, {3});
  std::vector<std::vector<int>> m;
  const std::string out = stdout_of([&] { m = take_match(Graph_Hungarian_Match(g, gw), 2); });
  // A pair is recorded once, at [0][1], and not mirrored at [1][0].
  EXPECT_EQ(m, (std::vector<std::vector<int>>{{0, 1}, {0, 0}}));
  EXPECT_NE(out.find("Using heuristic"), std::string::npos);
  Kill_Graph(g);

  VQGraph *h = graph_of(3, {{0, 1}}, {3});
  stdout_of([&] { m = take_match(Graph_Hungarian_Match(h, gw), 3); });
  EXPECT_EQ(m, (std::vector<std::vector<int>>{{0, 1, 0}, {0, 0, 0}, {0, 0, 0}}));
  Kill_Graph(h);
}

TEST_F(GraphTrees, HungarianMatchOnRandomGraphsPairsAlongEdgesOnly)
{
  std::mt19937 rng(41);
  for (int round = 0; round < 25; ++round) {
    const int n = 2 + static_cast<int>(rng() % 14);
    std::vector<Graph_Edge> edges;
    std::vector<double> w;
    std::set<Graph_Edge> present;
    for (int i = 0; i < 2 * n; ++i) {
      const int a = static_cast<int>(rng() % n);
      const int b = static_cast<int>(rng() % n);
      if (a != b) {
        edges.emplace_back(a, b);
        w.push_back(1 + rng() % 50);
        // Both directions are stored because a pair may be recorded either way round.
        present.insert({a, b});
        present.insert({b, a});
      }
    }
    if (edges.empty()) {
      continue;
    }
    VQGraph *g = graph_of(n, edges, w);
    std::vector<std::vector<int>> m;
    stdout_of([&] { m = take_match(Graph_Hungarian_Match(g, gw), n); });
    std::vector<int> used(n, 0);
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        if (m[i][j] != 0) {
          ASSERT_EQ(m[i][j], 1);
          EXPECT_TRUE(present.count({i, j})) << "round " << round << ": " << i << "-" << j;
          // Both ends are counted, so a total above 1 means a vertex in two pairs, or one pair
          // recorded in both directions. Whether the matching has the best weight is not checked
          // here.
          ++used[i];
          ++used[j];
        }
      }
    }
    for (int v = 0; v < n; ++v) {
      EXPECT_LE(used[v], 1) << "round " << round << " vertex " << v;
    }
    Kill_Graph(g);
  }
}

TEST_F(GraphTrees, CutLeavesPruneAndCleanRoot)
{
  const std::vector<Graph_Edge> path = {{0, 1}, {1, 2}, {2, 3}};
  VQGraph *g = graph_of(4, path, {1, 2, 3});
  // Edges at 0 and 3 go because those had degree 1 at the start. The cut does not repeat: (1, 2)
  // stays although both its ends are leaves now.
  Graph_Cut_Leaves(g, gw);
  EXPECT_EQ(graph_edges(g), (std::vector<Graph_Edge>{{1, 2}}));
  EXPECT_EQ(graph_weights(g), (std::vector<double>{2}));
  Kill_Graph(g);

  // Both values of n give the same result as a single Graph_Cut_Leaves.
  for (int n : {0, 1}) {
    VQGraph *p = graph_of(4, path);
    Graph_Prune(p, n, gw);
    EXPECT_EQ(graph_edges(p), (std::vector<Graph_Edge>{{1, 2}})) << "n = " << n;
    Kill_Graph(p);
  }
  // A path of six edges listed inside out: one round lowers 1 and 5, leaving the two middle edges.
  VQGraph *inside_out = graph_of(7, {{2, 3}, {3, 4}, {1, 2}, {4, 5}, {0, 1}, {5, 6}});
  Graph_Prune(inside_out, 2, gw);
  EXPECT_EQ(graph_edges(inside_out), (std::vector<Graph_Edge>{{2, 3}, {3, 4}}));
  Kill_Graph(inside_out);
  // Listed from one end, the lowered degrees cascade along the path within the same round.
  VQGraph *in_order = graph_of(7, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}});
  // Here (0, 1) lowers vertex 1 to degree 1 before (1, 2) is looked at, and so on to (5, 6). The
  // same path with the same n thus keeps two edges or none, depending on the edge order.
  Graph_Prune(in_order, 2, gw);
  EXPECT_EQ(in_order->nedge, 0);
  Kill_Graph(in_order);

  // Root 0 of degree 1 keeps its edge.
  VQGraph *leaf = graph_of(3, {{0, 1}, {1, 2}}, {1, 1});
  Graph_Clean_Root(leaf, 0, gw);
  EXPECT_EQ(leaf->nedge, 2);
  Kill_Graph(leaf);

  // Root 0 between a short branch to 1 and a long one through 2 to 4: only (0, 2) stays at 0.
  VQGraph *fork = graph_of(5, {{1, 0}, {0, 2}, {2, 3}, {3, 4}, {0, 3}}, {1, 1, 1, 1, 5});
  // Distances from 0 are 1, 1, 2 and 3 for vertices 1 to 4. The walk back from the farthest, 4,
  // passes 3 and 2, so 2 is the neighbour kept. The edges (1, 0) and (0, 3) leave the root.
  Graph_Clean_Root(fork, 0, gw);
  EXPECT_EQ(graph_edges(fork), (std::vector<Graph_Edge>{{0, 2}, {2, 3}, {3, 4}}));
  // The edge list has changed, so neighbour lists built from the old one must not be left marked
  // ready.
  EXPECT_EQ(Graph_Workspace_Ready(gw, GRAPH_WORKSPACE_CONNECTION), 0);
  Kill_Graph(fork);

  // Every distance 0 and root the lowest vertex: nothing to walk back to, nothing changes.
  VQGraph *flat = graph_of(3, {{0, 1}, {0, 2}}, {0, 0});
  Graph_Clean_Root(flat, 0, gw);
  EXPECT_EQ(flat->nedge, 2);
  Kill_Graph(flat);
}

}  // namespace
