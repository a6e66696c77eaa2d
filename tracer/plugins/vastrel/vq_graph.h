/* The edge-list graph VQGraph: lifecycle, properties, edge editing and printing; the views that
   the workspace caches (degrees, neighbour and child lists, dense matrices, the edge table); and
   the single-source searches. Every allocation is guarded (failure ends the process), with the
   routine's own name as label unless stated. Vertex numbers and edge indices are trusted except
   where a check is stated. */
#ifndef VQ_GRAPH_H
#define VQ_GRAPH_H

#include "vq_arrayqueue.h"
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

/* ---- Spanning trees, greedy trail, matching and pruning (the graph is thinned in place; the
   survivors keep their order and weights; the workspace's views are left not ready) ---- */

/* Replaces the edges of an undirected weighted graph by Prim's minimum spanning tree of its weight
   matrix (the last of parallel edges counts), grown from vertex nvertex-1: edge i becomes (vertex
   added, its nearest tree vertex) with that matrix weight; components are joined by edges of
   weight +infinity. A directed or unweighted graph is refused with "Unsuppoted graph: The graph
   must be undirected." or "... must be weighted." on standard error and left unchanged. The edge
   arrays first grow to nvertex-1 slots when smaller (the tree used to overflow a sparse graph);
   fewer than 2 vertices leave no edge. */
VQ_API void Graph_To_Mst(VQGraph *graph, Graph_Workspace *gw) VQ_NOEXCEPT;

/* Kruskal: keeps the edges of a minimum spanning forest, taken by ascending weight as darray_qsort
   orders them (ties as that sort leaves them), in their order. Leaves in the workspace: status
   (nedge bytes) 1 for each kept edge by its old index, else 0; elist the old indices in sorted
   order and dlist the sorted weights; vlist each vertex's final group label (the first vertex of
   its group's member chain), and degree the chain links (next member, -1 after the
   last). A graph without edges is left alone; an unweighted graph is refused with "Unsuppoted
   graph: The graph must be weighted." on standard error and left unchanged. */
VQ_API void Graph_To_Mst2(VQGraph *graph, Graph_Workspace *gw) VQ_NOEXCEPT;

/* Keeps the edges of a greedy trail: from the lightest edge (first among equals) walk from each of
   its ends, at each vertex of more than one neighbour entry taking the untaken edge of strictly
   smallest finite weight (first in row order among equals). An unweighted graph is refused as by
   Graph_To_Mst2. */
VQ_API void Graph_Mwt(VQGraph *graph, Graph_Workspace *gw) VQ_NOEXCEPT;

/* A new nvertex x nvertex 0/1 matrix pairing the vertices through the assignment problem on the
   weight matrix (diagonals of vertices with edges and missing edges cost 10000), with matched
   cycles cut to their cheapest alternate pairs; entry [i][j] = 1 pairs i with j, each pair once,
   only along edges. Prints "Using heuristic" on standard output. The caller frees each row, then
   the row array. */
VQ_API int **Graph_Hungarian_Match(const VQGraph *graph, Graph_Workspace *gw) VQ_NOEXCEPT;

/* Removes every edge with an end of degree 1. */
VQ_API void Graph_Cut_Leaves(VQGraph *graph, Graph_Workspace *gw) VQ_NOEXCEPT;

/* Lowers the degree of the inner end of each leaf edge in each of n-1 rounds (a leaf's own degree
   stays 1), then keeps exactly the edges whose two ends have degree above 1. */
VQ_API void Graph_Prune(VQGraph *graph, int n, Graph_Workspace *gw) VQ_NOEXCEPT;

/* Leaves root with the edges to one neighbour only: the first vertex on the shortest path from
   root to the farthest vertex (largest finite distance, the lowest index among equals). Nothing
   changes when root has at most one neighbour entry, nor when that farthest vertex is root itself
   (every reachable distance 0), where the walk back along the predecessors had no end. */
VQ_API void Graph_Clean_Root(VQGraph *graph, int root, Graph_Workspace *gw) VQ_NOEXCEPT;

/* ---- Traversals, orders and connected subgraphs ---- */

/* Orders are queues threaded through the workspace's vlist (capacity nvertex): head is the first
   vertex, vlist[v] the one after v, -1 after the last and for vertices outside the order. The
   link array belongs to the workspace and lives until its VLIST is next prepared. */

