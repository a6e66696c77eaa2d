// SWC files of neuron structures loaded by NEURON (nrniv with its SWC importer), and the unbranched
// runs counted in the files themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "chain_structure.hpp"
#include "container_support.hpp"
#include "image_lib.h"
#include "tube_stack.hpp"
#include "vq_geo3d_scalar_field.h"
#include "vq_local_neuroseg.h"
#include "vq_local_neuroseg_ellipse.h"
#include "vq_local_neuroseg_geometry.h"
#include "vq_local_neuroseg_search.h"
#include "vq_locne_chain.h"
#include "vq_neuron_structure.h"
#include "vq_segment_chain.h"
#include "vq_swc_tree.h"

namespace {

using vq_test::chain_structure;
using vq_test::file_text;
using vq_test::make_conn;
using vq_test::Swc_Line;

bool have_nrniv() { return system("command -v nrniv > /dev/null 2>&1") == 0; }

struct Nrn_Load {
  int status = -1;
  int sections = -1;
  std::string output;
};

// Loads the file with Import3d_SWC_read and instantiates it with Import3d_GUI, then counts the
// sections made.
Nrn_Load load_in_neuron(const std::string &swc)
{
  {
    std::ofstream hoc("load.hoc");
    hoc << "load_file(\"stdlib.hoc\")\n"
           "load_file(\"import3d.hoc\")\n"
           "objref r, g\n"
           "r = new Import3d_SWC_read()\n"
           "r.input(\""
        << swc
        << "\")\n"
           "g = new Import3d_GUI(r, 0)\n"
           "g.instantiate(nil)\n"
           "n = 0\n"
           "forall n += 1\n"
           "printf(\"sections %d\\n\", n)\n"
           "quit()\n";
  }
  Nrn_Load load;
  load.status = system("nrniv -nogui load.hoc < /dev/null > nrn.txt 2>&1");
  load.output = file_text("nrn.txt");
  const size_t at = load.output.find("sections ");
  if (at != std::string::npos) {
    load.sections = atoi(load.output.c_str() + at + 9);
  }
  return load;
}

bool has_error_line(const std::string &text) { return text.find("error") != std::string::npos; }

// Unbranched runs of the file as NEURON's importer cuts them: all soma points (type 1) make one
// section; every other link starts a section where its parent is a root, a branch point or of
// another type.
int count_runs(const std::vector<Swc_Line> &lines)
{
  std::map<int, const Swc_Line *> by_id;
  std::map<int, int> children;
  bool soma = false;
  for (const Swc_Line &l : lines) {
    by_id[l.id] = &l;
    soma = soma || l.type == 1;
  }
  for (const Swc_Line &l : lines) {
    if (l.parent >= 0) {
      ++children[l.parent];
    }
  }
  int runs = soma ? 1 : 0;
  for (const Swc_Line &l : lines) {
    if (l.parent < 0 || l.type == 1) {
      continue;
    }
    const Swc_Line &p = *by_id.at(l.parent);
    if (p.parent < 0 || children[p.id] >= 2 || p.type != l.type) {
      ++runs;
    }
  }
  return runs;
}

// Chains of 4, 2 and 3 segments: chain 1's head on segment 1 of chain 0, chain 2's head on
// segment 0 of chain 1.
Neuron_Structure *head_hooked_432()
{
  Neuron_Structure *ns = chain_structure({4, 2, 3});
  const Neurocomp_Conn a = make_conn(NEUROCOMP_CONN_HL, 0, 1, 0.5);
  const Neurocomp_Conn b = make_conn(NEUROCOMP_CONN_HL, 0, 0, 0.25);
  Neuron_Structure_Add_Conn(ns, 1, 0, &a);
  Neuron_Structure_Add_Conn(ns, 2, 1, &b);
  return ns;
}

TEST(NeuronReference, ChainAndTreePathsLoad)
{
  if (!have_nrniv()) {
    GTEST_SKIP() << "nrniv (package neuron) is not installed";
  }
  Neuron_Structure *ns = head_hooked_432();
  Neuron_Structure_To_Swc_File(ns, "chains.swc");
  Neuron_Structure *circles = Neuron_Structure_Locseg_Chain_To_Circle(ns);
  Neuron_Structure_To_Swc_File(circles, "tree.swc");

  const struct {
    const char *file;
    int sections;
  } cases[] = {{"chains.swc", 4}, {"tree.swc", 6}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    const auto lines = vq_test::swc_lines(file_text(c.file));
    EXPECT_EQ(count_runs(lines), c.sections);
    const Nrn_Load load = load_in_neuron(c.file);
    EXPECT_EQ(load.status, 0) << load.output;
    EXPECT_FALSE(has_error_line(load.output)) << load.output;
    EXPECT_EQ(load.sections, c.sections) << load.output;
  }
  Kill_Neuron_Structure(circles);
  Kill_Neuron_Structure(ns);
}

// What the chain path's header says: a chain hooked with its tail is written from its tail, and
// NEURON refuses the file; the tree path of the same structure loads.
TEST(NeuronReference, TailHookRefusedOnChainPathOnly)
{
  if (!have_nrniv()) {
    GTEST_SKIP() << "nrniv (package neuron) is not installed";
  }
  Neuron_Structure *ns = chain_structure({4, 2, 3});
  const Neurocomp_Conn tail = make_conn(NEUROCOMP_CONN_HL, 1, 1, 0.5);
  Neuron_Structure_Add_Conn(ns, 1, 0, &tail);
  Neuron_Structure_To_Swc_File(ns, "chains.swc");
  const Nrn_Load refused = load_in_neuron("chains.swc");
  EXPECT_NE(refused.output.find("is not less than id"), std::string::npos) << refused.output;
  Neuron_Structure *circles = Neuron_Structure_Locseg_Chain_To_Circle(ns);
  Neuron_Structure_To_Swc_File(circles, "tree.swc");
  const Nrn_Load load = load_in_neuron("tree.swc");
  EXPECT_EQ(load.status, 0);
  EXPECT_FALSE(has_error_line(load.output)) << load.output;
  EXPECT_EQ(load.sections, count_runs(vq_test::swc_lines(file_text("tree.swc"))));
  Kill_Neuron_Structure(circles);
  Kill_Neuron_Structure(ns);
}

// Elliptic slices along a tube of the stack, from a to b at the given spacing, each started off
// the axis by `off` and fitted to the stack (radii and in-plane offsets).
Locne_Chain *slices_along(const double *a, const double *b, double spacing, double radius, const double *off,
                          const Stack *stack)
{
  Locne_Chain *chain = New_Locne_Chain();
  double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  for (double &x : d) {
    x /= length;
  }
  // The slice normal (0, 0, 1) turned about X by theta, then about Z by psi.
  const double theta = std::acos(d[2]);
  const double psi = std::atan2(d[0], -d[1]);
  for (double t = 0; t <= length + 1e-9; t += spacing) {
    Local_Neuroseg_Ellipse *e = New_Local_Neuroseg_Ellipse();
    const double on_axis[3] = {a[0] + t * d[0], a[1] + t * d[1], a[2] + t * d[2]};
    Set_Local_Neuroseg_Ellipse(e, radius, radius, theta, psi, 0, 0, 0, on_axis[0] + off[0], on_axis[1] + off[1],
                               on_axis[2] + off[2]);
    int index[10];
    const int nvar = Local_Neuroseg_Ellipse_Var_Mask_To_Index(0x33, 0, index);
    Fit_Local_Neuroseg_Ellipse(e, stack, index, nvar, 1.0, nullptr);
    double center[3];
    Local_Neuroseg_Ellipse_Center(e, center);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(center[i], on_axis[i], 0.3) << "slice at " << t << " axis " << i;
    }
    Locne_Chain_Add_Node(chain, Make_Locne_Node(e, nullptr), DL_TAIL);
  }
  return chain;
}

