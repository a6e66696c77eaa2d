/*
 * Checks knots, which mark a place on a chain by segment index and fraction along that segment,
 * and networks of chains joined by connections. Knots are compared, collected in an array, then
 * turned into positions, circles and ellipses using the chain the array points to. The network
 * tests build a small neuron structure, add connections by hand and compare the resulting graph,
 * or the list of branch segments, with lists worked out in advance. Order matters in those lists,
 * because vertices and branches are numbered as they are found.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "chain_structure.hpp"
#include "vq_geo3d_circle.h"
#include "vq_geo3d_ellipse.h"
#include "vq_graph.h"
#include "vq_int_arraylist.h"
#include "vq_locseg_chain_knot.h"
#include "vq_locseg_chain_network.h"

namespace {

using vq_test::chain_structure;
using vq_test::make_conn;
using vq_test::straight_chain;

TEST(LocsegChainKnot, EqualityAndAppend)
{
  struct Case {
    int id1;
    double off1;
    int id2;
    double off2;
    int equal;
  };
  // Ids must match and offsets must differ by less than 1e-5. The bound is strict: 0.99e-5 is
  // equal, 1e-5 is not.
  const std::vector<Case> cases = {
      {3, 0.5, 3, 0.500009, 1}, {3, 0.5, 3, 0.50002, 0}, {3, 0.5, 4, 0.5, 0}, {3, 0.5, 3, 0.499991, 1}, {-1, 0, -1, 0, 1},
      {2, 0.0, 2, 1e-5, 0}, {2, 0.0, 2, -1e-5, 0}, {2, 0.0, 2, 0.99e-5, 1},
  };
  for (const Case &c : cases) {
    const Locseg_Chain_Knot a = {c.id1, c.off1};
    const Locseg_Chain_Knot b = {c.id2, c.off2};
    EXPECT_EQ(Locseg_Chain_Knot_Is_Equal(&a, &b), c.equal) << c.off2;
    // Asked both ways round, as the sign of the offset difference must not matter.
    EXPECT_EQ(Locseg_Chain_Knot_Is_Equal(&b, &a), c.equal) << c.off2;
  }

  Locseg_Chain_Knot *fresh = New_Locseg_Chain_Knot();
  EXPECT_EQ(fresh->id, -1);
  EXPECT_EQ(fresh->offset, 0.0);
  free(fresh);

  Locseg_Chain_Knot_Array *ka = New_Locseg_Chain_Knot_Array();
  EXPECT_EQ(ka->chain, nullptr);
  EXPECT_EQ(Locseg_Chain_Knot_Array_Length(ka), 0);
  EXPECT_EQ(Locseg_Chain_Knot_Array_Length(nullptr), 0);
  EXPECT_EQ(Locseg_Chain_Knot_Array_Last(ka), nullptr);
  Locseg_Chain_Knot *first = Make_Locseg_Chain_Knot(1, 0.25);
  // The array keeps the pointer itself, not a copy, as the comparison with first shows further
  // down.
  Locseg_Chain_Knot_Array_Append_U(ka, first);
  EXPECT_EQ(Locseg_Chain_Knot_Array_Length(ka), 1);
  Locseg_Chain_Knot *same = Make_Locseg_Chain_Knot(1, 0.250001);
  // Only 1e-6 away from the knot already there, so it is refused and stays with the caller, who
  // has to free it.
  Locseg_Chain_Knot_Array_Append_U(ka, same);
  EXPECT_EQ(Locseg_Chain_Knot_Array_Length(ka), 1);
  free(same);  // not taken
  Locseg_Chain_Knot_Array_Append_U(ka, Make_Locseg_Chain_Knot(1, 0.5));
  // The plain append does not look for equals, so 0.5 goes in twice and the length becomes 3.
  Locseg_Chain_Knot_Array_Append(ka, Make_Locseg_Chain_Knot(1, 0.5));
  EXPECT_EQ(Locseg_Chain_Knot_Array_Length(ka), 3);
  EXPECT_EQ(Locseg_Chain_Knot_Array_At(ka, 0), first);
  EXPECT_EQ(Locseg_Chain_Knot_Array_At(ka, -1), nullptr);
  EXPECT_EQ(Locseg_Chain_Knot_Array_At(ka, 3), nullptr);
  EXPECT_EQ(Locseg_Chain_Knot_Array_Last(ka)->offset, 0.5);
  testing::internal::CaptureStdout();
  Print_Locseg_Chain_Knot_Array(ka);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "1, 0.25\n1, 0.5\n1, 0.5\n");
  Locseg_Chain_Knot *orphan = Make_Locseg_Chain_Knot(0, 0);
  // With no array to take it, the knot remains the caller's.
  Locseg_Chain_Knot_Array_Append(nullptr, orphan);
  free(orphan);
  // Cleaning drops the knots and leaves an empty array, which still has to be killed.
  Clean_Locseg_Chain_Knot_Array(ka);
  EXPECT_EQ(ka->knot, nullptr);
  EXPECT_EQ(Locseg_Chain_Knot_Array_Length(ka), 0);
  Kill_Locseg_Chain_Knot_Array(ka);
  Kill_Locseg_Chain_Knot_Array(nullptr);
}

// The array only refers to the chain, so both are held here and released separately.
struct Knotted {
  Locseg_Chain *chain;
  Locseg_Chain_Knot_Array *ka;
};

// Chain 0 of the test layout (3 segments along z from 0, height 5, radius 1) with the knots given.
Knotted knotted(const std::vector<std::pair<int, double>> &knots, int chain_index = 0)
{
  Knotted k;
  k.chain = straight_chain(chain_index, 3);
  k.ka = New_Locseg_Chain_Knot_Array();
  // Conversions look up the segments through this pointer; a new array has none.
  k.ka->chain = k.chain;
  for (const auto &p : knots) {
    Locseg_Chain_Knot_Array_Append(k.ka, Make_Locseg_Chain_Knot(p.first, p.second));
  }
  return k;
}

void release(Knotted &k)
{
  Kill_Locseg_Chain_Knot_Array(k.ka);
  Kill_Locseg_Chain(k.chain);
}

TEST(LocsegChainKnot, PositionsAndNaN)
{
  // Segments of chain 1 are 4 long in z, so 0.2 of segment 0 is z 0.8 and half of segment 2 is 8 +
  // 2 = 10. The third knot names segment 5 in a chain of three.
  Knotted k = knotted({{0, 0.2}, {2, 0.5}, {5, 0.5}}, 1);
  double pos[3];
  Locseg_Chain_Knot_Pos(k.ka, 0, pos);
  EXPECT_NEAR(pos[0], 10.0, 1e-12);
  EXPECT_NEAR(pos[1], 1.5, 1e-12);
  EXPECT_NEAR(pos[2], 0.8, 1e-12);
  Locseg_Chain_Knot_Pos(k.ka, 1, pos);
  EXPECT_NEAR(pos[2], 10.0, 1e-12);
  // Index 2 is a real knot on an absent segment, while 3 and -1 are outside the array. All three
  // give NaN in each coordinate rather than stale values.
  for (int index : {2, 3, -1}) {
    Locseg_Chain_Knot_Pos(k.ka, index, pos);
    EXPECT_TRUE(std::isnan(pos[0]) && std::isnan(pos[1]) && std::isnan(pos[2])) << index;
  }
  release(k);
}

TEST(LocsegChainKnot, CirclesAndEllipses)
{
  // Segment j of chain 1 runs from z 4 j to 4 j + 4 at (10, 1.5) with radius 1.5.
  Knotted k = knotted({{0, 0.2}, {0, 0.8}, {2, 0.5}}, 1);
  struct Scaling {
    const char *name;
    int how;  // 0: _Z, 1: _S
    double xy, z;
  };
  const std::vector<Scaling> scalings = {
      {"Z 1", 0, 1, 1}, {"Z 2", 0, 1, 2}, {"S 1 1", 1, 1, 1}, {"S 2 3", 1, 2, 3}, {"Z 0.5", 0, 1, 0.5}};
  // Offset times length plus segment start: 0.2 * 4, 0.8 * 4 and 8 + 0.5 * 4. The first two knots
  // share a segment, so the conversion must not move on after each knot.
  const double knot_z[3] = {0.8, 3.2, 10.0};
  for (const Scaling &s : scalings) {
    SCOPED_TRACE(s.name);
    // A null target makes the conversion allocate the circles, which the caller frees. For "S 2 3"
    // the last one comes out at (20, 3, 30) with radius 3.
    Geo3d_Circle *c = s.how == 0 ? Locseg_Chain_Knot_Array_To_Circle_Z(k.ka, nullptr, s.z)
                                 : Locseg_Chain_Knot_Array_To_Circle_S(k.ka, nullptr, s.xy, s.z);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(c[i].center[0], 10.0 * s.xy, 1e-9) << i;
      EXPECT_NEAR(c[i].center[1], 1.5 * s.xy, 1e-9) << i;
      // _Z maps into a stack of z resolution z_scale (z divided by it); _S multiplies.
      EXPECT_NEAR(c[i].center[2], s.how == 0 ? knot_z[i] / s.z : knot_z[i] * s.z, 1e-9) << i;
      EXPECT_NEAR(c[i].radius, 1.5 * s.xy, 1e-9) << i;
    }
    free(c);
    if (s.how == 0) {
      Geo3d_Ellipse *e = Locseg_Chain_Knot_Array_To_Ellipse_Z(k.ka, nullptr, s.z);
      for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(e[i].center[2], knot_z[i] / s.z, 1e-9) << i;
        EXPECT_NEAR(e[i].center[0], 10.0, 1e-9) << i;
        EXPECT_NEAR(e[i].radius, 1.5, 1e-9) << i;
      }
      free(e);
    }
  }
  // Into the caller's array; a knot behind the current segment stops the conversion.
  Knotted late = knotted({{1, 0.5}, {0, 0.5}, {2, 0.5}}, 1);
  Geo3d_Circle mine[3];
  for (Geo3d_Circle &c : mine) {
    // A radius no conversion produces, so an entry that still holds it was not written.
    c.radius = -7;
  }
  EXPECT_EQ(Locseg_Chain_Knot_Array_To_Circle_Z(late.ka, mine, 1.0), mine);
  // Half of segment 1 is z 6. The next knot goes back to segment 0, and the one after it is not
  // converted either, although segment 2 lies ahead.
  EXPECT_NEAR(mine[0].center[2], 6.0, 1e-9);
  EXPECT_EQ(mine[1].radius, -7);
  EXPECT_EQ(mine[2].radius, -7);
  release(late);
  release(k);
}

TEST(LocsegChainNetwork, SegmentGraph)
{
  Neuron_Structure *ns = chain_structure({4, 5, 3, 1});
  // Chain records by value, as the network holds them.
  std::vector<Locseg_Chain> chains(4);
  for (int i = 0; i < 4; ++i) {
    // A shallow copy: the segment list is shared with the structure, which alone is killed at the
    // end.
    chains[i] = *static_cast<Locseg_Chain *>(ns->comp[i].data);
  }
  struct C {
    int u, w, mode, info0, info1;
  };
  // In hook connections info0 picks the first chain's end, 0 for head and 1 for tail, and info1 is
  // a segment index in the second chain. In links both numbers pick ends. For the one-segment
  // chain head and tail are the same segment, 3:0, so the last connection finds the vertex made by
  // the fourth.
  const std::vector<C> conns = {
      {0, 1, NEUROCOMP_CONN_HL, 1, 2},   // chain 0's tail (segment 3) onto 1:2
      {2, 1, NEUROCOMP_CONN_HL, 0, 2},   // 2:0 onto the same segment: vertex reused
      {0, 2, NEUROCOMP_CONN_LINK, 0, 1}, // 0:0 with 2's tail, 2:2
      {3, 1, NEUROCOMP_CONN_HL, 1, 4},   // a one-segment chain by its tail: 3:0 onto 1:4
      {0, 1, NEUROCOMP_CONN_HL, 1, 5},   // no segment 5 in chain 1: passed over
      {1, 0, 0, 0, 0},                   // mode none: passed over
      {2, 3, NEUROCOMP_CONN_LINK, 1, 0}, // 2:2 with 3:0, both known
  };
  for (const C &c : conns) {
    Neurocomp_Conn conn = make_conn(c.mode, c.info0, c.info1, 1);
    Neuron_Structure_Add_Conn(ns, c.u, c.w, &conn);
  }
  Locseg_Chain_Network net = {ns, chains.data()};
  VQGraph *graph = Make_Graph(0, 1, 0);
  Int_Arraylist *cidx = Make_Int_Arraylist(0, 1);
  Int_Arraylist *sidx = Make_Int_Arraylist(0, 1);
  Locseg_Chain_Network_Simlify(&net, graph, cidx, sidx);
  // Entry v gives the chain and segment of vertex v, in order of first use. The connection to the
  // absent 1:5 adds neither vertex nor edge.
  const std::vector<std::pair<int, int>> vertices = {{0, 3}, {1, 2}, {2, 0}, {0, 0}, {2, 2}, {3, 0}, {1, 4}};
  ASSERT_EQ(cidx->length, static_cast<int>(vertices.size()));
  ASSERT_EQ(sidx->length, static_cast<int>(vertices.size()));
  for (size_t v = 0; v < vertices.size(); ++v) {
    EXPECT_EQ(cidx->array[v], vertices[v].first) << v;
    EXPECT_EQ(sidx->array[v], vertices[v].second) << v;
  }
  const std::vector<std::pair<int, int>> edges = {{0, 1}, {2, 1}, {3, 4}, {5, 6}, {4, 5}};
  ASSERT_EQ(graph->nedge, static_cast<int>(edges.size()));
  for (size_t e = 0; e < edges.size(); ++e) {
    EXPECT_EQ(graph->edges[e][0], edges[e].first) << e;
    EXPECT_EQ(graph->edges[e][1], edges[e].second) << e;
  }
  Kill_Graph(graph);
  Kill_Int_Arraylist(cidx);
  Kill_Int_Arraylist(sidx);
  Kill_Neuron_Structure(ns);
}

// A branch is a segment that another chain hooks onto, or a chain end that takes part in at least
// two links. Each is returned once, as a copy.
TEST(LocsegChainNetwork, FindBranch)
{
  struct Case {
    const char *name;
    std::vector<std::array<int, 5>> conns;  // u, w, mode, info0, info1
    std::vector<std::pair<int, int>> segments;  // chain, segment of each copy
  };
  const int L = NEUROCOMP_CONN_LINK, H = NEUROCOMP_CONN_HL;
  // Links count from either side: in the third case 0's tail is met by 1 and 2, and 2's head has
  // one link in each direction. In the fourth, 1's head has a hook and a link, which does not make
  // it a branch, and the hooked segment 0:2 comes before the end 0:0. Segment 9 does not exist in
  // a chain of four, so nothing is returned.
  const std::vector<Case> cases = {
      {"two links at 0's tail", {{0, 1, L, 1, 0}, {0, 2, L, 1, 0}}, {{0, 3}}},
      {"one link", {{0, 1, L, 1, 0}}, {}},
      {"incoming links count", {{1, 0, L, 1, 1}, {2, 0, L, 0, 1}, {0, 2, L, 0, 0}}, {{0, 3}, {2, 0}}},
      {"hooks first", {{1, 0, H, 0, 2}, {0, 1, L, 0, 0}, {2, 0, L, 1, 0}}, {{0, 2}, {0, 0}}},
      {"hook past the chain", {{1, 0, H, 0, 9}}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Neuron_Structure *ns = chain_structure({4, 2, 3});
    for (const auto &k : c.conns) {
      Neurocomp_Conn conn = make_conn(k[2], k[3], k[4], 1);
      Neuron_Structure_Add_Conn(ns, k[0], k[1], &conn);
    }
    Locseg_Chain *branch = Locseg_Chain_Network_Find_Branch(ns);
    ASSERT_EQ(Locseg_Chain_Length(branch), static_cast<int>(c.segments.size()));
    for (size_t i = 0; i < c.segments.size(); ++i) {
      const Local_Neuroseg *got = Locseg_Chain_Peek_Seg_At(branch, static_cast<int>(i));
      const Local_Neuroseg *want = Locseg_Chain_Peek_Seg_At(
          static_cast<Locseg_Chain *>(ns->comp[c.segments[i].first].data), c.segments[i].second);
      // Different pointers with equal positions: the copies belong to branch, so it can be killed
      // before the structure.
      EXPECT_NE(got, want);
      EXPECT_EQ(got->pos[0], want->pos[0]) << i;
      EXPECT_EQ(got->pos[2], want->pos[2]) << i;
    }
    Kill_Locseg_Chain(branch);
    Kill_Neuron_Structure(ns);
  }
}

}  // namespace
