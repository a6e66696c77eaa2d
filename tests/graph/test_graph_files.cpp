// Force-directed layout, DOT text and the binary graph file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "container_support.hpp"
#include "graph_build.hpp"
#include "reference.hpp"
#include "vq_graph.h"

namespace {

using vq_test::Graph_Edge;
using vq_test::graph_edges;
using vq_test::graph_of;
using vq_test::graph_weights;
using vq_test::read_file;
using vq_test::stdout_of;
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(GraphDot, FourCombinationsOfTheSingleEdge)
{
  // Direction changes both the keyword and the arrow, and a weight adds the attribute list. The
  // graph has five vertices, but just the ends of its edges appear in the text.
  const struct {
    int directed;
    bool weighted;
    const char *text;
  } cases[] = {
      {0, false, "graph G {3 -- 4;\n}"},
      {1, false, "digraph G {3 -> 4;\n}"},
      {0, true, "graph G {3 -- 4 [len=2.5, label=\"2.5\"];\n}"},
      {1, true, "digraph G {3 -> 4 [len=2.5, label=\"2.5\"];\n}"},
  };
  for (const auto &c : cases) {
    VQGraph *g = c.weighted ? graph_of(5, {{3, 4}}, {2.5}, c.directed) : graph_of(5, {{3, 4}}, {}, c.directed);
    Graph_To_Dot_File(g, "g.dot");
    EXPECT_EQ(read_file("g.dot"), c.text);
    Kill_Graph(g);
  }
  // The two vertices without edges leave no trace, so the text alone does not give back the vertex
  // count.
  VQGraph *empty = Make_Graph(2, 0, 0);
  Graph_To_Dot_File(empty, "e.dot");
  EXPECT_EQ(read_file("e.dot"), "graph G {}");
  Kill_Graph(empty);
}

TEST(GraphDot, WeightsThatAreNoDotNumeralsAreQuotedInTheCLocale)
{
  vq_test::Comma_Locale comma;
  // A DOT numeral has no exponent and no infinity, so of these five weights -0.5 alone may stand
  // unquoted as len. The label is text and is quoted each time.
  VQGraph *g = graph_of(3, {{0, 1}, {1, 2}, {2, 0}, {0, 2}, {1, 0}}, {1e-05, 2e6, inf, -inf, -0.5});
  Graph_To_Dot_File(g, "w.dot");
  EXPECT_EQ(read_file("w.dot"),
            "graph G {0 -- 1 [len=\"1e-05\", label=\"1e-05\"];\n"
            "1 -- 2 [len=\"2e+06\", label=\"2e+06\"];\n"
            "2 -- 0 [len=\"inf\", label=\"inf\"];\n"
            "0 -- 2 [len=\"-inf\", label=\"-inf\"];\n"
            "1 -- 0 [len=-0.5, label=\"-0.5\"];\n}");
  Kill_Graph(g);
}

TEST(GraphDot, GraphvizAcceptsTheText)
{
  const struct {
    int directed;
    std::vector<double> weights;
  } cases[] = {{0, {}}, {1, {}}, {0, {1, 2.5, 3}}, {1, {1, 2.5, 3}}, {0, {1e-05, 2e6, inf}}, {1, {-inf, 1e-05, 2e6}}};
  for (const auto &c : cases) {
    VQGraph *g = graph_of(4, {{0, 1}, {1, 2}, {3, 4}}, c.weights, c.directed);
    Graph_To_Dot_File(g, "g.dot");
    // The graph is released before the ASSERT, which would otherwise leave the test early and leak
    // it.
    Kill_Graph(g);
    // This needs the Graphviz program dot on the path. Messages go to a file of their own, because
    // a warning can come with exit status 0 and must fail the test too.
    ASSERT_EQ(system("dot -Tcanon g.dot > canon.txt 2> err.txt"), 0) << read_file("g.dot") << read_file("err.txt");
    EXPECT_EQ(read_file("err.txt"), "") << read_file("g.dot");
  }
}

TEST(GraphFile, RoundTripAndTheEmptyGraph)
{
  VQGraph *g = graph_of(6, {{0, 5}, {5, 2}, {2, 2}}, {1.5, -2, inf}, 1);
  Write_Graph("g.bin", g);
  // 16 bytes of header, three edges of two 4-byte ints (24) and three 8-byte weights (24) make 64.
  EXPECT_EQ(read_file("g.bin").size(), 16u + 24 + 24);
  VQGraph *back = Read_Graph("g.bin");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->directed, 1);
  EXPECT_EQ(back->nvertex, 6);
  EXPECT_EQ(back->type, GENERAL_GRAPH);
  // The graph read back has room for exactly its three edges.
  EXPECT_EQ(back->edge_capacity, 3);
  EXPECT_EQ(graph_edges(back), graph_edges(g));
  EXPECT_EQ(graph_weights(back), graph_weights(g));
  Kill_Graph(back);
  Kill_Graph(g);

