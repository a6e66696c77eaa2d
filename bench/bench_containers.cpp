// The integer heaps against the standard library's binary heap.
//
// Dijkstra on a 6-connected n^3 grid whose voxel costs come from a fixed seed (entering a voxel
// costs 1 + hash(v) mod 16 in sixteenths), from the centre voxel, run three ways:
//   - the indexed heap through the exported functions (Int_Heap_Add_I, _Update_I, _Remove_I),
//   - the same heap inline, as the library's own searches use it (vqp_int_heap.hpp),
//   - std::priority_queue of (distance, voxel) pairs with lazy deletion: a lowered distance pushes
//     a new pair and stale pairs are skipped when they come out.
// All three settle voxels with equal distances (checked once before timing). The second argument
// selects the pages of the per-voxel arrays (costs, distances, marks), the same for all three:
// 0 plain 4 KiB pages, 1 transparent huge pages advised before the arrays are first touched. The
// heap's scattered key reads and mark writes pay a page walk each on 4 KiB pages.
//
// Plain heap: 10^7 Int_Heap_Add of hashed ints, then 10^7 Int_Heap_Remove, against
// std::priority_queue<int, std::vector<int>, std::greater<int>> push and pop.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <queue>
#include <utility>
#include <vector>

#include "vq_int_arraylist.h"
#include "vqp_hugepages.hpp"
#include "vqp_int_heap.hpp"

namespace {

uint32_t hash32(uint64_t i) { return static_cast<uint32_t>((i * 2654435761u) >> 7); }

// A per-voxel array, 2 MiB-aligned; with huge pages advised before anything touches it.
template <typename T>
struct Voxel_Array {
  T *p;
  size_t n;

  Voxel_Array(size_t count, bool huge) : n(count)
  {
    constexpr size_t align = size_t{2} << 20;
    const size_t bytes = (count * sizeof(T) + align - 1) / align * align;
    p = static_cast<T *>(aligned_alloc(align, bytes));
    if (p == nullptr) {
      abort();
    }
    if (huge) {
      vq::advise_huge_pages(p, bytes);
    }
    std::fill(p, p + n, T{});
  }
  ~Voxel_Array() { free(p); }
  Voxel_Array(const Voxel_Array &) = delete;
  Voxel_Array &operator=(const Voxel_Array &) = delete;
  T *data() const { return p; }
  bool operator==(const Voxel_Array &o) const { return std::equal(p, p + n, o.p); }
};

struct Grid {
  int n;
  bool huge;
  Voxel_Array<double> cost;

  Grid(int side, bool huge_pages)
      : n(side), huge(huge_pages), cost(static_cast<size_t>(side) * side * side, huge_pages)
  {
    for (size_t v = 0; v < cost.n; ++v) {
      cost.p[v] = 1.0 + static_cast<double>(hash32(v) % 16) / 16.0;
    }
  }

  size_t size() const { return cost.n; }
  int64_t voxels() const { return static_cast<int64_t>(cost.n); }
  int source() const { return (n / 2 * n + n / 2) * n + n / 2; }

