/*
 * Keeps a graph as a growable array of vertex pairs with an optional parallel weight array, and
 * derives from it the structures that lookups and searches need. Degrees, neighbour rows, dense
 * matrices, the edge table and search results live in a Graph_Workspace. A view whose ready bit is
 * set is returned without looking at the graph, so after an edit that bit must be clear before the
 * view is asked for again. The searches read the neighbour rows, whose sizes come from the
 * degrees. The headers included at the end are compiled in this same unit, after the helpers they
 * may use.
 */
#include "vq_graph.h"

#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "vq_alloc.h"
#include "vq_darray.h"
#include "vq_iarray.h"
#include "vq_graph_utils.h"
#include "vq_guarded.h"
#include "vq_intpair_map.h"
#include "vq_unipointer_list.h"
#include "vqp_checked.hpp"
#include "vqp_error.hpp"
#include "vqp_graph_scan.hpp"
#include "vqp_hash_table.hpp"
#include "vqp_hugepages.hpp"
#include "vqp_int_heap.hpp"
#include "vqp_locale.hpp"

// Stops the build when a field moves or an edge is no longer a packed pair of 8 bytes.
static_assert(offsetof(VQGraph, nvertex) == 8 && offsetof(VQGraph, edge_capacity) == 16);
static_assert(offsetof(VQGraph, edges) == 24 && offsetof(VQGraph, weights) == 32 && sizeof(graph_edge_t) == 8);