  VQGraph *empty = Make_Graph(4, 0, 0);
  Write_Graph("e.bin", empty);
  const std::string bytes = read_file("e.bin");
  ASSERT_EQ(bytes.size(), 16u);
  int32_t header[4];
  memcpy(header, bytes.data(), 16);
  // The vertex count 4 is the second of the four header ints; the others are 0 for an undirected,
  // unweighted graph without edges.
  EXPECT_EQ(std::vector<int32_t>(header, header + 4), (std::vector<int32_t>{0, 4, 0, 0}));
  back = Read_Graph("e.bin");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->nedge, 0);
  EXPECT_EQ(back->nvertex, 4);
  EXPECT_EQ(back->weights, nullptr);
  Kill_Graph(back);
  Kill_Graph(empty);

  // A null graph still creates the file but puts nothing in it, not even a header.
  Write_Graph("null.bin", nullptr);
  EXPECT_EQ(read_file("null.bin"), "");
}

TEST(GraphFile, OpenAndWriteFailuresAreReported)
{
  VQGraph *g = graph_of(2, {{0, 1}});
  EXPECT_EQ(stdout_of([&] { Write_Graph("no-such-dir/g.bin", g); }), "Cannot open no-such-dir/g.bin\n");
  // On Linux this device can be opened but refuses the data as if the disk were full, so the write
  // itself fails and the second message is reached.
  EXPECT_EQ(stdout_of([&] { Write_Graph("/dev/full", g); }), "Cannot write /dev/full\n");
  VQGraph *back = nullptr;
  EXPECT_EQ(stdout_of([&] { back = Read_Graph("no-such-file.bin"); }), "Cannot open no-such-file.bin\n");
  EXPECT_EQ(back, nullptr);
  Kill_Graph(g);
}

// Files made by tests/data/graph/make_graph_files.py: each defect gives null with its message, and
// the well-formed ones read back as numpy wrote them.
TEST(GraphFile, MalformedFilesAreRefused)
{
  const std::string dir = VQ_TEST_DATA_DIR "/graph/";
  for (const char *name : {"graph-nedge-negative.bin", "graph-nvertex-negative.bin", "graph-header-truncated.bin",
                           "graph-edges-truncated.bin", "graph-weights-truncated.bin", "graph-trailing-bytes.bin",
                           "graph-vertex-out-of-range.bin", "graph-vertex-negative.bin", "graph-nedge-huge.bin"}) {
    const std::string path = dir + name;
    VQGraph *g = nullptr;
    EXPECT_EQ(stdout_of([&] { g = Read_Graph(path.c_str()); }), "Cannot read " + path + "\n") << name;
    EXPECT_EQ(g, nullptr) << name;
  }
  // Directories, pipes and devices hold no regular file length.
  for (const char *path : {".", "/dev/zero"}) {
    VQGraph *g = nullptr;
    // The output is captured to keep it off the test log and is not compared; what matters is that
    // the call returns null. Reading /dev/zero to its end would not finish.
    stdout_of([&] { g = Read_Graph(path); });
    EXPECT_EQ(g, nullptr) << path;
  }

  VQGraph *g = Read_Graph((dir + "graph-numpy-weighted.bin").c_str());
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->directed, 0);
  EXPECT_EQ(g->nvertex, 5);
  // The pair (-1, -1) is accepted although negative vertices are otherwise refused: it is the mark
  // Graph_Move_Edge leaves in an emptied slot.
  EXPECT_EQ(graph_edges(g), (std::vector<Graph_Edge>{{0, 1}, {1, 2}, {-1, -1}, {3, 4}}));
  EXPECT_EQ(graph_weights(g), (std::vector<double>{0.5, 1.25, 0, 1e300}));
  Kill_Graph(g);
  // A flag other than 1 means no weights.
  g = Read_Graph((dir + "graph-flag-two-unweighted.bin").c_str());
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->weights, nullptr);
  EXPECT_EQ(graph_edges(g), (std::vector<Graph_Edge>{{0, 1}}));
  Kill_Graph(g);
}

