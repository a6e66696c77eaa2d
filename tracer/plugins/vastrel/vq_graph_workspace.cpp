/*
 * Holds a set of graph views and decides which of them survive a refresh. A new workspace starts
 * zeroed, Load copies in the vertex and edge counts, and Alloc sizes its two list buffers from
 * those counts. Prepare discards a view unless one of its two mask bits protects it, and cleaning
 * works by clearing the masks and then preparing every field. Code that fills a view therefore has
 * to mark it through the setters, or the next Prepare frees it.
 */
#include "vq_graph_workspace.h"

#include <cstddef>
#include <cstdlib>

#include "vq_error.h"
#include "vq_guarded.h"

static_assert(sizeof(Bitmask_t) == 4);
static_assert(offsetof(Graph_Workspace, nvertex) == 8 && offsetof(Graph_Workspace, connection) == 16);
static_assert(offsetof(Graph_Workspace, idx_psize) == 104 && offsetof(Graph_Workspace, degree) == 112);
static_assert(offsetof(Graph_Workspace, status) == 176 && offsetof(Graph_Workspace, edge_entry) == 184);
// The 50-byte entry starts at 184 and ends at 234, which leaves 6 bytes before the 240 total.
// Resizing or reordering a checked member stops the build here instead of shifting offsets
// silently.
static_assert(sizeof(Graph_Workspace::edge_entry) == 50 && sizeof(Graph_Workspace) == 240);

namespace {

// psize bounds how many rows are freed, so it must match the array: with psize 3, rows 0 to 2 go
// first, then the array that holds them. Both arguments are references, so the caller's pointer
// becomes null and a repeated call does nothing.
template <typename T>
void release_rows(T **&rows, int &psize) noexcept
{
  if (rows != nullptr) {
    for (int i = 0; i < psize; ++i) {
      free(rows[i]);
    }
    free(rows);
  }
  rows = nullptr;
  psize = 0;
}

template <typename T>
void release(T *&p) noexcept
{
  free(p);
  p = nullptr;
}

}  // namespace

extern "C" Graph_Workspace *New_Graph_Workspace(void) noexcept
{
  auto *gw = static_cast<Graph_Workspace *>(Guarded_Malloc(sizeof(Graph_Workspace), "New_Graph_Workspace"));
  *gw = Graph_Workspace{};
  return gw;
}

extern "C" void Free_Graph_Workspace(Graph_Workspace *gw) noexcept { free(gw); }

extern "C" void Clean_Graph_Workspace(Graph_Workspace *gw) noexcept
{
  // The masks go first: Prepare returns early on a set bit, so the loop below would otherwise skip
  // protected views.
  gw->allocated = 0;
  gw->ready = 0;
  for (int f = GRAPH_WORKSPACE_CONNECTION; f < GRAPH_WORKSPACE_FIELD_END; ++f) {
    Graph_Workspace_Prepare(gw, f);
  }
  gw->nvertex = 0;
  gw->nedge = 0;
  gw->connection_psize = gw->parent_psize = gw->child_psize = 0;
  gw->weight_psize = gw->mindist_psize = gw->idx_psize = 0;
}

extern "C" void Kill_Graph_Workspace(Graph_Workspace *gw) noexcept
{
  if (gw != nullptr) {
    Clean_Graph_Workspace(gw);
    free(gw);
  }
}

extern "C" void Graph_Workspace_Load(Graph_Workspace *gw, const VQGraph *graph) noexcept
{
  gw->nvertex = graph->nvertex;
  gw->nedge = graph->nedge;
}

extern "C" void Graph_Workspace_Reload(Graph_Workspace *gw, const VQGraph *graph) noexcept
{
  Clean_Graph_Workspace(gw);
  Graph_Workspace_Load(gw, graph);
}

