/* The edge-list graph VQGraph: lifecycle, properties, edge editing and printing; the views that
   the workspace caches (degrees, neighbour and child lists, dense matrices, the edge table); and
   the single-source searches. Every allocation is guarded (failure ends the process), with the
   routine's own name as label unless stated. Vertex numbers and edge indices are trusted except
   where a check is stated. */
#ifndef VQ_GRAPH_H
#define VQ_GRAPH_H

#include "vq_common.h"
#include "vq_graph_defs.h"
#include "vq_graph_workspace.h"

VQ_EXTERN_C_BEGIN

/* ---- Lifecycle ---- */

/* Undirected, GENERAL_GRAPH, no vertices, no edges, capacity 0, both arrays null. */
VQ_API VQGraph *New_Graph(void) VQ_NOEXCEPT;

/* Sets nvertex and edge_capacity; replaces the edge array by edge_capacity uninitialised slots;
   releases the weights and allocates edge_capacity uninitialised ones only when weighted is
   exactly 1. nedge, directed and type are left as they were. */
VQ_API void Construct_Graph(VQGraph *graph, int nvertex, int edge_capacity, int weighted) VQ_NOEXCEPT;

/* New_Graph then Construct_Graph: an undirected graph without edges; released with Kill_Graph. */
VQ_API VQGraph *Make_Graph(int nvertex, int edge_capacity, int weighted) VQ_NOEXCEPT;

/* Releases both arrays; edge_capacity, nvertex and nedge become 0; directed and type stay. */
VQ_API void Clean_Graph(VQGraph *graph) VQ_NOEXCEPT;

/* Delete releases the record only; Kill cleans, then releases it. Both accept null. */
VQ_API void Delete_Graph(VQGraph *graph) VQ_NOEXCEPT;
VQ_API void Kill_Graph(VQGraph *graph) VQ_NOEXCEPT;

/* A new graph with the source's nvertex, capacity, weightedness, edges, weights, type and
   directed flag; released with Kill_Graph. */
VQ_API VQGraph *Copy_Graph(const VQGraph *graph) VQ_NOEXCEPT;

/* ---- Properties ---- */

VQ_API int Graph_Is_Directed(const VQGraph *graph) VQ_NOEXCEPT;
/* 1 when the graph has a weight array, else 0. */
VQ_API int Graph_Is_Weighted(const VQGraph *graph) VQ_NOEXCEPT;

/* Stores the flag; turning a directed graph (non-zero) undirected (0) then removes duplicated
   edges with Graph_Remove_Duplicated_Edge: (a, b) and (b, a) both stay. */
VQ_API void Graph_Set_Directed(VQGraph *graph, int directed) VQ_NOEXCEPT;

/* Non-zero weighted with edge_capacity > 0: a new zero-filled weight array (label
   "Graph_Set_Weighted"), so every weight reads 0 afterwards, also on a weighted graph; with
   capacity 0 nothing changes. weighted 0 releases the weights. The weight array that is replaced
   is released (it used to be lost). */
VQ_API void Graph_Set_Weighted(VQGraph *graph, int weighted) VQ_NOEXCEPT;

/* ---- Edge editing ---- */

/* Appends (v1, v2) as edge nedge (weight 0 in a weighted graph) and raises nvertex to cover both
   ends; no duplicate or range check. Full arrays grow first: capacity 2 from 0, else twice nedge
   (label "graph_edge_grow"). A capacity past INT_MAX ends the process with the guarded
   allocator's "Out of memory" message under that label instead of overflowing. */
VQ_API void Graph_Add_Edge(VQGraph *graph, int v1, int v2) VQ_NOEXCEPT;

/* Graph_Add_Edge, then the weight when the graph is weighted (ignored otherwise). */
VQ_API void Graph_Add_Weighted_Edge(VQGraph *graph, int v1, int v2, double weight) VQ_NOEXCEPT;

/* Removes edge edge_index, moving the later edges and weights down; an index outside
   0..nedge-1 is ignored. */
VQ_API void Graph_Remove_Edge(VQGraph *graph, int edge_index) VQ_NOEXCEPT;

/* Removes the listed edges (n indices; those outside 0..nedge-1 are skipped), packing the others
   to the front in their order, and returns how many edges went. An index listed twice removes
   one edge and counts once, so nedge stays right. */
VQ_API int Graph_Remove_Edge_List(VQGraph *graph, const int *edge_index, int n) VQ_NOEXCEPT;

/* Removes every edge with an end at vertex and returns their number; nvertex is unchanged and no
   vertex is renumbered. */
VQ_API int Graph_Remove_Vertex(VQGraph *graph, int vertex) VQ_NOEXCEPT;

/* In an undirected graph, swaps the ends of every edge whose second vertex is the smaller; a
   directed graph is left alone. */
VQ_API void Graph_Normalize_Edge(VQGraph *graph) VQ_NOEXCEPT;

/* Removes every edge whose ordered pair (first, second) occurred at a smaller index; the first
   occurrence keeps its weight. (a, b) and (b, a) are different pairs. Returns the number
   removed. */
VQ_API int Graph_Remove_Duplicated_Edge(VQGraph *graph) VQ_NOEXCEPT;

/* Copies edge src (and its weight) into slot dst and sets both ends of slot src to -1; nedge is
   unchanged. */
VQ_API void Graph_Move_Edge(VQGraph *graph, int dst, int src) VQ_NOEXCEPT;

/* ---- Printing (standard output, C locale) ---- */

