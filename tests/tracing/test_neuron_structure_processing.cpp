/*
 * Checks the steps that turn a raw neuron structure into a tidy one: dropping redundant hooks,
 * flagging crossovers, scaling link costs, finding branch points, merging chains and handling
 * roots. A typical test writes its connections as a table, builds the structure with with_conns,
 * runs one step that changes the structure in place, then reads back costs, edges or segment
 * geometry. Connection p of the structure is row p of the table until a step removes something,
 * and the costs serve as labels that tell the connections apart. Each test kills the structures it
 * builds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "chain_structure.hpp"
#include "naive_crossover.hpp"
#include "vq_error.h"
#include "vq_geo3d_ball.h"
#include "vq_geo3d_circle.h"
#include "vq_local_neuroseg.h"
#include "vq_neuron_component_arraylist.h"
#include "vq_neuron_structure.h"

namespace {

using vq_test::chain_structure;
using vq_test::make_conn;

constexpr double kPi = 3.14159265358979323846;

// One connection from component u to component w. info0 is the end of u that connects, 0 for the
// head and 1 for the tail. info1 depends on the mode: for a link it is an end of w in the same
// coding, for a hook it is the index of the segment of w that is hit.
struct Conn_Spec {
  int u, w, mode, info0, info1;
  double cost;
  double sdist;
};

// Chain k of the structure lies along x instead of z when k is in across.
Neuron_Structure *with_conns(const std::vector<int> &lengths, const std::vector<Conn_Spec> &conns,
                             const std::vector<int> &across = {})
{
  // One chain per entry of lengths, so component k is always a Locseg_Chain and the casts below
  // hold. The caller owns the result and has to pass it to Kill_Neuron_Structure.
  Neuron_Structure *ns = chain_structure(lengths);
  for (int k : across) {
    Locseg_Chain *chain = static_cast<Locseg_Chain *>(ns->comp[k].data);
    Locseg_Chain_Iterator_Start(chain, DL_HEAD);
    for (Local_Neuroseg *s = Locseg_Chain_Next_Seg(chain); s != nullptr; s = Locseg_Chain_Next_Seg(chain)) {
      // Only the orientation is changed. The segments keep their positions and turn in place,
      // which is enough for tests that look at connection angles but does not give a chain whose
      // segments join up.
      s->seg.theta = kPi / 2;
      s->seg.psi = kPi / 2;
    }
  }
  for (const Conn_Spec &c : conns) {
    Neurocomp_Conn conn = make_conn(c.mode, c.info0, c.info1, c.cost);
    // make_conn takes no sdist, so it is filled in before the connection is added. The crossover
    // tests depend on it.
    conn.sdist = c.sdist;
    // Rows are added in table order, which is what lets tests use a row number as a connection
    // index.
    Neuron_Structure_Add_Conn(ns, c.u, c.w, &conn);
  }
  return ns;
}

// Lists the costs in connection order. Comparing this list with an expected one shows in one step
// which connections survived, in what order, and whether a cost was changed.
std::vector<double> costs_of(const Neuron_Structure *ns)
{
  std::vector<double> c;
  for (int i = 0; i < Neuron_Structure_Link_Number(ns); ++i) {
    c.push_back(ns->conn[i].cost);
  }
  return c;
}

constexpr int HL = NEUROCOMP_CONN_HL;
constexpr int LK = NEUROCOMP_CONN_LINK;

// A table row: the connections put in and the costs expected to be left.
struct Process_Case {
  const char *name;
  std::vector<Conn_Spec> conns;
  std::vector<double> kept;  // costs of the surviving connections, in order
};

// Of two hooks that join the same pair of chains in opposite directions, or that leave the same
// end of one chain, the dearer is dropped. On a tie in a mutual pair the earlier one goes. Links
// survive whatever their cost, and connections of mode 0 are removed.
TEST(NeuronStructureProcess, RemovesRedundantHooks)
{
  // In the "mixed" row the hooks 0 to 1 and 1 to 0 tie at cost 2. The result reads 7, 2, 6 and not
  // 2, 7, 6, so it is the first hook that fell and the later one that stayed.
  const std::vector<Process_Case> cases = {
      {"mutual, dearer first goes", {{0, 1, HL, 0, 1, 3, 0}, {1, 0, HL, 1, 1, 2, 0}}, {2}},
      {"mutual, dearer later goes", {{0, 1, HL, 0, 1, 2, 0}, {1, 0, HL, 1, 1, 3, 0}}, {2}},
      {"mutual, tie keeps the later", {{0, 1, HL, 0, 1, 5, 0}, {1, 0, HL, 1, 2, 5, 0}}, {5}},
      {"two from one head", {{0, 1, HL, 0, 1, 1, 0}, {0, 2, HL, 0, 1, 4, 0}}, {1}},
      {"two from one head, cheap later", {{0, 1, HL, 0, 1, 4, 0}, {0, 2, HL, 0, 1, 1, 0}}, {1}},
      {"head and tail both stay", {{0, 1, HL, 0, 1, 1, 0}, {0, 2, HL, 1, 1, 4, 0}}, {1, 4}},
      {"links stay", {{0, 1, LK, 1, 0, 3, 0}, {1, 0, LK, 1, 0, 2, 0}, {0, 2, LK, 1, 1, 9, 0}}, {3, 2, 9}},
      {"mode none goes", {{0, 1, 0, 0, 0, 1, 0}, {1, 2, LK, 1, 0, 2, 0}, {2, 0, 0, 0, 0, 3, 0}}, {2}},
      {"inner loop runs on after i falls",
       {{0, 1, HL, 0, 1, 5, 0}, {1, 0, HL, 0, 1, 1, 0}, {0, 2, HL, 0, 1, 3, 0}},
       // i = 0 falls against j = 1, then also meets j = 2 (same end) which it does not remove.
       {1, 3}},
      {"mixed", {{0, 1, HL, 0, 2, 2, 0}, {0, 1, LK, 1, 0, 7, 0}, {1, 0, HL, 0, 1, 2, 0}, {2, 1, HL, 1, 0, 6, 0}},
       {7, 2, 6}},
  };
  for (const Process_Case &c : cases) {
    SCOPED_TRACE(c.name);
    Neuron_Structure *ns = with_conns({4, 4, 4}, c.conns);
    std::vector<std::pair<int, int>> expected_edges;
    for (double k : c.kept) {
      for (const Conn_Spec &s : c.conns) {
        if (s.cost == k && (s.mode != 0)) {
          expected_edges.emplace_back(s.u, s.w);
        }
      }
    }
    Process_Neuron_Structure(ns);
    EXPECT_EQ(costs_of(ns), c.kept);
    // Edges and connection records sit in two parallel arrays, so a removal must close the gap in
    // both. The cost list alone would not reveal a record that has slid onto another edge, hence
    // the search for a table row that agrees with both arrays.
    for (int i = 0; i < Neuron_Structure_Link_Number(ns); ++i) {
      // The record still belongs to its edge.
      bool found = false;
      for (const Conn_Spec &s : c.conns) {
        found = found || (s.u == ns->graph->edges[i][0] && s.w == ns->graph->edges[i][1] &&
                          s.cost == ns->conn[i].cost && s.mode == ns->conn[i].mode && s.info1 == ns->conn[i].info[1]);
      }
      EXPECT_TRUE(found) << "edge " << i;
    }
    Kill_Neuron_Structure(ns);
  }
}

// Chains run along +z; connection angles follow from which ends meet.
struct Cross_Case {
  const char *name;
  std::vector<Conn_Spec> conns;
  // A flagged hook costs 1 more than before and nothing is removed, so a 2 that becomes 3 marks a
  // flag and an unchanged cost marks none.
  std::vector<double> costs_after;
};

// An end of a chain counts as a crossing when a link there is both near and nearly straight; the
// near hooks at that end are then flagged while the link keeps its cost. The rows bracket the
// distance limit: a link with sdist 20 does not count, a hook at 19.9 is flagged and one at 25 is
// not.
TEST(NeuronStructureProcess, CrossoverTable)
{
  // In "head decides, tail left" both ends of chain 0 meet the conditions, yet only the hook at
  // the head goes from 2 to 3. Once the head is found to be a crossing, the hook at the tail keeps
  // its cost of 2.
  const std::vector<Cross_Case> cases = {
      // 0's head points -z out of the chain; 1's tail turned points -z too: angle 0.
      {"head link and two near hooks",
       {{0, 1, LK, 0, 1, 1, 10}, {0, 2, HL, 0, 1, 2, 5}, {0, 3, HL, 0, 2, 3, 15}},
       {1, 3, 4}},
      {"one entry flags nothing", {{0, 1, LK, 0, 1, 1, 10}}, {1}},
      {"far hook not counted", {{0, 1, LK, 0, 1, 1, 10}, {0, 2, HL, 0, 1, 2, 25}}, {1, 2}},
      {"far hook left, near hook flagged",
       {{0, 1, LK, 0, 1, 1, 10}, {0, 2, HL, 0, 1, 2, 25}, {0, 3, HL, 0, 1, 3, 19.9}},
       {1, 2, 4}},
      {"wide angle is no crossing", {{0, 3, LK, 0, 0, 1, 10}, {0, 2, HL, 0, 1, 2, 5}}, {1, 2}},
      {"far link is no crossing", {{0, 1, LK, 0, 1, 1, 20}, {0, 2, HL, 0, 1, 2, 5}}, {1, 2}},
      {"tail crossing", {{0, 1, LK, 1, 0, 1, 10}, {0, 2, HL, 1, 1, 2, 5}}, {1, 3}},
      {"head decides, tail left",
       {{0, 1, LK, 0, 1, 1, 10}, {0, 2, HL, 0, 1, 2, 5}, {0, 1, LK, 1, 0, 1, 10}, {0, 3, HL, 1, 1, 2, 5}},
       {1, 3, 1, 2}},
      // Edge 1 -> 0 ending at 0's head: 1's tail (+z) against 0's head (+z), angle 0.
      {"incoming link", {{1, 0, LK, 1, 0, 1, 10}, {0, 2, HL, 0, 1, 2, 5}}, {1, 3}},
  };
  for (const Cross_Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Chain 3 is laid along x so that a link to it makes a right angle, which the "wide angle" row
    // needs. Hooks onto chain 3 are still flagged in other rows, because the angle that matters is
    // the link's.
    Neuron_Structure *ns = with_conns({4, 4, 4, 4}, c.conns, {3});
    Neuron_Structure_Crossover_Test(ns, 1.0);
    EXPECT_EQ(costs_of(ns), c.costs_after);
    Kill_Neuron_Structure(ns);
  }
}

// The crossing angle is measured with the caller's z scale: chain 1 leans 0.6 from z, so its
// link meets chain 0 at 0.6 unscaled, about 0.94 at scale 2 and 1.22 at scale 4.
TEST(NeuronStructureProcess, CrossoverUsesCallersZScale)
{
  struct Case {
    double z_scale;
    bool crossing;
  };
  // The angle at scale s is atan(s * tan 0.6), with tan 0.6 about 0.684. Scale 0.25 gives about
  // 0.17 and scale 2 gives atan 1.368, about 0.94. The limit pi / 4 is about 0.785, so the scales
  // 1 and 0.25 cross and 2 and 4 do not.
  for (const Case &c : {Case{1.0, true}, Case{0.25, true}, Case{2.0, false}, Case{4.0, false}}) {
    SCOPED_TRACE(c.z_scale);
    Neuron_Structure *ns = with_conns({4, 4, 4}, {{0, 1, LK, 0, 1, 1, 10}, {0, 2, HL, 0, 1, 2, 5}});
    Locseg_Chain *lean = static_cast<Locseg_Chain *>(ns->comp[1].data);
    Locseg_Chain_Iterator_Start(lean, DL_HEAD);
    for (Local_Neuroseg *s = Locseg_Chain_Next_Seg(lean); s != nullptr; s = Locseg_Chain_Next_Seg(lean)) {
      s->seg.theta = 0.6;
    }
    // Confirms the geometry before the flagging is tested, so that a wrong angle stops the test
    // here and is not mistaken for a wrong flag below.
    ASSERT_EQ(Neuron_Structure_Conn_Angle(ns, 0, c.z_scale) < kPi / 4, c.crossing);
    Neuron_Structure_Crossover_Test(ns, c.z_scale);
    EXPECT_EQ(costs_of(ns), (std::vector<double>{1, c.crossing ? 3.0 : 2.0}));
    Kill_Neuron_Structure(ns);
  }
}

// Compares the crossover test with a simple reference on random connections crowded at the head of
// chain 0, with a link and a hook at its tail as well. The seed is fixed, so a failing round can
// be repeated.
TEST(NeuronStructureProcess, TwentyHooksAtOneEndMatchNaive)
{
  std::mt19937 rng(11);
  // The range runs past the distance limit of 20 on purpose, so that near and far connections are
  // mixed in the rounds.
  std::uniform_real_distribution<double> sd(0.0, 30.0);
  std::uniform_int_distribution<int> pick(0, 3);
  for (int round = 0; round < 20; ++round) {
    std::vector<Conn_Spec> specs;
    // Odd rounds link to the tail of chain 1, which continues chain 0's head in a straight line;
    // even rounds link to its head, where the directions oppose each other and the link is no
    // crossing.
    specs.push_back({0, 1, LK, 0, round % 2, 0.5, sd(rng)});
    for (int k = 0; k < 20; ++k) {
      // Targets cycle through chains 1, 2 and 3. The segment index is at most 3, which is valid in
      // chains of five segments.
      specs.push_back({0, 1 + k % 3, HL, 0, pick(rng), 1.0 + k, sd(rng)});
    }
    // Here chain 0 is the second vertex, so its end is given by info1. This covers links that
    // arrive at the chain as well as those that leave it.
    specs.push_back({2, 0, LK, 1, 1, 0.25, sd(rng)});
    specs.push_back({0, 3, HL, 1, 1, 30.0, sd(rng)});
    Neuron_Structure *ns = with_conns({5, 5, 5, 5}, specs);
    std::vector<vq_test::Naive_Conn> naive;
    for (int p = 0; p < static_cast<int>(specs.size()); ++p) {
      const Conn_Spec &s = specs[p];
      // The reference is given the angles that Neuron_Structure_Conn_Angle reports, so this test
      // judges the choice of flags and not the angle computation.
      naive.push_back({s.u, s.w, s.mode, s.info0, s.info1, s.sdist, Neuron_Structure_Conn_Angle(ns, p, 1.0)});
    }
    const std::vector<bool> flag = vq_test::naive_crossover_flags(naive, {true, true, true, true});
    Neuron_Structure_Crossover_Test(ns, 1.0);
    for (size_t p = 0; p < specs.size(); ++p) {
      EXPECT_EQ(ns->conn[p].cost, specs[p].cost + (flag[p] ? 1.0 : 0.0)) << "round " << round << " conn " << p;
    }
    Kill_Neuron_Structure(ns);
  }
}

// The angle is -1 where none can be measured: for a connection of mode 0, for a hook onto segment
// 7 of a three-segment chain, and for a link to a ball.
TEST(NeuronStructureProcess, ConnAngleAndAdjustLink)
{
  Neuron_Structure *ns = with_conns({3, 3, 3}, {{0, 1, 0, 0, 0, 2, 0},
                                                {0, 1, LK, 0, 1, 2, 0},
                                                {0, 2, LK, 0, 0, 2, 0},
                                                {0, 1, HL, 1, 1, 2, 0},
                                                {0, 1, HL, 1, 7, 2, 0}},
                                    {2});
  Geo3d_Ball *ball = New_Geo3d_Ball();
  Neuron_Component bc;
  Set_Neuron_Component(&bc, NEUROCOMP_TYPE_GEO3D_BALL, ball);
  // Index 3 is one past the three chains, so the ball becomes a fourth component. It is set before
  // the connection from 0 to 3 is added, so that the edge names a component that exists.
  Neuron_Structure_Set_Component(ns, 3, &bc);
  Neurocomp_Conn to_ball = make_conn(LK, 1, 0, 2);
  Neuron_Structure_Add_Conn(ns, 0, 3, &to_ball);

  EXPECT_EQ(Neuron_Structure_Conn_Angle(ns, 0, 1.0), -1.0);
  EXPECT_NEAR(Neuron_Structure_Conn_Angle(ns, 1, 1.0), 0.0, 1e-12);
  EXPECT_NEAR(Neuron_Structure_Conn_Angle(ns, 2, 1.0), kPi / 2, 1e-12);
  EXPECT_NEAR(Neuron_Structure_Conn_Angle(ns, 3, 1.0), 0.0, 1e-12);
  EXPECT_EQ(Neuron_Structure_Conn_Angle(ns, 4, 1.0), -1.0);
  EXPECT_EQ(Neuron_Structure_Conn_Angle(ns, 5, 1.0), -1.0);

  Neuron_Structure_Adjust_Link(ns, 3.0);
  // The factor 3 takes a cost of 2 to 6 wherever the angle was 0 or -1. Only the link at a right
  // angle keeps its 2, so connections without a measurable angle are scaled too.
  EXPECT_EQ(costs_of(ns), (std::vector<double>{6, 6, 2, 6, 6, 6}));
  Kill_Neuron_Structure(ns);
}

TEST(NeuronStructureProcessDeath, ConnAngleOfUnknownMode)
{
  Neuron_Structure *ns = with_conns({3, 3}, {{0, 1, 5, 0, 1, 2, 0}});
  // The statement runs in a child process, so ns is still intact in this one and has to be killed
  // afterwards.
  EXPECT_DEATH(Neuron_Structure_Conn_Angle(ns, 0, 1.0), "data type error");
  Kill_Neuron_Structure(ns);
}

// Checks that a component holds a copy of the wanted segment: another address, but the same
// position and radius. The type is asserted first because the cast of data relies on it.
void expect_seg_at(const Neuron_Component &c, const Local_Neuroseg *want)
{
  ASSERT_EQ(c.type, NEUROCOMP_TYPE_LOCAL_NEUROSEG);
  const Local_Neuroseg *got = static_cast<const Local_Neuroseg *>(c.data);
  EXPECT_NE(got, want);
  EXPECT_EQ(got->pos[0], want->pos[0]);
  EXPECT_EQ(got->pos[1], want->pos[1]);
  EXPECT_EQ(got->pos[2], want->pos[2]);
  EXPECT_EQ(got->seg.r1, want->seg.r1);
}

// A branch point on a chain is a segment that some hook hits, or an end where two links meet. The
// result is a list of copies with a life of its own, so both the list and the structure are
// killed.
TEST(NeuronStructureProcess, BranchPointChainsCirclesBalls)
{
  Neuron_Structure *ns = with_conns({4, 4, 4, 4}, {{0, 1, LK, 1, 0, 1, 0},
                                                   {0, 2, LK, 1, 0, 1, 0},
                                                   {3, 0, HL, 0, 2, 1, 0},
                                                   {1, 2, LK, 0, 0, 1, 0}});
  const Locseg_Chain *c0 = static_cast<const Locseg_Chain *>(ns->comp[0].data);
  const Locseg_Chain *c2 = static_cast<const Locseg_Chain *>(ns->comp[2].data);
  Neuron_Component_Arraylist *list = Neuron_Structure_Branch_Point(ns);
  const Locseg_Chain *c1 = static_cast<const Locseg_Chain *>(ns->comp[1].data);
  // The hooked segment first, then the ends with two links: 0's tail, 1's head, 2's head.
  ASSERT_EQ(list->length, 4);
  expect_seg_at(list->array[0], Locseg_Chain_Peek_Seg_At(c0, 2));
  expect_seg_at(list->array[1], Locseg_Chain_Tail_Seg(c0));
  expect_seg_at(list->array[2], Locseg_Chain_Head_Seg(c1));
  expect_seg_at(list->array[3], Locseg_Chain_Head_Seg(c2));
  Kill_Neuron_Component_Arraylist(list);
  Kill_Neuron_Structure(ns);

  // Circles and balls: more than two links at one end.
  Neuron_Structure *shapes = Make_Neuron_Structure(6);
  // Even components are circles and odd ones balls. The radius 1 + i differs for each, so a radius
  // found in the result names the component it came from.
  for (int i = 0; i < 6; ++i) {
    if (i % 2 == 0) {
      Geo3d_Circle *c = New_Geo3d_Circle();
      c->radius = 1 + i;
      Set_Neuron_Component(shapes->comp + i, NEUROCOMP_TYPE_GEO3D_CIRCLE, c);
    } else {
      Geo3d_Ball *b = New_Geo3d_Ball();
      b->r = 1 + i;
      Set_Neuron_Component(shapes->comp + i, NEUROCOMP_TYPE_GEO3D_BALL, b);
    }
  }
  // 0 and 1: three links at the head; 2 and 3: two at each end; 4 and 5: three at the tail.
  const std::vector<Conn_Spec> links = {{0, 2, LK, 0, 0, 0, 0}, {0, 3, LK, 0, 1, 0, 0}, {0, 1, LK, 0, 0, 0, 0},
                                        {1, 2, LK, 0, 1, 0, 0}, {1, 3, LK, 0, 0, 0, 0}, {4, 5, LK, 1, 1, 0, 0},
                                        {4, 5, LK, 1, 1, 0, 0}, {4, 5, LK, 1, 1, 0, 0}};
  for (const Conn_Spec &s : links) {
    Neurocomp_Conn c = make_conn(s.mode, s.info0, s.info1, 0);
    Neuron_Structure_Add_Conn(shapes, s.u, s.w, &c);
  }
  list = Neuron_Structure_Branch_Point(shapes);
  ASSERT_EQ(list->length, 4);
  const int expect_type[4] = {NEUROCOMP_TYPE_GEO3D_CIRCLE, NEUROCOMP_TYPE_GEO3D_BALL, NEUROCOMP_TYPE_GEO3D_CIRCLE,
                              NEUROCOMP_TYPE_GEO3D_BALL};
  // Components 0, 1, 4 and 5 have three links at one end, which gives the radii 1, 2, 5 and 6.
  // Components 2 and 3 have one link at the head and one at the tail, so they are not listed.
  const double expect_r[4] = {1, 2, 5, 6};
  for (int k = 0; k < 4; ++k) {
    ASSERT_EQ(list->array[k].type, expect_type[k]);
    const double r = expect_type[k] == NEUROCOMP_TYPE_GEO3D_CIRCLE
                         ? static_cast<Geo3d_Circle *>(list->array[k].data)->radius
                         : static_cast<Geo3d_Ball *>(list->array[k].data)->r;
    EXPECT_EQ(r, expect_r[k]);
    // Radius r belongs to component r - 1, for example 5 to component 4. The data must be a copy,
    // since the list and the structure are killed separately.
    EXPECT_NE(list->array[k].data, shapes->comp[static_cast<int>(expect_r[k]) - 1].data);
  }
  Kill_Neuron_Component_Arraylist(list);
  Kill_Neuron_Structure(shapes);
}

TEST(NeuronStructureProcessDeath, BranchPointOfOtherComponent)
{
  Neuron_Structure *ns = chain_structure({2, 2});
  // The chain is freed before its pointer is cleared, as it could not be reached afterwards.
  // Clearing the pointer then keeps the structure from holding freed memory when it is killed at
  // the end.
  Kill_Locseg_Chain(static_cast<Locseg_Chain *>(ns->comp[1].data));
  ns->comp[1].data = nullptr;
  EXPECT_DEATH(Neuron_Structure_Branch_Point(ns), "data type error");
  Kill_Neuron_Structure(ns);
}

// A segment of height 5 covers 4 along its axis, so with a step of 4 each segment starts where the
// one before it ends. For example, z_chain(8, 4, 2) covers z 8 to 12 and 12 to 16. The radius
// grows with the starting z, and a negative step turns the segments to point down, so that they
// still follow the chain from head to tail.
Locseg_Chain *z_chain(double z0, double step, int n)
{
  // n segments of height 5 from z0 moving by step (4 or -4) along z at the origin.
  Locseg_Chain *chain = New_Locseg_Chain();
  for (int j = 0; j < n; ++j) {
    Local_Neuroseg *s = New_Local_Neuroseg();
    Set_Local_Neuroseg(s, 1.0 + 0.01 * (z0 + step * j), 0, 5, step > 0 ? 0 : kPi, 0, 0, 0, 1, 0, 0, z0 + step * j);
    Locseg_Chain_Add(chain, s, nullptr, DL_TAIL);
  }
  return chain;
}

TEST(NeuronStructureProcess, MergeRunOfThreeChains)
{
  // A: z 0 -> 8, B: 8 -> 16, C stored reversed: 24 -> 16. Links A.tail-B.head, C.tail-B.tail.
  for (int order = 0; order < 2; ++order) {
    SCOPED_TRACE(order);
    Neuron_Structure *ns = Make_Neuron_Structure(3);
    Set_Neuron_Component(ns->comp + 0, NEUROCOMP_TYPE_LOCSEG_CHAIN, z_chain(0, 4, 2));
    Set_Neuron_Component(ns->comp + 1, NEUROCOMP_TYPE_LOCSEG_CHAIN, z_chain(8, 4, 2));
    Set_Neuron_Component(ns->comp + 2, NEUROCOMP_TYPE_LOCSEG_CHAIN, z_chain(24, -4, 2));
    // The two costs are swapped between the rounds so that each link is once the cheaper one.
    // Either way all three chains have to end up as one.
    Neurocomp_Conn ab = make_conn(LK, 1, 0, order == 0 ? 1.0 : 2.0);
    Neurocomp_Conn cb = make_conn(LK, 1, 1, order == 0 ? 2.0 : 1.0);
    Neuron_Structure_Add_Conn(ns, 0, 1, &ab);
    Neuron_Structure_Add_Conn(ns, 2, 1, &cb);
    Neuron_Structure_Merge_Locseg_Chain(ns);
    // Merged chains stay in their slots as empty chains. The test does not fix which slot gets the
    // result, so it looks for the only one that is not empty.
    int full = -1;
    for (int i = 0; i < 3; ++i) {
      if (!Locseg_Chain_Is_Empty(static_cast<Locseg_Chain *>(ns->comp[i].data))) {
        EXPECT_EQ(full, -1) << "second non-empty chain " << i;
        full = i;
      }
    }
    ASSERT_GE(full, 0);
    Locseg_Chain *chain = static_cast<Locseg_Chain *>(ns->comp[full].data);
    ASSERT_EQ(Locseg_Chain_Length(chain), 6);
    std::vector<double> bottoms, tops;
    for (int j = 0; j < 6; ++j) {
      double b[3], t[3];
      Local_Neuroseg_Bottom(Locseg_Chain_Peek_Seg_At(chain, j), b);
      Local_Neuroseg_Top(Locseg_Chain_Peek_Seg_At(chain, j), t);
      bottoms.push_back(b[2]);
      tops.push_back(t[2]);
    }
    const bool up = bottoms[0] < bottoms[5];
    for (int j = 0; j < 6; ++j) {
      // The run may be stored in either direction. Going up, segment 2 covers 8 to 12; going down,
      // it starts at 24 - 8 = 16 and ends at 12. A merge that reversed the order of the segments
      // without turning each one would start at 20 and not at 24.
      const double want = up ? 4.0 * j : 24.0 - 4.0 * j;
      EXPECT_NEAR(bottoms[j], want, 1e-9) << j;
      EXPECT_NEAR(tops[j], up ? want + 4 : want - 4, 1e-9) << j;
    }
    Kill_Neuron_Structure(ns);
  }
}

// A run of four where the outer chains merge first: A.tail-B.head, B.tail-X.head and Y.head-X.tail.
// Freeing both sides at the first vertex's end (B's tail after A-B, X's head after Y-X) would lose
// the B-X match and leave two chains.
TEST(NeuronStructureProcess, MergeRunOfFourChains)
{
  Neuron_Structure *ns = Make_Neuron_Structure(4);
  for (int i = 0; i < 4; ++i) {
    Set_Neuron_Component(ns->comp + i, NEUROCOMP_TYPE_LOCSEG_CHAIN, z_chain(8.0 * i, 4, 2));
  }
  const int edges[3][2] = {{0, 1}, {1, 2}, {3, 2}};
  // Row k holds the ends for row k of edges. The last link is stored from chain 3 to chain 2, so
  // its first entry is the head of chain 3 and its second the tail of chain 2.
  const int info[3][2] = {{1, 0}, {1, 0}, {0, 1}};
  for (int k = 0; k < 3; ++k) {
    Neurocomp_Conn conn = make_conn(LK, info[k][0], info[k][1], 1.0 + k);
    Neuron_Structure_Add_Conn(ns, edges[k][0], edges[k][1], &conn);
  }
  Neuron_Structure_Merge_Locseg_Chain(ns);
  std::vector<int> lengths;
  for (int i = 0; i < 4; ++i) {
    lengths.push_back(Locseg_Chain_Length(static_cast<Locseg_Chain *>(ns->comp[i].data)));
  }
  std::vector<int> sorted = lengths;
  std::sort(sorted.begin(), sorted.end());
  // Four chains of two segments make one of eight. The lengths are sorted because the slot that
  // ends up with the run is left open.
  ASSERT_EQ(sorted, (std::vector<int>{0, 0, 0, 8})) << lengths[0] << lengths[1] << lengths[2] << lengths[3];
  const int full = static_cast<int>(std::max_element(lengths.begin(), lengths.end()) - lengths.begin());
  Locseg_Chain *chain = static_cast<Locseg_Chain *>(ns->comp[full].data);
  double first[3], last[3];
  Local_Neuroseg_Bottom(Locseg_Chain_Peek_Seg_At(chain, 0), first);
  Local_Neuroseg_Bottom(Locseg_Chain_Peek_Seg_At(chain, 7), last);
  const bool up = first[2] < last[2];
  for (int j = 0; j < 8; ++j) {
    double b[3];
    Local_Neuroseg_Bottom(Locseg_Chain_Peek_Seg_At(chain, j), b);
    EXPECT_NEAR(b[2], up ? 4.0 * j : 28.0 - 4.0 * j, 1e-9) << j;
  }
  Kill_Neuron_Structure(ns);
}

// Runs of tail-to-head links: each side is freed at its own merged end, so the run moves along
// and ends in its last component.
TEST(NeuronStructureProcess, MergeRunEndsInItsLastComponent)
{
  for (int n : {2, 3, 5}) {
    SCOPED_TRACE(n);
    Neuron_Structure *ns = Make_Neuron_Structure(n);
    for (int i = 0; i < n; ++i) {
      Set_Neuron_Component(ns->comp + i, NEUROCOMP_TYPE_LOCSEG_CHAIN, z_chain(8.0 * i, 4, 2));
    }
    for (int k = 0; k + 1 < n; ++k) {
      Neurocomp_Conn conn = make_conn(LK, 1, 0, 1.0 + k);
      Neuron_Structure_Add_Conn(ns, k, k + 1, &conn);
    }
    Neuron_Structure_Merge_Locseg_Chain(ns);
    std::vector<int> lengths;
    for (int i = 0; i < n; ++i) {
      lengths.push_back(Locseg_Chain_Length(static_cast<Locseg_Chain *>(ns->comp[i].data)));
    }
    std::vector<int> want(static_cast<size_t>(n), 0);
    // For n = 3 the expected lengths are 0, 0, 6: each merge empties the earlier chain into the
    // later one.
    want.back() = 2 * n;
    EXPECT_EQ(want, lengths);
    Locseg_Chain *chain = static_cast<Locseg_Chain *>(ns->comp[n - 1].data);
    for (int j = 0; j < 2 * n; ++j) {
      double b[3];
      Local_Neuroseg_Bottom(Locseg_Chain_Peek_Seg_At(chain, j), b);
      // Only tails meet heads here, so no chain has to be turned and the bottoms rise by 4 from 0.
      // No second direction needs to be allowed for.
      EXPECT_NEAR(b[2], 4.0 * j, 1e-9) << j;
    }
    Kill_Neuron_Structure(ns);
  }
}

TEST(NeuronStructureProcess, MergeLeavesHookingEndsAndBarredEnds)
{
  // 1 hooks into 0 with its tail; its head is free to merge. 0's tail has two links: the cheaper
  // one (to 2) merges, the dearer (to 3) is barred.
  Neuron_Structure *ns = with_conns({3, 3, 3, 3}, {{1, 0, HL, 1, 1, 0.5, 0},
                                                   {0, 3, LK, 1, 0, 5, 0},
                                                   {0, 2, LK, 1, 0, 1, 0}});
  Neuron_Structure_Merge_Locseg_Chain(ns);
  std::vector<int> lengths;
  for (int i = 0; i < 4; ++i) {
    lengths.push_back(Locseg_Chain_Length(static_cast<Locseg_Chain *>(ns->comp[i].data)));
  }
  // Chain 0 moves into chain 2, giving 3 + 3 = 6 there and 0 in its own slot. Chain 1 is only
  // hooked and chain 3 is barred, so both keep their 3 segments.
  EXPECT_EQ(lengths, (std::vector<int>{0, 3, 6, 3}));
  Kill_Neuron_Structure(ns);
}

// A chain that hooks with its end is adjusted until that end lies on the connection's pos, while
// the chain it hooks onto must not change.
TEST(NeuronStructureProcess, MergeTerminalMovesEndOntoConnection)
{
  Neuron_Structure *ns = chain_structure({5, 3, 3});
  Neurocomp_Conn c1 = make_conn(HL, 0, 2, 1);
  c1.pos[0] = 3; c1.pos[1] = 0.5; c1.pos[2] = 1;
  Neurocomp_Conn c2 = make_conn(HL, 0, 1, 1);
  c2.pos[0] = 1; c2.pos[1] = 1; c2.pos[2] = 2;
  Neuron_Structure_Add_Conn(ns, 1, 0, &c1);  // stored with the terminal chain first
  Neuron_Structure_Add_Conn(ns, 0, 2, &c2);  // stored with the terminal chain second
  // A separately built twin of chain 0 for comparison after the merge. It belongs to no structure
  // and is therefore killed on its own.
  Locseg_Chain *before0 = vq_test::straight_chain(0, 5);
  Neuron_Structure_Locseg_Chain_Merge_Terminal(ns);
  // The first edge went in as 1 to 0 and is turned round, so that afterwards both edges start at
  // the chain that is hooked onto.
  EXPECT_EQ(ns->graph->edges[0][0], 0);
  EXPECT_EQ(ns->graph->edges[0][1], 1);
  EXPECT_EQ(ns->graph->edges[1][0], 0);
  EXPECT_EQ(ns->graph->edges[1][1], 2);
  // Chain 1 (x 10, head at z 0) meets pos with its head's bottom; chain 2 too.
  const std::pair<int, const Neurocomp_Conn *> moved[2] = {{1, &c1}, {2, &c2}};
  for (const auto &m : moved) {
    double b[3];
    Local_Neuroseg_Bottom(Locseg_Chain_Head_Seg(static_cast<Locseg_Chain *>(ns->comp[m.first].data)), b);
    for (int d = 0; d < 3; ++d) {
      EXPECT_NEAR(b[d], m.second->pos[d], 1e-9) << "chain " << m.first << " axis " << d;
    }
  }
  for (int j = 0; j < 5; ++j) {
    const Local_Neuroseg *a = Locseg_Chain_Peek_Seg_At(static_cast<Locseg_Chain *>(ns->comp[0].data), j);
    const Local_Neuroseg *b = Locseg_Chain_Peek_Seg_At(before0, j);
    EXPECT_EQ(a->pos[2], b->pos[2]);
    EXPECT_EQ(a->seg.h, b->seg.h);
  }
  // The lookup returns the first connection that touches a component. Chain 0 is on both and gives
  // 0, chain 2 is only on the second and gives 1, and 7 is on none and gives -1.
  EXPECT_EQ(Neuron_Structure_Conn_Index(ns, 2), 1);
  EXPECT_EQ(Neuron_Structure_Conn_Index(ns, 0), 0);
  EXPECT_EQ(Neuron_Structure_Conn_Index(ns, 7), -1);
  Kill_Locseg_Chain(before0);
  Kill_Neuron_Structure(ns);
}

// The chain is cut between two roots only if both are closer than 11 to its surface. A root at x
// 11.9 is 10.9 away and allows the cut; one at 12.0 is exactly 11 away and prevents it, whichever
// of the two roots it is.
TEST(NeuronStructureProcess, BreakRootDistanceLimit)
{
  struct Case {
    double x1, x2;
    int components;
  };
  // Chain 0 lies along z at x 0 with radius 1: a root at x is x - 1 from its surface.
  const std::vector<Case> cases = {{11.0, 11.9, 2}, {11.0, 12.0, 1}, {12.0, 11.0, 1}, {3.0, 4.0, 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.x2);
    Neuron_Structure *ns = chain_structure({6});
    // The roots sit at z 2 and 18. Each segment covers 4, so these fall in segment 0 (0 to 4) and
    // segment 4 (16 to 20), and the cut comes after segment 2, midway between them.
    coordinate_3d_t roots[2] = {{c.x1, 0, 2}, {c.x2, 0, 18}};
    Locseg_Chain *chain = static_cast<Locseg_Chain *>(ns->comp[0].data);
    EXPECT_NEAR(Locseg_Chain_Point_Dist(chain, roots[1], nullptr, nullptr), c.x2 - 1.0, 1e-12);
    Neuron_Structure_Break_Root(ns, roots, 2);
    ASSERT_EQ(Neuron_Structure_Component_Number(ns), c.components);
    if (c.components == 2) {
      // Nearest segments 0 and 4: the chain keeps 0..2, the new component gets 3..5.
      EXPECT_EQ(Locseg_Chain_Length(static_cast<Locseg_Chain *>(ns->comp[0].data)), 3);
      EXPECT_EQ(ns->comp[1].type, NEUROCOMP_TYPE_LOCSEG_CHAIN);
      EXPECT_EQ(Locseg_Chain_Length(static_cast<Locseg_Chain *>(ns->comp[1].data)), 3);
    } else {
      EXPECT_EQ(Locseg_Chain_Length(static_cast<Locseg_Chain *>(ns->comp[0].data)), 6);
    }
    Kill_Neuron_Structure(ns);
  }
}

TEST(NeuronStructureProcess, LoadRootThenRemoveNegative)
{
  Neuron_Structure *ns = chain_structure({3, 3, 3});
  // One root close to each chain, at z 6. That is the middle of the second segment, which covers 4
  // to 8, so placing the root there has to split the segment and the chain grows from 3 to 4.
  coordinate_3d_t roots[3] = {{0.5, 0, 6}, {10.5, 1.5, 6}, {20.5, 3, 6}};
  // Consecutive roots are joined, so three roots give two links: chain 0 to 1 and chain 1 to 2.
  EXPECT_EQ(Neuron_Structure_Load_Root(ns, roots, 3), 2);
  ASSERT_EQ(Neuron_Structure_Link_Number(ns), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(ns->graph->edges[i][0], i);
    EXPECT_EQ(ns->graph->edges[i][1], i + 1);
    EXPECT_EQ(ns->conn[i].mode, LK);
    EXPECT_EQ(ns->conn[i].info[0], 0);
    EXPECT_EQ(ns->conn[i].info[1], 1);
    // The negative cost marks a link made from roots, and it is what
    // Neuron_Structure_Remove_Negative_Conn goes by when it takes both links out below.
    EXPECT_EQ(ns->conn[i].cost, -1.0);
  }
  for (int k = 0; k < 3; ++k) {
    // The root is now on the chain: a segment was split there.
    Locseg_Chain *chain = static_cast<Locseg_Chain *>(ns->comp[k].data);
    EXPECT_EQ(Locseg_Chain_Length(chain), 4);
  }
  Neuron_Structure_Remove_Negative_Conn(ns);
  EXPECT_EQ(Neuron_Structure_Link_Number(ns), 0);
  Kill_Neuron_Structure(ns);

  // Components that hold no chain give the roots nothing to attach to, so no link is made and the
  // count is 0.
  Neuron_Structure *empty = Make_Neuron_Structure(2);
  EXPECT_EQ(Neuron_Structure_Load_Root(empty, roots, 3), 0);
  EXPECT_EQ(Neuron_Structure_Link_Number(empty), 0);
  Kill_Neuron_Structure(empty);
}

}  // namespace