/* Breadth-first order of root's component, neighbours in row order; empty (head -1) when root
   has no neighbour entry. */
VQ_API Arrayqueue Graph_Traverse_B(const VQGraph *graph, int root, Graph_Workspace *gw) VQ_NOEXCEPT;

/* A lexicographic breadth-first order of all vertices by partition refinement, starting from
   vertex nvertex-1; builds the workspace's edge table. A graph without vertices gives the empty
   order (its first pivot was taken from an empty set). */
VQ_API Arrayqueue Graph_Traverse_Lbfs(const VQGraph *graph, Graph_Workspace *gw) VQ_NOEXCEPT;

/* Turns each edge through which the breadth-first traversal from root discovers a vertex so that
   it runs from the vertex nearer root; the workspace's status marks the turned edges with 1 (other
   entries keep their value when STATUS was ready, else 0). The directed flag is not changed. */
VQ_API void Graph_Traverse_Direct(VQGraph *graph, int root, Graph_Workspace *gw) VQ_NOEXCEPT;

/* Kahn's topological order of a directed graph in the workspace's vlist (vertices of in-degree 0
   in increasing order first, children in row order); null for an undirected graph. On a cycle the
   entries after the last vertex reached are -1. Uses up the in-degree view. */
VQ_API int *Graph_Toposort(const VQGraph *graph, Graph_Workspace *gw) VQ_NOEXCEPT;

/* A new graph (directed flag, type, nvertex and weightedness of the source; capacity = its edge
   count) holding the edges of seed's component in their order; null for a seed outside
   0..nvertex-1 or a graph without edges. The workspace's elist labels the edges taken (entry
   nedge the next label), vlist links the vertices found and status marks them. The caller kills
   the result. */
VQ_API VQGraph *Graph_Connected_Subgraph(const VQGraph *graph, Graph_Workspace *gw, int seed) VQ_NOEXCEPT;

/* A new graph with the edges of the component that has the most edges (the one found first on a
   tie, starting from the first edge's first vertex); null for a null or edgeless graph. */
VQ_API VQGraph *Graph_Main_Subgraph(const VQGraph *graph, Graph_Workspace *gw) VQ_NOEXCEPT;

/* 1 when the LBFS-based hole test finds a hole, else 0; prints each third neighbour it examines as
   "nbr3: %d\n" on standard output. Uses a workspace of its own. */
VQ_API int Graph_Has_Hole(const VQGraph *graph) VQ_NOEXCEPT;

/* ---- Layout, DOT text and the binary graph file ---- */

/* Spring embedder with damping over the caller's positions x, y (nvertex each, updated in place):
   at most 200 rounds while the energy exceeds 0.01. A pair of coincident vertices (distance 0)
   exerts no repulsion, where it made the positions NaN. */
VQ_API void Graph_Layout(const VQGraph *graph, double *x, double *y, Graph_Workspace *gw) VQ_NOEXCEPT;

/* Writes the graph as Graphviz DOT text (the C locale); an open failure ends the process. A len
   whose %g text is not a DOT numeral (an exponent, inf, nan) is written in double quotes, which
   Graphviz otherwise rejects. */
VQ_API void Graph_To_Dot_File(const VQGraph *graph, const char *file_path) VQ_NOEXCEPT;

/* The binary graph file, native byte order: int32 weighted flag, nvertex, directed, nedge; nedge
   int32 pairs; nedge doubles when the flag is 1. A null graph writes nothing. An open failure
   prints "Cannot open %s\n", a failed write or close "Cannot write %s\n", on standard output. */
VQ_API void Write_Graph(const char *file_path, const VQGraph *graph) VQ_NOEXCEPT;

/* A new graph read from the binary file (capacity nedge, weighted only for a flag of exactly 1,
   type GENERAL_GRAPH), or null after "Cannot open %s\n" when the file cannot be opened, or after
   "Cannot read %s\n" (standard output) when it is malformed: a negative count, a length other than
   the header says, or an edge end outside 0..nvertex-1 other than the (-1, -1) of a moved slot.
   Nothing is allocated before the length is checked. The caller kills the result. */
VQ_API VQGraph *Read_Graph(const char *file_path) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
