// Kruskal's walk written out literally: groups are chains of members linked through `link`, each
// labelled by its first member; a kept edge relabels every member of its second end's group with
// the first end's label and appends that chain to the end of the first end's chain.
#pragma once

#include <vector>

namespace vq_test {

struct Kruskal_Walk {
  std::vector<int> label;  // final group label per vertex
  std::vector<int> link;   // next member of the chain, -1 after the last
  std::vector<char> kept;  // per edge, by index
};

// order: the edge indices in the order they are examined.
inline Kruskal_Walk naive_kruskal_walk(int nvertex, const std::vector<std::pair<int, int>> &edges,
                                       const std::vector<int> &order)
{
  Kruskal_Walk w{std::vector<int>(nvertex), std::vector<int>(nvertex, -1), std::vector<char>(edges.size(), 0)};
  for (int v = 0; v < nvertex; ++v) {
    w.label[v] = v;
  }
  for (int e : order) {
    const int a = edges[e].first;
    const int b = edges[e].second;
    if (w.label[a] == w.label[b]) {
      continue;
    }
    const int head_b = w.label[b];
    for (int v = head_b; v >= 0; v = w.link[v]) {
      w.label[v] = w.label[a];
    }
    int tail = w.label[a];
    while (w.link[tail] >= 0) {
      tail = w.link[tail];
    }
    w.link[tail] = head_b;
    w.kept[e] = 1;
  }
  return w;
}

}  // namespace vq_test