namespace {

using heap_i = vq::int_heap_i_ops;

// A negative count is taken as 0 before the conversion to size_t, which would turn -1 into a huge
// request. The elements are not initialised.
template <typename T>
T *guarded_array(int64_t n, const char *label) noexcept
{
  return static_cast<T *>(Guarded_Malloc(static_cast<size_t>(n < 0 ? 0 : n) * sizeof(T), label));
}

// Per-vertex work arrays of large graphs are read at random: huge pages spare the page walks.
template <typename T>
T *vertex_array(int64_t n, const char *label) noexcept
{
  T *p = guarded_array<T>(n, label);
  vq::advise_huge_pages(p, static_cast<size_t>(n < 0 ? 0 : n) * sizeof(T));
  return p;
}

// Doubling keeps the average cost of an append constant. Both arrays are indexed by the same edge
// number, so the weights are always resized to the capacity of the edges.
void graph_edge_grow(VQGraph *graph) noexcept
{
  constexpr const char *label = "graph_edge_grow";
  if (graph->edge_capacity == 0) {
    // An array can exist at capacity 0, because Construct_Graph also allocates for a capacity of
    // 0; it is released before being replaced.
    free(graph->edges);
    graph->edge_capacity = 2;
    graph->edges = guarded_array<graph_edge_t>(2, label);
  } else {
    // Computed in 64 bits: twice 1073741824 edges is 2147483648, one more than an int can hold.
    const int64_t capacity = int64_t{2} * graph->nedge;
    if (capacity > INT_MAX) {
      vq::module_exit(label, "Out of memory");
    }
    graph->edge_capacity = static_cast<int>(capacity);
    graph->edges = static_cast<graph_edge_t *>(
        Guarded_Realloc(graph->edges, static_cast<size_t>(capacity) * sizeof(graph_edge_t), label));
  }
  if (graph->weights != nullptr) {
    graph->weights = static_cast<double *>(
        Guarded_Realloc(graph->weights, static_cast<size_t>(graph->edge_capacity) * sizeof(double), label));
  }
}

// Keeps the edges e with keep(e), in their order and with their weights.
template <typename Keep>
void keep_edges(VQGraph *graph, Keep keep) noexcept
{
  // Compacts in place with a read index e and a write index kept. As kept never passes e, no edge
  // is overwritten before it has been read, and keep is asked about old indices. Dropping B from
  // A, B, C moves C from slot 2 to slot 1 and leaves nedge at 2; the capacity stays.
  graph_edge_t *edges = graph->edges;
  double *weights = graph->weights;
  int kept = 0;
  for (int e = 0; e < graph->nedge; ++e) {
    if (keep(e)) {
      edges[kept][0] = edges[e][0];
      edges[kept][1] = edges[e][1];
      if (weights != nullptr) {
        weights[kept] = weights[e];
      }
      ++kept;
    }
  }
  graph->nedge = kept;
}

bool ready(const Graph_Workspace *gw, int field) noexcept { return Bitmask_Get_Bit(gw->ready, field) != 0; }

// "%d_%d" into buffer (24 bytes at least), terminated; returns its length. to_chars writes what
// printf does for an int.
size_t format_key(char *buffer, int v1, int v2) noexcept
{
  // The longest int, -2147483648, takes 11 characters, so the buffer needs 11 + 1 + 11 + 1 = 24
  // bytes with the underscore and the terminator.
  char *p = std::to_chars(buffer, buffer + 11, v1).ptr;
  *p++ = '_';
  p = std::to_chars(p, p + 11, v2).ptr;
  *p = '\0';
  return static_cast<size_t>(p - buffer);
}

// The text lies in the workspace's single key buffer and lasts only until the next call with the
// same workspace, so it has to be used at once.
const char *edge_key(Graph_Workspace *gw, int v1, int v2) noexcept
{
  format_key(gw->edge_entry, v1, v2);
  return gw->edge_entry;
}

template <typename T>
T **make_rows(int n, const char *label) noexcept
{
  return guarded_array<T *>(n, label);
}

// extract_min with a heap, inline for the searches.
inline int settle_next(const double *dist, int *checked, Int_Arraylist *heap) noexcept
{
  // Heap entries start at index 1, so a length of 1 means an empty heap.
  if (heap->length < 2) {
    return -1;
  }
  const int v = heap_i::remove(heap, dist, checked);
  if (dist[v] == Infinity) {
    return -1;
  }
  // In the searches, mark 1 means settled, 2 or more means queued, and 0 means not reached yet.
  checked[v] = 1;
  return v;
}

// The variants differ in cost and stopping point: plain settles all that start can reach, to_end
// stops at a given vertex, and maxmin stops there too but replaces the sum along a path by a
// running maximum.
enum class Search { plain, to_end, maxmin };

// Each round relaxes the edges of current, then settles the queued vertex of least distance, which
// becomes current. A settled vertex is not relaxed again, so the weights must not be negative, or
// a distance could stay too large. To read a path, follow the returned predecessors from its last
// vertex back to -1.
template <Search S>
int *shortest_path(const VQGraph *graph, int start, int end, const double *value, Graph_Workspace *gw) noexcept
{
  constexpr const char *label = S == Search::plain    ? "Graph_Shortest_Path"
                                : S == Search::to_end ? "Graph_Shortest_Path_E"
                                                      : "Graph_Shortest_Path_Maxmin";
  // A ready vlist is returned whatever start, end or values it was computed for, so a different
  // query needs the bit cleared first.
  if (ready(gw, GRAPH_WORKSPACE_VLIST)) {
    return gw->vlist;
  }
  Graph_Workspace_Prepare(gw, GRAPH_WORKSPACE_VLIST);
  Graph_Workspace_Prepare(gw, GRAPH_WORKSPACE_DLIST);
  Graph_Workspace_Prepare(gw, GRAPH_WORKSPACE_CONNECTION);
  Graph_Workspace_Load(gw, graph);
  const int n = gw->nvertex;
  if (gw->vlist == nullptr) {
    gw->vlist = vertex_array<int>(n, label);
  }
  if (gw->dlist == nullptr) {
    gw->dlist = vertex_array<double>(n, label);
  }
  int *const *nbr = Graph_Neighbor_List(graph, gw);
  int *const *idx = gw->idx;
  int *path = gw->vlist;
  double *dist = gw->dlist;
  int *checked = vertex_array<int>(n, label);
  for (int v = 0; v < n; ++v) {
    dist[v] = Infinity;
    path[v] = -1;
    checked[v] = 0;
  }
  // The largest -value on a path is minus its smallest value, so minimising it finds the path
  // whose smallest value is greatest. Values 5, 2, 7 give -5, -2, -2 and cost -2; values 5, 3, 4
  // give -5, -3, -3 and cost -3, so the second path wins.
  dist[start] = S == Search::maxmin ? -value[start] : 0.0;
  // With start settled from the outset, it never enters the heap and keeps its predecessor of -1.
  checked[start] = 1;
  // Room for every vertex at once: the loop never grows the heap.
  Int_Arraylist *heap = Int_Arraylist_New(1, n);
  const double *weights = graph->weights;
  // Only the weighted sum reads the edge indices.
  const bool weighted = S != Search::maxmin && weights != nullptr;

  int current = start;
  // start is already settled, so n - 1 rounds are enough to settle the rest; the last vertex
  // settled has no unsettled neighbour left to relax.
  for (int count = 1; count < n; ++count) {
    const int *row = nbr[current];
    if (row != nullptr) {
      const int *erow = weighted ? idx[current] : nullptr;
      const double dc = dist[current];
      // Element 0 of a row is its entry count and the neighbours follow from index 1. erow runs
      // parallel to it: erow[j] is the index of the edge that leads to row[j].
      const int c = row[0];
      // Start every scattered load of the row at once, so that their misses overlap.
      for (int j = 1; j <= c; ++j) {
        __builtin_prefetch(dist + row[j]);
        __builtin_prefetch(checked + row[j]);
        if (weighted) {
          __builtin_prefetch(weights + erow[j]);
        }
      }
      for (int j = 1; j <= c; ++j) {
        const int w = row[j];
        if (checked[w] == 1) {
          continue;
        }
        double candidate;
        if constexpr (S == Search::maxmin) {
          candidate = dmax2(-value[w], dc);
        } else {
          candidate = weighted ? dc + weights[erow[j]] : dc + 1.0;
        }
        if (candidate < dist[w]) {
          dist[w] = candidate;
          path[w] = current;
          // dist[w] is written before this point because the heap orders its entries by dist. A
          // vertex already queued is only moved to its new place; adding it again would queue it
          // twice.
          if (checked[w] >= 2) {
            heap_i::update(heap, w, dist, checked);
          } else {
            heap_i::add(heap, w, dist, checked);
          }
        }
      }
    }
    current = settle_next(dist, checked, heap);
    // The new root is most often the next vertex to settle: start loading its rows.
    if (heap->length > 1) {
      const int next = heap->array[1];
      __builtin_prefetch(nbr[next]);
      if (weighted) {
        __builtin_prefetch(idx[next]);
      }
    }
    // The distance of a settled vertex is final, so relaxing the edges of end could not improve
    // the path to it. Vertices not settled by now may hold provisional distances and predecessors,
    // and only the path to end and to settled vertices can be relied on.
    if (S != Search::plain && current == end) {
      break;
    }
    // Nothing is queued any more, so the vertices still at infinity cannot be reached from start.
    if (current < 0) {
      break;
    }
  }
  Kill_Int_Arraylist(heap);
  free(checked);
  return path;
}

}  // namespace

