#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "chain_structure.hpp"
#include "locale_guard.hpp"
#include "naive_swc_tree.hpp"
#include "vq_geo3d_ball.h"
#include "vq_geo3d_circle.h"
#include "vq_graph.h"
#include "vq_neuron_structure.h"
#include "vq_swc.h"
#include "vq_swc_tree.h"

namespace {

using vq_test::chain_circles;
using vq_test::chain_structure;
using vq_test::Circle_Point;
using vq_test::file_text;
using vq_test::make_conn;
using vq_test::swc_line;

// Chains of 4, 2 and 3 segments; chain 1 hooks with its tail onto segment 1 of chain 0.
Neuron_Structure *hooked_432()
{
  Neuron_Structure *ns = chain_structure({4, 2, 3});
  const Neurocomp_Conn hl = make_conn(NEUROCOMP_CONN_HL, 1, 1, 0.7);
  Neuron_Structure_Add_Conn(ns, 1, 0, &hl);
  return ns;
}

// The expected chain-path text of one chain: ids from start, written from the head (forward) or
// the tail, the first line with parent.
std::string chain_text(int k, int length, int type, int start, int parent, bool forward)
{
  const std::vector<Circle_Point> c = chain_circles(k, length);
  std::string out;
  const int n = static_cast<int>(c.size());
  for (int i = 0; i < n; ++i) {
    const int at = forward ? i : n - 1 - i;
    out += swc_line(start + at, type, c[at], parent);
    parent = start + at;
  }
  return out;
}

TEST(NeuronSwc, ChainPathGolden)
{
  Neuron_Structure *ns = hooked_432();
  Neuron_Structure_To_Swc_File(ns, "chains.swc");
  const std::string expected =
      chain_text(0, 4, 1, 1, -1, true) + chain_text(1, 2, 2, 7, 3, false) + chain_text(2, 3, 3, 11, -1, true);
  EXPECT_EQ(file_text("chains.swc"), expected);
  // Ids 1..6, 7..10, 11..15; chain 1 written from its tail: its first line is id 10 with parent 3.
  const auto lines = vq_test::swc_lines(file_text("chains.swc"));
  ASSERT_EQ(lines.size(), 15u);
  EXPECT_EQ(lines[6].id, 10);
  EXPECT_EQ(lines[6].parent, 3);
  EXPECT_EQ(lines[9].id, 7);
  EXPECT_EQ(lines[10].id, 11);

  // A second hook-loop from chain 1 and links change nothing.
  const Neurocomp_Conn second = make_conn(NEUROCOMP_CONN_HL, 0, 2, 0.1);
  const Neurocomp_Conn link = make_conn(NEUROCOMP_CONN_LINK, 1, 0, 0.2);
  Neuron_Structure_Add_Conn(ns, 1, 2, &second);
  Neuron_Structure_Add_Conn(ns, 2, 0, &link);
  Neuron_Structure_To_Swc_File(ns, "chains2.swc");
  EXPECT_EQ(file_text("chains2.swc"), expected);
  Kill_Neuron_Structure(ns);
}

TEST(NeuronSwc, ChainPathTypesAndIdReservation)
{
  struct Case {
    std::vector<int> lengths;     // 0: a ball component, which writes nothing but takes 2 ids
    std::vector<int> types;       // per component, -1 for none written
    std::vector<int> starts;
  };
  const Case cases[] = {
      {{1, 1, 1, 1, 1, 1}, {1, 2, 3, 4, 0, 1}, {1, 4, 7, 10, 13, 16}},
      {{2, 0, 1, 3}, {1, -1, 2, 3}, {1, 5, 7, 10}},
      {{1}, {1}, {1}},
  };
  for (const Case &c : cases) {
    Neuron_Structure *ns = chain_structure(c.lengths);
    for (size_t k = 0; k < c.lengths.size(); ++k) {
      if (c.lengths[k] == 0) {
        Clean_Neuron_Component(ns->comp + k);
        Geo3d_Ball *b = New_Geo3d_Ball();
        Set_Neuron_Component(ns->comp + k, NEUROCOMP_TYPE_GEO3D_BALL, b);
      }
    }
    Neuron_Structure_To_Swc_File(ns, "types.swc");
    std::string expected;
    for (size_t k = 0; k < c.lengths.size(); ++k) {
      if (c.types[k] >= 0) {
        expected += chain_text(static_cast<int>(k), c.lengths[k], c.types[k], c.starts[k], -1, true);
      }
    }
    EXPECT_EQ(file_text("types.swc"), expected);
    Kill_Neuron_Structure(ns);
  }
}

// The circle structure of chains 4, 2, 3: runs of L + 2 circles, linked within, and one link per
// connection mapped onto the circles it names.
TEST(NeuronSwc, ChainToCircleMapping)
{
  const std::vector<int> lengths = {4, 2, 3};
  const int start[] = {0, 6, 10, 15};
  struct Case {
    int u, w;
    Neurocomp_Conn conn;
    int first, second;  // -1: no connection added
  };
  const Case cases[] = {
      {1, 0, make_conn(NEUROCOMP_CONN_HL, 1, 1, 0.7), 9, 2},    // tail of 1 onto segment 1 of 0
      {1, 0, make_conn(NEUROCOMP_CONN_HL, 0, 3, 0.5), 6, 4},    // head of 1 onto segment 3 of 0
      {2, 0, make_conn(NEUROCOMP_CONN_LINK, 1, 0, 0.3), 14, 0}, // tail of 2 to head of 0
      {0, 2, make_conn(NEUROCOMP_CONN_LINK, 0, 1, 0.4), 0, 14}, // head of 0 to tail of 2
      {0, 1, make_conn(NEUROCOMP_CONN_LINK, 1, 1, 2.0), 5, 9},  // tail to tail
      {0, 1, make_conn(NEUROCOMP_CONN_NONE, 1, 1, 2.0), -1, -1},
      {0, 1, make_conn(NEUROCOMP_CONN_HL, 1, 2, 2.0), -1, -1},  // chain 1 has no segment 2
      {0, 1, make_conn(NEUROCOMP_CONN_HL, 1, -1, 2.0), -1, -1},
      {0, 1, make_conn(9, 1, 0, 2.0), -1, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.u << "->" << c.w << " mode " << c.conn.mode << " info " << c.conn.info[0]
                                    << "," << c.conn.info[1]);
    Neuron_Structure *ns = chain_structure(lengths);
    Neuron_Structure_Add_Conn(ns, c.u, c.w, &c.conn);
    Neuron_Structure *circles = Neuron_Structure_Locseg_Chain_To_Circle(ns);
    ASSERT_EQ(Neuron_Structure_Component_Number(circles), 15);
    for (int k = 0; k < 3; ++k) {
      const std::vector<Circle_Point> want = chain_circles(k, lengths[k]);
      for (int i = 0; i < static_cast<int>(want.size()); ++i) {
        const Neuron_Component &comp = circles->comp[start[k] + i];
        ASSERT_EQ(comp.type, NEUROCOMP_TYPE_GEO3D_CIRCLE);
        const auto *circle = static_cast<const Geo3d_Circle *>(comp.data);
        EXPECT_DOUBLE_EQ(circle->center[0], want[i].x);
        EXPECT_DOUBLE_EQ(circle->center[1], want[i].y);
        EXPECT_DOUBLE_EQ(circle->center[2], want[i].z);
        EXPECT_DOUBLE_EQ(circle->radius, want[i].r);
      }
    }
    // The run links come first, chain by chain.
    int e = 0;
    for (int k = 0; k < 3; ++k) {
      for (int i = start[k] + 1; i < start[k + 1]; ++i, ++e) {
        EXPECT_EQ(circles->graph->edges[e][0], i - 1);
        EXPECT_EQ(circles->graph->edges[e][1], i);
        EXPECT_EQ(circles->conn[e].mode, NEUROCOMP_CONN_LINK);
        EXPECT_EQ(circles->conn[e].info[0], 0);
        EXPECT_EQ(circles->conn[e].info[1], 0);
        EXPECT_EQ(circles->conn[e].cost, 0.0);
      }
    }
    EXPECT_EQ(e, 12);
    if (c.first < 0) {
      EXPECT_EQ(Neuron_Structure_Link_Number(circles), 12);
    } else {
      ASSERT_EQ(Neuron_Structure_Link_Number(circles), 13);
      EXPECT_EQ(circles->graph->edges[12][0], c.first);
      EXPECT_EQ(circles->graph->edges[12][1], c.second);
      EXPECT_EQ(circles->conn[12].mode, NEUROCOMP_CONN_LINK);
      EXPECT_EQ(circles->conn[12].info[0], 0);
      EXPECT_EQ(circles->conn[12].info[1], 1);
      EXPECT_EQ(circles->conn[12].cost, c.conn.cost);
    }
    Kill_Neuron_Structure(circles);
    Kill_Neuron_Structure(ns);
  }
}

TEST(NeuronSwc, ChainToCircleScaled)
{
  Neuron_Structure *ns = chain_structure({3, 2});
  Neurocomp_Conn hl = make_conn(NEUROCOMP_CONN_HL, 1, 0, 1.25);
  // The connection point, scaled by (2, 2, 0.5), lies nearest chain 0's circle at z 2 (scaled 1).
  hl.pos[0] = 0;
  hl.pos[1] = 0;
  hl.pos[2] = 2.2;
  Neuron_Structure_Add_Conn(ns, 1, 0, &hl);
  Neurocomp_Conn none = make_conn(NEUROCOMP_CONN_NONE, 0, 0, 1);
  Neuron_Structure_Add_Conn(ns, 0, 1, &none);
  Neuron_Structure *circles = Neuron_Structure_Locseg_Chain_To_Circle_S(ns, 2.0, 0.5);
  ASSERT_EQ(Neuron_Structure_Component_Number(circles), 9);
  ASSERT_EQ(Neuron_Structure_Link_Number(circles), 4 + 3 + 1);
  for (int k = 0; k < 2; ++k) {
    const std::vector<Circle_Point> want = chain_circles(k, k == 0 ? 3 : 2);
    for (size_t i = 0; i < want.size(); ++i) {
      const auto *circle = static_cast<const Geo3d_Circle *>(circles->comp[(k == 0 ? 0 : 5) + i].data);
      EXPECT_DOUBLE_EQ(circle->center[0], want[i].x * 2.0);
      EXPECT_DOUBLE_EQ(circle->center[2], want[i].z * 0.5);
    }
  }
  // Chain 1's last circle (8) to chain 0's circle 1 (z 2 -> 1 scaled, nearest to 1.1).
  EXPECT_EQ(circles->graph->edges[7][0], 8);
  EXPECT_EQ(circles->graph->edges[7][1], 1);
  EXPECT_EQ(circles->conn[7].cost, 1.25);
  EXPECT_EQ(circles->conn[7].info[1], 1);
  Kill_Neuron_Structure(circles);
  Kill_Neuron_Structure(ns);
}

// The scaled converter hooks onto the circle of the other run nearest the scaled connection
// point, the first one on ties, from the hooking chain's first circle (head) or last (tail).
TEST(NeuronSwc, ChainToCircleScaledNearestCircle)
{
  // Chain 0 (3 segments) scaled by (2, 2, 0.5): circles 0..4 at z 0, 1, 3, 5, 6 on x = y = 0.
  struct Case {
    double z;    // the connection point's z before scaling
    int info0;   // the hooking end of chain 1
    int first, second;
  };
  const Case cases[] = {
      {2.2, 1, 8, 1}, {4.0, 1, 8, 1} /* z 2: as near circle 1 as circle 2 */, {4.2, 0, 5, 2},
      {-5, 0, 5, 0},  {100, 1, 8, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.z);
    Neuron_Structure *ns = chain_structure({3, 2});
    Neurocomp_Conn link = make_conn(NEUROCOMP_CONN_LINK, c.info0, 0, 0.5);
    link.pos[2] = c.z;
    Neuron_Structure_Add_Conn(ns, 1, 0, &link);
    Neuron_Structure *circles = Neuron_Structure_Locseg_Chain_To_Circle_S(ns, 2.0, 0.5);
    ASSERT_EQ(Neuron_Structure_Link_Number(circles), 4 + 3 + 1);
    EXPECT_EQ(circles->graph->edges[7][0], c.first);
    EXPECT_EQ(circles->graph->edges[7][1], c.second);
    Kill_Neuron_Structure(circles);
    Kill_Neuron_Structure(ns);
  }
}

// The tree path of chains 4, 2, 3 (chain 1's tail on segment 1 of chain 0, chain 2's head on
// segment 0 of chain 1): ids 1..n in pre-order, parents below their children, one root, the chain
// path's points and radii, and every parent link along a connection of the circle structure.
TEST(NeuronSwc, TreePathFromCircles)
{
  Neuron_Structure *ns = hooked_432();
  const Neurocomp_Conn hl2 = make_conn(NEUROCOMP_CONN_HL, 0, 0, 0.2);
  Neuron_Structure_Add_Conn(ns, 2, 1, &hl2);
  Neuron_Structure_To_Swc_File(ns, "chains.swc");
  Neuron_Structure *circles = Neuron_Structure_Locseg_Chain_To_Circle(ns);
  Neuron_Structure_To_Swc_File(circles, "tree.swc");
  const auto chain_lines = vq_test::swc_lines(file_text("chains.swc"));
  const auto lines = vq_test::swc_lines(file_text("tree.swc"));
  ASSERT_EQ(lines.size(), 15u);
  int roots = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].id, static_cast<int>(i) + 1);
    EXPECT_LT(lines[i].parent, lines[i].id);
    EXPECT_EQ(lines[i].type, 2);
    roots += lines[i].parent == -1;
  }
  EXPECT_EQ(roots, 1);
  using Point = std::tuple<double, double, double, double>;
  std::multiset<Point> chain_points, tree_points;
  for (const auto &l : chain_lines) {
    chain_points.insert({l.x, l.y, l.z, l.d});
  }
  for (const auto &l : lines) {
    tree_points.insert({l.x, l.y, l.z, l.d});
  }
  EXPECT_EQ(tree_points, chain_points);
  // Circle index of each point (all points are distinct) and the circle graph's edges.
  std::map<std::tuple<double, double, double>, int> index;
  for (int v = 0; v < Neuron_Structure_Component_Number(circles); ++v) {
    const auto *c = static_cast<const Geo3d_Circle *>(circles->comp[v].data);
    index[{c->center[0], c->center[1], c->center[2]}] = v;
  }
  std::set<std::pair<int, int>> edges;
  for (int e = 0; e < Neuron_Structure_Link_Number(circles); ++e) {
    edges.insert({circles->graph->edges[e][0], circles->graph->edges[e][1]});
    edges.insert({circles->graph->edges[e][1], circles->graph->edges[e][0]});
  }
  for (const auto &l : lines) {
    if (l.parent > 0) {
      const auto &p = lines[l.parent - 1];
      EXPECT_TRUE(edges.count({index[{l.x, l.y, l.z}], index[{p.x, p.y, p.z}]})) << l.id;
    }
  }
  Kill_Neuron_Structure(circles);
  Kill_Neuron_Structure(ns);
}

