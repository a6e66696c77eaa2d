/*
 * Converts between parent ids in a node array and edges of a directed graph, and writes such an
 * array out as text. Parent ids are first resolved to array indices, and each resolved pair
 * becomes an edge from parent to child. On the way back, vertex numbers index the source array
 * again, so a graph must be paired with an array in the same order as its vertices.
 */
#include "vq_swc.h"

#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "vq_error.h"
#include "vq_graph.h"
#include "vq_graph_workspace.h"
#include "vq_guarded.h"

extern "C" int *Swc_Arraylist_Queue(const Swc_Arraylist *sc, int *q) noexcept
{
  const int n = sc->length;
  if (q == nullptr) {
    q = static_cast<int *>(Guarded_Malloc(sizeof(int) * static_cast<size_t>(n > 0 ? n : 0), "Swc_Arraylist_Queue"));
  }
  // The first node of each id, so that a repeated id resolves to its first node.
  std::unordered_map<int, int> first;
  first.reserve(static_cast<size_t>(n > 0 ? n : 0));
  for (int i = 0; i < n; ++i) {
    // emplace leaves an existing key alone, so with ids 5, 7, 5 the key 5 stays at index 0.
    first.emplace(sc->array[i].id, i);
  }
  for (int i = 0; i < n; ++i) {
    const int pid = sc->array[i].parent_id;
    // A negative parent id is not looked up, even if some node carries that same negative id.
    const auto it = pid < 0 ? first.end() : first.find(pid);
    q[i] = it == first.end() ? -1 : it->second;
  }
  return q;
}

extern "C" VQGraph *Swc_Arraylist_Graph(const Swc_Arraylist *sc, int *q) noexcept
{
  const int n = sc->length > 0 ? sc->length : 0;
  std::vector<int> own;
  if (q == nullptr) {
    own.resize(static_cast<size_t>(n) + 1);  // never empty: a null q would ask for a new array
    q = own.data();
  }
  Swc_Arraylist_Queue(sc, q);
  VQGraph *graph = Make_Graph(n, n > 0 ? n - 1 : 0, 0);
  Graph_Set_Directed(graph, 1);
  for (int i = 0; i < n; ++i) {
    if (q[i] >= 0) {
      Graph_Add_Edge(graph, q[i], i);
    }
  }
  return graph;
}

extern "C" Swc_Arraylist *Swc_Arraylist_Rebuild(const Swc_Arraylist *sc, const VQGraph *graph) noexcept
{
  // Room for the largest result: each edge adds at most one node, and each root needs an outgoing
  // edge, so roots cannot outnumber edges.
  Swc_Arraylist *out = Make_Swc_Arraylist(0, 2 * graph->nedge);
  const int n = sc->length;
  const auto inside = [n](int v) { return v >= 0 && v < n; };
  Graph_Workspace *gw = New_Graph_Workspace();
  const int *in_degree = Graph_In_Degree(graph, gw);
  const int *out_degree = Graph_Out_Degree(graph, gw);
  const int nv = graph->nvertex < n ? graph->nvertex : n;
  for (int v = 0; v < nv; ++v) {
    // An isolated vertex also has in-degree 0; the out-degree test keeps it from being added as a
    // root.
    if (in_degree[v] == 0 && out_degree[v] > 0) {
      Swc_Node node = sc->array[v];
      node.parent_id = -1;
      Swc_Arraylist_Add(out, node);
    }
  }
  Kill_Graph_Workspace(gw);
  for (int e = 0; e < graph->nedge; ++e) {
    const int u = graph->edges[e][0];
    const int w = graph->edges[e][1];
    if (inside(u) && inside(w)) {
      Swc_Node node = sc->array[w];
      node.parent_id = sc->array[u].id;
      Swc_Arraylist_Add(out, node);
    }
  }
  return out;
}

extern "C" void Swc_Arraylist_To_Swc_File(const Swc_Arraylist *sc, const char *file_path) noexcept
{
  FILE *fp = fopen(file_path, "w");
  if (fp == nullptr) {
    vq_error(ERROR_IO_OPEN);
  }
  for (int i = 0; i < sc->length; ++i) {
    Swc_Node_Fprint(fp, sc->array + i);
  }
  fclose(fp);
}
