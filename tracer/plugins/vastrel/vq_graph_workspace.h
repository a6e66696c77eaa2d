/* Graph_Workspace lifecycle and its two masks. A view is released by Graph_Workspace_Prepare
   unless its ready or allocated bit is set; only the caller sets ready bits, and it must clear
   them (or clean the workspace) once the graph changes: a ready view is returned as it stands. */
#ifndef VQ_GRAPH_WORKSPACE_H
#define VQ_GRAPH_WORKSPACE_H

#include "vq_common.h"
#include "vq_graph_defs.h"

VQ_EXTERN_C_BEGIN

/* Masks 0, sizes 0, every view null (label "New_Graph_Workspace"); released with
   Kill_Graph_Workspace. */
VQ_API Graph_Workspace *New_Graph_Workspace(void) VQ_NOEXCEPT;

/* Releases the record only. */
VQ_API void Free_Graph_Workspace(Graph_Workspace *gw) VQ_NOEXCEPT;

/* Clears both masks and releases every view; sizes and psize counts become 0. */
VQ_API void Clean_Graph_Workspace(Graph_Workspace *gw) VQ_NOEXCEPT;

/* Clean, then release the record; null is ignored. */
VQ_API void Kill_Graph_Workspace(Graph_Workspace *gw) VQ_NOEXCEPT;

/* Copies nvertex and nedge from the graph; Reload cleans first. */
VQ_API void Graph_Workspace_Load(Graph_Workspace *gw, const VQGraph *graph) VQ_NOEXCEPT;
VQ_API void Graph_Workspace_Reload(Graph_Workspace *gw, const VQGraph *graph) VQ_NOEXCEPT;

/* Releases view field_id (its rows below psize, then the row array, for fields 1 to 6) unless its
   ready or allocated bit is set. A field_id outside 1..15 ends the process through
   vq_error(ERROR_DATA_VALUE). */
VQ_API void Graph_Workspace_Prepare(Graph_Workspace *gw, int field_id) VQ_NOEXCEPT;

/* GRAPH_WORKSPACE_VLIST: nvertex ints when vlist is null; GRAPH_WORKSPACE_ELIST: nedge ints when
   elist is null (label "Graph_Workspace_Alloc", contents unset). Any other field ends the process
   through vq_error(ERROR_DATA_VALUE). */
VQ_API void Graph_Workspace_Alloc(Graph_Workspace *gw, int field_id) VQ_NOEXCEPT;

/* The field's allocated or ready bit, 0 or 1. */
VQ_API int Graph_Workspace_Allocated(const Graph_Workspace *gw, int field_id) VQ_NOEXCEPT;
VQ_API int Graph_Workspace_Ready(const Graph_Workspace *gw, int field_id) VQ_NOEXCEPT;

/* status 1 sets the bit, any other value clears it. */
VQ_API void Graph_Workspace_Set_Allocation(Graph_Workspace *gw, int field_id, int status) VQ_NOEXCEPT;
VQ_API void Graph_Workspace_Set_Readiness(Graph_Workspace *gw, int field_id, int status) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