extern "C" VQGraph *New_Graph(void) noexcept
{
  auto *graph = static_cast<VQGraph *>(Guarded_Malloc(sizeof(VQGraph), "New_Graph"));
  *graph = VQGraph{0, GENERAL_GRAPH, 0, 0, 0, nullptr, nullptr};
  return graph;
}

// The record must already be initialised, by New_Graph for instance, because its old array
// pointers are freed. As nedge is not reset, a graph that still has edges would count
// uninitialised slots as edges; Clean_Graph beforehand sets it to 0.
extern "C" void Construct_Graph(VQGraph *graph, int nvertex, int edge_capacity, int weighted) noexcept
{
  graph->nvertex = nvertex;
  graph->edge_capacity = edge_capacity;
  free(graph->edges);
  graph->edges = guarded_array<graph_edge_t>(edge_capacity, "Construct_Graph");
  free(graph->weights);
  graph->weights = weighted == 1 ? guarded_array<double>(edge_capacity, "Construct_Graph") : nullptr;
}

extern "C" VQGraph *Make_Graph(int nvertex, int edge_capacity, int weighted) noexcept
{
  VQGraph *graph = New_Graph();
  Construct_Graph(graph, nvertex, edge_capacity, weighted);
  return graph;
}

extern "C" void Clean_Graph(VQGraph *graph) noexcept
{
  free(graph->edges);
  free(graph->weights);
  // Null pointers let a later Clean_Graph, Kill_Graph or Construct_Graph free them again without
  // harm.
  graph->edges = nullptr;
  graph->weights = nullptr;
  graph->edge_capacity = 0;
  graph->nvertex = 0;
  graph->nedge = 0;
}

// The arrays must have been released, or handed to another owner, before this call; otherwise they
// leak.
extern "C" void Delete_Graph(VQGraph *graph) noexcept { free(graph); }

extern "C" void Kill_Graph(VQGraph *graph) noexcept
{
  if (graph != nullptr) {
    Clean_Graph(graph);
    free(graph);
  }
}

extern "C" VQGraph *Copy_Graph(const VQGraph *graph) noexcept
{
  VQGraph *copy = Make_Graph(graph->nvertex, graph->edge_capacity, graph->weights != nullptr ? 1 : 0);
  // Only the slots in use are copied; the spare capacity of the copy stays uninitialised.
  const size_t n = static_cast<size_t>(graph->nedge);
  if (n > 0) {
    memcpy(copy->edges, graph->edges, n * sizeof(graph_edge_t));
    if (graph->weights != nullptr) {
      memcpy(copy->weights, graph->weights, n * sizeof(double));
    }
  }
  copy->type = graph->type;
  copy->nedge = graph->nedge;
  copy->directed = graph->directed;
  return copy;
}