// The spring embedder written out from its description, over an edge list: every force of a
// round from the positions before it, repulsion from the other vertices in index order, then the
// pull of each edge end in edge order.
void naive_layout(int n, const std::vector<Graph_Edge> &edges, std::vector<double> &x, std::vector<double> &y,
                  int *rounds, int max_rounds = 200)
{
  // The velocities outlive the round: each one adds the new force to the old speed and keeps 85
  // percent of the sum.
  std::vector<double> vx(n, 0.0), vy(n, 0.0);
  // Any start above 0.01 would do; it lets the first round run before an energy has been measured.
  double energy = 1.01;
  *rounds = 0;
  while (*rounds < max_rounds && energy > 0.01) {
    energy = 0;
    for (int i = 0; i < n; ++i) {
      double fx = 0, fy = 0;
      for (int j = 0; j < n; ++j) {
        const double dx = x[i] - x[j], dy = y[i] - y[j], d2 = dx * dx + dy * dy;
        // Two vertices on the same spot have no direction to push in, and 0 / 0 would turn the
        // positions into NaN, so they do not repel each other.
        if (j != i && d2 != 0) {
          fx += 400 * dx / d2;
          fy += 400 * dy / d2;
        }
      }
      for (const Graph_Edge &e : edges) {
        // A parallel edge pulls once more for each copy. For a loop k equals i and the pull is 0.
        if (e.first == i || e.second == i) {
          const int k = e.first == i ? e.second : e.first;
          fx += 0.06 * (x[k] - x[i]);
          fy += 0.06 * (y[k] - y[i]);
        }
      }
      vx[i] = (vx[i] + fx) * 0.85;
      vy[i] = (vy[i] + fy) * 0.85;
      energy += vx[i] * vx[i] + vy[i] * vy[i];
    }
    // Moving is left to a second loop; done in the first, vertex 1 would already see the new place
    // of vertex 0.
    for (int i = 0; i < n; ++i) {
      x[i] += vx[i];
      y[i] += vy[i];
    }
    ++*rounds;
  }
}

TEST(GraphLayout, PositionsFollowTheSpringEmbedder)
{
  // The pair without an edge has nothing to pull it back, so its energy stays above the limit and
  // all 200 rounds run. In the coincident start vertices 0 and 1 do not repel each other at first;
  // they part because vertex 2 pulls just one of them.
  const struct {
    const char *name;
    int n;
    std::vector<Graph_Edge> edges;
    std::vector<double> x, y;
    int rounds;  // 0: not fixed by the case
  } cases[] = {
      {"joined pair", 2, {{0, 1}}, {0, 10}, {0, 0}, 0},
      {"apart pair, never calm", 2, {}, {0, 1}, {0, 0}, 200},
      {"coincident start", 3, {{0, 1}, {1, 2}}, {1, 1, 4}, {2, 2, 0}, 0},
      {"square", 4, {{0, 1}, {1, 2}, {2, 3}, {3, 0}}, {0, 1, 1, 0}, {0, 0, 1, 1}, 0},
  };
  // One workspace serves all cases, so neighbours kept from the joined pair would wrongly pull the
  // unjoined pair that follows.
  Graph_Workspace *gw = New_Graph_Workspace();
  for (const auto &c : cases) {
    VQGraph *g = graph_of(c.n, c.edges);
    std::vector<double> x = c.x, y = c.y, rx = c.x, ry = c.y;
    int rounds = 0;
    naive_layout(c.n, c.edges, rx, ry, &rounds);
    Graph_Layout(g, x.data(), y.data(), gw);
    // The doubles are compared exactly, so Graph_Layout must add up its forces in the same order
    // as naive_layout. Even a harmless-looking reordering of either sum can change the last bits.
    EXPECT_EQ(x, rx) << c.name;
    EXPECT_EQ(y, ry) << c.name;
    if (c.rounds > 0) {
      EXPECT_EQ(rounds, c.rounds) << c.name;
    }
    for (int i = 0; i < c.n; ++i) {
      EXPECT_TRUE(std::isfinite(x[i]) && std::isfinite(y[i])) << c.name << " vertex " << i;
    }
    Kill_Graph(g);
  }
  Graph_Workspace_Set_Readiness(gw, GRAPH_WORKSPACE_CONNECTION, 0);

  // The first round moves the joined pair apart: repulsion 400·10/100 = 40 against a pull of 0.6.
  std::vector<double> x = {0, 10}, y = {0, 0};
  int rounds = 0;
  naive_layout(2, {{0, 1}}, x, y, &rounds, 1);
  // The speeds are -33.49 and 33.49, which puts the vertices near -33.49 and 43.49. The expected
  // values are written as the same chain of operations so that they round alike.
  EXPECT_EQ(x, (std::vector<double>{(-40.0 + 0.6) * 0.85, 10 + (40.0 - 0.6) * 0.85}));
  Kill_Graph_Workspace(gw);
}

}  // namespace
