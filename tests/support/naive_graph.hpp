// Deliberately naive graph searches over plain edge lists, sharing nothing with the library:
// relaxation of every edge in both directions until nothing changes (Bellman-Ford), for sums of
// weights and for bottleneck values; and a checker that predecessors agree with distances.
#pragma once

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace vq_test {

struct Plain_Edge {
  int a, b;
  double w;
};

// Distances from start, each edge usable both ways at weight w.
inline std::vector<double> naive_distances(int n, const std::vector<Plain_Edge> &edges, int start)
{
  std::vector<double> d(n, std::numeric_limits<double>::infinity());
  d[start] = 0;
  for (bool changed = true; changed;) {
    changed = false;
    for (const Plain_Edge &e : edges) {
      if (d[e.a] + e.w < d[e.b]) {
        d[e.b] = d[e.a] + e.w;
        changed = true;
      }
      if (d[e.b] + e.w < d[e.a]) {
        d[e.a] = d[e.b] + e.w;
        changed = true;
      }
    }
  }
  return d;
}

// Least, over paths from start, of the largest -value[u] along the path, start included.
inline std::vector<double> naive_bottleneck(int n, const std::vector<Plain_Edge> &edges, int start,
                                            const std::vector<double> &value)
{
  std::vector<double> d(n, std::numeric_limits<double>::infinity());
  d[start] = -value[start];
  for (bool changed = true; changed;) {
    changed = false;
    for (const Plain_Edge &e : edges) {
      for (int k = 0; k < 2; ++k) {
        const int u = k ? e.b : e.a, v = k ? e.a : e.b;
        const double c = std::max(d[u], -value[v]);
        if (d[u] != std::numeric_limits<double>::infinity() && c < d[v]) {
          d[v] = c;
          changed = true;
        }
      }
    }
  }
  return d;
}

// Empty when every reached vertex other than start has a predecessor joined to it by an edge
// whose step gives its distance exactly (step(d_pred, w, v) == d_v), and the walk back reaches
// start; unreached vertices must have -1. Otherwise a description of the first fault.
template <typename Step>
std::string check_predecessors(int n, const std::vector<Plain_Edge> &edges, int start, const double *dist,
                               const int *path, Step step)
{
  std::vector<std::vector<Plain_Edge>> at(n);
  for (const Plain_Edge &e : edges) {
    at[e.a].push_back(e);
    if (e.b != e.a) {
      at[e.b].push_back(e);
    }
  }
  for (int v = 0; v < n; ++v) {
    if (v == start || dist[v] == std::numeric_limits<double>::infinity()) {
      if (path[v] != -1) {
        return "vertex " + std::to_string(v) + " should have no predecessor";
      }
      continue;
    }
    const int p = path[v];
    bool ok = false;
    for (const Plain_Edge &e : at[v]) {
      if (((e.a == p && e.b == v) || (e.b == p && e.a == v)) && step(dist[p], e.w, v) == dist[v]) {
        ok = true;
        break;
      }
    }
    if (!ok) {
      return "vertex " + std::to_string(v) + ": predecessor " + std::to_string(p) + " does not give its distance";
    }
    int u = v;
    for (int k = 0; k < n && u != start && u >= 0; ++k) {
      u = path[u];
    }
    if (u != start) {
      return "vertex " + std::to_string(v) + ": the walk back does not reach the start";
    }
  }
  return "";
}

}  // namespace vq_test
