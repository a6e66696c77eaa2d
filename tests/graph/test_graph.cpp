// The edge-list graph: lifecycle, edge editing and printing; the workspace protocol, the derived
// views and the edge table; the string-keyed hash table under it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "container_support.hpp"
#include "vq_graph.h"
#include "vq_hash_table.h"

namespace {

using vq_test::stdout_of;
using Edge = std::pair<int, int>;

// Keeps the stored order and the direction of each pair, so comparisons with the result check
// both.
std::vector<Edge> edges_of(const VQGraph *g)
{
  std::vector<Edge> e;
  for (int i = 0; i < g->nedge; ++i) {
    e.emplace_back(g->edges[i][0], g->edges[i][1]);
  }
  return e;
}

// Copies nedge weights, not edge_capacity, as the slots past the last edge hold nothing of
// meaning. An unweighted graph gives an empty vector.
std::vector<double> weights_of(const VQGraph *g)
{
  return g->weights ? std::vector<double>(g->weights, g->weights + g->nedge) : std::vector<double>{};
}

std::vector<int> ints(const int *p, int n) { return std::vector<int>(p, p + n); }

// A row starts with its own length, so r[0] + 1 ints are copied and the length stays in the
// result. A null row gives an empty vector, which differs from {0}, a row that exists but has no
// entries.
std::vector<int> row(const int *r) { return r ? std::vector<int>(r, r + r[0] + 1) : std::vector<int>{}; }

// Edge i gets the weight i + 1, so after a removal the weight tells which original edge survived.
// The graph starts with no vertices and grows to the largest endpoint plus one; without weights
// the values passed here are dropped.
VQGraph *graph_of(const std::vector<Edge> &edges, bool weighted = false, int directed = 0)
{
  VQGraph *g = Make_Graph(0, 0, weighted ? 1 : 0);
  g->directed = directed;
  for (size_t i = 0; i < edges.size(); ++i) {
    Graph_Add_Weighted_Edge(g, edges[i].first, edges[i].second, static_cast<double>(i + 1));
  }
  return g;
}

TEST(Graph, LifecycleAndGrowth)
{
  VQGraph *g = New_Graph();
  EXPECT_EQ(0, g->directed);
  EXPECT_EQ(GENERAL_GRAPH, g->type);
  EXPECT_EQ(0, g->nvertex + g->nedge + g->edge_capacity);
  EXPECT_EQ(nullptr, g->edges);
  EXPECT_EQ(nullptr, g->weights);
  Kill_Graph(g);

  // Capacities run 2, 4, 8: twice the edge count when full.
  g = Make_Graph(0, 0, 0);
  const int caps[] = {2, 2, 4, 4, 8};
  const std::vector<Edge> added = {{0, 1}, {1, 2}, {7, 3}, {2, 2}, {4, 0}};
  for (int i = 0; i < 5; ++i) {
    Graph_Add_Edge(g, added[i].first, added[i].second);
    EXPECT_EQ(caps[i], g->edge_capacity) << i;
  }
  // The edge (7, 3) raised the count to 8, and the later edges with smaller ends leave it there.
  EXPECT_EQ(8, g->nvertex);
  EXPECT_EQ(added, edges_of(g));
  EXPECT_EQ(0, Graph_Is_Weighted(g));
  Graph_Add_Weighted_Edge(g, 1, 9, 3.5);  // the weight is dropped
  EXPECT_EQ(10, g->nvertex);
  EXPECT_EQ(nullptr, g->weights);
  Kill_Graph(g);

  // Only weighted == 1 asks for weights; Construct keeps nedge, directed and type.
  g = Make_Graph(4, 3, 2);
  EXPECT_EQ(0, Graph_Is_Weighted(g));
  EXPECT_EQ(4, g->nvertex);
  EXPECT_EQ(3, g->edge_capacity);
  g->directed = 1;
  g->type = TREE_GRAPH;
  Construct_Graph(g, 6, 5, 1);
  EXPECT_EQ(1, Graph_Is_Weighted(g));
  EXPECT_EQ(1, Graph_Is_Directed(g));
  EXPECT_EQ(TREE_GRAPH, g->type);
  EXPECT_EQ(6, g->nvertex);
  Clean_Graph(g);
  EXPECT_EQ(0, g->nvertex + g->nedge + g->edge_capacity);
  EXPECT_EQ(1, g->directed);
  EXPECT_EQ(TREE_GRAPH, g->type);
  Kill_Graph(g);

  // Growth of a weighted graph carries the weights along; new edges weigh 0.
  g = Make_Graph(0, 1, 1);
  // Room for one edge at the start makes the array grow several times on the way to twenty.
  // Multiples of 0.5 are exact in binary, so the weights can be compared with plain equality.
  for (int i = 0; i < 20; ++i) {
    Graph_Add_Weighted_Edge(g, i, i + 1, i * 0.5);
  }
  Graph_Add_Edge(g, 3, 3);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(i * 0.5, g->weights[i]);
  }
  EXPECT_EQ(0.0, g->weights[20]);
  Kill_Graph(g);
}