std::vector<Swc_Tree_Node *> regular_nodes(Swc_Tree *tree)
{
  std::vector<Swc_Tree_Node *> out;
  Swc_Tree_Iterator_Start(tree, 1, 0);
  for (Swc_Tree_Node *tn; (tn = Swc_Tree_Next(tree)) != nullptr;) {
    if (!Swc_Tree_Node_Is_Virtual(tn)) {
      out.push_back(tn);
    }
  }
  return out;
}

TEST(NeuronSwc, TreeSplicesRadiusZeroAndChoosesRoot)
{
  Neuron_Structure *ns = hooked_432();
  Neuron_Structure *circles = Neuron_Structure_Locseg_Chain_To_Circle(ns);
  // Circle 2 (segment 1 of chain 0, where chain 1 hooks) gets radius 0: its node goes and its
  // neighbours 1, 3 and 9 meet at its parent.
  static_cast<Geo3d_Circle *>(circles->comp[2].data)->radius = 0;
  Swc_Tree *tree = Neuron_Structure_To_Swc_Tree_Circle_Z(circles, 1.0, nullptr);
  std::vector<Swc_Tree_Node *> nodes = regular_nodes(tree);
  ASSERT_EQ(nodes.size(), 14u);
  const auto at = [&](double x, double z) -> Swc_Tree_Node * {
    for (Swc_Tree_Node *tn : nodes) {
      if (tn->node.x == x && tn->node.z == z) {
        return tn;
      }
    }
    return nullptr;
  };
  for (Swc_Tree_Node *tn : nodes) {
    EXPECT_NE(tn->node.d, 0.0);
    EXPECT_EQ(tn->node.id, 1);  // ids are left to the caller
  }
  Swc_Tree_Node *c1 = at(0, 2), *c3 = at(0, 10), *c9 = at(10, 8);
  ASSERT_TRUE(c1 && c3 && c9);
  // Circle 2 stood between 1 and 3, and 9 hung on it: now two of them hang on the third.
  const int joined = (c3->parent == c1) + (c1->parent == c3) + (c9->parent == c1) + (c1->parent == c9) +
                     (c9->parent == c3) + (c3->parent == c9);
  EXPECT_EQ(joined, 2);
  Kill_Swc_Tree(tree);

  // root_pos near chain 2's tail cap: that node is the first root, and numbered 1.
  static_cast<Geo3d_Circle *>(circles->comp[2].data)->radius = 1;
  const double root_pos[3] = {20.1, 3, 12.2};
  EXPECT_EQ(Neuron_Structure_Find_Root_Circle(circles, root_pos), 14);
  tree = Neuron_Structure_To_Swc_Tree_Circle_Z(circles, 1.0, root_pos);
  Swc_Tree_Node *first = tree->root->first_child;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->node.x, 20);
  EXPECT_EQ(first->node.z, 12);
  EXPECT_EQ(Swc_Tree_Node_Is_Root(first), 1);
  Swc_Tree_Resort_Id(tree);
  EXPECT_EQ(first->node.id, 1);
  nodes = regular_nodes(tree);
  EXPECT_EQ(static_cast<int>(nodes.size()), 15);
  // The connection's cost stays on the node hung by it (circle 2, where chain 1 hooks), through
  // the rerooting at root_pos.
  ASSERT_NE(at(0, 6), nullptr);
  EXPECT_EQ(at(0, 6)->weight, 0.7);
  EXPECT_EQ(at(10, 8)->weight, 0.0);
  Kill_Swc_Tree(tree);
  Kill_Neuron_Structure(circles);
  Kill_Neuron_Structure(ns);
}