  // Calls f(u) for each face neighbour u of v.
  template <typename F>
  void neighbours(int v, F f) const
  {
    const int x = v % n, y = v / n % n, z = v / (n * n);
    const int plane = n * n;
    if (x > 0) f(v - 1);
    if (x < n - 1) f(v + 1);
    if (y > 0) f(v - n);
    if (y < n - 1) f(v + n);
    if (z > 0) f(v - plane);
    if (z < n - 1) f(v + plane);
  }
};

struct Exported {
  static void add(Int_Arraylist *h, int v, const double *d, int *c) { Int_Heap_Add_I(h, v, d, c); }
  static void update(Int_Arraylist *h, int v, const double *d, int *c) { Int_Heap_Update_I(h, v, d, c); }
  static int remove(Int_Arraylist *h, const double *d, int *c) { return Int_Heap_Remove_I(h, d, c); }
};

struct Inline {
  static void add(Int_Arraylist *h, int v, const double *d, int *c) { vq::int_heap_i_ops::add(h, v, d, c); }
  static void update(Int_Arraylist *h, int v, const double *d, int *c) { vq::int_heap_i_ops::update(h, v, d, c); }
  static int remove(Int_Arraylist *h, const double *d, int *c) { return vq::int_heap_i_ops::remove(h, d, c); }
};

// The caller's contract of the indexed heap: marks 0 unseen, 1 settled, >= 2 queued.
template <typename Heap>
void indexed_dijkstra(const Grid &g, Voxel_Array<double> &dist, Voxel_Array<int> &checked)
{
  double *d = dist.data();
  int *c = checked.data();
  std::fill(d, d + g.size(), std::numeric_limits<double>::infinity());
  std::fill(c, c + g.size(), 0);
  const double *cost = g.cost.data();
  Int_Arraylist *heap = Int_Arraylist_New(1, 1023);
  int v = g.source();
  d[v] = 0.0;
  c[v] = 1;
  for (;;) {
    const double dv = d[v];
    g.neighbours(v, [&](int u) {
      if (c[u] == 1) {
        return;
      }
      const double du = dv + cost[u];
      if (du < d[u]) {
        d[u] = du;
        if (c[u] < 2) {
          Heap::add(heap, u, d, c);
        } else {
          Heap::update(heap, u, d, c);
        }
      }
    });
    if (heap->length < 2) {
      break;
    }
    v = Heap::remove(heap, d, c);
    c[v] = 1;
  }
  Kill_Int_Arraylist(heap);
}

void lazy_dijkstra(const Grid &g, Voxel_Array<double> &dist, Voxel_Array<int> &settled_marks)
{
  using item = std::pair<double, int>;
  int *settled = settled_marks.data();
  std::fill(dist.data(), dist.data() + g.size(), std::numeric_limits<double>::infinity());
  std::fill(settled, settled + g.size(), 0);
  std::vector<item> storage;
  storage.reserve(1024);
  std::priority_queue<item, std::vector<item>, std::greater<item>> queue(std::greater<item>(), std::move(storage));
  const double *cost = g.cost.data();
  double *d = dist.data();
  d[g.source()] = 0.0;
  queue.push({0.0, g.source()});
  while (!queue.empty()) {
    const auto [dv, v] = queue.top();
    queue.pop();
    if (settled[v]) {
      continue;
    }
    settled[v] = 1;
    g.neighbours(v, [&](int u) {
      if (settled[u]) {
        return;
      }
      const double du = dv + cost[u];
      if (du < d[u]) {
        d[u] = du;
        queue.push({du, u});
      }
    });
  }
}

const Grid &grid(int n, bool huge)
{
  static std::map<std::pair<int, bool>, std::unique_ptr<Grid>> grids;
  std::unique_ptr<Grid> &g = grids[{n, huge}];
  if (g == nullptr) {
    g = std::make_unique<Grid>(n, huge);
    Voxel_Array<double> a(g->size(), huge), b(g->size(), huge);
    Voxel_Array<int> ca(g->size(), huge), cb(g->size(), huge);
    indexed_dijkstra<Exported>(*g, a, ca);
    lazy_dijkstra(*g, b, cb);
    if (!(a == b)) {
      fprintf(stderr, "bench_containers: the searches disagree\n");
      abort();
    }
  }
  return *g;
}

template <typename Heap>
void BM_dijkstra_indexed_heap(benchmark::State &state)
{
  const Grid &g = grid(static_cast<int>(state.range(0)), state.range(1) != 0);
  Voxel_Array<double> dist(g.size(), g.huge);
  Voxel_Array<int> checked(g.size(), g.huge);
  for (auto _ : state) {
    indexed_dijkstra<Heap>(g, dist, checked);
    benchmark::DoNotOptimize(dist.data());
  }
  state.SetItemsProcessed(state.iterations() * g.voxels());
}

void BM_dijkstra_priority_queue_lazy(benchmark::State &state)
{
  const Grid &g = grid(static_cast<int>(state.range(0)), state.range(1) != 0);
  Voxel_Array<double> dist(g.size(), g.huge);
  Voxel_Array<int> settled(g.size(), g.huge);
  for (auto _ : state) {
    lazy_dijkstra(g, dist, settled);
    benchmark::DoNotOptimize(dist.data());
  }
  state.SetItemsProcessed(state.iterations() * g.voxels());
}

std::vector<int> hashed_ints(int n)
{
  std::vector<int> v(n);
  for (int i = 0; i < n; ++i) {
    v[i] = static_cast<int>(hash32(static_cast<uint64_t>(i)) & 0x3fffffff);
  }
  return v;
}

void BM_int_heap_add_remove(benchmark::State &state)
{
  const std::vector<int> input = hashed_ints(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Int_Arraylist *h = Int_Arraylist_New(0, 0);
    for (int x : input) {
      Int_Heap_Add(h, x);
    }
    int64_t sum = 0;
    while (h->length > 1) {
      sum += Int_Heap_Remove(h);
    }
    benchmark::DoNotOptimize(sum);
    Kill_Int_Arraylist(h);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_priority_queue_push_pop(benchmark::State &state)
{
  const std::vector<int> input = hashed_ints(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::priority_queue<int, std::vector<int>, std::greater<int>> q;
    for (int x : input) {
      q.push(x);
    }
    int64_t sum = 0;
    while (!q.empty()) {
      sum += q.top();
      q.pop();
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_dijkstra_indexed_heap<Exported>)->ArgsProduct({{200, 64}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dijkstra_indexed_heap<Inline>)->ArgsProduct({{200, 64}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dijkstra_priority_queue_lazy)->ArgsProduct({{200, 64}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_int_heap_add_remove)->Arg(10000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_priority_queue_push_pop)->Arg(10000000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
