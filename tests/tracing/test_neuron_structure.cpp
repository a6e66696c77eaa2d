/*
 * Exercises the structure that joins an array of components, a graph and an array of connection
 * records, where edge i of the graph belongs to record i. Most tests build a small structure from
 * edge and cost lists, apply one operation, and then read back both edges and records to see that
 * they still match. Because each record's fields are derived from its cost, a record that moved
 * wrongly or was copied in part is detected. The structure owns its components' shapes, so killing
 * it also releases the balls placed in it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "conn_compare.hpp"
#include "naive_kruskal.hpp"
#include "vq_geo3d_ball.h"
#include "vq_geo3d_circle.h"
#include "vq_graph.h"
#include "vq_neuron_structure.h"

namespace {

using Edge = std::pair<int, int>;

// A connection told apart from others by its cost and its other fields.
Neurocomp_Conn conn_of(double cost, int mode = NEUROCOMP_CONN_LINK, int info0 = 0, int info1 = 0)
{
  // For cost 0.25 this gives pos[0] = 0.5, ort[2] = -0.25, pdist = 1.25 and sdist = 2.25. Tests
  // that need to tell records apart must therefore use distinct costs.
  Neurocomp_Conn c;
  Default_Neurocomp_Conn(&c);
  c.mode = mode;
  c.info[0] = info0;
  c.info[1] = info1;
  c.cost = cost;
  c.pos[0] = cost * 2;
  c.ort[2] = -cost;
  c.pdist = cost + 1;
  c.sdist = cost + 2;
  return c;
}

// costs must be at least as long as edges, since edge i takes costs[i]. An endpoint at or above
// ncomp would raise the component count. The caller must kill the result.
Neuron_Structure *structure_of(int ncomp, const std::vector<Edge> &edges, const std::vector<double> &costs)
{
  Neuron_Structure *ns = Make_Neuron_Structure(ncomp);
  for (size_t i = 0; i < edges.size(); ++i) {
    const Neurocomp_Conn c = conn_of(costs[i]);
    Neuron_Structure_Add_Conn(ns, edges[i].first, edges[i].second, &c);
  }
  return ns;
}

// Keeps both the edge order and the direction of each pair, so {0, 2} and {2, 0} compare as
// different.
std::vector<Edge> edges_of(const Neuron_Structure *ns)
{
  std::vector<Edge> e;
  for (int i = 0; i < Neuron_Structure_Link_Number(ns); ++i) {
    e.emplace_back(ns->graph->edges[i][0], ns->graph->edges[i][1]);
  }
  return e;
}

// Every edge still carries the record it was added with (matched through the cost).
void expect_records(const Neuron_Structure *ns, const std::vector<double> &costs)
{
  // A wrong count must stop the loop below, which would otherwise read records past the links.
  // ASSERT leaves just this helper; the calling test carries on.
  ASSERT_EQ(Neuron_Structure_Link_Number(ns), static_cast<int>(costs.size()));
  for (size_t i = 0; i < costs.size(); ++i) {
    // Rebuilt with the default mode and info values, so this helper suits records made by conn_of
    // from a cost alone.
    const Neurocomp_Conn want = conn_of(costs[i]);
    EXPECT_EQ(vq_test::conn_difference(*Neuron_Structure_Get_Conn(ns, static_cast<int>(i)), want), "") << "edge " << i;
  }
}

// x serves as a label by which a test recognises the ball later.
Geo3d_Ball *ball_at(double x)
{
  Geo3d_Ball *b = New_Geo3d_Ball();
  b->r = 1;
  b->center[0] = x;
  return b;
}

TEST(NeuronStructure, MakeNewAndAccess)
{
  Neuron_Structure *ns = Make_Neuron_Structure(3);
  ASSERT_NE(ns->graph, nullptr);
  EXPECT_EQ(ns->graph->nvertex, 3);
  EXPECT_EQ(ns->graph->nedge, 0);
  // A new structure has room for one connection before any is added, which is why record 0 can be
  // fetched below while the link count is 0.
  EXPECT_EQ(ns->graph->edge_capacity, 1);
  EXPECT_EQ(ns->graph->weights, nullptr);
  EXPECT_EQ(Neuron_Structure_Component_Number(ns), 3);
  EXPECT_EQ(Neuron_Structure_Link_Number(ns), 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Neuron_Structure_Get_Component(ns, i), ns->comp + i);
    EXPECT_EQ(ns->comp[i].type, 0);
    EXPECT_EQ(ns->comp[i].data, nullptr);
  }
  EXPECT_EQ(Neuron_Structure_Get_Conn(ns, 0), ns->conn);
  EXPECT_EQ(ns->conn->pdist, -1.0);
  Clean_Neuron_Structure(ns);
  EXPECT_EQ(ns->graph, nullptr);
  EXPECT_EQ(ns->conn, nullptr);
  EXPECT_EQ(ns->comp, nullptr);
  Clean_Neuron_Structure(ns);  // an empty record can be cleaned again
  Kill_Neuron_Structure(ns);
  Kill_Neuron_Structure(nullptr);

  // Unlike Make, New sets up no graph and no arrays; the counts must then read as 0 instead of
  // following a null graph.
  Neuron_Structure *fresh = New_Neuron_Structure();
  EXPECT_EQ(fresh->graph, nullptr);
  EXPECT_EQ(fresh->conn, nullptr);
  EXPECT_EQ(fresh->comp, nullptr);
  EXPECT_EQ(Neuron_Structure_Component_Number(fresh), 0);
  EXPECT_EQ(Neuron_Structure_Link_Number(fresh), 0);
  Neuron_Structure_Remove_Conn(fresh, 0, 1);  // no graph: nothing
  Neuron_Structure_Main_Graph(fresh);
  Neuron_Structure_To_Tree(fresh);
  Neuron_Structure_Remove_Negative_Conn(fresh);
  Delete_Neuron_Structure(fresh);
  Neuron_Structure *zero = Make_Neuron_Structure(0);
  EXPECT_EQ(Neuron_Structure_Component_Number(zero), 0);
  Kill_Neuron_Structure(zero);
}

// A structure made by New gets its graph on first use, and a null connection array grows.
TEST(NeuronStructure, NewGetsItsGraphOnFirstUse)
{
  // The three calls that can come first on an empty structure. Each round starts with one of them
  // and then runs the same checks.
  enum { set_component, add_conn, set_array };
  for (int first : {set_component, add_conn, set_array}) {
    SCOPED_TRACE(first);
    Neuron_Structure *ns = New_Neuron_Structure();
    // Each branch below has to hand this ball to the structure, or it would leak.
    Neuron_Component c = {NEUROCOMP_TYPE_GEO3D_BALL, ball_at(5)};
    const Neurocomp_Conn k = conn_of(0.5);
    switch (first) {
      case set_component:
        Neuron_Structure_Set_Component(ns, 0, &c);
        EXPECT_EQ(Neuron_Structure_Component_Number(ns), 1);
        break;
      case add_conn:
        Neuron_Structure_Add_Conn(ns, 0, 1, &k);
        EXPECT_EQ(Neuron_Structure_Component_Number(ns), 2);
        EXPECT_EQ(Neuron_Structure_Link_Number(ns), 1);
        // Adding the link created component 0 without a shape, so the ball is stored now for the
        // common check after the switch.
        Neuron_Structure_Set_Component(ns, 0, &c);
        break;
      default: {
        Neuron_Component *arr = Make_Neuron_Component_Array(2);
        arr[0] = c;
        Neuron_Structure_Set_Component_Array(ns, arr, 2);
        EXPECT_EQ(Neuron_Structure_Component_Number(ns), 2);
        EXPECT_EQ(Neuron_Structure_Link_Number(ns), 0);
      }
    }
    EXPECT_EQ(static_cast<Geo3d_Ball *>(ns->comp[0].data)->center[0], 5);
    // Three more links push the array past its first allocation. The add_conn round ends with four
    // links, the other two with three.
    for (int i = 0; i < 3; ++i) {
      Neuron_Structure_Add_Conn(ns, 0, 1, &k);
    }
    EXPECT_GE(ns->graph->edge_capacity, ns->graph->nedge);
    EXPECT_EQ(ns->conn[ns->graph->nedge - 1].cost, 0.5);
    Kill_Neuron_Structure(ns);
  }
}

TEST(NeuronStructure, AddConnGrowsAndCopiesInCallOrder)
{
  Neuron_Structure *ns = Make_Neuron_Structure(3);
  // The list holds an opposite pair, {2, 0} and {0, 2}, and the loop {1, 1}; all are stored as
  // separate edges, without merging or reordering.
  const std::vector<Edge> edges = {{0, 1}, {1, 2}, {2, 0}, {0, 2}, {1, 1}};
  const std::vector<double> costs = {1.5, -2, 0.25, 7, 3};
  int capacity = ns->graph->edge_capacity;
  for (size_t i = 0; i < edges.size(); ++i) {
    Neurocomp_Conn c = conn_of(costs[i]);
    Neuron_Structure_Add_Conn(ns, edges[i].first, edges[i].second, &c);
    c.cost = 99;  // the caller keeps its own record
    EXPECT_GE(ns->graph->edge_capacity, capacity);
    capacity = ns->graph->edge_capacity;
    // Checking the whole prefix after each call shows that growing the array keeps the earlier
    // records, not just the newest one.
    expect_records(ns, std::vector<double>(costs.begin(), costs.begin() + static_cast<long>(i) + 1));
  }
  EXPECT_GT(ns->graph->edge_capacity, 1);
  EXPECT_EQ(edges_of(ns), edges);
  EXPECT_EQ(Neuron_Structure_Component_Number(ns), 3);
  Kill_Neuron_Structure(ns);
}

// The source record may be one of the structure's own, in the very array that grows.
TEST(NeuronStructure, AddAndSetFromOwnRecords)
{
  Neuron_Structure *ns = Make_Neuron_Structure(1);
  const Neurocomp_Conn first = conn_of(0.5);
  Neuron_Structure_Add_Conn(ns, 0, 0, &first);
  for (int i = 0; i < 6; ++i) {
    // The source is the last record, inside the array that this call may reallocate. Its contents
    // must be saved before the growth, or the copy would read freed memory. Six rounds on top of
    // the first record make seven.
    Neuron_Structure_Add_Conn(ns, 0, 0, Neuron_Structure_Get_Conn(ns, i));
  }
  expect_records(ns, std::vector<double>(7, 0.5));
  Neuron_Structure_Set_Component(ns, 0, Neuron_Structure_Get_Component(ns, 0));
  for (int i = 1; i < 6; ++i) {
    // Indices 3, 6, 9, 12 and 15 each lie past the current count, so the component array grows
    // while the source points into it. Component 0 holds no shape; copying one that did would
    // leave two owners of the same data.
    Neuron_Structure_Set_Component(ns, 3 * i, Neuron_Structure_Get_Component(ns, 0));
    EXPECT_EQ(ns->comp[3 * i].type, 0);
  }
  Kill_Neuron_Structure(ns);
}

// An id past the count raises the vertex count; the component array follows with reset
// components, so that the structure is released cleanly (the sanitizers watch).
TEST(NeuronStructure, AddConnPastTheCount)
{
  Neuron_Structure *ns = Make_Neuron_Structure(2);
  Neuron_Component b = {NEUROCOMP_TYPE_GEO3D_BALL, ball_at(1)};
  // The ball sits in the array before it grows, so the checks below also show that growth keeps
  // existing components.
  Neuron_Structure_Set_Component(ns, 1, &b);
  const Neurocomp_Conn c = conn_of(1);
  // The larger endpoint decides the new count: id 6 needs components 0 to 6, which makes 7. The
  // later link from 9 shows that the first endpoint counts as well.
  Neuron_Structure_Add_Conn(ns, 1, 6, &c);
  EXPECT_EQ(Neuron_Structure_Component_Number(ns), 7);
  EXPECT_EQ(ns->comp[1].type, NEUROCOMP_TYPE_GEO3D_BALL);
  for (int i = 2; i < 7; ++i) {
    EXPECT_EQ(ns->comp[i].type, 0);
    EXPECT_EQ(ns->comp[i].data, nullptr);
  }
  Neuron_Structure_Add_Conn(ns, 9, 0, &c);
  EXPECT_EQ(Neuron_Structure_Component_Number(ns), 10);
  Neuron_Structure_Add_Conn(ns, -1, 0, &c);  // refused
  Neuron_Structure_Add_Conn(ns, 0, -3, &c);
  EXPECT_EQ(Neuron_Structure_Link_Number(ns), 2);
  EXPECT_EQ(edges_of(ns), (std::vector<Edge>{{1, 6}, {9, 0}}));
  Kill_Neuron_Structure(ns);
}

TEST(NeuronStructure, RemoveConnDirectionAndOrder)
{
  struct Case {
    int id1, id2;
    std::vector<Edge> edges;
    std::vector<double> costs;
  };
  const std::vector<Edge> start = {{0, 1}, {1, 2}, {2, 1}, {1, 2}, {3, 0}};
  const std::vector<double> costs = {1, 2, 3, 4, 5};
  // Removal takes the first edge with exactly this direction. Removing (1, 2) drops the edge of
  // cost 2 and keeps its twin of cost 4, while (0, 3) does not match the stored {3, 0}. Later
  // edges and their records move up together, and ids outside the graph change nothing.
  const Case cases[] = {
      {1, 2, {{0, 1}, {2, 1}, {1, 2}, {3, 0}}, {1, 3, 4, 5}},
      {2, 1, {{0, 1}, {1, 2}, {1, 2}, {3, 0}}, {1, 2, 4, 5}},
      {3, 0, {{0, 1}, {1, 2}, {2, 1}, {1, 2}}, {1, 2, 3, 4}},
      {0, 3, start, costs},
      {1, 0, start, costs},
      {7, 7, start, costs},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.id1 << " " << c.id2);
    Neuron_Structure *ns = structure_of(4, start, costs);
    Neuron_Structure_Remove_Conn(ns, c.id1, c.id2);
    EXPECT_EQ(edges_of(ns), c.edges);
    expect_records(ns, c.costs);
    Kill_Neuron_Structure(ns);
  }
}

TEST(NeuronStructure, SetComponentAndArray)
{
  Neuron_Structure *ns = Make_Neuron_Structure(2);
  Neuron_Component b0 = {NEUROCOMP_TYPE_GEO3D_BALL, ball_at(0)};
  Neuron_Component b5 = {NEUROCOMP_TYPE_GEO3D_BALL, ball_at(5)};
  Neuron_Structure_Set_Component(ns, 0, &b0);
  Neuron_Structure_Set_Component(ns, 5, &b5);  // three past the count
  EXPECT_EQ(Neuron_Structure_Component_Number(ns), 6);
  // The component is stored with the same data pointer, not a duplicate of the shape. From here on
  // the structure releases the ball, and b0 must not be cleaned.
  EXPECT_EQ(ns->comp[0].data, b0.data);
  EXPECT_EQ(ns->comp[5].data, b5.data);
  for (int i = 1; i < 5; ++i) {
    EXPECT_EQ(ns->comp[i].type, 0);
    EXPECT_EQ(ns->comp[i].data, nullptr);
  }
  Neuron_Component b6 = {NEUROCOMP_TYPE_GEO3D_BALL, ball_at(6)};
  Neuron_Structure_Set_Component(ns, 6, &b6);  // appended at the count
  EXPECT_EQ(Neuron_Structure_Component_Number(ns), 7);
  // A refusal must leave ownership as it was, because ball 6 already belongs to component 6.
  Neuron_Structure_Set_Component(ns, -1, &b6);  // refused
  EXPECT_EQ(Neuron_Structure_Component_Number(ns), 7);

  const Neurocomp_Conn c = conn_of(2);
  Neuron_Structure_Add_Conn(ns, 0, 5, &c);
  Neurocomp_Conn *before = ns->conn;
  Neuron_Component *arr = Make_Neuron_Component_Array(3);
  arr[2].type = NEUROCOMP_TYPE_GEO3D_BALL;
  arr[2].data = ball_at(2);
  Neuron_Structure_Set_Component_Array(ns, arr, 3);  // the old balls are released
  // The array itself is adopted without copying, so the caller must not free arr.
  EXPECT_EQ(ns->comp, arr);
  EXPECT_EQ(Neuron_Structure_Component_Number(ns), 3);
  EXPECT_EQ(Neuron_Structure_Link_Number(ns), 0);
  // The links are gone and the new graph starts with capacity 0, yet the old connection array is
  // kept. The next added link therefore has to grow from zero and still store its record
  // correctly.
  EXPECT_EQ(ns->graph->edge_capacity, 0);
  EXPECT_EQ(ns->conn, before);
  Neuron_Structure_Add_Conn(ns, 2, 1, &c);
  expect_records(ns, {2});
  Kill_Neuron_Structure(ns);
}

TEST(NeuronStructure, WeightAndUnweight)
{
  const std::vector<double> costs = {0.5, -1, 2, 9};
  Neuron_Structure *ns = structure_of(4, {{0, 1}, {1, 2}, {2, 3}, {3, 0}}, costs);
  Neuron_Structure_Weight_Graph(ns);
  ASSERT_NE(ns->graph->weights, nullptr);
  for (size_t i = 0; i < costs.size(); ++i) {
    EXPECT_EQ(ns->graph->weights[i], costs[i]);
  }
  // Weights are copies of the costs, so a changed cost calls for weighting the graph again.
  ns->conn[1].cost = 4;
  Neuron_Structure_Weight_Graph(ns);  // replaced; the old array is freed
  EXPECT_EQ(ns->graph->weights[1], 4);
  // Edges added to the weighted graph have their weight slots.
  const Neurocomp_Conn c = conn_of(3);
  for (int i = 0; i < 5; ++i) {
    Neuron_Structure_Add_Conn(ns, 0, 2, &c);
  }
  // Edges 4 to 8 were added after weighting. The first of them has weight 0 although its cost is
  // 3: adding a link extends the weights but does not fill in the cost.
  EXPECT_EQ(ns->graph->weights[4], 0);
  Neuron_Structure_Unweight_Graph(ns);
  EXPECT_EQ(ns->graph->weights, nullptr);
  // Unweighting a graph that has no weights must do nothing.
  Neuron_Structure_Unweight_Graph(ns);
  Kill_Neuron_Structure(ns);
}

TEST(NeuronStructure, RemoveNegativeConn)
{
  // Edges 0 and 2 survive, so record 2 moves down into slot 1 and the link count drops to 2.
  Neuron_Structure *ns = structure_of(4, {{0, 1}, {1, 2}, {2, 3}, {3, 0}}, {0.5, -1, 2, -0.1});
  Neuron_Structure_Remove_Negative_Conn(ns);
  EXPECT_EQ(edges_of(ns), (std::vector<Edge>{{0, 1}, {2, 3}}));
  expect_records(ns, {0.5, 2});
  // The slot a kept record moved out of is marked negative; the dropped ones keep their costs.
  EXPECT_EQ(Neuron_Structure_Get_Conn(ns, 2)->cost, -1.0);
  // Slots 2 and 3 lie beyond the link count but still inside the allocated array, which removal
  // does not shrink.
  EXPECT_EQ(Neuron_Structure_Get_Conn(ns, 3)->cost, -0.1);

  // Seeded random cost lists against a plain filter.
  std::mt19937 rng(3);
  for (int round = 0; round < 50; ++round) {
    const int n = 1 + round % 12;
    std::vector<Edge> edges;
    std::vector<double> costs;
    for (int i = 0; i < n; ++i) {
      edges.emplace_back(static_cast<int>(rng() % 6), static_cast<int>(rng() % 6));
      // Odd rounds give whole costs from -3 to 3, so an exact 0 can occur and must be kept. Even
      // rounds shift them by a half, to between -2.5 and 3.5.
      costs.push_back(static_cast<int>(rng() % 7) - 3 + (round % 2 ? 0.0 : 0.5));
    }
    std::vector<Edge> want_edges;
    std::vector<double> want_costs;
    for (int i = 0; i < n; ++i) {
      if (costs[i] >= 0) {
        want_edges.push_back(edges[i]);
        want_costs.push_back(costs[i]);
      }
    }
    Neuron_Structure *r = structure_of(6, edges, costs);
    Neuron_Structure_Remove_Negative_Conn(r);
    EXPECT_EQ(edges_of(r), want_edges);
    expect_records(r, want_costs);
    Kill_Neuron_Structure(r);
  }
  Kill_Neuron_Structure(ns);
}

TEST(NeuronStructure, ToTree)
{
  // The edges of cost 1 and 2 already join all three vertices, so the edge of cost 3 would close a
  // cycle and goes. The kept edges stay in their original order.
  Neuron_Structure *tri = structure_of(3, {{0, 1}, {1, 2}, {2, 0}}, {3, 1, 2});
  Neuron_Structure_To_Tree(tri);
  EXPECT_EQ(edges_of(tri), (std::vector<Edge>{{1, 2}, {2, 0}}));
  expect_records(tri, {1, 2});
  // The tree is chosen by cost, but no weight array may remain on the graph afterwards.
  EXPECT_EQ(tri->graph->weights, nullptr);
  Kill_Neuron_Structure(tri);

  Neuron_Structure *none = Make_Neuron_Structure(4);
  Neuron_Structure_To_Tree(none);
  EXPECT_EQ(Neuron_Structure_Link_Number(none), 0);
  Kill_Neuron_Structure(none);

  // Random graphs of distinct costs against Kruskal written out plainly.
  std::mt19937 rng(17);
  for (int round = 0; round < 40; ++round) {
    const int nv = 2 + round % 9;
    const int ne = 1 + static_cast<int>(rng() % 20);
    std::vector<Edge> edges;
    std::vector<double> costs;
    for (int i = 0; i < ne; ++i) {
      edges.emplace_back(static_cast<int>(rng() % nv), static_cast<int>(rng() % nv));
      // With at most 20 edges, i * 7919 % 23 differs for each i, and the 0.37 steps cannot make
      // two sums equal. Edge 0 costs -2, edge 1 costs 5.37 and edge 2 costs 12.74. Equal costs
      // could allow more than one valid tree and make the comparison ambiguous.
      costs.push_back(i * 0.37 - 2 + (i * 7919 % 23));  // distinct
    }
    std::vector<int> order(ne);
    std::iota(order.begin(), order.end(), 0);
    // order lists edge numbers from cheapest to dearest; costs and edges themselves stay in place.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return costs[a] < costs[b]; });
    const vq_test::Kruskal_Walk walk = vq_test::naive_kruskal_walk(nv, edges, order);
    std::vector<Edge> want_edges;
    std::vector<double> want_costs;
    // The walk visits edges by cost, but the result is collected by edge number, because the
    // structure keeps its edges in that order. Loops and graphs that fall into several parts also
    // occur here.
    for (int i = 0; i < ne; ++i) {
      if (walk.kept[i]) {
        want_edges.push_back(edges[i]);
        want_costs.push_back(costs[i]);
      }
    }
    Neuron_Structure *ns = structure_of(nv, edges, costs);
    Neuron_Structure_To_Tree(ns);
    EXPECT_EQ(edges_of(ns), want_edges) << "round " << round;
    expect_records(ns, want_costs);
    Kill_Neuron_Structure(ns);
  }
}

TEST(NeuronStructure, MainGraph)
{
  // The part with the most edges is kept, not the one with the most vertices. In the first case
  // both parts have three vertices, and the one with three edges wins over the one holding edge 0,
  // which has two.
  struct Case {
    int nv;
    std::vector<Edge> edges;
    std::vector<Edge> kept;
    std::vector<double> kept_costs;
  };
  // Costs are 1, 2, 3, ... in edge order.
  const Case cases[] = {
      {6, {{0, 1}, {3, 4}, {4, 5}, {1, 2}, {5, 3}}, {{3, 4}, {4, 5}, {5, 3}}, {2, 3, 5}},
      {6, {{3, 4}, {0, 1}, {4, 5}, {1, 2}}, {{3, 4}, {4, 5}}, {1, 3}},  // tie: the part of edge 0
      {6, {{0, 1}, {3, 4}, {4, 5}, {1, 2}}, {{0, 1}, {1, 2}}, {1, 4}},
      {4, {{0, 1}, {1, 2}, {2, 3}}, {{0, 1}, {1, 2}, {2, 3}}, {1, 2, 3}},
      {5, {{2, 2}, {0, 1}, {1, 0}, {3, 4}}, {{0, 1}, {1, 0}}, {2, 3}},
  };
  for (const Case &c : cases) {
    std::vector<double> costs(c.edges.size());
    std::iota(costs.begin(), costs.end(), 1.0);
    Neuron_Structure *ns = structure_of(c.nv, c.edges, costs);
    Neuron_Structure_Main_Graph(ns);
    EXPECT_EQ(edges_of(ns), c.kept);
    expect_records(ns, c.kept_costs);
    EXPECT_EQ(Neuron_Structure_Component_Number(ns), c.nv);  // the numbering stays
    Kill_Neuron_Structure(ns);
  }
  // Without connections the structure stays as it was.
  Neuron_Structure *ns = Make_Neuron_Structure(3);
  VQGraph *graph = ns->graph;
  Neuron_Structure_Main_Graph(ns);
  // The same pointer shows that the graph was left in place rather than rebuilt.
  EXPECT_EQ(ns->graph, graph);
  EXPECT_EQ(Neuron_Structure_Component_Number(ns), 3);
  Kill_Neuron_Structure(ns);
}

TEST(NeuronStructure, Print)
{
  Neuron_Structure *ns = Make_Neuron_Structure(3);
  Neurocomp_Conn hl = conn_of(0.5, NEUROCOMP_CONN_HL, 1, 2);
  Neurocomp_Conn none = conn_of(1, NEUROCOMP_CONN_NONE);
  Neuron_Structure_Add_Conn(ns, 0, 2, &hl);
  Neuron_Structure_Add_Conn(ns, 2, 1, &none);
  testing::internal::CaptureStdout();
  Print_Neuron_Structure(ns);
  // Each link prints its two ids in stored direction, followed by the connection's own line. A
  // record without a connection mode still counts as a link and is printed.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "0 -- 2 Hook-loop mode: 1 2 0.5\n2 -- 1 Not connected\n");
  Kill_Neuron_Structure(ns);
}

TEST(NeuronStructureDeathTest, ImportXmlGraph)
{
  // The call has to end the process. The pattern lists alternatives, so a message containing the
  // word function is enough.
  EXPECT_DEATH(Neuron_Structure_Import_Xml_Graph("graph.xml"), "unavailable function|not available|function");
}

}  // namespace
