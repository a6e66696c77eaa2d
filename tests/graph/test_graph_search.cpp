// The three searches of the edge-list graph and extract_min, against the small cases whose
// answers are known and against naive searches on seeded random graphs.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "naive_graph.hpp"
#include "vq_graph.h"

namespace {

using vq_test::Plain_Edge;
constexpr double inf = std::numeric_limits<double>::infinity();

struct Fixture {
  VQGraph *g;
  Graph_Workspace *gw = New_Graph_Workspace();
  explicit Fixture(const std::vector<std::pair<int, int>> &edges, int nvertex = 0, int directed = 0)
      : g(Make_Graph(nvertex, 0, 0))
  {
    g->directed = directed;
    for (auto [a, b] : edges) {
      Graph_Add_Edge(g, a, b);
    }
  }
  ~Fixture()
  {
    Kill_Graph(g);
    Kill_Graph_Workspace(gw);
  }
  std::vector<double> dist() const { return std::vector<double>(gw->dlist, gw->dlist + g->nvertex); }
  std::vector<int> path() const { return std::vector<int>(gw->vlist, gw->vlist + g->nvertex); }
};

TEST(GraphSearch, SmallCases)
{
  {
    Fixture f({{1, 2}}, 4);
    Graph_Shortest_Path(f.g, 0, f.gw);
    EXPECT_EQ((std::vector<double>{0, inf, inf, inf}), f.dist());
    EXPECT_EQ((std::vector<int>{-1, -1, -1, -1}), f.path());
  }
  {
    Fixture f({{0, 1}, {1, 2}});
    EXPECT_EQ(f.gw->vlist, Graph_Shortest_Path(f.g, 0, f.gw));
    EXPECT_EQ((std::vector<double>{0, 1, 2}), f.dist());
    EXPECT_EQ((std::vector<int>{-1, 0, 1}), f.path());
  }
  {
    Fixture f({{1, 0}}, 2, 1);  // a directed edge walked backwards
    Graph_Shortest_Path(f.g, 0, f.gw);
    EXPECT_EQ((std::vector<double>{0, 1}), f.dist());
    EXPECT_EQ((std::vector<int>{-1, 0}), f.path());
  }
  // Two routes of equal length to 3: the predecessor is the one relaxed first.
  for (int flip = 0; flip < 2; ++flip) {
    const int x = flip ? 2 : 1, y = flip ? 1 : 2;
    Fixture f({{0, x}, {0, y}, {y, 3}, {x, 3}});
    Graph_Shortest_Path(f.g, 0, f.gw);
    EXPECT_EQ(2.0, f.dist()[3]);
    EXPECT_EQ(x, f.path()[3]) << flip;
  }
  {
    // Unweighted and bottleneck searches never read the edge indices of ready neighbour lists.
    Fixture f({{0, 1}, {1, 2}});
    Graph_Neighbor_List(f.g, f.gw);
    Graph_Workspace_Set_Readiness(f.gw, GRAPH_WORKSPACE_CONNECTION, 1);
    Graph_Workspace_Prepare(f.gw, GRAPH_WORKSPACE_IDX);
    ASSERT_EQ(nullptr, f.gw->idx);
    Graph_Shortest_Path(f.g, 2, f.gw);
    EXPECT_EQ((std::vector<double>{2, 1, 0}), f.dist());
  }
  {
    // Unreachable end: the search runs until the heap is empty.
    Fixture f({{0, 1}, {1, 2}, {3, 4}});
    Graph_Shortest_Path_E(f.g, 0, 4, f.gw);
    EXPECT_EQ((std::vector<double>{0, 1, 2, inf, inf}), f.dist());
  }
  {
    // The search stops as soon as end is settled, before relaxing its neighbours.
    Fixture f({{0, 1}, {1, 2}, {2, 3}, {3, 4}});
    Graph_Shortest_Path_E(f.g, 0, 2, f.gw);
    EXPECT_EQ((std::vector<double>{0, 1, 2, inf, inf}), f.dist());
    EXPECT_EQ((std::vector<int>{-1, 0, 1, -1, -1}), f.path());
    Graph_Shortest_Path_E(f.g, 0, 0, f.gw);  // end = start runs the full search
    EXPECT_EQ((std::vector<double>{0, 1, 2, 3, 4}), f.dist());
  }
  {
    Fixture f({{0, 1}, {1, 2}});
    const double value[] = {5, 1, 4};
    Graph_Shortest_Path_Maxmin(f.g, 0, 2, value, f.gw);
    EXPECT_EQ((std::vector<double>{-5, -1, -1}), f.dist());
    EXPECT_EQ((std::vector<int>{-1, 0, 1}), f.path());
  }
}

TEST(GraphSearch, WeightsParallelEdgesAndReadiness)
{
  Fixture f({});
  Construct_Graph(f.g, 0, 1, 1);
  Graph_Add_Weighted_Edge(f.g, 0, 1, 5);
  Graph_Add_Weighted_Edge(f.g, 1, 0, 2);  // the lighter parallel edge wins
  Graph_Add_Weighted_Edge(f.g, 1, 1, 0.5);
  Graph_Add_Weighted_Edge(f.g, 1, 2, 0.25);
  Graph_Add_Weighted_Edge(f.g, 0, 2, 2.5);
  Graph_Shortest_Path(f.g, 0, f.gw);
  EXPECT_EQ((std::vector<double>{0, 2, 2.25}), f.dist());
  EXPECT_EQ((std::vector<int>{-1, 0, 1}), f.path());

  // A ready VLIST comes back untouched whatever the start; kept neighbour lists are reused.
  Graph_Workspace_Set_Readiness(f.gw, GRAPH_WORKSPACE_VLIST, 1);
  const int *kept = f.gw->vlist;
  EXPECT_EQ(kept, Graph_Shortest_Path_E(f.g, 2, 0, f.gw));
  EXPECT_EQ((std::vector<int>{-1, 0, 1}), f.path());
  Graph_Workspace_Set_Readiness(f.gw, GRAPH_WORKSPACE_VLIST, 0);
  Graph_Workspace_Set_Readiness(f.gw, GRAPH_WORKSPACE_CONNECTION, 1);
  int **nbr = f.gw->connection;
  Graph_Shortest_Path(f.g, 2, f.gw);
  EXPECT_EQ(nbr, f.gw->connection);
  EXPECT_EQ((std::vector<double>{2.25, 0.25, 0}), f.dist());
  EXPECT_EQ((std::vector<int>{1, 2, -1}), f.path());
}

// Seeded graphs with parallel edges, self-loops and unreached parts, integer weights (exact sums).
struct Random_Graph {
  int n;
  std::vector<Plain_Edge> edges;
};

Random_Graph random_graph(int n, int m, unsigned seed, int max_weight)
{
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> v(0, n - 1), w(1, max_weight);
  Random_Graph r{n, {}};
  for (int i = 0; i < m; ++i) {
    const int a = v(rng);
    const int b = i % 17 == 0 ? a : (i % 11 == 0 && !r.edges.empty() ? r.edges.back().b : v(rng));
    r.edges.push_back({a, b, static_cast<double>(w(rng))});
  }
  return r;
}

VQGraph *to_graph(const Random_Graph &r, bool weighted)
{
  VQGraph *g = Make_Graph(r.n, 0, weighted ? 1 : 0);
  for (size_t i = 0; i < r.edges.size(); ++i) {
    Graph_Add_Weighted_Edge(g, r.edges[i].a, r.edges[i].b, r.edges[i].w);
  }
  return g;
}

TEST(GraphSearch, RandomGraphsAgainstNaiveSearches)
{
  const struct {
    int n, m;
    bool weighted;
  } cases[] = {{1, 0, true}, {30, 20, true}, {200, 600, true}, {300, 3000, false}, {500, 400, false}};
  unsigned seed = 1;
  for (const auto &c : cases) {
    Random_Graph r = random_graph(c.n, c.m, seed++, 20);
    if (!c.weighted) {
      for (Plain_Edge &e : r.edges) {
        e.w = 1;
      }
    }
    VQGraph *g = to_graph(r, c.weighted);
    Graph_Workspace *gw = New_Graph_Workspace();
    std::vector<double> value(c.n);
    std::mt19937 rng(seed);
    for (double &x : value) {
      x = std::uniform_int_distribution<int>(0, 50)(rng);
    }
    for (int start : {0, c.n / 2, c.n - 1}) {
      const std::vector<double> expect = vq_test::naive_distances(c.n, r.edges, start);
      const int *path = Graph_Shortest_Path(g, start, gw);
      ASSERT_EQ(expect, std::vector<double>(gw->dlist, gw->dlist + c.n)) << c.n << " " << start;
      EXPECT_EQ("", vq_test::check_predecessors(c.n, r.edges, start, gw->dlist, path,
                                                [](double d, double w, int) { return d + w; }));

      // Stopped at end: the end and every vertex no farther than it have their final distance.
      const int end = (start + 7) % c.n;
      Graph_Shortest_Path_E(g, start, end, gw);
      for (int v = 0; v < c.n; ++v) {
        if (expect[v] <= expect[end]) {
          ASSERT_EQ(expect[v], gw->dlist[v]) << v;
        }
      }

      const std::vector<double> bottleneck = vq_test::naive_bottleneck(c.n, r.edges, start, value);
      path = Graph_Shortest_Path_Maxmin(g, start, start, value.data(), gw);
      ASSERT_EQ(bottleneck, std::vector<double>(gw->dlist, gw->dlist + c.n)) << c.n << " " << start;
      EXPECT_EQ("", vq_test::check_predecessors(c.n, r.edges, start, gw->dlist, path,
                                                [&](double d, double, int v) { return std::max(d, -value[v]); }));
    }
    Kill_Graph_Workspace(gw);
    Kill_Graph(g);
  }
}

TEST(GraphSearch, ExtractMinWithAndWithoutHeap)
{
  const double dist[] = {3, 1, inf, 1, 2, 0};
  // Without a heap: the queued marks are 2 or more; settled (1) and unseen (0) vertices are skipped.
  struct Case {
    std::vector<int> checked;
    int expect;
  } cases[] = {
      {{0, 0, 0, 0, 0, 0}, -1},   // nothing queued
      {{0, 0, 2, 0, 0, 1}, -1},   // the nearest queued is at +infinity
      {{2, 3, 2, 4, 2, 1}, 1},    // tie between 1 and 3: the lowest index
      {{2, 0, 9, 1, 5, 0}, 4},
  };
  for (const Case &c : cases) {
    std::vector<int> checked = c.checked;
    EXPECT_EQ(c.expect, extract_min(dist, checked.data(), 6, nullptr));
    if (c.expect >= 0) {
      EXPECT_EQ(1, checked[c.expect]);
      checked[c.expect] = c.checked[c.expect];
    }
    EXPECT_EQ(c.checked, checked);
  }

  // With a heap: its least vertex, ties as the heap orders them; +infinity gives -1.
  std::vector<int> checked(6, 0);
  Int_Arraylist *heap = Int_Arraylist_New(1, 0);
  EXPECT_EQ(-1, extract_min(dist, checked.data(), 6, heap));
  for (int v : {2, 3, 0, 1}) {
    Int_Heap_Add_I(heap, v, dist, checked.data());
  }
  EXPECT_EQ(3, extract_min(dist, checked.data(), 6, heap));
  EXPECT_EQ(1, checked[3]);
  EXPECT_EQ(1, extract_min(dist, checked.data(), 6, heap));
  EXPECT_EQ(0, extract_min(dist, checked.data(), 6, heap));
  EXPECT_EQ(-1, extract_min(dist, checked.data(), 6, heap));
  EXPECT_EQ(0, checked[2]);
  EXPECT_EQ(-1, extract_min(dist, checked.data(), 6, heap));
  Kill_Int_Arraylist(heap);
}

}  // namespace