TEST(GraphDeathTest, GrowthPastIntMaxEndsTheProcess)
{
  // Full at 2^30 edges: twice that passes INT_MAX. The check comes before any edge is touched.
  graph_edge_t few[1];
  VQGraph g{0, GENERAL_GRAPH, 2, 1 << 30, 1 << 30, few, nullptr};
  // The statement runs in a child process, so the exit with code 1 ends that child and not the
  // test program.
  EXPECT_EXIT(Graph_Add_Edge(&g, 0, 1), testing::ExitedWithCode(1), "\nError in graph_edge_grow:\n   Out of memory\n");
}

TEST(Graph, CopyAndFlags)
{
  VQGraph *g = graph_of({{1, 2}, {2, 1}, {1, 2}, {0, 3}}, true, 1);
  g->type = COMPLETE_GRAPH;
  VQGraph *c = Copy_Graph(g);
  EXPECT_EQ(1, c->directed);
  EXPECT_EQ(COMPLETE_GRAPH, c->type);
  EXPECT_EQ(g->edge_capacity, c->edge_capacity);
  EXPECT_EQ(g->nvertex, c->nvertex);
  EXPECT_EQ(edges_of(g), edges_of(c));
  EXPECT_EQ(weights_of(g), weights_of(c));

  // Directed to undirected keeps (1, 2) and (2, 1) and drops the repeated (1, 2).
  Graph_Set_Directed(c, 0);
  EXPECT_EQ((std::vector<Edge>{{1, 2}, {2, 1}, {0, 3}}), edges_of(c));
  // The weights leave together with their edges: the third edge, a repeat, takes the weight 3 with
  // it, and 1, 2, 4 remain.
  EXPECT_EQ((std::vector<double>{1, 2, 4}), weights_of(c));
  Graph_Set_Directed(c, 1);
  EXPECT_EQ(3, c->nedge);
  // Only a directed graph turned undirected loses its duplicates.
  Graph_Add_Edge(c, 1, 2);
  Graph_Set_Directed(c, 1);
  EXPECT_EQ(4, c->nedge);
  // The field is written directly, going around Graph_Set_Directed, so that the next call goes
  // from undirected to undirected while the repeated (1, 2) is still there.
  c->directed = 0;
  Graph_Set_Directed(c, 0);
  EXPECT_EQ(4, c->nedge);
  // Takes away the repeated edge added above, so that three edges are left for the weight checks.
  Graph_Remove_Edge(c, 3);

  // Set_Weighted resets every weight to 0, on a weighted graph too; 0 drops the weights.
  Graph_Set_Weighted(c, 1);
  EXPECT_EQ((std::vector<double>{0, 0, 0}), weights_of(c));
  Graph_Set_Weighted(c, 0);
  EXPECT_EQ(0, Graph_Is_Weighted(c));
  // Any nonzero value tested here asks for weights, unlike Make_Graph, where 2 gives an unweighted
  // graph.
  Graph_Set_Weighted(c, 5);
  EXPECT_EQ(1, Graph_Is_Weighted(c));
  // Without edges there is nothing to attach weights to, and the graph still counts as unweighted
  // after asking for them.
  VQGraph *empty = New_Graph();
  Graph_Set_Weighted(empty, 1);
  EXPECT_EQ(0, Graph_Is_Weighted(empty));
  Kill_Graph(empty);
  Kill_Graph(c);
  Kill_Graph(g);
}

