// Shortest paths on small weighted digraphs, twice: through the library's indexed heap, keeping
// the caller's side of its contract exactly as the graph searches do, and as a deliberately naive
// O(V^2) scan over unsettled vertices that shares nothing with the heap.
#pragma once

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "vq_int_arraylist.h"

namespace vq_test {

struct Arc {
  int to;
  double weight;
};

using Digraph = std::vector<std::vector<Arc>>;

struct Search_Result {
  std::vector<double> dist;  // +infinity where unreached
  std::vector<int> checked;  // the mark array as the search leaves it
};

// Marks: 0 unseen, 1 settled, >= 2 queued (owned by the heap). Keys only ever go down while queued.
inline Search_Result heap_dijkstra(const Digraph &g, int source)
{
  const int n = static_cast<int>(g.size());
  Search_Result r{std::vector<double>(n, std::numeric_limits<double>::infinity()), std::vector<int>(n, 0)};
  double *dist = r.dist.data();
  int *checked = r.checked.data();
  Int_Arraylist *heap = Int_Arraylist_New(1, 0);
  dist[source] = 0.0;
  checked[source] = 1;
  int v = source;
  for (;;) {
    for (const Arc &a : g[v]) {
      if (checked[a.to] == 1) {
        continue;
      }
      const double d = dist[v] + a.weight;
      if (d < dist[a.to]) {
        dist[a.to] = d;
        if (checked[a.to] < 2) {
          Int_Heap_Add_I(heap, a.to, dist, checked);
        } else {
          Int_Heap_Update_I(heap, a.to, dist, checked);
        }
      }
    }
    if (heap->length < 2) {
      break;
    }
    v = Int_Heap_Remove_I(heap, dist, checked);
    checked[v] = 1;
  }
  Kill_Int_Arraylist(heap);
  return r;
}

inline Search_Result naive_dijkstra(const Digraph &g, int source)
{
  const int n = static_cast<int>(g.size());
  const double inf = std::numeric_limits<double>::infinity();
  Search_Result r{std::vector<double>(n, inf), std::vector<int>(n, 0)};
  r.dist[source] = 0.0;
  for (;;) {
    int best = -1;
    for (int u = 0; u < n; ++u) {
      if (r.checked[u] == 0 && r.dist[u] < inf && (best < 0 || r.dist[u] < r.dist[best])) {
        best = u;
      }
    }
    if (best < 0) {
      break;
    }
    r.checked[best] = 1;
    for (const Arc &a : g[best]) {
      if (r.dist[best] + a.weight < r.dist[a.to]) {
        r.dist[a.to] = r.dist[best] + a.weight;
      }
    }
  }
  return r;
}

// n vertices, about n * degree arcs with weights drawn from a few levels, so that equal
// tentative distances (ties in the heap) are common; some vertices stay unreachable.
inline Digraph random_digraph(int n, int degree, uint32_t seed)
{
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> vertex(0, n - 1);
  std::uniform_int_distribution<int> level(0, 4);
  Digraph g(n);
  for (int e = 0; e < n * degree; ++e) {
    const int a = vertex(rng);
    const int b = vertex(rng);
    g[a].push_back(Arc{b, 0.5 * level(rng)});
  }
  return g;
}

}  // namespace vq_test