extern "C" void Graph_Workspace_Prepare(Graph_Workspace *gw, int field_id) noexcept
{
  if (field_id <= GRAPH_WORKSPACE_FIELD_BEGIN || field_id >= GRAPH_WORKSPACE_FIELD_END) {
    vq_error(ERROR_DATA_VALUE);
  }
  if (Bitmask_Get_Bit(gw->ready, field_id) || Bitmask_Get_Bit(gw->allocated, field_id)) {
    return;
  }
  switch (field_id) {
    case GRAPH_WORKSPACE_CONNECTION: release_rows(gw->connection, gw->connection_psize); break;
    case GRAPH_WORKSPACE_PARENT: release_rows(gw->parent, gw->parent_psize); break;
    case GRAPH_WORKSPACE_CHILD: release_rows(gw->child, gw->child_psize); break;
    case GRAPH_WORKSPACE_WEIGHT: release_rows(gw->weight, gw->weight_psize); break;
    case GRAPH_WORKSPACE_MINDIST: release_rows(gw->mindist, gw->mindist_psize); break;
    case GRAPH_WORKSPACE_IDX: release_rows(gw->idx, gw->idx_psize); break;
    case GRAPH_WORKSPACE_DEGREE: release(gw->degree); break;
    case GRAPH_WORKSPACE_IN_DEGREE: release(gw->in_degree); break;
    case GRAPH_WORKSPACE_OUT_DEGREE: release(gw->out_degree); break;
    case GRAPH_WORKSPACE_VLIST: release(gw->vlist); break;
    case GRAPH_WORKSPACE_ELIST: release(gw->elist); break;
    case GRAPH_WORKSPACE_DLIST: release(gw->dlist); break;
    case GRAPH_WORKSPACE_EDGE_TABLE:
      // Cleaning an empty workspace reaches this call with a null table, so Kill_Hash_Table has to
      // accept null, as does Kill_Int_Arraylist below.
      Kill_Hash_Table(gw->edge_table);
      gw->edge_table = nullptr;
      break;
    case GRAPH_WORKSPACE_EDGE_MAP:
      Kill_Int_Arraylist(gw->edge_map);
      gw->edge_map = nullptr;
      break;
    // The range check leaves one field id without a case above, so this branch handles status
    // alone.
    default: release(gw->status); break;
  }
}

extern "C" void Graph_Workspace_Alloc(Graph_Workspace *gw, int field_id) noexcept
{
  if (field_id == GRAPH_WORKSPACE_VLIST) {
    // An existing buffer is kept at its old size, so loading a larger graph needs a clean first.
    // Neither mask is changed here.
    if (gw->vlist == nullptr) {
      gw->vlist = static_cast<int *>(
          Guarded_Malloc(static_cast<size_t>(gw->nvertex) * sizeof(int), "Graph_Workspace_Alloc"));
    }
  } else if (field_id == GRAPH_WORKSPACE_ELIST) {
    if (gw->elist == nullptr) {
      gw->elist = static_cast<int *>(
          Guarded_Malloc(static_cast<size_t>(gw->nedge) * sizeof(int), "Graph_Workspace_Alloc"));
    }
  } else {
    vq_error(ERROR_DATA_VALUE);
  }
}

extern "C" int Graph_Workspace_Allocated(const Graph_Workspace *gw, int field_id) noexcept
{
  return Bitmask_Get_Bit(gw->allocated, field_id);
}

extern "C" int Graph_Workspace_Ready(const Graph_Workspace *gw, int field_id) noexcept
{
  return Bitmask_Get_Bit(gw->ready, field_id);
}

extern "C" void Graph_Workspace_Set_Allocation(Graph_Workspace *gw, int field_id, int status) noexcept
{
  Bitmask_Set_Bit(field_id, status, &gw->allocated);
}

extern "C" void Graph_Workspace_Set_Readiness(Graph_Workspace *gw, int field_id, int status) noexcept
{
  Bitmask_Set_Bit(field_id, status, &gw->ready);
}