extern "C" int Graph_Is_Directed(const VQGraph *graph) noexcept { return graph->directed; }

extern "C" int Graph_Is_Weighted(const VQGraph *graph) noexcept { return graph->weights != nullptr ? 1 : 0; }

extern "C" void Graph_Set_Directed(VQGraph *graph, int directed) noexcept
{
  const int was = graph->directed;
  graph->directed = directed;
  if (was != 0 && directed == 0) {
    Graph_Remove_Duplicated_Edge(graph);
  }
}

extern "C" void Graph_Set_Weighted(VQGraph *graph, int weighted) noexcept
{
  if (weighted != 0) {
    if (graph->edge_capacity > 0) {
      free(graph->weights);
      graph->weights = static_cast<double *>(
          Guarded_Calloc(static_cast<size_t>(graph->edge_capacity), sizeof(double), "Graph_Set_Weighted"));
    }
  } else {
    free(graph->weights);
    graph->weights = nullptr;
  }
}

extern "C" void Graph_Add_Edge(VQGraph *graph, int v1, int v2) noexcept
{
  // Growing may move both arrays, so it comes before any slot is written.
  if (graph->nedge >= graph->edge_capacity) {
    graph_edge_grow(graph);
  }
  const int e = graph->nedge++;
  graph->edges[e][0] = v1;
  graph->edges[e][1] = v2;
  // nvertex is kept above the largest vertex number: adding (2, 7) to a graph of 5 vertices raises
  // it to 8.
  if (graph->nvertex < v1 + 1) {
    graph->nvertex = v1 + 1;
  }
  if (graph->nvertex < v2 + 1) {
    graph->nvertex = v2 + 1;
  }
  if (graph->weights != nullptr) {
    graph->weights[e] = 0.0;
  }
}

extern "C" void Graph_Add_Weighted_Edge(VQGraph *graph, int v1, int v2, double weight) noexcept
{
  Graph_Add_Edge(graph, v1, v2);
  if (graph->weights != nullptr) {
    // The new edge is the last one, and this replaces the 0 that Graph_Add_Edge stored for it.
    graph->weights[graph->nedge - 1] = weight;
  }
}

extern "C" void Graph_Remove_Edge(VQGraph *graph, int edge_index) noexcept
{
  if (edge_index < 0 || edge_index >= graph->nedge) {
    return;
  }
  // With 5 edges and index 1, the 5 - 1 - 1 = 3 later edges move down. Source and target overlap,
  // hence memmove. Their indices drop by one, so edge indices held elsewhere, such as in a
  // workspace, no longer match.
  const size_t later = static_cast<size_t>(graph->nedge - edge_index - 1);
  memmove(graph->edges + edge_index, graph->edges + edge_index + 1, later * sizeof(graph_edge_t));
  if (graph->weights != nullptr) {
    memmove(graph->weights + edge_index, graph->weights + edge_index + 1, later * sizeof(double));
  }
  --graph->nedge;
}

extern "C" int Graph_Remove_Edge_List(VQGraph *graph, const int *edge_index, int n) noexcept
{
  const int nedge = graph->nedge;
  // One mark per edge lets the list come in any order and with repeats, and lets a single pass do
  // the removal, however long the list is.
  auto *marked = static_cast<uint8_t *>(
      Guarded_Calloc(static_cast<size_t>(nedge > 0 ? nedge : 0), 1, "Graph_Remove_Edge_List"));
  int removed = 0;
  for (int k = 0; k < n; ++k) {
    const int e = edge_index[k];
    if (e >= 0 && e < nedge && marked[e] == 0) {
      marked[e] = 1;
      ++removed;
    }
  }
  if (removed > 0) {
    keep_edges(graph, [=](int e) { return marked[e] == 0; });
  }
  free(marked);
  return removed;
}

extern "C" int Graph_Remove_Vertex(VQGraph *graph, int vertex) noexcept
{
  if (graph->nedge == 0) {
    return 0;
  }
  // Indices are gathered first because removing during the scan would shift the edges still to be
  // tested. A self-loop at vertex matches at both ends but is listed once, so nedge slots are
  // enough.
  int *list = guarded_array<int>(graph->nedge, "Graph_Remove_Vertex");
  int n = 0;
  for (int i = 0; i < graph->nedge; ++i) {
    if (graph->edges[i][0] == vertex || graph->edges[i][1] == vertex) {
      list[n++] = i;
    }
  }
  const int removed = Graph_Remove_Edge_List(graph, list, n);
  free(list);
  return removed;
}