// Two tubes forming a T in one stack: a trunk along x and a branch along y ending on it. Slices
// started beside the tubes and fitted to them become segment chains; the branch's end hooks onto its nearest trunk segment;
// the structure is reduced to a tree and written both ways.
TEST(NeuronReference, TwoTubesFormingATee)
{
  const std::vector<vq_test::Tube> tubes = {{{0, 20, 10}, {1, 0, 0}, 2.0, 5, 55}, {{30, 20, 10}, {0, 1, 0}, 2.0, 3, 26}};
  Stack *stack = vq_test::make_tube_stack(GREY, 60, 50, 21, 1.0, tubes, 10, 200, 0, 1);
  const double trunk_a[3] = {6, 20, 10}, trunk_b[3] = {54, 20, 10};
  const double branch_a[3] = {30, 45, 10}, branch_b[3] = {30, 24, 10};
  const double trunk_off[3] = {0, 0.8, -0.6}, branch_off[3] = {0.8, 0, -0.6};
  Locne_Chain *trunk_slices = slices_along(trunk_a, trunk_b, 3, 2, trunk_off, stack);
  Locne_Chain *branch_slices = slices_along(branch_a, branch_b, 3, 2, branch_off, stack);
  Locseg_Chain *trunk = Locne_Chain_To_Locseg_Chain(trunk_slices);
  Locseg_Chain *branch = Locne_Chain_To_Locseg_Chain(branch_slices);
  Kill_Locne_Chain(trunk_slices);
  Kill_Locne_Chain(branch_slices);
  ASSERT_EQ(Locseg_Chain_Length(trunk), 16);
  ASSERT_EQ(Locseg_Chain_Length(branch), 7);

  // The branch's tail end (near the trunk) hooks onto the nearest trunk segment.
  Local_Neuroseg *tail = Locseg_Chain_Tail_Seg(branch);
  double end[3];
  Local_Neuroseg_Top(tail, end);
  int hooked = -1;
  Locseg_Chain_Point_Dist(trunk, end, &hooked, nullptr);
  ASSERT_GE(hooked, 0);
  double bottom[3], top[3];
  Local_Neuroseg_Bottom(Locseg_Chain_Peek_Seg_At(trunk, hooked), bottom);
  Local_Neuroseg_Top(Locseg_Chain_Peek_Seg_At(trunk, hooked), top);
  EXPECT_LE(bottom[0], 30.0 + 1e-9);
  EXPECT_GE(top[0], 30.0 - 1e-9);

  Neuron_Structure *ns = Make_Neuron_Structure(2);
  Set_Neuron_Component(ns->comp, NEUROCOMP_TYPE_LOCSEG_CHAIN, trunk);
  Set_Neuron_Component(ns->comp + 1, NEUROCOMP_TYPE_LOCSEG_CHAIN, branch);
  Neurocomp_Conn hook = make_conn(NEUROCOMP_CONN_HL, 1, hooked, 1.0);
  for (int i = 0; i < 3; ++i) {
    hook.pos[i] = end[i];
  }
  Neuron_Structure_Add_Conn(ns, 1, 0, &hook);
  Neuron_Structure_To_Tree(ns);
  ASSERT_EQ(Neuron_Structure_Link_Number(ns), 1);

  Neuron_Structure_To_Swc_File(ns, "tee-chains.swc");
  Neuron_Structure *circles = Neuron_Structure_Locseg_Chain_To_Circle(ns);
  Neuron_Structure_To_Swc_File(circles, "tee-tree.swc");
  for (const char *file : {"tee-chains.swc", "tee-tree.swc"}) {
    SCOPED_TRACE(file);
    const auto lines = vq_test::swc_lines(file_text(file));
    ASSERT_EQ(lines.size(), 16u + 2 + 7 + 2);
    std::set<int> ids;
    int roots = 0;
    for (const Swc_Line &l : lines) {
      ids.insert(l.id);
      roots += l.parent < 0;
    }
    EXPECT_EQ(ids.size(), lines.size());  // unique ids
    EXPECT_EQ(roots, 1);
    // The branch's node nearest the trunk hangs on a trunk node, or carries it: one link between them.
    std::map<int, const Swc_Line *> by_id;
    for (const Swc_Line &l : lines) {
      by_id[l.id] = &l;
    }
    int crossings = 0;
    for (const Swc_Line &l : lines) {
      if (l.parent >= 0) {
        const Swc_Line &p = *by_id.at(l.parent);
        const auto trunk = [](const Swc_Line &q) { return q.y < 22; };  // the trunk lies at y 20
        if (trunk(l) != trunk(p)) {
          ++crossings;
          const Swc_Line &on_trunk = trunk(l) ? l : p;
          EXPECT_GE(on_trunk.x, bottom[0] - 1e-9);
          EXPECT_LE(on_trunk.x, top[0] + 1e-9);
        }
      }
    }
    EXPECT_EQ(crossings, 1);
  }
  if (have_nrniv()) {
    const Nrn_Load load = load_in_neuron("tee-tree.swc");
    EXPECT_EQ(load.status, 0) << load.output;
    EXPECT_FALSE(has_error_line(load.output)) << load.output;
    EXPECT_EQ(load.sections, count_runs(vq_test::swc_lines(file_text("tee-tree.swc")))) << load.output;
  }
  Kill_Neuron_Structure(circles);
  Kill_Neuron_Structure(ns);
  Kill_Stack(stack);
}

