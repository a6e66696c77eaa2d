// The spanning forest, the traversals and the components against scipy and networkx.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "graph_build.hpp"
#include "reference.hpp"
#include "vq_graph.h"

namespace {

using vq_test::Graph_Edge;
using vq_test::graph_edges;
using vq_test::graph_of;

// The bytes go out in the machine's own layout, with no header, so the script must know the
// element type. ASSERT_TRUE returns from this helper alone: after a failed write the calling test
// still goes on to its next line.
template <typename T>
void save(const std::string &path, const std::vector<T> &v)
{
  ASSERT_TRUE(vq_test::write_file(path, v.data(), v.size() * sizeof(T)));
}

// Reads everything past the first offset bytes as packed T. The division rounds down, so a tail
// shorter than one T is dropped. The file must hold at least offset bytes, because the subtraction
// is unsigned.
template <typename T>
std::vector<T> load(const std::string &path, size_t offset = 0)
{
  const std::string bytes = vq_test::read_file(path);
  std::vector<T> v((bytes.size() - offset) / sizeof(T));
  memcpy(v.data(), bytes.data() + offset, v.size() * sizeof(T));
  return v;
}

// Edge i lands at positions 2i and 2i + 1, so {{3, 4}, {1, 2}} becomes 3, 4, 1, 2.
std::vector<int> flat(const std::vector<Graph_Edge> &edges)
{
  std::vector<int> f;
  for (const auto &e : edges) {
    f.push_back(e.first);
    f.push_back(e.second);
  }
  return f;
}

// Random edges over n vertices; simple ones have no loop and no pair twice (in either direction).
std::vector<Graph_Edge> random_edges(std::mt19937 &rng, int n, int m, bool simple)
{
  std::vector<Graph_Edge> edges;
  std::set<Graph_Edge> seen;
  // With simple set, few unused pairs may be left, so the draws stop after 20 * m tries and the
  // list can come out shorter than m. Without it each draw is accepted and the list has exactly m
  // edges.
  for (int tries = 0; static_cast<int>(edges.size()) < m && tries < 20 * m; ++tries) {
    const int a = static_cast<int>(rng() % n);
    const int b = static_cast<int>(rng() % n);
    if (simple && (a == b || seen.count({std::min(a, b), std::max(a, b)}))) {
      continue;
    }
    // The key is the ordered pair, so (5, 2) blocks a later (2, 5), while edges keeps the
    // direction that was drawn.
    seen.insert({std::min(a, b), std::max(a, b)});
    edges.emplace_back(a, b);
  }
  return edges;
}

TEST(GraphTreesReference, Mst2EqualsScipyMinimumSpanningTree)
{
  const struct {
    int n, m;
    bool distinct;
  } cases[] = {{30, 80, true}, {200, 150, true}, {500, 2000, true}, {2000, 1500, true},
               {300, 1200, false}, {100, 60, false}};
  std::mt19937 rng(1414);
  Graph_Workspace *gw = New_Graph_Workspace();
  for (const auto &c : cases) {
    // Loops and parallel edges are allowed here. A minimum forest has to leave out each loop and
    // take at most one edge of a parallel bundle.
    const std::vector<Graph_Edge> edges = random_edges(rng, c.n, c.m, false);
    std::vector<double> w;
    for (size_t i = 0; i < edges.size(); ++i) {
      // The random part stays below 0.001, less than the step of 0.37, so the distinct weights
      // rise strictly with i and no two are equal. The other cases draw whole numbers from 1 to 8,
      // which forces many ties.
      w.push_back(c.distinct ? 1.0 + static_cast<double>(i) * 0.37 + (rng() % 1000) * 1e-6 : 1.0 + rng() % 8);
    }
    // The weights were made in rising order; without the shuffle the edge list would already be
    // sorted by weight and the sorting would go untested.
    if (c.distinct) {
      std::shuffle(w.begin(), w.end(), rng);
    }
    save("edges.bin", flat(edges));
    save("weights.bin", w);
    ASSERT_EQ(0, vq_test::run_python("graph/ref_graph_trees.py", {"forest", std::to_string(c.n), "edges.bin",
                                                                  "weights.bin"}));
    // out.bin starts with two doubles, the total weight and the edge count, and the kept pairs
    // follow as ints from byte 16. This first read takes the whole file as doubles, but just
    // head[0] and head[1] mean anything.
    const std::vector<double> head = load<double>("out.bin");
    const std::vector<int> pairs = load<int>("out.bin", 16);

    VQGraph *g = graph_of(c.n, edges, w);
    // The graph is reduced in place: afterwards its edge list holds the forest alone, while edges
    // still has the full input.
    Graph_To_Mst2(g, gw);
    double total = 0;
    std::vector<Graph_Edge> kept;
    for (int i = 0; i < g->nedge; ++i) {
      total += g->weights[i];
      kept.emplace_back(std::min(g->edges[i][0], g->edges[i][1]), std::max(g->edges[i][0], g->edges[i][1]));
    }
    EXPECT_NEAR(total, head[0], 1e-9 * head[0]) << c.n << " " << c.m;
    EXPECT_EQ(g->nedge, static_cast<int>(head[1])) << c.n << " " << c.m;
    // status has one flag for each input edge. The k-th flagged edge must be the k-th kept one,
    // which checks the flags and also that the forest keeps the input order.
    for (size_t e = 0, k = 0; e < edges.size(); ++e) {
      if (gw->status[e]) {
        ASSERT_LT(k, kept.size());
        EXPECT_EQ(kept[k++], Graph_Edge(std::min(edges[e].first, edges[e].second),
                                        std::max(edges[e].first, edges[e].second)));
      }
    }
    // Distinct weights make the minimum forest unique, so the edges themselves can be compared.
    // With ties two correct programs may choose different edges, and the total and the count are
    // all that must agree.
    if (c.distinct) {
      std::sort(kept.begin(), kept.end());
      std::vector<Graph_Edge> scipy;
      for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
        scipy.emplace_back(pairs[i], pairs[i + 1]);
      }
      EXPECT_EQ(kept, scipy) << c.n << " " << c.m;
    }
    Kill_Graph(g);
  }
  Kill_Graph_Workspace(gw);
}