TEST(Graph, EdgeRemovalTable)
{
  const std::vector<Edge> six = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {1, 3}, {2, 0}};
  // kept lists positions in six, not in the shortened graph. An index outside the list is ignored
  // and a repeated one counts once: of 4, 0, 6, 2 the 6 does not exist, so three edges go and 1,
  // 3, 5 stay.
  struct Case {
    const char *name;
    std::vector<int> indices;
    int removed;
    std::vector<int> kept;
  } cases[] = {
      {"5 and -1", {5, -1}, 1, {0, 1, 2, 3, 4}},
      {"repeated index", {2, 2, 2}, 1, {0, 1, 3, 4, 5}},
      {"unordered", {4, 0, 6, 2}, 3, {1, 3, 5}},
      {"all", {5, 4, 3, 2, 1, 0}, 6, {}},
      {"none", {}, 0, {0, 1, 2, 3, 4, 5}},
  };
  for (const Case &c : cases) {
    VQGraph *g = graph_of(six, true);
    EXPECT_EQ(c.removed, Graph_Remove_Edge_List(g, c.indices.data(), static_cast<int>(c.indices.size()))) << c.name;
    std::vector<Edge> e;
    std::vector<double> w;
    for (int k : c.kept) {
      e.push_back(six[k]);
      // graph_of gave edge k the weight k + 1, so a survivor whose weight did not move along with
      // it shows up here. Edge 3, for example, must arrive as (3, 0) with weight 4.
      w.push_back(k + 1.0);
    }
    EXPECT_EQ(e, edges_of(g)) << c.name;
    EXPECT_EQ(w, weights_of(g)) << c.name;
    Kill_Graph(g);
  }

  VQGraph *g = graph_of(six, true);
  // Both indices lie just outside the range 0 to 5 and must change nothing.
  Graph_Remove_Edge(g, 6);
  Graph_Remove_Edge(g, -1);
  EXPECT_EQ(6, g->nedge);
  Graph_Remove_Edge(g, 1);
  EXPECT_EQ((std::vector<Edge>{{0, 1}, {2, 3}, {3, 0}, {1, 3}, {2, 0}}), edges_of(g));
  EXPECT_EQ((std::vector<double>{1, 3, 4, 5, 6}), weights_of(g));
  // The last vertex loses its edges but stays.
  EXPECT_EQ(3, Graph_Remove_Vertex(g, 3));
  EXPECT_EQ(4, g->nvertex);
  EXPECT_EQ((std::vector<Edge>{{0, 1}, {2, 0}}), edges_of(g));
  EXPECT_EQ(0, Graph_Remove_Vertex(g, 3));
  // Edge 1 moves into slot 0 and slot 1 is marked (-1, -1). The edge count does not shrink and the
  // old weight stays behind in slot 1, which is why 6 appears twice.
  Graph_Move_Edge(g, 0, 1);
  EXPECT_EQ((std::vector<Edge>{{2, 0}, {-1, -1}}), edges_of(g));
  EXPECT_EQ((std::vector<double>{6, 6}), weights_of(g));
  Kill_Graph(g);
  VQGraph *none = New_Graph();
  EXPECT_EQ(0, Graph_Remove_Vertex(none, 0));
  Kill_Graph(none);
  Kill_Graph(nullptr);
  Delete_Graph(nullptr);
}

TEST(Graph, NormalizeAndDuplicates)
{
  VQGraph *g = graph_of({{2, 1}, {1, 2}, {3, 3}, {4, 0}, {0, 4}, {2, 1}, {3, 3}}, true);
  VQGraph *d = Copy_Graph(g);
  // In a directed graph (2, 1) and (1, 2) are different edges, so normalizing must leave this copy
  // as it was.
  d->directed = 1;
  Graph_Normalize_Edge(d);
  EXPECT_EQ(edges_of(g), edges_of(d));
  Graph_Normalize_Edge(g);
  EXPECT_EQ((std::vector<Edge>{{1, 2}, {1, 2}, {3, 3}, {0, 4}, {0, 4}, {1, 2}, {3, 3}}), edges_of(g));
  // Three different pairs are left among seven edges, so four go. Each survivor is the first of
  // its kind and keeps that edge's weight: 1, 3 and 4.
  EXPECT_EQ(4, Graph_Remove_Duplicated_Edge(g));
  EXPECT_EQ((std::vector<Edge>{{1, 2}, {3, 3}, {0, 4}}), edges_of(g));
  EXPECT_EQ((std::vector<double>{1, 3, 4}), weights_of(g));
  // A second pass finds nothing left to remove.
  EXPECT_EQ(0, Graph_Remove_Duplicated_Edge(g));
  Kill_Graph(d);
  Kill_Graph(g);

  // Many edges over few vertices: the survivors are the first occurrences, in order.
  std::mt19937 rng(13);
  std::uniform_int_distribution<int> v(0, 40);
  VQGraph *big = Make_Graph(0, 0, 0);
  std::vector<Edge> first;
  // Values run from 0 to 40 inclusive, hence 41 rows. The table tells (a, b) from (b, a): big is
  // undirected but not normalized, and duplicates are matched by the stored direction. With 5000
  // draws over 1681 pairs many repeats are certain.
  std::vector<std::vector<bool>> seen(41, std::vector<bool>(41, false));
  for (int i = 0; i < 5000; ++i) {
    const int a = v(rng), b = v(rng);
    Graph_Add_Edge(big, a, b);
    if (!seen[a][b]) {
      seen[a][b] = true;
      first.emplace_back(a, b);
    }
  }
  EXPECT_EQ(5000 - static_cast<int>(first.size()), Graph_Remove_Duplicated_Edge(big));
  EXPECT_EQ(first, edges_of(big));
  Kill_Graph(big);
}