extern "C" void Graph_Normalize_Edge(VQGraph *graph) noexcept
{
  if (graph->directed) {
    return;
  }
  // Afterwards an edge stored as (7, 3) reads (3, 7), so Graph_Remove_Duplicated_Edge, which
  // compares ordered pairs, also finds duplicates that were stored the other way round.
  for (int i = 0; i < graph->nedge; ++i) {
    int *e = graph->edges[i];
    if (e[1] < e[0]) {
      const int t = e[0];
      e[0] = e[1];
      e[1] = t;
    }
  }
}

// About one bucket per edge keeps the chains short; the map answers as any bucket count would.
extern "C" int Graph_Remove_Duplicated_Edge(VQGraph *graph) noexcept
{
  Intpair_Map *map = Make_Intpair_Map(graph->nedge > 11 ? graph->nedge : 11);
  Int_Arraylist *duplicated = Int_Arraylist_New(0, 0);
  // The bucket of a pair is (y + x·base) mod length (vq_intpair_map.h); fetching it some edges
  // ahead overlaps the misses of the bucket heads.
  constexpr int ahead = 16;
  for (int i = 0; i < graph->nedge; ++i) {
    if (i + ahead < graph->nedge) {
      const int64_t code = int64_t{graph->edges[i + ahead][1]} + int64_t{graph->edges[i + ahead][0]} * map->base;
      // A negative code is skipped, since its remainder would be negative too and point before the
      // bucket array. The prefetch is only a hint, so skipping it does not change the result.
      if (code >= 0) {
        __builtin_prefetch(map->bucket + code % map->length);
      }
    }
    const int a = graph->edges[i][0];
    const int b = graph->edges[i][1];
    // A negative answer means that the pair has not been seen. Its first index goes into the map
    // and later ones onto the list; removal waits until the scan is over, so that the listed
    // indices stay valid.
    if (Intpair_Map_Value(map, a, b) >= 0) {
      vq::int_list_ops::add(duplicated, i);
    } else {
      Intpair_Map_Add(map, a, b, i);
    }
  }
  const int removed = Graph_Remove_Edge_List(graph, duplicated->array, duplicated->length);
  Kill_Int_Arraylist(duplicated);
  Kill_Intpair_Map(map);
  return removed;
}

// The vacated slot still counts as an edge. The views use edge ends as array indices without a
// check, so slots holding -1 must be overwritten or removed before a view is built. With dst equal
// to src the edge is simply blanked.
extern "C" void Graph_Move_Edge(VQGraph *graph, int dst, int src) noexcept
{
  graph->edges[dst][0] = graph->edges[src][0];
  graph->edges[dst][1] = graph->edges[src][1];
  if (graph->weights != nullptr) {
    graph->weights[dst] = graph->weights[src];
  }
  graph->edges[src][0] = -1;
  graph->edges[src][1] = -1;
}

namespace {

void print_info(const VQGraph *graph) noexcept
{
  printf("%s", graph->directed == 1 ? "Directed graph:" : "Undirected graph:");
  printf(" %d vertices; ", graph->nvertex);
  printf(" %d edges\n", graph->nedge);
}

}  // namespace

extern "C" void Print_Graph(const VQGraph *graph) noexcept
{
  if (graph == nullptr) {
    printf("Null VQGraph pointer\n");
    return;
  }
  const vq::C_Locale_Scope c_locale;
  print_info(graph);
  const char *arrow = graph->directed == 1 ? " --> " : " -- ";
  for (int i = 0; i < graph->nedge; ++i) {
    printf("%d%s%d", graph->edges[i][0], arrow, graph->edges[i][1]);
    if (graph->weights != nullptr) {
      printf(": %g", graph->weights[i]);
    }
    printf("\n");
  }
}

extern "C" void Print_Graph_Info(const VQGraph *graph) noexcept { print_info(graph); }

