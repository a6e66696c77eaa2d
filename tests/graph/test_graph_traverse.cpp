// Traversals, orders and connected subgraphs of the edge-list graph.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "container_support.hpp"
#include "graph_build.hpp"
#include "vq_graph.h"

namespace {

using vq_test::Graph_Edge;
using vq_test::graph_edges;
using vq_test::graph_of;
using vq_test::queue_order;
using vq_test::stdout_of;

// Checks breadth-first and lexicographic orders, edge turning, topological order, connected
// subgraphs and hole detection on small graphs with answers worked out beforehand. Cases build a
// graph with graph_of, run library calls and compare orders, edges or flags. The fixture gives
// each test one Graph_Workspace, and the calls leave results in its arrays (vlist, status), so a
// result is read before the next call on that workspace. Graphs are freed by the tests themselves.
// The hole tests need no fixture, since Graph_Has_Hole takes just a graph, but they capture stdout
// because it can print.
struct GraphTraverse : testing::Test {
  Graph_Workspace *gw = New_Graph_Workspace();
  ~GraphTraverse() override { Kill_Graph_Workspace(gw); }
};

TEST_F(GraphTraverse, BreadthFirstOrders)
{
  VQGraph *path = graph_of(5, {{0, 1}, {1, 2}, {2, 3}});
  Arrayqueue q = Graph_Traverse_B(path, 2, gw);
  EXPECT_EQ(queue_order(q), (std::vector<int>{2, 1, 3, 0}));
  // The tail is a vertex, not a count: 0 was queued last. The links sit in gw->vlist itself, so
  // the queue owns nothing, and the unreached vertex 4 reads -1 there.
  EXPECT_EQ(q.tail, 0);
  EXPECT_EQ(q.array, gw->vlist);
  EXPECT_EQ(gw->vlist[4], -1);
  // Vertex 4 has no edge, and such a start gives an empty queue rather than a queue holding just
  // the start.
  q = Graph_Traverse_B(path, 4, gw);
  EXPECT_EQ(q.head, -1);
  Kill_Graph(path);
}

TEST_F(GraphTraverse, LexicographicBreadthFirst)
{
  VQGraph *path = graph_of(3, {{0, 1}, {1, 2}});
  EXPECT_EQ(queue_order(Graph_Traverse_Lbfs(path, gw)), (std::vector<int>{2, 1, 0}));
  Kill_Graph(path);
  Graph_Workspace *fresh = New_Graph_Workspace();
  // The pivot is the last vertex, 3. Its neighbours 2 and 0 follow, the higher index first, and 1
  // comes last.
  VQGraph *cycle = graph_of(4, {{0, 1}, {1, 2}, {2, 3}, {3, 0}});
  EXPECT_EQ(queue_order(Graph_Traverse_Lbfs(cycle, fresh)), (std::vector<int>{3, 2, 0, 1}));
  Kill_Graph(cycle);
  // No vertex, no pivot: the empty order, and no hole.
  VQGraph *none = Make_Graph(0, 0, 0);
  EXPECT_EQ(Graph_Traverse_Lbfs(none, fresh).head, -1);
  EXPECT_EQ(Graph_Has_Hole(none), 0);
  Kill_Graph(none);
  Kill_Graph_Workspace(fresh);
}

TEST_F(GraphTraverse, DirectTurnsDiscoveryEdgesAwayFromTheRoot)
{
  VQGraph *g = graph_of(3, {{1, 0}, {1, 2}});
  // Seen from root 0, edge 0 stored as (1, 0) points inwards and is swapped, with status 1. Edge 1
  // already leads from 1 to 2 and gets status 0. The graph's directed flag stays as it was.
  Graph_Traverse_Direct(g, 0, gw);
  EXPECT_EQ(graph_edges(g), (std::vector<Graph_Edge>{{0, 1}, {1, 2}}));
  EXPECT_EQ(gw->status[0], 1);
  EXPECT_EQ(gw->status[1], 0);
  EXPECT_EQ(g->directed, 0);
  Kill_Graph(g);
}

TEST_F(GraphTraverse, ToposortOrdersAndMarksWhatACycleHides)
{
  VQGraph *u = graph_of(3, {{2, 0}, {0, 1}});
  EXPECT_EQ(Graph_Toposort(u, gw), nullptr);
  // The same edges are refused while the graph is undirected; setting the flag is enough to get an
  // order.
  u->directed = 1;
  const int *order = Graph_Toposort(u, gw);
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(std::vector<int>(order, order + 3), (std::vector<int>{2, 0, 1}));
  EXPECT_EQ(Graph_Workspace_Ready(gw, GRAPH_WORKSPACE_IN_DEGREE), 0);
  Kill_Graph(u);

  Graph_Workspace_Set_Readiness(gw, GRAPH_WORKSPACE_IN_DEGREE, 0);
  // Vertices 3 and 4 have in-degree 0 and come out first. Removing them lowers 2 and 0 from
  // in-degree 2 to 1, where the cycle 0-1-2 holds them, so the last three places read -1.
  VQGraph *cyc = graph_of(5, {{4, 0}, {0, 1}, {1, 2}, {2, 0}, {3, 2}}, {}, 1);
  Graph_Workspace *fresh = New_Graph_Workspace();
  order = Graph_Toposort(cyc, fresh);
  EXPECT_EQ(std::vector<int>(order, order + 5), (std::vector<int>{3, 4, -1, -1, -1}));
  Kill_Graph(cyc);
  Kill_Graph_Workspace(fresh);
}

TEST_F(GraphTraverse, ConnectedAndMainSubgraphs)
{
  VQGraph *g = graph_of(7, {{0, 1}, {4, 5}, {1, 2}, {5, 6}}, {1, 2, 3, 4});
  // Seeds run from 0 to 6 here; one past either end gives null.
  EXPECT_EQ(Graph_Connected_Subgraph(g, gw, 7), nullptr);
  EXPECT_EQ(Graph_Connected_Subgraph(g, gw, -1), nullptr);
  // Both components have three vertices and two edges, and the tie goes to the one found first.
  // Weights 1 and 3 follow their edges 0 and 2, and the vertex numbering stays that of g.
  VQGraph *main = Graph_Main_Subgraph(g, gw);
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(graph_edges(main), (std::vector<Graph_Edge>{{0, 1}, {1, 2}}));
  EXPECT_EQ(vq_test::graph_weights(main), (std::vector<double>{1, 3}));
  EXPECT_EQ(main->nvertex, 7);
  EXPECT_EQ(main->edge_capacity, 2);
  EXPECT_EQ(Graph_Workspace_Ready(gw, GRAPH_WORKSPACE_ELIST), 0);
  Kill_Graph(main);

  VQGraph *sub = Graph_Connected_Subgraph(g, gw, 6);
  EXPECT_EQ(graph_edges(sub), (std::vector<Graph_Edge>{{4, 5}, {5, 6}}));
  Kill_Graph(sub);
  // An isolated seed takes no edge.
  sub = Graph_Connected_Subgraph(g, gw, 3);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->nedge, 0);
  Kill_Graph(sub);