TEST(Graph, PrintByteExact)
{
  VQGraph *g = graph_of({{0, 1}, {2, 0}}, true, 1);
  g->weights[1] = 0.125;
  g->weights[0] = 1e20;
  EXPECT_EQ("Directed graph: 3 vertices;  2 edges\n0 --> 1: 1e+20\n2 --> 0: 0.125\n", stdout_of([&] { Print_Graph(g); }));
  // The locale object stays in force to the end of the test; 0.125 must still be printed with a
  // point.
  vq_test::Comma_Locale comma;
  g->directed = 0;
  EXPECT_EQ("Undirected graph: 3 vertices;  2 edges\n0 -- 1: 1e+20\n2 -- 0: 0.125\n", stdout_of([&] { Print_Graph(g); }));
  Graph_Set_Weighted(g, 0);
  EXPECT_EQ("Undirected graph: 3 vertices;  2 edges\n0 -- 1\n2 -- 0\n", stdout_of([&] { Print_Graph(g); }));
  EXPECT_EQ("Undirected graph: 3 vertices;  2 edges\n", stdout_of([&] { Print_Graph_Info(g); }));
  EXPECT_EQ("Null VQGraph pointer\n", stdout_of([] { Print_Graph(nullptr); }));
  Kill_Graph(g);
}

TEST(GraphWorkspace, ProtocolOfMasks)
{
  Graph_Workspace *gw = New_Graph_Workspace();
  EXPECT_EQ(0u, gw->allocated | gw->ready);
  // A lookup in a workspace that has no table yet gives -1.
  EXPECT_EQ(-1, Graph_Edge_Index(0, 0, gw));
  // No graph has been loaded, so the two counts are set by hand before the lists are allocated.
  gw->nvertex = 3;
  gw->nedge = 2;
  Graph_Workspace_Alloc(gw, GRAPH_WORKSPACE_VLIST);
  Graph_Workspace_Alloc(gw, GRAPH_WORKSPACE_ELIST);
  int *vlist = gw->vlist;
  ASSERT_NE(nullptr, vlist);
  ASSERT_NE(nullptr, gw->elist);
  // Asking again for a list that exists must hand back the same buffer.
  Graph_Workspace_Alloc(gw, GRAPH_WORKSPACE_VLIST);
  EXPECT_EQ(vlist, gw->vlist);

  Graph_Workspace_Set_Readiness(gw, GRAPH_WORKSPACE_VLIST, 1);
  EXPECT_EQ(1, Graph_Workspace_Ready(gw, GRAPH_WORKSPACE_VLIST));
  Graph_Workspace_Prepare(gw, GRAPH_WORKSPACE_VLIST);
  EXPECT_EQ(vlist, gw->vlist);
  // Just the value 1 sets the ready mark; 2 clears it.
  Graph_Workspace_Set_Readiness(gw, GRAPH_WORKSPACE_VLIST, 2);
  EXPECT_EQ(0, Graph_Workspace_Ready(gw, GRAPH_WORKSPACE_VLIST));
  // The allocated mark alone is enough to keep a buffer through Prepare, even though the ready
  // mark is off.
  Graph_Workspace_Set_Allocation(gw, GRAPH_WORKSPACE_VLIST, 1);
  EXPECT_EQ(1, Graph_Workspace_Allocated(gw, GRAPH_WORKSPACE_VLIST));
  Graph_Workspace_Prepare(gw, GRAPH_WORKSPACE_VLIST);
  EXPECT_EQ(vlist, gw->vlist);
  // elist has neither mark, as Alloc does not set one that protects it, so Prepare releases the
  // buffer and nulls the pointer. vlist goes the same way below once its allocated mark is
  // cleared.
  Graph_Workspace_Prepare(gw, GRAPH_WORKSPACE_ELIST);
  EXPECT_EQ(nullptr, gw->elist);
  Graph_Workspace_Set_Allocation(gw, GRAPH_WORKSPACE_VLIST, 0);
  Graph_Workspace_Prepare(gw, GRAPH_WORKSPACE_VLIST);
  EXPECT_EQ(nullptr, gw->vlist);

  // Clean releases everything, ready or allocated.
  VQGraph *g = graph_of({{0, 1}, {1, 2}});
  Graph_Neighbor_List(g, gw);
  Graph_Weight_Matrix(g, gw);
  Graph_Update_Edge_Table(g, gw);
  Graph_Workspace_Alloc(gw, GRAPH_WORKSPACE_VLIST);
  // No call here fills status, so a buffer is placed by hand to give Clean one to release.
  gw->status = static_cast<uint8_t *>(malloc(3));
  // The codes 1 to 15 are the fields; each gets both marks, so a Clean that respected the marks as
  // Prepare does would leave buffers behind.
  for (int f = 1; f < 16; ++f) {
    Graph_Workspace_Set_Readiness(gw, f, 1);
    Graph_Workspace_Set_Allocation(gw, f, 1);
  }
  Clean_Graph_Workspace(gw);
  EXPECT_EQ(0u, gw->allocated | gw->ready);
  EXPECT_EQ(nullptr, gw->connection);
  EXPECT_EQ(nullptr, gw->idx);
  EXPECT_EQ(nullptr, gw->weight);
  EXPECT_EQ(nullptr, gw->degree);
  EXPECT_EQ(nullptr, gw->vlist);
  EXPECT_EQ(nullptr, gw->edge_table);
  EXPECT_EQ(nullptr, gw->edge_map);
  EXPECT_EQ(nullptr, gw->status);
  // The stored sizes must return to 0 with the pointers, or they would describe rows that are
  // gone.
  EXPECT_EQ(0, gw->nvertex + gw->nedge + gw->connection_psize + gw->idx_psize + gw->weight_psize);

  Graph_Workspace_Reload(gw, g);
  EXPECT_EQ(3, gw->nvertex);
  EXPECT_EQ(2, gw->nedge);
  Kill_Graph(g);
  Kill_Graph_Workspace(gw);
  Kill_Graph_Workspace(nullptr);
}