namespace {

// The dense views: n rows of n entries, diag on the diagonal and off elsewhere, then per edge in
// order [first][second] = value(e), and [second][first] too in an undirected graph.
template <typename T, typename Value>
T **dense_view(const VQGraph *graph, Graph_Workspace *gw, int field, T **Graph_Workspace::*view,
               int Graph_Workspace::*psize, T diag, T off, Value value, const char *label) noexcept
{
  if (ready(gw, field)) {
    return gw->*view;
  }
  Graph_Workspace_Prepare(gw, field);
  Graph_Workspace_Load(gw, graph);
  const int n = gw->nvertex;
  // Rows are allocated only when the workspace holds none; otherwise they are reused, and the
  // loops below overwrite every entry.
  if (gw->*view == nullptr) {
    gw->*view = make_rows<T>(n, label);
    gw->*psize = n;
    for (int i = 0; i < n; ++i) {
      (gw->*view)[i] = guarded_array<T>(n, label);
    }
  }
  T **m = gw->*view;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      m[i][j] = i == j ? diag : off;
    }
  }
  // Edges are written after the fill, so a self-loop replaces the diagonal entry, and the last of
  // several parallel edges counts: (0, 1) with weight 4 and then with weight 2 leaves 2.
  for (int e = 0; e < graph->nedge; ++e) {
    const int a = graph->edges[e][0];
    const int b = graph->edges[e][1];
    m[a][b] = value(e);
    if (graph->directed == 0) {
      m[b][a] = value(e);
    }
  }
  return m;
}

}  // namespace

extern "C" double **Graph_Weight_Matrix(const VQGraph *graph, Graph_Workspace *gw) noexcept
{
  const double *weights = graph->weights;
  return dense_view<double>(graph, gw, GRAPH_WORKSPACE_WEIGHT, &Graph_Workspace::weight,
                            &Graph_Workspace::weight_psize, 0.0, Infinity,
                            [=](int e) { return weights != nullptr ? weights[e] : 1.0; }, "Graph_Weight_Matrix");
}

namespace {

// The three degree views: which field, which label, and which ends of an edge count.
int *degree_view(const VQGraph *graph, Graph_Workspace *gw, int field, int *Graph_Workspace::*view, bool first,
                 bool second, const char *label) noexcept
{
  if (ready(gw, field)) {
    return gw->*view;
  }
  Graph_Workspace_Prepare(gw, field);
  Graph_Workspace_Load(gw, graph);
  if (gw->*view == nullptr) {
    gw->*view = vertex_array<int>(gw->nvertex, label);
  }
  int *d = gw->*view;
  // The loop below only increments, so a reused array has to start from zero.
  memset(d, 0, static_cast<size_t>(gw->nvertex) * sizeof(int));
  for (int e = 0; e < graph->nedge; ++e) {
    // With both ends counted, the edges (0, 1) and (1, 1) give vertex 0 degree 1 and vertex 1
    // degree 3.
    if (first) {
      ++d[graph->edges[e][0]];
    }
    if (second) {
      ++d[graph->edges[e][1]];
    }
  }
  return d;
}

}  // namespace

extern "C" int *Graph_Degree(const VQGraph *graph, Graph_Workspace *gw) noexcept
{
  return degree_view(graph, gw, GRAPH_WORKSPACE_DEGREE, &Graph_Workspace::degree, true, true, "Graph_Degree");
}

extern "C" int *Graph_In_Degree(const VQGraph *graph, Graph_Workspace *gw) noexcept
{
  // The order of the two ends carries no direction here, so the full degree is the answer, and it
  // is cached in the degree view, not in in_degree.
  if (graph->directed == 0) {
    return Graph_Degree(graph, gw);
  }
  return degree_view(graph, gw, GRAPH_WORKSPACE_IN_DEGREE, &Graph_Workspace::in_degree, false, true,
                     "Graph_In_Degree");
}

extern "C" int *Graph_Out_Degree(const VQGraph *graph, Graph_Workspace *gw) noexcept
{
  if (graph->directed == 0) {
    return Graph_Degree(graph, gw);
  }
  return degree_view(graph, gw, GRAPH_WORKSPACE_OUT_DEGREE, &Graph_Workspace::out_degree, true, false,
                     "Graph_Out_Degree");
}

// The connection view is shared with Graph_Neighbor_List, whose rows have another layout. A view
// that is ready as one is returned unchanged by the other, so its ready bit must be clear when
// switching between them. The same holds for a change of diag, which is read only when the matrix
// is built.
extern "C" int **Graph_Adjmat(const VQGraph *graph, int diag, Graph_Workspace *gw) noexcept
{
  return dense_view<int>(graph, gw, GRAPH_WORKSPACE_CONNECTION, &Graph_Workspace::connection,
                         &Graph_Workspace::connection_psize, diag, 0, [](int) { return 1; }, "Graph_Adjmat");
}