TEST(GraphTraverseReference, BreadthFirstOrdersEqualNetworkx)
{
  std::mt19937 rng(1415);
  for (const auto &[n, m] : std::vector<std::pair<int, int>>{{10, 12}, {100, 150}, {1000, 1200}, {3000, 9000}}) {
    const std::vector<Graph_Edge> edges = random_edges(rng, n, m, true);
    std::vector<int> roots;
    for (int k = 0; k < 5; ++k) {
      roots.push_back(static_cast<int>(rng() % n));
    }
    save("edges.bin", flat(edges));
    save("roots.bin", roots);
    ASSERT_EQ(0, vq_test::run_python("graph/ref_graph_trees.py", {"bfs", std::to_string(n), "edges.bin", "roots.bin"}));
    const std::vector<int> out = load<int>("out.bin");
    VQGraph *g = graph_of(n, edges);
    Graph_Workspace *gw = New_Graph_Workspace();
    size_t at = 0;
    for (int root : roots) {
      // The orders lie one after another, each behind its length. In 3 7 2 5 1 4 the first order
      // is 7 2 5, at then moves from 0 to 4, and the next order is the single vertex 4.
      std::vector<int> expected(out.begin() + at + 1, out.begin() + at + 1 + out[at]);
      at += 1 + out[at];
      if (expected.size() == 1) {
        expected.clear();  // an isolated root gives the empty order
      }
      // The comparison is entry by entry, so neighbours must be visited in the same order on both
      // sides; agreeing on the levels would not be enough.
      EXPECT_EQ(vq_test::queue_order(Graph_Traverse_B(g, root, gw)), expected) << n << " root " << root;
    }
    Kill_Graph_Workspace(gw);
    Kill_Graph(g);
  }
}

