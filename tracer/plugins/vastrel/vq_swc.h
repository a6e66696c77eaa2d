/* Operations on arrays of SWC nodes (Swc_Arraylist): parent lookup, the parent graph, rebuilding
   an array from a graph, and file output. */
#ifndef VQ_SWC_H
#define VQ_SWC_H

#include "vq_common.h"
#include "vq_graph_defs.h"
#include "vq_swc_arraylist.h"

VQ_EXTERN_C_BEGIN

/* q[i] = the index of the first node whose id equals node i's parent id; -1 when the parent id is
   negative or names no node. A null q asks for a new array of sc->length ints (Guarded_Malloc,
   label "Swc_Arraylist_Queue"), released with free. Returns q. */
VQ_API int *Swc_Arraylist_Queue(const Swc_Arraylist *sc, int *q) VQ_NOEXCEPT;

/* A new directed graph (the caller's, Kill_Graph) of sc->length vertices, no weights, with one
   edge (parent index, i) per node whose parent is in the array, in node order. q, when not null,
   receives the parent indices as Swc_Arraylist_Queue gives them. */
VQ_API VQGraph *Swc_Arraylist_Graph(const Swc_Arraylist *sc, int *q) VQ_NOEXCEPT;

/* A new array (the caller's, Kill_Swc_Arraylist): first a copy of every node whose vertex has
   in-degree 0 and out-degree above 0 in graph, with parent id -1, in vertex order; then for every
   edge (u, w) in order a copy of node w with node u's id as parent id. Nodes on no edge are
   dropped; a node with several incoming edges is added once per edge. Vertices outside the array
   (0 .. sc->length - 1) and the edges that touch them are left out, where they used to be read
   past its end. */
VQ_API Swc_Arraylist *Swc_Arraylist_Rebuild(const Swc_Arraylist *sc, const VQGraph *graph) VQ_NOEXCEPT;

/* Writes every node with Swc_Node_Fprint, in order (C locale). A file that cannot be opened with
   mode "w" ends the process with ERROR_IO_OPEN (vq_error). */
VQ_API void Swc_Arraylist_To_Swc_File(const Swc_Arraylist *sc, const char *file_path) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
