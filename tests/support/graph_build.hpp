// Building small graphs from edge lists and reading them back, for the graph tests.
#pragma once

#include <utility>
#include <vector>

#include "vq_graph.h"

namespace vq_test {

using Graph_Edge = std::pair<int, int>;

// A graph of nvertex vertices with the edges in order; weighted when weights is not empty.
inline VQGraph *graph_of(int nvertex, const std::vector<Graph_Edge> &edges, const std::vector<double> &weights = {},
                         int directed = 0)
{
  VQGraph *g = Make_Graph(nvertex, static_cast<int>(edges.size()), weights.empty() ? 0 : 1);
  g->directed = directed;
  for (size_t i = 0; i < edges.size(); ++i) {
    if (weights.empty()) {
      Graph_Add_Edge(g, edges[i].first, edges[i].second);
    } else {
      Graph_Add_Weighted_Edge(g, edges[i].first, edges[i].second, weights[i]);
    }
  }
  return g;
}

inline std::vector<Graph_Edge> graph_edges(const VQGraph *g)
{
  std::vector<Graph_Edge> e;
  for (int i = 0; i < g->nedge; ++i) {
    e.emplace_back(g->edges[i][0], g->edges[i][1]);
  }
  return e;
}

inline std::vector<double> graph_weights(const VQGraph *g)
{
  return g->weights ? std::vector<double>(g->weights, g->weights + g->nedge) : std::vector<double>{};
}

// The vertices of an order queue, from head along the links.
inline std::vector<int> queue_order(const Arrayqueue &q)
{
  std::vector<int> order;
  for (int v = q.head; v >= 0 && order.size() <= static_cast<size_t>(q.capacity); v = q.array[v]) {
    order.push_back(v);
  }
  return order;
}

}  // namespace vq_test