  // The larger component wins even when found later.
  Graph_Add_Weighted_Edge(g, 6, 4, 5);
  // The vertex counts still tie at 3, so the third edge is what makes 4-5-6 the larger one.
  main = Graph_Main_Subgraph(g, gw);
  EXPECT_EQ(graph_edges(main), (std::vector<Graph_Edge>{{4, 5}, {5, 6}, {6, 4}}));
  Kill_Graph(main);
  Kill_Graph(g);

  EXPECT_EQ(Graph_Main_Subgraph(nullptr, gw), nullptr);
  VQGraph *empty = Make_Graph(3, 0, 0);
  EXPECT_EQ(Graph_Main_Subgraph(empty, gw), nullptr);
  Kill_Graph(empty);
}

TEST(GraphHole, CyclesTreesAndCompleteGraphs)
{
  const struct {
    const char *name;
    int n;
    std::vector<Graph_Edge> edges;
    int hole;
  } cases[] = {
      {"4-cycle", 4, {{0, 1}, {1, 2}, {2, 3}, {3, 0}}, 1},
      {"5-cycle", 5, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}}, 1},
      {"triangle", 3, {{0, 1}, {1, 2}, {2, 0}}, 0},
      {"path", 4, {{0, 1}, {1, 2}, {2, 3}}, 0},
      {"star", 5, {{0, 1}, {0, 2}, {0, 3}, {0, 4}}, 0},
      {"tree", 7, {{0, 1}, {0, 2}, {1, 3}, {1, 4}, {2, 5}, {2, 6}}, 0},
      {"K4", 4, {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}, 0},
      {"K5", 5, {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}}, 0},
  };
  // Starting at -1 shows that the call really set the answer, and the captured output must be
  // empty in these cases.
  for (const auto &c : cases) {
    VQGraph *g = graph_of(c.n, c.edges);
    int hole = -1;
    const std::string out = stdout_of([&] { hole = Graph_Has_Hole(g); });
    EXPECT_EQ(hole, c.hole) << c.name;
    EXPECT_EQ(out, "") << c.name;
    Kill_Graph(g);
  }
}

// LBFS orders the graph 5 3 4 2 1 0. At vertex 0 (entries 2, 2, 1) the doubled neighbour 2 is
// not adjacent to itself, a hole that the third neighbour 1, adjacent to both, withdraws.
TEST(GraphHole, AThirdNeighbourWithdrawsTheHoleAndIsPrinted)
{
  VQGraph *g = graph_of(6, {{2, 0}, {3, 5}, {2, 1}, {0, 2}, {0, 1}});
  int hole = -1;
  const std::string out = stdout_of([&] { hole = Graph_Has_Hole(g); });
  EXPECT_EQ(hole, 0);
  EXPECT_EQ(out, "nbr3: 1\n");
  Graph_Workspace *gw = New_Graph_Workspace();
  // Checks the order on which the expected printout rests; another order would give vertex 0 other
  // entries to compare.
  EXPECT_EQ(queue_order(Graph_Traverse_Lbfs(g, gw)), (std::vector<int>{5, 3, 4, 2, 1, 0}));
  Kill_Graph_Workspace(gw);
  Kill_Graph(g);
}

}  // namespace