TEST(GraphWorkspaceDeathTest, InvalidFieldsEndTheProcess)
{
  Graph_Workspace *gw = New_Graph_Workspace();
  const char *line = "Program aborted because of an error: data value error";
  // 16 is one past the last field and 0 one before the first. EXPECT_DEATH runs each call in a
  // child process, so gw is unchanged here and can serve all four checks.
  EXPECT_DEATH(Graph_Workspace_Prepare(gw, 16), line);
  EXPECT_DEATH(Graph_Workspace_Prepare(gw, 0), line);
  EXPECT_DEATH(Graph_Workspace_Prepare(gw, -3), line);
  EXPECT_DEATH(Graph_Workspace_Alloc(gw, GRAPH_WORKSPACE_DLIST), line);
  Kill_Graph_Workspace(gw);
}

TEST(GraphViews, NeighbourAndChildRows)
{
  Graph_Workspace *gw = New_Graph_Workspace();
  VQGraph *g = graph_of({{0, 1}, {1, 2}});
  Graph_Add_Edge(g, 3, 3);
  g->nvertex = 5;  // vertex 4 is isolated
  // nbr[v] holds a length and then the neighbours, and idx[v] holds the edge index at the same
  // position. Vertex 1 has neighbours 0 and 2, reached through edges 0 and 1.
  int **nbr = Graph_Neighbor_List(g, gw);
  EXPECT_EQ((std::vector<int>{1, 1}), row(nbr[0]));
  EXPECT_EQ((std::vector<int>{2, 0, 2}), row(nbr[1]));
  EXPECT_EQ(0, gw->idx[1][1]);
  EXPECT_EQ(1, gw->idx[1][2]);
  // The loop (3, 3) has two ends at vertex 3, so the vertex is listed twice, both times with edge
  // 2, and its degree is 2.
  EXPECT_EQ((std::vector<int>{2, 3, 3}), row(nbr[3]));
  EXPECT_EQ(2, gw->idx[3][1]);
  EXPECT_EQ(2, gw->idx[3][2]);
  // An isolated vertex has a null row, so code that walks the neighbours must test the pointer
  // before reading the length.
  EXPECT_EQ(nullptr, nbr[4]);
  EXPECT_EQ(nullptr, gw->idx[4]);
  EXPECT_EQ(5, gw->connection_psize);
  EXPECT_EQ((std::vector<int>{1, 2, 1, 2, 0}), std::vector<int>(gw->degree, gw->degree + 5));
  Kill_Graph(g);

  g = graph_of({{0, 1}, {0, 2}}, false, 1);
  int **child = Graph_Child_List(g, gw);
  EXPECT_EQ((std::vector<int>{2, 1, 2}), row(child[0]));
  // A vertex without children has a row holding just the length 0, whereas the neighbour list
  // above gives null for a vertex without edges.
  EXPECT_EQ((std::vector<int>{0}), row(child[1]));
  EXPECT_EQ((std::vector<int>{0}), row(child[2]));
  EXPECT_EQ(0, gw->idx[0][1]);
  EXPECT_EQ(1, gw->idx[0][2]);
  EXPECT_EQ((std::vector<int>{0, 1, 1}), ints(Graph_In_Degree(g, gw), 3));
  EXPECT_EQ((std::vector<int>{2, 0, 0}), ints(Graph_Out_Degree(g, gw), 3));
  // The same edges read as undirected: both functions now return the plain degree.
  g->directed = 0;
  EXPECT_EQ((std::vector<int>{2, 1, 1}), ints(Graph_In_Degree(g, gw), 3));
  EXPECT_EQ((std::vector<int>{2, 1, 1}), ints(Graph_Out_Degree(g, gw), 3));
  // The degrees live in the workspace's own array, so a caller that needs two results at once has
  // to copy the first, as ints does.
  EXPECT_EQ(gw->degree, Graph_Out_Degree(g, gw));
  Kill_Graph(g);
  Kill_Graph_Workspace(gw);
}