namespace {

// Row arrays of n rows, row v holding size[v] + 1 ints, or null when size[v] is 0 and
// null_empty is set.
int **list_rows(int n, const int *size, bool null_empty, const char *label) noexcept
{
  int **rows = make_rows<int>(n, label);
  for (int v = 0; v < n; ++v) {
    rows[v] = null_empty && size[v] == 0 ? nullptr : guarded_array<int>(int64_t{size[v]} + 1, label);
  }
  return rows;
}

// What tells the neighbour lists from the child lists: their view, the degree that sizes a row,
// whether an empty row is null, and the helper that fills the rows.
struct List_View {
  int field;
  int **Graph_Workspace::*rows;
  // Member that records how many rows were allocated.
  int Graph_Workspace::*psize;
  // View prepared together with the list, because its counts decide the row lengths.
  int degree_field;
  int *(*degree)(const VQGraph *, Graph_Workspace *) noexcept;
  bool null_empty;
  void (*fill)(int, const graph_edge_t *, int, int **, int **) noexcept;
  const char *label;
};

int **list_view(const VQGraph *graph, Graph_Workspace *gw, const List_View &view) noexcept
{
  if (ready(gw, view.field)) {
    return gw->*view.rows;
  }
  Graph_Workspace_Prepare(gw, view.field);
  Graph_Workspace_Prepare(gw, GRAPH_WORKSPACE_IDX);
  Graph_Workspace_Prepare(gw, view.degree_field);
  Graph_Workspace_Load(gw, graph);
  const int *degree = view.degree(graph, gw);
  const int n = gw->nvertex;
  if (gw->*view.rows == nullptr) {
    gw->*view.rows = list_rows(n, degree, view.null_empty, view.label);
    gw->*view.psize = n;
  }
  // Neighbour and child lists share idx, so building one replaces the edge indices that belonged
  // to the other. Read idx before asking for the other list.
  if (gw->idx == nullptr) {
    gw->idx = list_rows(n, degree, view.null_empty, view.label);
    gw->idx_psize = n;
  }
  view.fill(n, graph->edges, graph->nedge, gw->*view.rows, gw->idx);
  return gw->*view.rows;
}

}  // namespace

extern "C" int **Graph_Neighbor_List(const VQGraph *graph, Graph_Workspace *gw) noexcept
{
  static constexpr List_View view{GRAPH_WORKSPACE_CONNECTION, &Graph_Workspace::connection,
                                  &Graph_Workspace::connection_psize, GRAPH_WORKSPACE_DEGREE, Graph_Degree,
                                  true, Graph_Edge_Neighbor_List, "Graph_Neighor_List"};
  return list_view(graph, gw, view);
}

extern "C" int **Graph_Child_List(const VQGraph *graph, Graph_Workspace *gw) noexcept
{
  static constexpr List_View view{GRAPH_WORKSPACE_CHILD, &Graph_Workspace::child, &Graph_Workspace::child_psize,
                                  GRAPH_WORKSPACE_OUT_DEGREE, Graph_Out_Degree, false, Graph_Edge_Child_List,
                                  "Graph_Child_List"};
  return list_view(graph, gw, view);
}

extern "C" void Graph_Update_Edge_Table(const VQGraph *graph, Graph_Workspace *gw) noexcept
{
  if (ready(gw, GRAPH_WORKSPACE_EDGE_TABLE)) {
    return;
  }
  gw->nedge = graph->nedge;
  Kill_Hash_Table(gw->edge_table);
  Kill_Int_Arraylist(gw->edge_map);
  // Table and map work as a pair: the table turns a key into an id, and edge_map->array[id] holds
  // the edge index. They are therefore replaced together.
  gw->edge_table = New_Hash_Table(graph->nedge);
  gw->edge_map = Int_Arraylist_New(graph->nedge, 0);
  // The keys of the next few edges are formatted and hashed ahead, and their slots prefetched:
  // each insertion otherwise waits for a cache miss somewhere in the table.
  constexpr int ahead = 16;
  struct Pending {
    char key[24];
    size_t len;
    uint32_t hash;
  } pending[ahead];
  const int n = graph->nedge;
  Hash_Table *table = gw->edge_table;
  auto queue = [&](int e) {
    // The pending keys form a ring in which edge e takes slot e % 16, so edges 3 and 19 share slot
    // 3.
    Pending &p = pending[e % ahead];
    p.len = format_key(p.key, graph->edges[e][0], graph->edges[e][1]);
    p.hash = vq::hash_table_hash(p.key, p.len);
    vq::hash_table_prefetch(table, p.hash);
  };
  for (int e = 0; e < n && e < ahead; ++e) {
    queue(e);
  }
  int *map = gw->edge_map->array;
  for (int i = 0; i < n; ++i) {
    const Pending &p = pending[i % ahead];
    // The insertion has to come before the next queue call, because p refers to the very slot that
    // edge i + 16 then overwrites.
    map[vq::hash_table_add(table, p.key, p.len, p.hash)] = i;
    if (i + ahead < n) {
      queue(i + ahead);
    }
  }
}