/* "Directed graph:" or "Undirected graph:", " %d vertices; ", " %d edges\n", then per edge
   "%d -- %d" (" --> " when directed), ": %g" with the weight in a weighted graph, and a newline.
   A null graph prints "Null VQGraph pointer\n". */
VQ_API void Print_Graph(const VQGraph *graph) VQ_NOEXCEPT;
/* The first line of Print_Graph only. */
VQ_API void Print_Graph_Info(const VQGraph *graph) VQ_NOEXCEPT;

/* ---- Views (owned by the workspace, valid until the view is next prepared) ---- */

/* nvertex rows of nvertex doubles: 0 on the diagonal, +infinity elsewhere, then per edge in order
   [first][second] = its weight (1 when unweighted), and [second][first] too when undirected. */
VQ_API double **Graph_Weight_Matrix(const VQGraph *graph, Graph_Workspace *gw) VQ_NOEXCEPT;

/* Edges per vertex, both ends counted (a self-loop counts 2). */
VQ_API int *Graph_Degree(const VQGraph *graph, Graph_Workspace *gw) VQ_NOEXCEPT;
/* Edges ending at (In) and starting from (Out) each vertex; Graph_Degree when undirected. */
VQ_API int *Graph_In_Degree(const VQGraph *graph, Graph_Workspace *gw) VQ_NOEXCEPT;
VQ_API int *Graph_Out_Degree(const VQGraph *graph, Graph_Workspace *gw) VQ_NOEXCEPT;

/* nvertex rows of nvertex ints in the CONNECTION view: diag on the diagonal, 1 for every edge
   (both ways when undirected), 0 elsewhere. */
VQ_API int **Graph_Adjmat(const VQGraph *graph, int diag, Graph_Workspace *gw) VQ_NOEXCEPT;

/* Neighbour lists in the CONNECTION view, edge direction ignored, with their edge indices in IDX:
   a null row for a vertex without edges, else degree + 1 ints filled by
   Graph_Edge_Neighbor_List (label "Graph_Neighor_List"). */
VQ_API int **Graph_Neighbor_List(const VQGraph *graph, Graph_Workspace *gw) VQ_NOEXCEPT;

/* Child lists in the CHILD view with their edge indices in IDX: a row of out-degree + 1 ints for
   every vertex, filled by Graph_Edge_Child_List. */
VQ_API int **Graph_Child_List(const VQGraph *graph, Graph_Workspace *gw) VQ_NOEXCEPT;

/* ---- Edge table: the ordered pair (v1, v2), as the text "%d_%d", to an edge index ---- */

/* Unless EDGE_TABLE is ready, rebuilds table and map from the graph's edges in order; of two
   edges with the same ordered pair, the later one is found. */
VQ_API void Graph_Update_Edge_Table(const VQGraph *graph, Graph_Workspace *gw) VQ_NOEXCEPT;

/* Records (v1, v2) -> edge_idx, creating the table when absent, unless the pair is found. */
VQ_API void Graph_Expand_Edge_Table(int v1, int v2, int edge_idx, Graph_Workspace *gw) VQ_NOEXCEPT;

/* The edge index of (v1, v2); -1 when absent or when there is no table. _U tries (v2, v1) too. */
VQ_API int Graph_Edge_Index(int v1, int v2, Graph_Workspace *gw) VQ_NOEXCEPT;
VQ_API int Graph_Edge_Index_U(int v1, int v2, Graph_Workspace *gw) VQ_NOEXCEPT;

/* Updates the table, then counts how many of the n pairs are edges in the given order. */
VQ_API int Graph_Edge_Count(const VQGraph *graph, const graph_edge_t *edges, int n, Graph_Workspace *gw) VQ_NOEXCEPT;

/* Updates the table; the edge (v1, v2), found in either order, becomes (v1, v) keeping its
   weight, else (v1, v) is appended; then (v, v2) is appended. The table is not refreshed. */
VQ_API void Graph_Insert_Node(VQGraph *graph, int v1, int v2, int v, Graph_Workspace *gw) VQ_NOEXCEPT;

/* ---- Shortest paths (edges followed both ways, through the neighbour lists) ---- */

/* Dijkstra from start: returns the workspace's VLIST (predecessor per vertex, -1 for the start
   and unreached vertices) with the distances in its DLIST (+infinity when unreached); edge
   weights, or 1 per edge when unweighted. A ready VLIST is returned untouched. Ties keep the
   predecessor relaxed first. */
VQ_API int *Graph_Shortest_Path(const VQGraph *graph, int start, Graph_Workspace *gw) VQ_NOEXCEPT;

/* The same search, stopped once end is settled (end equal to start runs the whole search). */
VQ_API int *Graph_Shortest_Path_E(const VQGraph *graph, int start, int end, Graph_Workspace *gw) VQ_NOEXCEPT;

/* Bottleneck search to end: the distance of a vertex is the least, over paths from start, of the
   largest -value[u] along the path (start included); edge weights are not used. */
VQ_API int *Graph_Shortest_Path_Maxmin(const VQGraph *graph, int start, int end, const double *value,
                                       Graph_Workspace *gw) VQ_NOEXCEPT;

/* The next vertex to settle, marked settled (checked 1), or -1 when none is queued or the nearest
   is at +infinity. With a heap (the indexed heap of Int_Heap_*_I, keyed by dist): its least
   vertex. With a null heap: the strictly smallest dist among vertices 0..nvertex-1 whose mark is
   2 or more, the lowest index on ties. */
VQ_API int extract_min(const double *dist, int *checked, int nvertex, Int_Arraylist *heap) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