TEST(GraphViews, ReadinessKeepsStaleViews)
{
  Graph_Workspace *gw = New_Graph_Workspace();
  VQGraph *g = graph_of({{0, 1}, {1, 2}});
  EXPECT_EQ((std::vector<int>{1, 2, 1}), ints(Graph_Degree(g, gw), 3));
  // No ready mark has been set, so the next call counts again and the new edge shows.
  Graph_Add_Edge(g, 0, 2);
  EXPECT_EQ((std::vector<int>{2, 2, 2}), ints(Graph_Degree(g, gw), 3));
  // From here on the stored degrees are returned as they are. The second (0, 1) is not counted
  // until the mark is cleared, when vertices 0 and 1 go from 2 to 3.
  Graph_Workspace_Set_Readiness(gw, GRAPH_WORKSPACE_DEGREE, 1);
  Graph_Add_Edge(g, 0, 1);
  int *d = Graph_Degree(g, gw);
  EXPECT_EQ((std::vector<int>{2, 2, 2}), std::vector<int>(d, d + 3));
  Graph_Workspace_Set_Readiness(gw, GRAPH_WORKSPACE_DEGREE, 0);
  d = Graph_Degree(g, gw);
  EXPECT_EQ((std::vector<int>{3, 3, 2}), std::vector<int>(d, d + 3));

  // A ready CONNECTION is returned as it stands, whichever builder asks.
  int **nbr = Graph_Neighbor_List(g, gw);
  Graph_Workspace_Set_Readiness(gw, GRAPH_WORKSPACE_CONNECTION, 1);
  EXPECT_EQ(nbr, Graph_Adjmat(g, 1, gw));
  // CONNECTION holds either neighbour rows or a matrix, so the mark must be cleared before the
  // other form is asked for; otherwise rows with a leading length would be read as matrix rows.
  Graph_Workspace_Set_Readiness(gw, GRAPH_WORKSPACE_CONNECTION, 0);
  // The second argument fills the diagonal. The pair (0, 1) is in the graph twice, yet its entry
  // is 1: the matrix records that an edge exists, not how many there are.
  int **adj = Graph_Adjmat(g, 7, gw);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(i == j ? 7 : 1, adj[i][j]) << i << "," << j;
    }
  }
  Kill_Graph(g);
  Kill_Graph_Workspace(gw);
}