extern "C" void Graph_Expand_Edge_Table(int v1, int v2, int edge_idx, Graph_Workspace *gw) noexcept
{
  // A pair that already has an index keeps it, unlike in a rebuild, where the later edge replaces
  // the earlier one.
  if (Graph_Edge_Index(v1, v2, gw) >= 0) {
    return;
  }
  if (gw->edge_table == nullptr) {
    gw->edge_table = New_Hash_Table(1);
    // Ids belong to one table, so a new table needs a new map.
    Kill_Int_Arraylist(gw->edge_map);
    gw->edge_map = Int_Arraylist_New(1, 0);
  }
  ++gw->nedge;
  Int_Arraylist_Set(gw->edge_map, Hash_Add(gw->edge_table, edge_key(gw, v1, v2)), edge_idx);
}

extern "C" int Graph_Edge_Index(int v1, int v2, Graph_Workspace *gw) noexcept
{
  if (gw->edge_table == nullptr) {
    return -1;
  }
  // Only the table is consulted, not the graph, so the answer is as current as the last update or
  // expansion.
  const int id = Hash_Lookup(gw->edge_table, edge_key(gw, v1, v2));
  return id < 0 ? -1 : gw->edge_map->array[id];
}

extern "C" int Graph_Edge_Index_U(int v1, int v2, Graph_Workspace *gw) noexcept
{
  const int e = Graph_Edge_Index(v1, v2, gw);
  // The order asked for is tried first, so when both (a, b) and (b, a) are edges, the one as given
  // is found.
  return e >= 0 ? e : Graph_Edge_Index(v2, v1, gw);
}

extern "C" int Graph_Edge_Count(const VQGraph *graph, const graph_edge_t *edges, int n, Graph_Workspace *gw) noexcept
{
  Graph_Update_Edge_Table(graph, gw);
  int count = 0;
  for (int i = 0; i < n; ++i) {
    // Each pair is looked up on its own, so a pair listed twice counts twice.
    if (Graph_Edge_Index(edges[i][0], edges[i][1], gw) >= 0) {
      ++count;
    }
  }
  return count;
}

// Splits an edge at v: with v = 5, edge (1, 2) becomes (1, 5) in its old slot and (5, 2) is
// appended, with weight 0 in a weighted graph. The table still maps the old pair to that slot, so
// EDGE_TABLE must not be ready when the next lookup is to see the new edges.
extern "C" void Graph_Insert_Node(VQGraph *graph, int v1, int v2, int v, Graph_Workspace *gw) noexcept
{
  Graph_Update_Edge_Table(graph, gw);
  const int e = Graph_Edge_Index_U(v1, v2, gw);
  if (e >= 0) {
    graph->edges[e][0] = v1;
    graph->edges[e][1] = v;
  } else {
    Graph_Add_Edge(graph, v1, v);
  }
  Graph_Add_Edge(graph, v, v2);
}

extern "C" int extract_min(const double *dist, int *checked, int nvertex, Int_Arraylist *heap) noexcept
{
  if (heap != nullptr) {
    return settle_next(dist, checked, heap);
  }
  // Without a heap each call scans all vertices, so a whole search takes time in the order of
  // nvertex squared. Marks of 2 or more count as queued, as in the heap search.
  return vq::settle_least(dist, checked, nvertex, [](int mark) { return mark >= 2; });
}

extern "C" int *Graph_Shortest_Path(const VQGraph *graph, int start, Graph_Workspace *gw) noexcept
{
  // The plain search reads neither end nor value, so -1 and null only fill their places.
  return shortest_path<Search::plain>(graph, start, -1, nullptr, gw);
}

extern "C" int *Graph_Shortest_Path_E(const VQGraph *graph, int start, int end, Graph_Workspace *gw) noexcept
{
  return shortest_path<Search::to_end>(graph, start, end, nullptr, gw);
}

extern "C" int *Graph_Shortest_Path_Maxmin(const VQGraph *graph, int start, int end, const double *value,
                                           Graph_Workspace *gw) noexcept
{
  // value needs an entry for start and for every vertex reachable from it, since it is indexed by
  // vertex number.
  return shortest_path<Search::maxmin>(graph, start, end, value, gw);
}

#include "vqp_graph_trees.hpp"
#include "vqp_graph_traverse.hpp"
#include "vqp_graph_files.hpp"