Neuron_Structure *circle_structure(const std::vector<Circle_Point> &points, const std::vector<std::pair<int, int>> &edges)
{
  Neuron_Structure *ns = Make_Neuron_Structure(static_cast<int>(points.size()));
  for (size_t i = 0; i < points.size(); ++i) {
    Geo3d_Circle *c = New_Geo3d_Circle();
    c->center[0] = points[i].x;
    c->center[1] = points[i].y;
    c->center[2] = points[i].z;
    c->radius = points[i].r;
    Set_Neuron_Component(ns->comp + i, NEUROCOMP_TYPE_GEO3D_CIRCLE, c);
  }
  for (size_t e = 0; e < edges.size(); ++e) {
    const Neurocomp_Conn k = make_conn(NEUROCOMP_CONN_LINK, 0, 1, static_cast<double>(e));
    Neuron_Structure_Add_Conn(ns, edges[e].first, edges[e].second, &k);
  }
  return ns;
}

// root_pos as near two circles of separate parts: the first circle's node leads; a connection
// closing a loop is skipped, its cost left off the node it would have hung.
TEST(NeuronSwc, TreeRootTieAndLoopClosingConnection)
{
  Neuron_Structure *pairs = circle_structure({{0, 0, 0, 1}, {1, 0, 0, 1}, {4, 0, 0, 1}, {5, 0, 0, 1}}, {{0, 1}, {2, 3}});
  const double between[3] = {2.5, 0, 0};
  Swc_Tree *tree = Neuron_Structure_To_Swc_Tree_Circle_Z(pairs, 1.0, between);
  Swc_Tree_Node *first = tree->root->first_child;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->node.x, 1);
  ASSERT_NE(first->first_child, nullptr);
  EXPECT_EQ(first->first_child->node.x, 0);
  Kill_Swc_Tree(tree);
  Kill_Neuron_Structure(pairs);

  // Costs 0, 1, 2 in edge order; the third edge (2, 0) would close the triangle.
  Neuron_Structure *triangle = circle_structure({{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 1}}, {{0, 1}, {1, 2}, {2, 0}});
  tree = Neuron_Structure_To_Swc_Tree_Circle_Z(triangle, 1.0, nullptr);
  const std::vector<Swc_Tree_Node *> nodes = regular_nodes(tree);
  ASSERT_EQ(nodes.size(), 3u);
  const double xs[] = {0, 1, 2};
  const double weights[] = {0, 0, 1};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(nodes[i]->node.x, xs[i]);
    EXPECT_EQ(nodes[i]->weight, weights[i]);
  }
  EXPECT_EQ(nodes[0]->parent, tree->root);
  EXPECT_EQ(nodes[1]->parent, nodes[0]);
  EXPECT_EQ(nodes[2]->parent, nodes[1]);
  Kill_Swc_Tree(tree);
  Kill_Neuron_Structure(triangle);
}

