/* Graph algorithms on dense matrices (weights with +infinity for "no edge", or 0/1 connection
   matrices, as arrays of row pointers), and the two edge-list helpers that fill neighbour and
   child rows. Rows hold their count c in entry 0 and the vertices in 1..c. */
#ifndef VQ_GRAPH_UTILS_H
#define VQ_GRAPH_UTILS_H

#include "vq_common.h"
#include "vq_graph_defs.h"

VQ_EXTERN_C_BEGIN

/* Counts of the non-null rows set to 0, then for each edge i = (a, b) in order b is appended to
   row a and a to row b (a self-loop appends a twice), with i at the same places of edge_idx when
   it is not null. Rows of vertices with edges must exist and hold degree + 1 ints. */
VQ_API void Graph_Edge_Neighbor_List(int nvertex, const graph_edge_t *edges, int nedge, int **neighbors,
                                     int **edge_idx) VQ_NOEXCEPT;

/* Every count set to 0 (all rows must exist), then for each edge i = (a, b) b is appended to row
   a, and i to row a of edge_idx when it is not null. */
VQ_API void Graph_Edge_Child_List(int nvertex, const graph_edge_t *edges, int nedge, int **children,
                                  int **edge_idx) VQ_NOEXCEPT;

/* Row i of neighbors (when not null) receives the k != i, ascending, for which weight[i][k] or
   weight[k][i] is not +infinity. */
VQ_API void Graph_Wmat_Neighbor_List(double **weight, int **neighbors, int nvertex) VQ_NOEXCEPT;

/* Dijkstra on a weight matrix from start. dist and path (nvertex each) receive the distances
   (+infinity when unreached) and predecessors (-1 for none); checked (nvertex flags, all 0 on
   entry) marks settled vertices; neighbors (nvertex rows of nvertex ints) is filled here. The
   next vertex is the unsettled one of least dist, the lowest index on ties. */
VQ_API void Graph_Shortest_Path_From_Adjmat(double **weight, int nvertex, int **neighbors, int start, double *dist,
                                            int *path, int8_t *checked) VQ_NOEXCEPT;

/* Standard output: end, path[end], path[path[end]], ... each as "%d ", then a newline; a negative
   end prints "Empty queue" and a newline. */
VQ_API void Graph_Print_Path(int *path, int nvertex, int end) VQ_NOEXCEPT;

/* Prim's minimum spanning tree of the n x n weight matrix graph, grown from vertex n-1: n-1 edges
   into min_span_tree (a disconnected matrix yields edges of weight +infinity), their count and
   weight sum through the out-parameters that are not null. Returns 0, or 1, 2 or 3 after a
   message on standard output when a work array cannot be allocated. With n of 1 or less it
   returns 0 with no edge and a sum of 0. */
VQ_API int Graph_Mst_From_Adjmat(double **graph, graph_edge_t *min_span_tree, int n, int *p_num_of_edges,
                                 double *p_sum_of_edges) VQ_NOEXCEPT;

/* 1 when every vertex is reachable from vertex 0 through entries equal to 1, else 0. With n of 0
   or less it returns 0 without reading. */
VQ_API int Is_Adjmat_Connected(int **conn, int n) VQ_NOEXCEPT;

/* Removes vertices greedily (the one with most neighbours first, the lowest index on ties) until
   no edge is left; rows of removed vertices are cleared in conn. Returns nnbr with -1 for removed
   and 0 for kept vertices; a null nnbr gives a new array of n ints that the caller frees. */
VQ_API int *Adjmat_Isolate(int **conn, int n, int *nnbr) VQ_NOEXCEPT;

/* Minimum-cost assignment of the m rows of the m x n cost matrix weight to distinct columns (the
   Hungarian method; finite costs): prints "Using heuristic\n" on standard output, sets result
   (m rows of n ints) to 0/1, replaces weight by the reduced costs and returns the total cost, or
   +infinity when the final check fails. Columns are reduced by their minima only when m == n:
   with m < n a column may stay unassigned, and reducing it made the total, and the assignment,
   wrong. With m > n or m < 1 it returns +infinity with result zeroed, without running. */
VQ_API double Adjmat_Hungarian(double **weight, int m, int n, int **result) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