TEST(GraphViews, WeightMatrix)
{
  Graph_Workspace *gw = New_Graph_Workspace();
  VQGraph *g = graph_of({{0, 1}});
  // Vertex 2 has no edges, so it is infinitely far from the others and 0 from itself. An edge of
  // an unweighted graph counts as 1.
  g->nvertex = 3;
  double **w = Graph_Weight_Matrix(g, gw);
  const double inf = INFINITY;
  const double expect[3][3] = {{0, 1, inf}, {1, 0, inf}, {inf, inf, 0}};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(expect[i][j], w[i][j]) << i << "," << j;
    }
  }
  Kill_Graph(g);
  // Directed and weighted: one direction only, a later parallel edge overwrites.
  g = graph_of({{0, 1}, {2, 1}, {0, 1}}, true, 1);
  w = Graph_Weight_Matrix(g, gw);
  // Edges 0 and 2 join the same pair with weights 1 and 3, and the later one stays.
  EXPECT_EQ(3.0, w[0][1]);
  EXPECT_EQ(inf, w[1][0]);
  EXPECT_EQ(2.0, w[2][1]);
  EXPECT_EQ(inf, w[1][2]);
  Kill_Graph(g);
  Kill_Graph_Workspace(gw);
}

TEST(GraphEdgeTable, IndexCountInsertExpand)
{
  Graph_Workspace *gw = New_Graph_Workspace();
  VQGraph *g = graph_of({{0, 1}, {1, 2}, {2, 3}, {1, 2}, {12, 3}}, true);
  Graph_Update_Edge_Table(g, gw);
  EXPECT_EQ(0, Graph_Edge_Index(0, 1, gw));
  EXPECT_EQ(-1, Graph_Edge_Index(1, 0, gw));
  // The plain lookup respects direction and misses (1, 0); the _U form also tries the reversed
  // pair and finds edge 0.
  EXPECT_EQ(0, Graph_Edge_Index_U(1, 0, gw));
  EXPECT_EQ(3, Graph_Edge_Index(1, 2, gw));  // the later parallel edge wins
  EXPECT_EQ(4, Graph_Edge_Index(12, 3, gw));
  EXPECT_EQ(-1, Graph_Edge_Index(1, 23, gw));  // "1_23" against "12_3"
  EXPECT_EQ(-1, Graph_Edge_Index_U(0, 3, gw));
  const graph_edge_t probe[] = {{0, 1}, {1, 0}, {2, 3}, {3, 12}, {5, 5}};
  // (0, 1) and (2, 3) are found as given. (1, 0) and (3, 12) exist just in the other direction and
  // (5, 5) not at all, so the count is 2.
  EXPECT_EQ(2, Graph_Edge_Count(g, probe, 5, gw));

  // A ready table is kept although the graph changed.
  Graph_Workspace_Set_Readiness(gw, GRAPH_WORKSPACE_EDGE_TABLE, 1);
  Graph_Add_Edge(g, 5, 5);
  EXPECT_EQ(2, Graph_Edge_Count(g, probe, 5, gw));
  Graph_Workspace_Set_Readiness(gw, GRAPH_WORKSPACE_EDGE_TABLE, 0);
  // With the mark cleared the table is rebuilt, and the new loop (5, 5) raises the count from 2 to
  // 3.
  EXPECT_EQ(3, Graph_Edge_Count(g, probe, 5, gw));

  // (2, 3) is found as (3, 2) and becomes (3, 9) keeping its weight; (9, 2) follows.
  Graph_Insert_Node(g, 3, 2, 9, gw);
  EXPECT_EQ((std::vector<Edge>{{0, 1}, {1, 2}, {3, 9}, {1, 2}, {12, 3}, {5, 5}, {9, 2}}), edges_of(g));
  EXPECT_EQ(3.0, g->weights[2]);
  EXPECT_EQ(0.0, g->weights[6]);
  // There is no edge between 7 and 8 to split, so both halves are appended as new edges.
  Graph_Insert_Node(g, 7, 8, 6, gw);
  const std::vector<Edge> after = edges_of(g);
  EXPECT_EQ((std::vector<Edge>{{7, 6}, {6, 8}}), std::vector<Edge>(after.end() - 2, after.end()));
  Kill_Graph(g);
  Kill_Graph_Workspace(gw);

  // Expand: a fresh table from nothing, one entry per new pair.
  gw = New_Graph_Workspace();
  Graph_Expand_Edge_Table(4, 5, 0, gw);
  Graph_Expand_Edge_Table(5, 6, 1, gw);
  // The pair (4, 5) is already in the table, so the index 9 is ignored and 0 stays. This is the
  // reverse of Graph_Update_Edge_Table, where the later edge wins. (5, 4) is a pair of its own,
  // which makes three entries.
  Graph_Expand_Edge_Table(4, 5, 9, gw);
  Graph_Expand_Edge_Table(5, 4, 2, gw);
  EXPECT_EQ(3, gw->nedge);
  EXPECT_EQ(0, Graph_Edge_Index(4, 5, gw));
  EXPECT_EQ(1, Graph_Edge_Index(5, 6, gw));
  EXPECT_EQ(2, Graph_Edge_Index(5, 4, gw));
  Kill_Graph_Workspace(gw);
}