// The tree of a large trace: a few hundred chains of circles, each a run of links, joined end to
// end and end to circle at random (some joins would close loops), a few circles of radius 0, with
// and without a root position. Nodes, sibling order, parents and costs match the same steps taken
// on a plain model of the forest.
TEST(NeuronSwc, TreeOfManyChainsKeepsSiblingOrder)
{
  std::mt19937 rng(46);
  std::vector<Circle_Point> points;
  std::vector<std::pair<int, int>> edges;
  std::vector<std::pair<int, int>> runs;  // first circle and length of each chain
  for (int c = 0; c < 300; ++c) {
    const int length = std::uniform_int_distribution<int>(1, 25)(rng);
    const int first = static_cast<int>(points.size());
    for (int k = 0; k < length; ++k) {
      const double r = std::uniform_int_distribution<int>(0, 40)(rng) == 0 ? 0.0 : 1.0 + k % 3;
      points.push_back({static_cast<double>(points.size()), static_cast<double>(c), static_cast<double>(k), r});
      if (k > 0) {
        edges.push_back({first + k - 1, first + k});
      }
    }
    runs.push_back({first, length});
  }
  for (int j = 0; j < 250; ++j) {
    const auto &a = runs[std::uniform_int_distribution<size_t>(0, runs.size() - 1)(rng)];
    const auto &b = runs[std::uniform_int_distribution<size_t>(0, runs.size() - 1)(rng)];
    const int end = std::uniform_int_distribution<int>(0, 1)(rng) == 0 ? a.first : a.first + a.second - 1;
    edges.push_back({end, b.first + std::uniform_int_distribution<int>(0, b.second - 1)(rng)});
  }
  std::shuffle(edges.begin() + static_cast<long>(edges.size()) - 250, edges.end(), rng);
  Neuron_Structure *ns = circle_structure(points, edges);
  const int n = static_cast<int>(points.size());

  const double far_corner[3] = {1e6, 1e6, 1e6};
  for (const double *root_pos : {static_cast<const double *>(nullptr), far_corner}) {
    SCOPED_TRACE(root_pos == nullptr ? "no root position" : "root position");
    vq_test::Naive_Forest model(n);
    std::vector<double> weight(n, 0.0);
    for (int i = 0; i < n; ++i) {
      model.set_parent(i, n);
    }
    for (size_t e = 0; e < edges.size(); ++e) {
      model.set_root(edges[e].second);
      if (model.set_parent(edges[e].second, edges[e].first)) {
        weight[edges[e].second] = static_cast<double>(e);
      }
    }
    if (root_pos != nullptr) {
      // The circle nearest to the far corner: the largest x + y + z, first on ties.
      int root = 0;
      for (int i = 1; i < n; ++i) {
        const auto d2 = [&](int k) {
          const double dx = points[k].x - 1e6, dy = points[k].y - 1e6, dz = points[k].z - 1e6;
          return dx * dx + dy * dy + dz * dz;
        };
        if (d2(i) < d2(root)) {
          root = i;
        }
      }
      model.set_root(root);
      const int first = model.children[n].front();
      if (first != root) {
        model.remove(root);
        model.insert_before(root, first);
      }
    }
    for (int v : model.preorder(n)) {
      if (v != n && points[v].r == 0.0) {
        model.splice(v);
      }
    }

    Swc_Tree *tree = Neuron_Structure_To_Swc_Tree_Circle_Z(ns, 1.0, root_pos);
    // Node i carries x = i.
    std::vector<int> got;
    std::vector<int> got_parent;
    Swc_Tree_Iterator_Start(tree, 1, 0);
    for (Swc_Tree_Node *tn; (tn = Swc_Tree_Next(tree)) != nullptr;) {
      const int i = Swc_Tree_Node_Is_Virtual(tn) ? n : static_cast<int>(tn->node.x);
      got.push_back(i);
      got_parent.push_back(tn->parent == nullptr ? -1 : Swc_Tree_Node_Is_Virtual(tn->parent) ? n : static_cast<int>(tn->parent->node.x));
      if (i != n) {
        EXPECT_EQ(tn->weight, weight[i]) << i;
      }
    }
    const std::vector<int> expected = model.preorder(n);
    std::vector<int> expected_parent;
    for (int v : expected) {
      expected_parent.push_back(model.parent[v]);
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(got_parent, expected_parent);
    EXPECT_GT(model.children[n].size(), 20u);  // many trees under the virtual root
    Kill_Swc_Tree(tree);
  }
  Kill_Neuron_Structure(ns);
}

// A connection from a circle to itself gives it no second line.
TEST(NeuronSwc, BreadthFirstWriterSelfLoop)
{
  const std::vector<Circle_Point> p = {{0, 0, 0, 1}, {1, 0, 0, 2}};
  Neuron_Structure *ns = circle_structure(p, {{0, 1}, {1, 1}});
  Neuron_Structure_To_Swc_File_Circle(ns, "self.swc");
  EXPECT_EQ(file_text("self.swc"), swc_line(1, 2, p[0], -1) + swc_line(2, 2, p[1], 1));
  Kill_Neuron_Structure(ns);
}

TEST(NeuronSwc, FindRootCircle)
{
  Neuron_Structure *ns = circle_structure({{0, 0, 0, 1}, {2, 0, 0, 1}, {-2, 0, 0, 1}, {1, 0, 0, 1}}, {});
  struct Case {
    double pos[3];
    int root;
  } cases[] = {{{0, 0, 0}, 0}, {{1.9, 0, 0}, 1}, {{-1, 0, 0}, 0}, {{1.5, 0, 0}, 1}, {{0.5, 0, 0}, 0}, {{-5, 0, 0}, 2}};
  for (const auto &c : cases) {
    EXPECT_EQ(Neuron_Structure_Find_Root_Circle(ns, c.pos), c.root) << c.pos[0];
  }
  Kill_Neuron_Structure(ns);
  Neuron_Structure *chains = chain_structure({1});
  const double pos[3] = {0, 0, 0};
  EXPECT_EQ(Neuron_Structure_Find_Root_Circle(chains, pos), -1);
  Kill_Neuron_Structure(chains);
  Neuron_Structure *empty = Make_Neuron_Structure(0);
  EXPECT_EQ(Neuron_Structure_Find_Root_Circle(empty, pos), -1);
  Kill_Neuron_Structure(empty);
}

// The breadth-first writer: a triangle (a loop), a separate pair and a lone circle.
TEST(NeuronSwc, BreadthFirstWriterOnALoop)
{
  const std::vector<Circle_Point> p = {{0, 0, 0, 1},   {1, 0, 0, 1.5}, {2, 0, 0, 2},
                                       {5, 5, 10, 0.5}, {6, 5, 10, 1},  {9, 9, 9, 3}};
  Neuron_Structure *ns = circle_structure(p, {{0, 1}, {1, 2}, {2, 0}, {4, 3}});
  Neuron_Structure_To_Swc_File_Circle(ns, "bfs.swc");
  // Traversal from 0: 0, 1, 2 (ids 1..3); vertex 2 closes the loop: written twice with id 3, under
  // 1 (id 2) then 0 (id 1) in its neighbour order. Then from 4: 4, 3 (ids 4, 5). 5 is on no edge.
  const std::string expected = swc_line(1, 2, p[0], -1) + swc_line(2, 2, p[1], 1) + swc_line(3, 2, p[2], 2) +
                               swc_line(3, 2, p[2], 1) + swc_line(4, 2, p[4], -1) + swc_line(5, 2, p[3], 4);
  EXPECT_EQ(file_text("bfs.swc"), expected);

  // Only the part of the circle nearest root_pos; z divided by the z scale.
  const double root_pos[3] = {5.9, 5, 10};
  Neuron_Structure_To_Swc_File_Circle_Z(ns, "part.swc", 2.0, root_pos);
  Circle_Point p3 = p[3], p4 = p[4];
  p3.z /= 2;
  p4.z /= 2;
  EXPECT_EQ(file_text("part.swc"), swc_line(1, 2, p4, -1) + swc_line(2, 2, p3, 1));

  Neuron_Structure *lonely = circle_structure(p, {});
  Neuron_Structure_To_Swc_File_Circle(lonely, "none.swc");
  EXPECT_TRUE(std::filesystem::exists("none.swc"));
  EXPECT_EQ(file_text("none.swc"), "");
  Kill_Neuron_Structure(lonely);
  Kill_Neuron_Structure(ns);
}

// Writing the tree path and reading it back gives balls at the written points and radii, linked
// to their parents.
TEST(NeuronSwc, WriteAndReadBack)
{
  Neuron_Structure *ns = hooked_432();
  Neuron_Structure *circles = Neuron_Structure_Locseg_Chain_To_Circle(ns);
  Neuron_Structure_To_Swc_File(circles, "tree.swc");
  const auto lines = vq_test::swc_lines(file_text("tree.swc"));
  Neuron_Structure *back = Neuron_Structure_From_Swc_File("tree.swc");
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(Neuron_Structure_Component_Number(back), static_cast<int>(lines.size()));
  for (size_t i = 0; i < lines.size(); ++i) {
    ASSERT_EQ(back->comp[i].type, NEUROCOMP_TYPE_GEO3D_BALL);
    const auto *b = static_cast<const Geo3d_Ball *>(back->comp[i].data);
    EXPECT_EQ(b->r, lines[i].d);
    EXPECT_EQ(b->center[0], lines[i].x);
    EXPECT_EQ(b->center[1], lines[i].y);
    EXPECT_EQ(b->center[2], lines[i].z);
  }
  std::vector<std::pair<int, int>> want;
  for (const auto &l : lines) {
    if (l.parent > 0) {
      want.push_back({l.id - 1, l.parent - 1});
    }
  }
  std::vector<std::pair<int, int>> got;
  for (int e = 0; e < Neuron_Structure_Link_Number(back); ++e) {
    got.push_back({back->graph->edges[e][0], back->graph->edges[e][1]});
    EXPECT_EQ(back->conn[e].mode, NEUROCOMP_CONN_LINK);
    EXPECT_EQ(back->conn[e].info[0], 0);
    EXPECT_EQ(back->conn[e].info[1], 0);
    EXPECT_EQ(back->conn[e].cost, 0.0);
  }
  EXPECT_EQ(got, want);
  Kill_Neuron_Structure(back);
  Kill_Neuron_Structure(circles);
  Kill_Neuron_Structure(ns);
}

TEST(NeuronSwc, ReadForestEmptyAndChildrenFirst)
{
  struct Case {
    const char *text;
    int ncomp;
    std::vector<std::pair<int, int>> edges;
  };
  const Case cases[] = {
      // Two trees: a forest reads as one structure of two parts.
      {"1 1 0 0 0 1 -1\n2 1 1 0 0 1 1\n10 2 5 5 5 2 -1\n11 2 6 5 5 2 10\n12 2 7 5 5 2 11\n", 5, {{1, 0}, {3, 2}, {4, 3}}},
      // Comments and blank lines only.
      {"# nothing here\n\n   # still nothing\n", 0, {}},
      {"", 0, {}},
      // A child listed before its parent, the first node included.
      {"5 1 0 0 0 1 7\n7 1 1 0 0 1 -1\n9 1 2 0 0 1 5\n", 3, {{0, 1}, {2, 0}}},
      // A parent that names no node is dropped (with a warning).
      {"1 1 0 0 0 1 -1\n2 1 1 0 0 1 44\n", 2, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    {
      std::ofstream out("in.swc", std::ios::binary);
      out << c.text;
    }
    testing::internal::CaptureStderr();
    Neuron_Structure *ns = Neuron_Structure_From_Swc_File("in.swc");
    testing::internal::GetCapturedStderr();
    ASSERT_NE(ns, nullptr);
    EXPECT_EQ(Neuron_Structure_Component_Number(ns), c.ncomp);
    std::vector<std::pair<int, int>> got;
    for (int e = 0; e < Neuron_Structure_Link_Number(ns); ++e) {
      got.push_back({ns->graph->edges[e][0], ns->graph->edges[e][1]});
    }
    EXPECT_EQ(got, c.edges);
    // A structure without components writes nothing and makes no file.
    std::filesystem::remove("out.swc");
    Neuron_Structure_To_Swc_File(ns, "out.swc");
    EXPECT_EQ(std::filesystem::exists("out.swc"), false);  // balls: not a writable structure
    Kill_Neuron_Structure(ns);
  }
  std::filesystem::create_directory("a_directory");
  testing::internal::CaptureStderr();
  EXPECT_EQ(Neuron_Structure_From_Swc_File("a_directory"), nullptr);
  testing::internal::GetCapturedStderr();
}

TEST(NeuronSwcDeathTest, WritersCannotOpen)
{
  Neuron_Structure *chains = hooked_432();
  Neuron_Structure *circles = Neuron_Structure_Locseg_Chain_To_Circle(chains);
  EXPECT_DEATH(Neuron_Structure_To_Swc_File(chains, "no/such/dir.swc"), "file open error");
  EXPECT_DEATH(Neuron_Structure_To_Swc_File(circles, "no/such/dir.swc"), "file open error");
  EXPECT_DEATH(Neuron_Structure_To_Swc_File_Circle(circles, "no/such/dir.swc"), "file open error");
  Swc_Arraylist *sc = New_Swc_Arraylist();
  EXPECT_DEATH(Swc_Arraylist_To_Swc_File(sc, "no/such/dir.swc"), "file open error");
  Kill_Swc_Arraylist(sc);
  Kill_Neuron_Structure(circles);
  Kill_Neuron_Structure(chains);
}

TEST(NeuronSwcDeathTest, CirclePathsRefuseOtherShapes)
{
  Neuron_Structure *ns = circle_structure({{0, 0, 0, 1}, {1, 0, 0, 1}}, {{0, 1}});
  Clean_Neuron_Component(ns->comp + 1);
  Set_Neuron_Component(ns->comp + 1, NEUROCOMP_TYPE_GEO3D_BALL, New_Geo3d_Ball());
  const double pos[3] = {0, 0, 0};
  EXPECT_DEATH(Neuron_Structure_To_Swc_Tree_Circle_Z(ns, 1.0, nullptr), "data type error");
  EXPECT_DEATH(Neuron_Structure_To_Swc_File_Circle(ns, "x.swc"), "data type error");
  EXPECT_DEATH(Neuron_Structure_Find_Root_Circle(ns, pos), "data type error");
  Kill_Neuron_Structure(ns);
}

// The same bytes whatever locale the host has set.
TEST(NeuronSwc, SameBytesUnderDecimalCommaLocale)
{
  Neuron_Structure *ns = hooked_432();
  Neuron_Structure *circles = Neuron_Structure_Locseg_Chain_To_Circle(ns);
  const auto write_all = [&](const std::string &suffix) {
    Neuron_Structure_To_Swc_File(ns, ("chains" + suffix).c_str());
    Neuron_Structure_To_Swc_File(circles, ("tree" + suffix).c_str());
    Neuron_Structure_To_Swc_File_Circle_Z(circles, ("bfs" + suffix).c_str(), 3.0, nullptr);
  };
  write_all(".c");
  {
    vq_test::Locale_Guard german("de_DE.UTF-8");
    if (!german.ok()) {
      Kill_Neuron_Structure(circles);
      Kill_Neuron_Structure(ns);
      GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    }
    char buf[16];
    snprintf(buf, sizeof buf, "%g", 1.5);
    ASSERT_STREQ(buf, "1,5");  // the locale is in force for the process
    write_all(".de");
  }
  for (const char *name : {"chains", "tree", "bfs"}) {
    const std::string c = file_text((std::string(name) + ".c").c_str());
    EXPECT_NE(c.find("1.5"), std::string::npos) << name;
    EXPECT_EQ(file_text((std::string(name) + ".de").c_str()), c) << name;
  }
  Kill_Neuron_Structure(circles);
  Kill_Neuron_Structure(ns);
}

}  // namespace
