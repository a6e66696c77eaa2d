// A geodesic route across a 256 x 256 x 64 GREY stack of hashed noise (vq_bench::hashed_stack,
// reproduced by peer_stack_graph.py) from (10, 20, 5) to (245, 236, 58), 26-neighbourhood, weight
// Stack_Voxel_Weight: the whole Stack_Route (box, graph, search, route list), the graph build
// alone, and the same search without a graph by Stack_Graph_Shortest_Path and by Stack_Sp_Grow.
// The counter "cost" is the route's cost, for comparison with the peer's.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench_inputs.hpp"
#include "vq_graph.h"
#include "vq_sp_grow.h"
#include "vq_stack_graph.h"

namespace {

const int start[3] = {10, 20, 5};
const int end[3] = {245, 236, 58};

const Stack *input()
{
  static const Stack *s = vq_bench::hashed_stack(GREY, 256, 256, 64);
  return s;
}

size_t index_of(const int *p)
{
  return static_cast<size_t>(p[0]) + 256u * (static_cast<size_t>(p[1]) + 256u * static_cast<size_t>(p[2]));
}

void BM_Stack_Route(benchmark::State &state)
{
  const Stack *s = input();
  double cost = 0;
  for (auto _ : state) {
    Stack_Graph_Workspace *w = New_Stack_Graph_Workspace();
    Int_Arraylist *route = Stack_Route(s, start, end, w);
    cost = w->value;
    benchmark::DoNotOptimize(route);
    Kill_Int_Arraylist(route);
    Kill_Stack_Graph_Workspace(w);
  }
  state.counters["cost"] = cost;
  state.SetItemsProcessed(state.iterations() * 256 * 256 * 64);
}
BENCHMARK(BM_Stack_Route)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Stack_Graph_W(benchmark::State &state)
{
  const Stack *s = input();
  Stack_Graph_Workspace *w = New_Stack_Graph_Workspace();
  for (auto _ : state) {
    VQGraph *g = Stack_Graph_W(s, w);
    benchmark::DoNotOptimize(g);
    Kill_Graph(g);
  }
  Kill_Stack_Graph_Workspace(w);
  state.SetItemsProcessed(state.iterations() * 256 * 256 * 64);
}
BENCHMARK(BM_Stack_Graph_W)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Stack_Graph_Shortest_Path(benchmark::State &state)
{
  const Stack *s = input();
  Stack_Graph_Workspace *w = New_Stack_Graph_Workspace();
  for (auto _ : state) {
    int *path = Stack_Graph_Shortest_Path(s, start, end, w);
    benchmark::DoNotOptimize(path);
    free(path);
  }
  Kill_Stack_Graph_Workspace(w);
  state.SetItemsProcessed(state.iterations() * 256 * 256 * 64);
}
BENCHMARK(BM_Stack_Graph_Shortest_Path)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Stack_Sp_Grow(benchmark::State &state)
{
  const Stack *s = input();
  Sp_Grow_Workspace *w = New_Sp_Grow_Workspace();
  w->wf = Stack_Voxel_Weight;
  const size_t seed = index_of(start), target = index_of(end);
  for (auto _ : state) {
    Int_Arraylist *path = Stack_Sp_Grow(s, &seed, 1, &target, 1, w);
    benchmark::DoNotOptimize(path);
    Kill_Int_Arraylist(path);
  }
  state.counters["cost"] = w->value;
  Kill_Sp_Grow_Workspace(w);
  state.SetItemsProcessed(state.iterations() * 256 * 256 * 64);
}
BENCHMARK(BM_Stack_Sp_Grow)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
