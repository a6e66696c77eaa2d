// The edge-list graph on 2·10^5 vertices and 10^6 weighted edges: Dijkstra from vertex 0 with the
// neighbour lists built in the call and with them ready, duplicate removal, the edge table, Kruskal's
// forest and the breadth-first order. Inputs (reproduced by peer_graph.py): s(k) = splitmix64(k);
// edge i joins s(3i) mod V and s(3i + 1) mod V with the weight 1 + s(3i + 2) mod 100. The forest
// takes distinct weights (s(3i + 2) >> 11)·2^-53 instead, and, to record the sort's cost on ties,
// the first 10^5 edges with 16 weight levels 1 + s(3i + 2) mod 16.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "vq_graph.h"

namespace {

// Times graph routines on one pseudo-random graph that is generated on first use and then shared
// by all the benchmarks. Routines that only read take the shared graph directly, while those that
// rewrite their argument get a new copy in each iteration with the clock paused. A workspace made
// inside the loop charges its creation and release to the measurement; one made before the loop
// carries its contents from one iteration to the next. Rates count input edges, whatever number of
// edges a routine leaves.
constexpr int n_vertex = 200000;
constexpr int n_edge = 1000000;

// Stateless: the value depends on x alone, so edge i can be computed without the edges before it.
// The products rely on unsigned wraparound modulo 2^64.
uint64_t splitmix64(uint64_t x)
{
  uint64_t z = x + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

VQGraph *make_input()
{
  VQGraph *g = Make_Graph(n_vertex, n_edge, 1);
  // Each edge consumes three consecutive arguments, so no two edges share a draw: edge 2 uses 6, 7
  // and 8. Nothing filters the ends, so self-loops and repeated vertex pairs can occur. Weights
  // are whole numbers from 1 to 100.
  for (uint64_t i = 0; i < n_edge; ++i) {
    Graph_Add_Weighted_Edge(g, static_cast<int>(splitmix64(3 * i) % n_vertex),
                            static_cast<int>(splitmix64(3 * i + 1) % n_vertex),
                            1.0 + static_cast<double>(splitmix64(3 * i + 2) % 100));
  }
  return g;
}

const VQGraph *input()
{
  // Built by the first caller and kept until the process ends, so callers must neither change nor
  // kill it.
  static const VQGraph *g = make_input();
  return g;
}

void BM_Shortest_Path_From_Edges(benchmark::State &state)
{
  const VQGraph *g = input();
  for (auto _ : state) {
    // A new workspace in each iteration keeps neighbour lists from an earlier call from being
    // reused.
    Graph_Workspace *gw = New_Graph_Workspace();
    benchmark::DoNotOptimize(Graph_Shortest_Path(g, 0, gw));
    Kill_Graph_Workspace(gw);
  }
  state.SetItemsProcessed(state.iterations() * n_edge);
}

void BM_Shortest_Path_Search(benchmark::State &state)
{
  const VQGraph *g = input();
  Graph_Workspace *gw = New_Graph_Workspace();
  Graph_Neighbor_List(g, gw);
  // The flag vouches for the lists just built, which holds only while g stays unchanged.
  Graph_Workspace_Set_Readiness(gw, GRAPH_WORKSPACE_CONNECTION, 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(Graph_Shortest_Path(g, 0, gw));
  }
  Kill_Graph_Workspace(gw);
  state.SetItemsProcessed(state.iterations() * n_edge);
}

void BM_Remove_Duplicated_Edge(benchmark::State &state)
{
  for (auto _ : state) {
    state.PauseTiming();
    // Removal edits the graph in place, so a reused copy would have no duplicates left after the
    // first iteration.
    VQGraph *g = Copy_Graph(input());
    state.ResumeTiming();
    benchmark::DoNotOptimize(Graph_Remove_Duplicated_Edge(g));
    state.PauseTiming();
    Kill_Graph(g);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n_edge);
}

void BM_Update_Edge_Table(benchmark::State &state)
{
  const VQGraph *g = input();
  Graph_Workspace *gw = New_Graph_Workspace();
  for (auto _ : state) {
    Graph_Update_Edge_Table(g, gw);
    benchmark::DoNotOptimize(gw->edge_map->array);
  }
  Kill_Graph_Workspace(gw);
  state.SetItemsProcessed(state.iterations() * n_edge);
}

// Weights replaced by weight(i) on the first n edges.
template <typename Weight>
VQGraph *reweighted(int n, Weight weight)
{
  VQGraph *g = Copy_Graph(input());
  // Lowering the count drops the tail of the copy, so n must not exceed n_edge.
  g->nedge = n;
  for (int i = 0; i < n; ++i) {
    g->weights[i] = weight(static_cast<uint64_t>(i));
  }
  return g;
}

void BM_To_Mst2(benchmark::State &state)
{
  const int n = static_cast<int>(state.range(0));
  const int levels = static_cast<int>(state.range(1));
  const VQGraph *source = reweighted(n, [=](uint64_t i) {
    const uint64_t s = splitmix64(3 * i + 2);
    // Shifting by 11 keeps 53 bits, which a double holds exactly, giving weights in [0, 1): s =
    // 2^63 becomes 2^52 and then 0.5. With 16 levels, s = 35 gives 1 + 3 = 4. Testing for zero
    // first also avoids a remainder by zero.
    return levels == 0 ? static_cast<double>(s >> 11) * 0x1p-53 : 1.0 + static_cast<double>(s % levels);
  });
  Graph_Workspace *gw = New_Graph_Workspace();
  for (auto _ : state) {
    state.PauseTiming();
    VQGraph *g = Copy_Graph(source);
    state.ResumeTiming();
    Graph_To_Mst2(g, gw);
    benchmark::DoNotOptimize(g->nedge);
    state.PauseTiming();
    Kill_Graph(g);
    state.ResumeTiming();
  }
  Kill_Graph_Workspace(gw);
  // Unlike the shared input, this reweighted copy belongs to the benchmark; the cast only removes
  // the const added above.
  Kill_Graph(const_cast<VQGraph *>(source));
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_Traverse_B(benchmark::State &state)
{
  const VQGraph *g = input();
  for (auto _ : state) {
    Graph_Workspace *gw = New_Graph_Workspace();
    benchmark::DoNotOptimize(Graph_Traverse_B(g, 0, gw).tail);
    Kill_Graph_Workspace(gw);
  }
  state.SetItemsProcessed(state.iterations() * n_edge);
}

void BM_Traverse_B_Search(benchmark::State &state)
{
  const VQGraph *g = input();
  Graph_Workspace *gw = New_Graph_Workspace();
  Graph_Neighbor_List(g, gw);
  Graph_Workspace_Set_Readiness(gw, GRAPH_WORKSPACE_CONNECTION, 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(Graph_Traverse_B(g, 0, gw).tail);
  }
  Kill_Graph_Workspace(gw);
  state.SetItemsProcessed(state.iterations() * n_edge);
}

}  // namespace

// The arguments are edge count and weight levels, 0 meaning distinct weights. The second case
// averages 100000 / 16 = 6250 edges per weight.
BENCHMARK(BM_To_Mst2)->Args({n_edge, 0})->Args({100000, 16})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Traverse_B)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Traverse_B_Search)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Shortest_Path_From_Edges)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Shortest_Path_Search)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Remove_Duplicated_Edge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Update_Edge_Table)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