TEST(GraphEdgeTable, LastOccurrenceOnManyEdges)
{
  std::mt19937 rng(31);
  // The range starts below 0 so that pairs with a minus sign are looked up as well.
  std::uniform_int_distribution<int> v(-3, 600);
  VQGraph *g = Make_Graph(0, 0, 0);
  std::map<Edge, int> last;
  for (int i = 0; i < 100000; ++i) {
    // Every fifth edge is a loop; random draws alone would give few among 604 values.
    const int a = v(rng), b = i % 5 == 0 ? a : v(rng);
    Graph_Add_Edge(g, a, b);
    last[{a, b}] = i;
  }
  Graph_Workspace *gw = New_Graph_Workspace();
  Graph_Update_Edge_Table(g, gw);
  // The workspace counts all edges, repeats included, and not the number of different pairs.
  EXPECT_EQ(g->nedge, gw->nedge);
  for (const auto &[pair, index] : last) {
    ASSERT_EQ(index, Graph_Edge_Index(pair.first, pair.second, gw)) << pair.first << "_" << pair.second;
  }
  int absent = 0;
  for (int a = -3; a < 40; ++a) {
    // Values above 600 were never drawn, so b from 601 to 619 is sure to give absent pairs; the
    // smaller ones depend on the draws and are checked against last first.
    for (int b = 590; b < 620; ++b) {
      if (last.count({a, b}) == 0) {
        ++absent;
        ASSERT_EQ(-1, Graph_Edge_Index(a, b, gw));
      }
    }
  }
  EXPECT_GT(absent, 0);
  Kill_Graph_Workspace(gw);
  Kill_Graph(g);
}

TEST(HashTable, IdsCopiesAndScale)
{
  Hash_Table *t = New_Hash_Table(0);
  char buffer[32];
  const char *keys[] = {"a", "", "3_4", "4_3", "a"};
  const int ids[] = {0, 1, 2, 3, 0};
  for (int i = 0; i < 5; ++i) {
    strcpy(buffer, keys[i]);
    // An id is the number of different keys added before, so the second "a" gives 0 again and
    // takes no new id.
    EXPECT_EQ(ids[i], Hash_Add(t, buffer)) << keys[i];
    memset(buffer, 'x', sizeof buffer - 1);  // the table keeps its own copy
  }
  EXPECT_EQ(2, Hash_Lookup(t, "3_4"));
  EXPECT_EQ(1, Hash_Lookup(t, ""));
  // A shorter and a longer relative of "3_4" must both miss, so a match needs the whole key.
  EXPECT_EQ(-1, Hash_Lookup(t, "3_"));
  EXPECT_EQ(-1, Hash_Lookup(t, "3_44"));
  Kill_Hash_Table(t);
  Kill_Hash_Table(nullptr);

  // 10^6 keys from a small hint: every id in order of first addition, repeats add nothing.
  t = New_Hash_Table(1);
  const int n = 1000000;
  for (int i = 0; i < n; ++i) {
    snprintf(buffer, sizeof buffer, "%d_%d", i, i % 7);
    ASSERT_EQ(i, Hash_Add(t, buffer));
  }
  // Walks back over every third key. Adding it again must return its old id, and the lookup must
  // agree.
  for (int i = n - 1; i >= 0; i -= 3) {
    snprintf(buffer, sizeof buffer, "%d_%d", i, i % 7);
    ASSERT_EQ(i, Hash_Add(t, buffer));
    ASSERT_EQ(i, Hash_Lookup(t, buffer));
    // Each i was stored with i % 7 alone, so the same i with the next number is absent although
    // most of the key matches.
    snprintf(buffer, sizeof buffer, "%d_%d", i, i % 7 + 1);
    ASSERT_EQ(-1, Hash_Lookup(t, buffer));
  }
  snprintf(buffer, sizeof buffer, "%d_%d", n, 0);
  // The next new key gets the id n, which shows that the repeated additions and the failed lookups
  // used up no ids.
  EXPECT_EQ(n, Hash_Add(t, buffer));
  Kill_Hash_Table(t);
}

}  // namespace
