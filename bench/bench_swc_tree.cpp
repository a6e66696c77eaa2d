// Building SWC trees the way the road's output step does.
//   Hang_Children/n     n new nodes hung one after another under a virtual root
//                       (Swc_Tree_Node_Set_Parent), as Neuron_Structure_To_Swc_Tree_Circle_Z
//                       hangs every circle first; the nodes are made and the tree freed outside
//                       the timing (fresh heap pages fault slowly on a virtual machine).
//   Circle_Tree/n       Neuron_Structure_To_Swc_Tree_Circle_Z on n circles in chains of 40 (each
//                       a run of links), every chain's head linked to a circle of an earlier chain
//                       (circle i at x = i, radius 1).
#include <benchmark/benchmark.h>

#include <vector>

#include "vq_geo3d_circle.h"
#include "vq_neurocomp_conn.h"
#include "vq_neuron_structure.h"
#include "vq_swc_tree.h"

namespace {

void BM_Swc_Tree_Hang_Children(benchmark::State &state)
{
  const int n = static_cast<int>(state.range(0));
  std::vector<Swc_Tree_Node *> nodes(static_cast<size_t>(n));
  for (auto _ : state) {
    state.PauseTiming();
    Swc_Tree *tree = New_Swc_Tree();
    tree->root = Make_Virtual_Swc_Tree_Node();
    for (int i = 0; i < n; ++i) {
      nodes[static_cast<size_t>(i)] = New_Swc_Tree_Node();
      nodes[static_cast<size_t>(i)]->node.id = i + 1;
    }
    state.ResumeTiming();
    for (Swc_Tree_Node *tn : nodes) {
      Swc_Tree_Node_Set_Parent(tn, tree->root);
    }
    benchmark::DoNotOptimize(tree->root->first_child);
    state.PauseTiming();
    Kill_Swc_Tree(tree);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Swc_Tree_Hang_Children)->DenseRange(5000, 20000, 5000)->Arg(40000)->Arg(80000)->Iterations(5)->Unit(benchmark::kMillisecond);

Neuron_Structure *chained_circles(int n)
{
  constexpr int run = 40;
  Neuron_Structure *ns = Make_Neuron_Structure(n);
  for (int i = 0; i < n; ++i) {
    Geo3d_Circle *c = New_Geo3d_Circle();
    c->center[0] = i;
    c->center[1] = i % run;
    c->center[2] = 0;
    c->radius = 1;
    Set_Neuron_Component(ns->comp + i, NEUROCOMP_TYPE_GEO3D_CIRCLE, c);
  }
  Neurocomp_Conn conn;
  Default_Neurocomp_Conn(&conn);
  conn.mode = NEUROCOMP_CONN_LINK;
  conn.info[0] = 0;
  conn.info[1] = 1;
  for (int i = 0; i < n; ++i) {
    conn.cost = i;
    if (i % run != 0) {
      Neuron_Structure_Add_Conn(ns, i - 1, i, &conn);
    } else if (i > 0) {
      Neuron_Structure_Add_Conn(ns, (i / 2) - (i / 2) % run + run / 2, i, &conn);
    }
  }
  return ns;
}

void BM_Swc_Tree_Circle_Tree(benchmark::State &state)
{
  const int n = static_cast<int>(state.range(0));
  Neuron_Structure *ns = chained_circles(n);
  for (auto _ : state) {
    Swc_Tree *tree = Neuron_Structure_To_Swc_Tree_Circle_Z(ns, 1.0, nullptr);
    benchmark::DoNotOptimize(tree->root->first_child);
    state.PauseTiming();
    Kill_Swc_Tree(tree);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
  Kill_Neuron_Structure(ns);
}
BENCHMARK(BM_Swc_Tree_Circle_Tree)->DenseRange(5000, 20000, 5000)->Arg(40000)->Arg(80000)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