TEST(GraphTraverseReference, ToposortOrdersAreValidForNetworkx)
{
  std::mt19937 rng(1416);
  for (const auto &[n, m] : std::vector<std::pair<int, int>>{{8, 10}, {100, 300}, {2000, 6000}}) {
    // Edges from the smaller to the larger rank of a random permutation: a DAG.
    std::vector<int> rank(n);
    for (int v = 0; v < n; ++v) {
      rank[v] = v;
    }
    std::shuffle(rank.begin(), rank.end(), rng);
    std::vector<Graph_Edge> edges;
    for (const Graph_Edge &e : random_edges(rng, n, m, true)) {
      // Equal ranks would need a loop, which random_edges leaves out here, so each edge climbs in
      // rank and no cycle can close.
      edges.push_back(rank[e.first] < rank[e.second] ? e : Graph_Edge(e.second, e.first));
    }
    VQGraph *g = graph_of(n, edges, {}, 1);
    Graph_Workspace *gw = New_Graph_Workspace();
    const int *order = Graph_Toposort(g, gw);
    save("edges.bin", flat(edges));
    save("order.bin", std::vector<int>(order, order + n));
    ASSERT_EQ(0, vq_test::run_python("graph/ref_graph_trees.py", {"topo", std::to_string(n), "edges.bin", "order.bin"}));
    // A graph can have many topological orders, so the script judges the order it is given and
    // answers with a single 1 instead of sending one to compare.
    EXPECT_EQ(load<int>("out.bin"), std::vector<int>{1}) << n;
    Kill_Graph_Workspace(gw);
    Kill_Graph(g);
  }
}

TEST(GraphTraverseReference, SubgraphsAreNetworkxComponents)
{
  std::mt19937 rng(1417);
  for (const auto &[n, m] : std::vector<std::pair<int, int>>{{20, 12}, {300, 200}, {2000, 1900}, {5000, 2500}}) {
    const std::vector<Graph_Edge> edges = random_edges(rng, n, m, false);
    save("edges.bin", flat(edges));
    ASSERT_EQ(0, vq_test::run_python("graph/ref_graph_trees.py", {"components", std::to_string(n), "edges.bin"}));
    const std::vector<int> label = load<int>("out.bin");
    // The component with the most edges, the one met first in edge order on a tie.
    std::map<int, int> count;
    std::vector<int> first_seen;
    for (const Graph_Edge &e : edges) {
      // The map starts a new label at 0, so the test is true at a component's first edge.
      // Components without edges do not enter first_seen.
      if (count[label[e.first]]++ == 0) {
        first_seen.push_back(label[e.first]);
      }
    }
    int main_label = first_seen[0];
    for (int l : first_seen) {
      // The strict comparison leaves a tie with the label met earlier.
      if (count[l] > count[main_label]) {
        main_label = l;
      }
    }
    // Testing one endpoint is enough, since both ends of an edge lie in the same component. The
    // edges come out in input order, which the subgraphs must keep too.
    auto edges_of_component = [&](int l) {
      std::vector<Graph_Edge> out;
      for (const Graph_Edge &e : edges) {
        if (label[e.first] == l) {
          out.push_back(e);
        }
      }
      return out;
    };
    VQGraph *g = graph_of(n, edges);
    Graph_Workspace *gw = New_Graph_Workspace();
    VQGraph *main = Graph_Main_Subgraph(g, gw);
    EXPECT_EQ(graph_edges(main), edges_of_component(main_label)) << n;
    Kill_Graph(main);
    for (int k = 0; k < 5; ++k) {
      const int seed = static_cast<int>(rng() % n);
      // The ready mark is dropped before each seed so that an edge list left by an earlier call is
      // not taken as current.
      Graph_Workspace_Set_Readiness(gw, GRAPH_WORKSPACE_ELIST, 0);
      VQGraph *sub = Graph_Connected_Subgraph(g, gw, seed);
      // The seed may be an isolated vertex; the expected list is then empty and the subgraph must
      // have no edges.
      EXPECT_EQ(graph_edges(sub), edges_of_component(label[seed])) << n << " seed " << seed;
      Kill_Graph(sub);
    }
    Kill_Graph_Workspace(gw);
    Kill_Graph(g);
  }
}

}  // namespace