// The same T traced: one seed on each tube, evaluated (Trace_Evaluate_Seed) and traced with
// elliptic slices (Trace_Locne) from the seed segment's central slice; the branch's end nearer the
// trunk hooks onto its nearest trunk segment.
TEST(NeuronReference, TracedTee)
{
  const std::vector<vq_test::Tube> tubes = {{{0, 20, 10}, {1, 0, 0}, 2.0, 5, 55}, {{30, 20, 10}, {0, 1, 0}, 2.0, 3, 26}};
  Stack *stack = vq_test::make_tube_stack(GREY, 60, 50, 21, 1.0, tubes, 10, 200, 0, 1);
  double points[6] = {16, 20, 10, 30, 36, 10};
  double values[2] = {2, 2};
  Geo3d_Scalar_Field field{2, reinterpret_cast<coordinate_3d_t *>(points), values};
  Trace_Evaluate_Seed_Workspace *ws = New_Trace_Evaluate_Seed_Workspace();
  vq_test::stdout_of([&] { Trace_Evaluate_Seed(&field, stack, 1.0, ws); });
  Locseg_Chain *chains[2] = {nullptr, nullptr};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(Local_Neuroseg_Good_Score(&ws->locseg[i], ws->score[i], ws->min_score), 1) << "seed " << i;
    Local_Neuroseg_Ellipse *slice = Local_Neuroseg_Central_Ellipse(&ws->locseg[i], nullptr);
    ASSERT_NE(slice, nullptr);
    Locne_Chain *traced = Locne_Chain_Trace_Init(stack, 1.0, slice, nullptr);
    Trace_Workspace *tw = Make_Locne_Trace_Workspace(DL_BOTHDIR, 5000, 0.3, 10, 3);
    vq_test::stdout_of([&] { Trace_Locne(stack, 1.0, traced, tw); });
    chains[i] = Locne_Chain_To_Locseg_Chain(traced);
    Kill_Trace_Workspace(tw);
    Kill_Locne_Chain(traced);
  }
  Kill_Trace_Evaluate_Seed_Workspace(ws);
  Locseg_Chain *trunk = chains[0];
  Locseg_Chain *branch = chains[1];
  // Each chain follows its own tube over most of its length; near the junction the branch's signal
  // pulls the trunk's slices toward it.
  const struct {
    const Locseg_Chain *chain;
    int along;        // the tube's axis
    double lo, hi;    // the tube's extent along it
    double across[3]; // the axis position on the other coordinates
    double junction;  // where the other tube meets it
  } follow[] = {{trunk, 0, 5, 55, {0, 20, 10}, 30}, {branch, 1, 23, 46, {30, 0, 10}, 23}};
  for (const auto &f : follow) {
    const int n = Locseg_Chain_Length(f.chain);
    ASSERT_GT(n, 10);
    double lo = INFINITY, hi = -INFINITY;
    for (int k = 0; k < n; ++k) {
      double c[3];
      Local_Neuroseg_Center(Locseg_Chain_Peek_Seg_At(f.chain, k), c);
      for (int a = 0; a < 3; ++a) {
        if (a != f.along && c[f.along] > f.lo + 3 && c[f.along] < f.hi - 3 && std::fabs(c[f.along] - f.junction) > 4) {
          EXPECT_NEAR(c[a], f.across[a], 1.5) << "axis " << f.along << " segment " << k << " coordinate " << a;
        }
      }
      lo = std::min(lo, c[f.along]);
      hi = std::max(hi, c[f.along]);
    }
    EXPECT_LT(lo, f.lo + 0.25 * (f.hi - f.lo)) << "axis " << f.along;
    EXPECT_GT(hi, f.hi - 0.25 * (f.hi - f.lo)) << "axis " << f.along;
  }

  // The branch end nearer the trunk: the head segment's bottom or the tail segment's top.
  double ends[2][3];
  Local_Neuroseg_Bottom(Locseg_Chain_Head_Seg(branch), ends[0]);
  Local_Neuroseg_Top(Locseg_Chain_Tail_Seg(branch), ends[1]);
  int index[2] = {-1, -1};
  const double dist[2] = {Locseg_Chain_Point_Dist(trunk, ends[0], &index[0], nullptr),
                          Locseg_Chain_Point_Dist(trunk, ends[1], &index[1], nullptr)};
  const int end = dist[1] < dist[0] ? 1 : 0;
  const int hooked = index[end];
  ASSERT_GE(hooked, 0);
  EXPECT_LT(dist[end], 4.0);
  double bottom[3], top[3];
  Local_Neuroseg_Bottom(Locseg_Chain_Peek_Seg_At(trunk, hooked), bottom);
  Local_Neuroseg_Top(Locseg_Chain_Peek_Seg_At(trunk, hooked), top);
  EXPECT_LE(std::min(bottom[0], top[0]), 31.5);
  EXPECT_GE(std::max(bottom[0], top[0]), 28.5);

  const int trunk_length = Locseg_Chain_Length(trunk);
  const int branch_length = Locseg_Chain_Length(branch);
  Neuron_Structure *ns = Make_Neuron_Structure(2);
  Set_Neuron_Component(ns->comp, NEUROCOMP_TYPE_LOCSEG_CHAIN, trunk);
  Set_Neuron_Component(ns->comp + 1, NEUROCOMP_TYPE_LOCSEG_CHAIN, branch);
  Neurocomp_Conn hook = make_conn(NEUROCOMP_CONN_HL, end, hooked, 1.0);
  for (int i = 0; i < 3; ++i) {
    hook.pos[i] = ends[end][i];
  }
  Neuron_Structure_Add_Conn(ns, 1, 0, &hook);
  Neuron_Structure_To_Tree(ns);
  ASSERT_EQ(Neuron_Structure_Link_Number(ns), 1);
  Neuron_Structure_To_Swc_File(ns, "traced-chains.swc");
  Neuron_Structure *circles = Neuron_Structure_Locseg_Chain_To_Circle(ns);
  Neuron_Structure_To_Swc_File(circles, "traced-tree.swc");

  // The trunk's points are the chain path's first run of ids; the hooked segment's node has id
  // hooked + 2 there.
  using Point = std::tuple<double, double, double, double>;
  const auto point = [](const Swc_Line &l) { return Point{l.x, l.y, l.z, l.d}; };
  const auto chain_lines = vq_test::swc_lines(file_text("traced-chains.swc"));
  std::set<Point> trunk_points;
  Point hooked_point{};
  for (const Swc_Line &l : chain_lines) {
    if (l.id <= trunk_length + 2) {
      trunk_points.insert(point(l));
    }
    if (l.id == hooked + 2) {
      hooked_point = point(l);
    }
  }
  ASSERT_EQ(trunk_points.size(), static_cast<size_t>(trunk_length + 2));
  for (const char *file : {"traced-chains.swc", "traced-tree.swc"}) {
    SCOPED_TRACE(file);
    const auto lines = vq_test::swc_lines(file_text(file));
    ASSERT_EQ(lines.size(), static_cast<size_t>(trunk_length + 2 + branch_length + 2));
    std::set<int> ids;
    std::map<int, const Swc_Line *> by_id;
    int roots = 0;
    for (const Swc_Line &l : lines) {
      ids.insert(l.id);
      by_id[l.id] = &l;
      roots += l.parent < 0;
    }
    EXPECT_EQ(ids.size(), lines.size());
    EXPECT_EQ(roots, 1);
    // Exactly one link joins the branch to the trunk, at the hooked segment's node.
    int crossings = 0;
    for (const Swc_Line &l : lines) {
      if (l.parent < 0) {
        continue;
      }
      ASSERT_EQ(by_id.count(l.parent), 1u) << l.id;
      const Swc_Line &p = *by_id.at(l.parent);
      const bool l_trunk = trunk_points.count(point(l)) > 0;
      const bool p_trunk = trunk_points.count(point(p)) > 0;
      if (l_trunk != p_trunk) {
        ++crossings;
        EXPECT_TRUE(point(l_trunk ? l : p) == hooked_point);
      }
    }
    EXPECT_EQ(crossings, 1);
  }
  // The chain path: the branch's first line hangs on the hooked segment's node.
  const Swc_Line *first_branch = nullptr;
  for (const Swc_Line &l : chain_lines) {
    if (l.id > trunk_length + 2) {
      first_branch = &l;
      break;
    }
  }
  ASSERT_NE(first_branch, nullptr);
  EXPECT_EQ(first_branch->parent, hooked + 2);
  if (have_nrniv()) {
    const Nrn_Load load = load_in_neuron("traced-tree.swc");
    EXPECT_EQ(load.status, 0) << load.output;
    EXPECT_FALSE(has_error_line(load.output)) << load.output;
    EXPECT_EQ(load.sections, count_runs(vq_test::swc_lines(file_text("traced-tree.swc")))) << load.output;
  }
  Kill_Neuron_Structure(circles);
  Kill_Neuron_Structure(ns);
  Kill_Stack(stack);
}

}  // namespace
