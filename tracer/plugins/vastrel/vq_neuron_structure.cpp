/*
 * Keeps a neuron as a graph with two parallel arrays: vertex i is the shape comp[i] and edge i is
 * described by conn[i], so an edit of one must shift, drop or grow the other. The number of
 * components is stored only as graph->nvertex. In a connection, info[0] names the end of the first
 * chain (1 is the tail), and info[1] names a segment of the second chain for a hook (HL) or an end
 * for a LINK. Connections are thinned and reweighted by cost, after which chains can be merged,
 * broken into circles or written as SWC.
 */
#include "vq_neuron_structure.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vq_darray.h"
#include "vq_error.h"
#include "vq_local_neuroseg.h"
#include "vq_neuroseg.h"
#include "vq_geo3d_ball.h"
#include "vq_geo3d_circle.h"
#include "vq_graph.h"
#include "vq_graph_workspace.h"
#include "vq_guarded.h"
#include "vq_swc_node.h"
#include "vqp_locale.hpp"

namespace {

// Lets the editing functions work on a structure fresh from New_Neuron_Structure, whose graph is
// still null.
void ensure_graph(Neuron_Structure *ns)
{
  if (ns->graph == nullptr) {
    ns->graph = Make_Graph(0, 0, 0);
  }
}

// Grows the component array from old_n to new_n components, the new ones reset.
void grow_components(Neuron_Structure *ns, int old_n, int new_n, const char *label)
{
  ns->comp = static_cast<Neuron_Component *>(
      Guarded_Realloc(ns->comp, sizeof(Neuron_Component) * static_cast<size_t>(new_n), label));
  // Reallocated memory has undefined contents, and a later clean reads type and data of each
  // counted component, so the new entries must be reset before they are counted.
  for (int i = old_n; i < new_n; ++i) {
    Reset_Neuron_Component(ns->comp + i);
  }
}

// Without a graph the count is 0 even if comp is set, so code that walks the components must read
// this before it kills the graph.
int component_count(const Neuron_Structure *ns) { return ns->graph == nullptr ? 0 : ns->graph->nvertex; }

// Gives null for another type, where circle_of ends the process; callers must expect the null.
const Locseg_Chain *chain_of(const Neuron_Component &c)
{
  return c.type == NEUROCOMP_TYPE_LOCSEG_CHAIN ? static_cast<const Locseg_Chain *>(c.data) : nullptr;
}

const Geo3d_Circle *circle_of(const Neuron_Component &c)
{
  if (c.type != NEUROCOMP_TYPE_GEO3D_CIRCLE) {
    vq_error(ERROR_DATA_TYPE);
  }
  return static_cast<const Geo3d_Circle *>(c.data);
}

// The root is left out because the callers only compare distances with each other.
double squared_distance(const double *a, const double *b)
{
  const double dx = a[0] - b[0];
  const double dy = a[1] - b[1];
  const double dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
}

// Sets only mode, info[1] and cost; info[0] and the other fields keep what Default_Neurocomp_Conn
// gives them.
Neurocomp_Conn link_conn(int info1, double cost)
{
  Neurocomp_Conn c;
  Default_Neurocomp_Conn(&c);
  c.mode = NEUROCOMP_CONN_LINK;
  c.info[1] = info1;
  c.cost = cost;
  return c;
}

// Mode "w" empties an existing file at once, even if the caller then writes nothing. A failed open
// ends in vq_error, so callers use the result without a test.
FILE *open_for_writing(const char *file_path)
{
  FILE *fp = fopen(file_path, "w");
  if (fp == nullptr) {
    vq_error(ERROR_IO_OPEN);
  }
  return fp;
}

}  // namespace

extern "C" Neuron_Structure *New_Neuron_Structure(void) noexcept
{
  auto *ns = static_cast<Neuron_Structure *>(Guarded_Malloc(sizeof(Neuron_Structure), "New_Neuron_Structure"));
  ns->graph = nullptr;
  ns->conn = nullptr;
  ns->comp = nullptr;
  return ns;
}

extern "C" Neuron_Structure *Make_Neuron_Structure(int ncomp) noexcept
{
  Neuron_Structure *ns = New_Neuron_Structure();
  ns->graph = Make_Graph(ncomp, 1, 0);
  // One record matches the one edge asked of Make_Graph. Neuron_Structure_Add_Conn resizes conn
  // only when the edge capacity changes, so the two sizes have to agree from the start.
  ns->conn = New_Neurocomp_Conn();
  ns->comp = Make_Neuron_Component_Array(ncomp);
  return ns;
}

// Frees the record only; graph, conn and comp stay with whoever still holds them.
extern "C" void Delete_Neuron_Structure(Neuron_Structure *ns) noexcept { free(ns); }

extern "C" void Clean_Neuron_Structure(Neuron_Structure *ns) noexcept
{
  // The shapes go first because their number is read from the graph, which is killed just below.
  if (ns->comp != nullptr) {
    Clean_Neuron_Component_Array(ns->comp, component_count(ns));
    free(ns->comp);
  }
  Kill_Graph(ns->graph);
  free(ns->conn);
  // Cleared pointers let the same record be filled again by the editing functions.
  ns->graph = nullptr;
  ns->conn = nullptr;
  ns->comp = nullptr;
}

extern "C" void Kill_Neuron_Structure(Neuron_Structure *ns) noexcept
{
  if (ns != nullptr) {
    Clean_Neuron_Structure(ns);
    free(ns);
  }
}

extern "C" void Print_Neuron_Structure(const Neuron_Structure *ns) noexcept
{
  if (ns->graph == nullptr) {
    return;
  }
  for (int i = 0; i < ns->graph->nedge; ++i) {
    printf("%d -- %d ", ns->graph->edges[i][0], ns->graph->edges[i][1]);
    Print_Neurocomp_Conn(ns->conn + i);
  }
}

extern "C" int Neuron_Structure_Link_Number(const Neuron_Structure *ns) noexcept
{
  return ns->graph == nullptr ? 0 : ns->graph->nedge;
}

extern "C" int Neuron_Structure_Component_Number(const Neuron_Structure *ns) noexcept { return component_count(ns); }

// Points into the array without a range check; a later Neuron_Structure_Add_Conn may move the
// array and leave the pointer stale.
extern "C" Neurocomp_Conn *Neuron_Structure_Get_Conn(const Neuron_Structure *ns, int index) noexcept
{
  return ns->conn + index;
}

extern "C" Neuron_Component *Neuron_Structure_Get_Component(const Neuron_Structure *ns, int index) noexcept
{
  return ns->comp + index;
}

// Appends an edge with its record and lets an id past the end enlarge the structure: when id 5
// raises nvertex from 3 to 6, components 3 to 5 are added in the reset state. A negative id makes
// the call do nothing.
extern "C" void Neuron_Structure_Add_Conn(Neuron_Structure *ns, int id1, int id2, const Neurocomp_Conn *conn) noexcept
{
  constexpr const char *label = "Neuron_Structure_Add_Conn";
  if (id1 < 0 || id2 < 0) {
    return;
  }
  const Neurocomp_Conn record = *conn;  // conn may point into the array that moves below
  ensure_graph(ns);
  VQGraph *graph = ns->graph;
  // Both values are taken before the edge is added, since comparing them afterwards is the only
  // way to learn what Graph_Add_Edge enlarged.
  const int old_capacity = graph->edge_capacity;
  const int old_nvertex = graph->nvertex;
  Graph_Add_Edge(graph, id1, id2);
  // conn follows the capacity of the edge array, not the edge count, so most additions need no
  // reallocation. The null test covers a graph that already has room while no record was ever
  // allocated.
  if (graph->edge_capacity != old_capacity || ns->conn == nullptr) {
    ns->conn = static_cast<Neurocomp_Conn *>(
        Guarded_Realloc(ns->conn, sizeof(Neurocomp_Conn) * static_cast<size_t>(graph->edge_capacity), label));
  }
  if (graph->nvertex > old_nvertex) {
    grow_components(ns, old_nvertex, graph->nvertex, label);
  }
  // The new edge is the last one, so its record goes to the last slot in use.
  ns->conn[graph->nedge - 1] = record;
}

// Removes the first edge stored exactly as (id1, id2). An edge stored as (id2, id1) does not
// match, and further duplicates stay.
extern "C" void Neuron_Structure_Remove_Conn(Neuron_Structure *ns, int id1, int id2) noexcept
{
  VQGraph *graph = ns->graph;
  if (graph == nullptr) {
    return;
  }
  for (int i = 0; i < graph->nedge; ++i) {
    if (graph->edges[i][0] == id1 && graph->edges[i][1] == id2) {
      // Counted before the removal, which lowers nedge. With 5 edges and i = 1, later is 3, and
      // records 2 to 4 move down to 1 to 3.
      const int later = graph->nedge - i - 1;
      Graph_Remove_Edge(graph, i);
      memmove(ns->conn + i, ns->conn + i + 1, sizeof(Neurocomp_Conn) * static_cast<size_t>(later));
      return;
    }
  }
}

// Takes comp over and replaces the graph by one of n vertices without edges, so earlier
// connections no longer count. comp must not be the array already held, because that one is freed
// first.
extern "C" void Neuron_Structure_Set_Component_Array(Neuron_Structure *ns, Neuron_Component *comp, int n) noexcept
{
  if (ns->comp != nullptr) {
    Clean_Neuron_Component_Array(ns->comp, component_count(ns));
    free(ns->comp);
  }
  ns->comp = comp;
  Kill_Graph(ns->graph);
  ns->graph = Make_Graph(n, 0, 0);
}

// Stores the pair without copying its shape. An index past the end grows the array: with 2
// components, index 4 resets components 2 and 3 and makes the count 5. A shape already at index is
// overwritten without being released, so the caller must still hold or have released it.
extern "C" void Neuron_Structure_Set_Component(Neuron_Structure *ns, int index, const Neuron_Component *comp) noexcept
{
  if (index < 0) {
    return;
  }
  const Neuron_Component record = *comp;  // comp may point into the array that moves below
  ensure_graph(ns);
  if (index >= ns->graph->nvertex) {
    grow_components(ns, ns->graph->nvertex, index + 1, "Neuron_Structure_Set_Component");
    ns->graph->nvertex = index + 1;
  }
  ns->comp[index] = record;
}

// Copies the costs into the graph's weights, replacing earlier ones. It is a snapshot: a cost
// changed afterwards reaches the graph only through another call.
extern "C" void Neuron_Structure_Weight_Graph(Neuron_Structure *ns) noexcept
{
  VQGraph *graph = ns->graph;
  if (graph == nullptr) {
    return;
  }
  free(graph->weights);
  const size_t capacity = graph->edge_capacity > 0 ? static_cast<size_t>(graph->edge_capacity) : 0;
  graph->weights = static_cast<double *>(Guarded_Malloc(sizeof(double) * capacity, "Neuron_Structure_Weight_Graph"));
  // The weights span the whole edge capacity; slots beyond nedge get 0.0 so that none is left
  // undefined.
  for (size_t i = 0; i < capacity; ++i) {
    graph->weights[i] = static_cast<int>(i) < graph->nedge ? ns->conn[i].cost : 0.0;
  }
}

extern "C" void Neuron_Structure_Unweight_Graph(Neuron_Structure *ns) noexcept
{
  if (ns->graph != nullptr) {
    free(ns->graph->weights);
    ns->graph->weights = nullptr;
  }
}

// Reduces the graph to its main subgraph and drops the records of the lost edges. The component
// array is left as it is, so vertex numbers must mean the same in both graphs.
extern "C" void Neuron_Structure_Main_Graph(Neuron_Structure *ns) noexcept
{
  VQGraph *graph = ns->graph;
  if (graph == nullptr || graph->nedge == 0) {
    return;
  }
  Graph_Workspace *gw = New_Graph_Workspace();
  VQGraph *sub = Graph_Main_Subgraph(graph, gw);
  Kill_Graph_Workspace(gw);
  if (sub == nullptr) {
    return;
  }
  // A fresh workspace holds the edge table of the subgraph, so nothing left from searching the
  // full graph can answer the lookups below.
  gw = New_Graph_Workspace();
  Graph_Update_Edge_Table(sub, gw);
  int kept = 0;
  // Copies forward in place, which works because kept never passes j. If only edge 1 of 0, 1, 2 is
  // lost, conn[2] moves to slot 1. Records and edges match only while the subgraph keeps the edges
  // in their old order.
  for (int j = 0; j < graph->nedge; ++j) {
    if (Graph_Edge_Index(graph->edges[j][0], graph->edges[j][1], gw) >= 0) {
      ns->conn[kept++] = ns->conn[j];
    }
  }
  Kill_Graph_Workspace(gw);
  Kill_Graph(graph);
  ns->graph = sub;
}

// Keeps the connections of a minimum spanning tree, with cost as the weight. The weights are
// needed only for this and are freed at the end, so weights set by an earlier call are gone too.
extern "C" void Neuron_Structure_To_Tree(Neuron_Structure *ns) noexcept
{
  if (ns->graph == nullptr || ns->graph->nedge == 0) {
    return;
  }
  Neuron_Structure_Weight_Graph(ns);
  Graph_Workspace *gw = New_Graph_Workspace();
  Graph_To_Mst2(ns->graph, gw);
  int kept = 0;
  // The loop runs over the workspace's own edge count because its status marks refer to the edges
  // as numbered before the reduction; conn is still in that order and is packed here.
  for (int j = 0; j < gw->nedge; ++j) {
    if (gw->status[j] == 1) {
      ns->conn[kept++] = ns->conn[j];
    }
  }
  Neuron_Structure_Unweight_Graph(ns);
  Kill_Graph_Workspace(gw);
}

// Packs the connections with cost at or above zero to the front. Costs 2, -1, 3 leave 2 in slot 0,
// move 3 from slot 2 to slot 1 and end with two edges. A cost that is not a number fails the test
// and is dropped.
extern "C" void Neuron_Structure_Remove_Negative_Conn(Neuron_Structure *ns) noexcept
{
  VQGraph *graph = ns->graph;
  if (graph == nullptr) {
    return;
  }
  int count = graph->nedge;
  int i = 0;
  for (int j = 0; j < graph->nedge; ++j) {
    if (ns->conn[j].cost >= 0.0) {
      if (i != j) {
        ns->conn[i] = ns->conn[j];
        Graph_Move_Edge(graph, i, j);
        ns->conn[j].cost = -1.0;
      }
      ++i;
    } else {
      --count;
    }
  }
  // Set only after the loop, whose bound is the old edge count.
  graph->nedge = count;
}

extern "C" Neuron_Structure *Neuron_Structure_Import_Xml_Graph(const char *) noexcept
{
  vq_error(ERROR_NA_FUNC);
  return nullptr;
}

// Writes the circles straight into comp from start_id on, so the array must already have room for
// them. Neighbouring circles are then linked: 4 circles from 10 give 10-11, 11-12 and 12-13.
// Returns the number of circles, by which the caller finds the next free index.
extern "C" int Neuron_Structure_Break_Locseg_Chain(Neuron_Structure *ns, const Locseg_Chain *chain, int start_id) noexcept
{
  int n = 0;
  Locseg_Chain_To_Neuron_Component(chain, NEUROCOMP_TYPE_GEO3D_CIRCLE, ns->comp + start_id, &n);
  // Cost 0 makes links within a chain no dearer than a link between chains with a nonnegative
  // cost, which matters if a spanning tree is taken later.
  const Neurocomp_Conn conn = link_conn(0, 0.0);
  for (int i = 1; i < n; ++i) {
    Neuron_Structure_Add_Conn(ns, start_id + i - 1, start_id + i, &conn);
  }
  return n;
}

extern "C" int Neuron_Structure_Break_Locseg_Chain_S(Neuron_Structure *ns, const Locseg_Chain *chain, int start_id,
                                                     double xy_scale, double z_scale) noexcept
{
  int n = 0;
  Locseg_Chain_To_Neuron_Component_S(chain, NEUROCOMP_TYPE_GEO3D_CIRCLE, ns->comp + start_id, &n, xy_scale, z_scale);
  const Neurocomp_Conn conn = link_conn(0, 0.0);
  for (int i = 1; i < n; ++i) {
    Neuron_Structure_Add_Conn(ns, start_id + i - 1, start_id + i, &conn);
  }
  return n;
}

namespace {

// The circle count of every component's chain (L + 2 for L > 0 segments, else 0) and their sum.
std::vector<int> circle_counts(const Neuron_Structure *ns, int *total)
{
  const int n = component_count(ns);
  std::vector<int> counts(static_cast<size_t>(n));
  *total = 0;
  for (int k = 0; k < n; ++k) {
    const int length = Locseg_Chain_Length(chain_of(ns->comp[k]));
    counts[static_cast<size_t>(k)] = length > 0 ? length + 2 : 0;
    *total += counts[static_cast<size_t>(k)];
  }
  return counts;
}

bool is_vertex(const Neuron_Structure *ns, int v) { return v >= 0 && v < component_count(ns); }

}  // namespace

extern "C" Neuron_Structure *Neuron_Structure_Locseg_Chain_To_Circle(const Neuron_Structure *ns) noexcept
{
  int total = 0;
  // Only the sum is used here, to size the result; the position of each chain comes from the
  // counts returned while breaking.
  circle_counts(ns, &total);
  Neuron_Structure *out = Make_Neuron_Structure(total);
  const int n = component_count(ns);
  // Chain k fills circles start[k] to start[k+1] - 1: first its head end, then one per segment,
  // last its tail end. Chains of 3 and 2 segments give starts 0, 5, 9. A hook from the tail of
  // chain 0 to segment 1 of chain 1 then joins circle 0 + 3 + 1 = 4 to circle 5 + 1 + 1 = 7.
  std::vector<int> start(static_cast<size_t>(n) + 1, 0);
  std::vector<int> inner(static_cast<size_t>(n), 0);  // segments of each chain
  for (int k = 0; k < n; ++k) {
    const int c = Neuron_Structure_Break_Locseg_Chain(out, chain_of(ns->comp[k]), start[k]);
    // A chain that gave no circles gets -2 here, and the test for inner <= 0 below then skips its
    // connections.
    inner[k] = c - 2;
    start[k + 1] = start[k] + c;
  }
  for (int i = 0; i < Neuron_Structure_Link_Number(ns); ++i) {
    const Neurocomp_Conn &c = ns->conn[i];
    const int u = ns->graph->edges[i][0];
    const int w = ns->graph->edges[i][1];
    if (!is_vertex(ns, u) || !is_vertex(ns, w) || inner[u] <= 0 || inner[w] <= 0) {
      continue;
    }
    const int first = c.info[0] == 1 ? start[u] + inner[u] + 1 : start[u];
    int second;
    if (c.mode == NEUROCOMP_CONN_HL) {
      // A hook to a segment the chain does not have is dropped, not moved to the nearest valid
      // one.
      if (c.info[1] < 0 || c.info[1] >= inner[w]) {
        continue;
      }
      second = start[w] + c.info[1] + 1;
    } else if (c.mode == NEUROCOMP_CONN_LINK) {
      second = c.info[1] == 1 ? start[w] + inner[w] + 1 : start[w];
    } else {
      continue;
    }
    const Neurocomp_Conn link = link_conn(1, c.cost);
    Neuron_Structure_Add_Conn(out, first, second, &link);
  }
  return out;
}

extern "C" Neuron_Structure *Neuron_Structure_Locseg_Chain_To_Circle_S(const Neuron_Structure *ns, double xy_scale,
                                                                        double z_scale) noexcept
{
  int total = 0;
  circle_counts(ns, &total);
  // The number of circles after scaling is known only once each chain is broken, and breaking does
  // not enlarge the array, so five slots per unscaled circle are set aside first.
  Neuron_Structure *out = Make_Neuron_Structure(5 * total);
  const int n = component_count(ns);
  std::vector<int> start(static_cast<size_t>(n) + 1, 0);
  for (int k = 0; k < n; ++k) {
    start[k + 1] = start[k] + Neuron_Structure_Break_Locseg_Chain_S(out, chain_of(ns->comp[k]), start[k], xy_scale, z_scale);
  }
  // Cuts the count to the circles really made. The slots left over are still reset and hold no
  // shape, so nothing is lost by no longer counting them.
  out->graph->nvertex = start[n];
  for (int i = 0; i < Neuron_Structure_Link_Number(ns); ++i) {
    const Neurocomp_Conn &c = ns->conn[i];
    const int u = ns->graph->edges[i][0];
    const int w = ns->graph->edges[i][1];
    if ((c.mode != NEUROCOMP_CONN_HL && c.mode != NEUROCOMP_CONN_LINK) || !is_vertex(ns, u) || !is_vertex(ns, w) ||
        start[u + 1] == start[u] || start[w + 1] == start[w]) {
      continue;
    }
    const int first = c.info[0] == 1 ? start[u + 1] - 1 : start[u];
    // A segment index does not tell which scaled circle is meant, so the target is found by
    // position. The position is scaled like the circles to make the distances comparable.
    const double pos[3] = {c.pos[0] * xy_scale, c.pos[1] * xy_scale, c.pos[2] * z_scale};
    int nearest = 0;
    double best = 0.0;
    for (int j = start[w]; j < start[w + 1]; ++j) {
      const double d2 = squared_distance(circle_of(out->comp[j])->center, pos);
      // The first circle always sets the best distance, so its start value 0.0 is never compared;
      // on a tie the earlier circle stays.
      if (j == start[w] || d2 < best) {
        best = d2;
        nearest = j - start[w];
      }
    }
    const Neurocomp_Conn link = link_conn(1, c.cost);
    Neuron_Structure_Add_Conn(out, first, start[w] + nearest, &link);
  }
  return out;
}

// Returns the lowest index among equally near circles, or -1 when there are no components or the
// first is not a circle. A later component of another type ends the process through circle_of.
extern "C" int Neuron_Structure_Find_Root_Circle(const Neuron_Structure *ns, const double *root_pos) noexcept
{
  const int n = component_count(ns);
  if (n == 0 || ns->comp[0].type != NEUROCOMP_TYPE_GEO3D_CIRCLE) {
    return -1;
  }
  int root = 0;
  double best = squared_distance(circle_of(ns->comp[0])->center, root_pos);
  for (int i = 1; i < n; ++i) {
    const double d2 = squared_distance(circle_of(ns->comp[i])->center, root_pos);
    if (d2 < best) {
      best = d2;
      root = i;
    }
  }
  return root;
}

// Builds one tree node per circle under a virtual root, then hangs nodes below each other edge by
// edge. The caller owns the returned tree.
extern "C" Swc_Tree *Neuron_Structure_To_Swc_Tree_Circle_Z(const Neuron_Structure *ns, double z_scale,
                                                            const double *root_pos) noexcept
{
  const int n = component_count(ns);
  auto *nodes = static_cast<Swc_Tree_Node **>(Guarded_Malloc(sizeof(Swc_Tree_Node *) * static_cast<size_t>(n > 0 ? n : 0),
                                                             "Neuron_Structure_To_Swc_Tree_Circle_Z"));
  Swc_Tree *tree = New_Swc_Tree();
  tree->root = Make_Virtual_Swc_Tree_Node();
  Swc_Tree_Node *root = nullptr;
  double best = 0.0;
  for (int i = 0; i < n; ++i) {
    Swc_Tree_Node *tn = New_Swc_Tree_Node();
    Geo3d_Circle_To_Swc_Node(circle_of(ns->comp[i]), 0, -1, z_scale, 2, Swc_Tree_Node_Data(tn));
    // The nodes share one id at this stage; Neuron_Structure_To_Swc_File renumbers the tree before
    // writing it.
    Swc_Tree_Node_Data(tn)->id = 1;
    Swc_Tree_Node_Set_Parent(tn, tree->root);
    nodes[i] = tn;
    if (root_pos != nullptr) {
      double pos[3];
      // The distance is taken from the converted node, to which z_scale was given, while
      // Neuron_Structure_Find_Root_Circle compares the unscaled centers.
      Swc_Tree_Node_Pos(tn, pos);
      const double d2 = squared_distance(pos, root_pos);
      if (root == nullptr || d2 < best) {
        best = d2;
        root = tn;
      }
    }
  }
  for (int i = 0; i < Neuron_Structure_Link_Number(ns); ++i) {
    const int u = ns->graph->edges[i][0];
    const int w = ns->graph->edges[i][1];
    if (!is_vertex(ns, u) || !is_vertex(ns, w)) {
      continue;
    }
    // A node has one parent, and w may already hang below another node from an earlier edge.
    // Making w the root of its piece first lets the whole piece move below u. The weight is stored
    // only when Add_Child reports 1.
    Swc_Tree_Node_Set_Root(nodes[w]);
    if (Swc_Tree_Node_Add_Child(nodes[u], nodes[w]) == 1) {
      nodes[w]->weight = ns->conn[i].cost;
    }
  }
  free(nodes);
  if (root != nullptr) {
    Swc_Tree_Node_Set_Root(root);
    // Puts the chosen root ahead of its siblings under the virtual root. It must be detached
    // first, since it is already in that sibling list.
    Swc_Tree_Node *first = root->parent == nullptr ? nullptr : root->parent->first_child;
    if (first != nullptr && first != root) {
      Swc_Tree_Node_Detach_Parent(root);
      Swc_Tree_Node_Insert_Before(root, first);
    }
  }
  Swc_Tree_Iterator_Start(tree, 1, 0);
  for (Swc_Tree_Node *tn; (tn = Swc_Tree_Next(tree)) != nullptr;) {
    // Nodes of zero diameter get id -1 before the tree is regularized; the virtual root is passed
    // over.
    if (Swc_Tree_Node_Is_Virtual(tn) == 0 && Swc_Tree_Node_Data(tn)->d == 0.0) {
      Swc_Tree_Node_Data(tn)->id = -1;
    }
  }
  Swc_Tree_Regularize(tree);
  return tree;
}

// The type of component 0 decides the form for the whole file: circles go through a tree, chains
// are printed one by one. With no components, or another first type, no file is opened.
extern "C" void Neuron_Structure_To_Swc_File(const Neuron_Structure *ns, const char *file_path) noexcept
{
  const int n = component_count(ns);
  if (n == 0) {
    return;
  }
  if (ns->comp[0].type == NEUROCOMP_TYPE_GEO3D_CIRCLE) {
    Swc_Tree *tree = Neuron_Structure_To_Swc_Tree_Circle_Z(ns, 1.0, nullptr);
    Swc_Tree_Resort_Id(tree);
    Write_Swc_Tree(file_path, tree);
    Kill_Swc_Tree(tree);
    return;
  }
  if (ns->comp[0].type != NEUROCOMP_TYPE_LOCSEG_CHAIN) {
    return;
  }
  // start[k] is the first SWC id of chain k, counted from 1, with two ids more than the chain has
  // segments. Chains of 3 and 2 segments start at 1 and 6, and a hook to segment 1 of the second
  // gets parent id 6 + 1 + 1 = 8.
  std::vector<int> start(static_cast<size_t>(n) + 1);
  std::vector<int> parent(static_cast<size_t>(n), -1);
  std::vector<int> direction(static_cast<size_t>(n), DL_FORWARD);
  start[0] = 1;
  for (int k = 0; k < n; ++k) {
    start[k + 1] = start[k] + Locseg_Chain_Length(chain_of(ns->comp[k])) + 2;
  }
  for (int i = 0; i < Neuron_Structure_Link_Number(ns); ++i) {
    const Neurocomp_Conn &c = ns->conn[i];
    const int u = ns->graph->edges[i][0];
    const int w = ns->graph->edges[i][1];
    // An SWC node has one parent, so the first hook of a chain wins and later ones are passed
    // over; LINK connections are not used here.
    if (c.mode != NEUROCOMP_CONN_HL || !is_vertex(ns, u) || !is_vertex(ns, w) || parent[u] >= 0) {
      continue;
    }
    parent[u] = start[w] + c.info[1] + 1;
    if (c.info[0] == 1) {
      // A chain hooked by its tail is written backward, so that the hooked end comes first and
      // receives the parent.
      direction[u] = DL_BACKWARD;
    }
  }
  FILE *fp = open_for_writing(file_path);
  int a = 1;
  for (int k = 0; k < n; ++k) {
    const Locseg_Chain *chain = chain_of(ns->comp[k]);
    if (chain != nullptr) {
      // The third argument runs 1, 2, 3, 4, 0 and repeats, advancing only for components that are
      // chains.
      Locseg_Chain_Swc_Fprint(fp, chain, a % 5, start[k], parent[k], direction[k]);
      ++a;
    }
  }
  fclose(fp);
}

extern "C" void Neuron_Structure_To_Swc_File_Circle(const Neuron_Structure *ns, const char *file_path) noexcept
{
  Neuron_Structure_To_Swc_File_Circle_Z(ns, file_path, 1.0, nullptr);
}

extern "C" void Neuron_Structure_To_Swc_File_Circle_Z(const Neuron_Structure *ns, const char *file_path, double z_scale,
                                                      const double *root_pos) noexcept
{
  // Opened before the checks, so a structure without edges leaves an empty file.
  FILE *fp = open_for_writing(file_path);
  const VQGraph *graph = ns->graph;
  const int nv = component_count(ns);
  if (graph == nullptr || graph->nedge == 0 || nv == 0) {
    fclose(fp);
    return;
  }
  // -1 means not reached yet; after a visit the entry is the vertex's SWC id, its position in
  // order plus 1.
  std::vector<int> ids(static_cast<size_t>(nv), -1);
  std::vector<int> order;
  std::vector<char> traversal_root(static_cast<size_t>(nv), 0);
  if (root_pos != nullptr) {
    const int nearest = Neuron_Structure_Find_Root_Circle(ns, root_pos);
    for (int v = 0; v < nv; ++v) {
      if (v != nearest) {
        // A value of 0 bars a vertex from starting a traversal, so only the circle nearest
        // root_pos can start one, and just the piece connected to it is written.
        ids[v] = 0;
      }
    }
  }
  Graph_Workspace *gw = New_Graph_Workspace();
  Graph_Workspace_Load(gw, graph);
  // Traversals start from edge ends, so a vertex without edges is not written. Without root_pos,
  // each connected piece gets its own root.
  for (int e = 0; e < graph->nedge; ++e) {
    for (int end = 0; end < 2; ++end) {
      const int r = graph->edges[e][end];
      if (r < 0 || r >= nv || ids[r] >= 0) {
        continue;
      }
      const Arrayqueue queue = Graph_Traverse_B(graph, r, gw);
      // The queue is a linked list inside its array: array[v] is the vertex after v, and a
      // negative value ends it.
      for (int v = queue.head; v >= 0; v = queue.array[v]) {
        order.push_back(v);
        ids[v] = static_cast<int>(order.size());
      }
      traversal_root[r] = 1;
      // The neighbour lists stay valid: the graph does not change while it is traversed.
      Graph_Workspace_Set_Readiness(gw, GRAPH_WORKSPACE_CONNECTION, 1);
    }
  }
  int *const *nbr = Graph_Neighbor_List(graph, gw);
  for (size_t p = 0; p < order.size(); ++p) {
    const int v = order[p];
    const int id = static_cast<int>(p) + 1;
    const Geo3d_Circle *circle = circle_of(ns->comp[v]);
    if (traversal_root[v]) {
      Geo3d_Circle_Swc_Fprint_Z(fp, circle, id, -1, z_scale);
      continue;
    }
    const int *row = nbr[v];
    // row[0] holds the number of neighbours and the neighbours follow from index 1. In a tree
    // exactly one neighbour has a smaller id, and it is the parent, so a parent's line comes
    // before those of its children.
    for (int j = 1; row != nullptr && j <= row[0]; ++j) {
      if (ids[row[j]] < id) {
        Geo3d_Circle_Swc_Fprint_Z(fp, circle, id, ids[row[j]], z_scale);
      }
    }
  }
  Kill_Graph_Workspace(gw);
  fclose(fp);
}

extern "C" Neuron_Structure *Neuron_Structure_From_Swc_File(const char *filepath) noexcept
{
  int n = 0;
  Swc_Node *nodes = Read_Swc_File(filepath, &n);
  if (nodes == nullptr) {
    return nullptr;
  }
  // Balls are stored by position but linked by id - 1, so the ids must run 1 to n in array order
  // before the links are made.
  Swc_Normalize(nodes, n);
  Neuron_Structure *ns = Make_Neuron_Structure(n);
  for (int p = 0; p < n; ++p) {
    // The ball is handed over to the component, which releases it when the structure is cleaned.
    Set_Neuron_Component(ns->comp + p, NEUROCOMP_TYPE_GEO3D_BALL, Swc_Node_To_Geo3d_Ball(nodes + p, nullptr));
  }
  const Neurocomp_Conn conn = link_conn(0, 0.0);
  for (int p = 0; p < n; ++p) {
    // A root has no positive parent id and gets no link; the other edges run from child to parent.
    if (nodes[p].parent_id > 0) {
      Neuron_Structure_Add_Conn(ns, nodes[p].id - 1, nodes[p].parent_id - 1, &conn);
    }
  }
  free(nodes);
  return ns;
}

namespace {

// A quarter of pi, 45 degrees in radians.
constexpr double kCrossAngle = 0.7853981633974483;
constexpr double kCrossSdist = 20.0;
// The limit is exclusive: in Neuron_Structure_Break_Root a root at exactly 11.0 from its chain no
// longer counts as lying on it.
constexpr double kRootDistance = 11.0;

// Unlike chain_of it takes a vertex number, and it gives null for one out of range as well as for
// another type.
Locseg_Chain *chain_at(const Neuron_Structure *ns, int v)
{
  if (v < 0 || v >= component_count(ns) || ns->comp[v].type != NEUROCOMP_TYPE_LOCSEG_CHAIN) {
    return nullptr;
  }
  return static_cast<Locseg_Chain *>(ns->comp[v].data);
}

// These values are used as array indices for the two ends of a chain, so anything else must be
// turned away first.
bool is_end(int e) { return e == 0 || e == 1; }

// On a tie the lower component index stays. With no chain at all the result and the segment are -1
// and the distance is -1.0; callers test the result before using them. Both output pointers may be
// null.
int nearest_chain(const Neuron_Structure *ns, const double *pt, int *seg_index, double *min_dist)
{
  int best = -1;
  int best_seg = -1;
  double best_dist = -1.0;
  for (int i = 0; i < component_count(ns); ++i) {
    const Locseg_Chain *chain = chain_at(ns, i);
    if (chain == nullptr) {
      continue;
    }
    int seg = -1;
    const double d = Locseg_Chain_Point_Dist(chain, pt, &seg, nullptr);
    if (best < 0 || d < best_dist) {
      best = i;
      best_seg = seg;
      best_dist = d;
    }
  }
  if (seg_index != nullptr) {
    *seg_index = best_seg;
  }
  if (min_dist != nullptr) {
    *min_dist = best_dist;
  }
  return best;
}

// Writing at the current count appends. The structure takes the chain over, and comp may move, so
// pointers into it must be fetched again.
void neuron_structure_add_locseg_chain(Neuron_Structure *ns, Locseg_Chain *chain)
{
  Neuron_Component comp;
  Set_Neuron_Component(&comp, NEUROCOMP_TYPE_LOCSEG_CHAIN, chain);
  Neuron_Structure_Set_Component(ns, component_count(ns), &comp);
}

// Adds a copy because both the list and the structure release their shapes; sharing one would free
// it twice.
void append_segment_copy(Neuron_Component_Arraylist *list, const Local_Neuroseg *seg)
{
  if (seg == nullptr) {
    return;
  }
  Neuron_Component c;
  Set_Neuron_Component(&c, NEUROCOMP_TYPE_LOCAL_NEUROSEG, Copy_Local_Neuroseg(seg));
  Neuron_Component_Arraylist_Add(list, c);
}

}  // namespace

// Removes competing hooks so that at most one is left for each chain end, then packs edges,
// weights and records together. LINK connections always stay; modes other than LINK and HL are
// dropped.
extern "C" void Process_Neuron_Structure(Neuron_Structure *ns) noexcept
{
  VQGraph *graph = ns->graph;
  if (graph == nullptr) {
    return;
  }
  const int n = graph->nedge;
  std::vector<unsigned char> status(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const int mode = ns->conn[i].mode;
    status[i] = mode == NEUROCOMP_CONN_LINK ? 2 : (mode == NEUROCOMP_CONN_HL ? 1 : 0);
  }
  // Mutual hooks, then two hooks from one chain end: the dearer one goes, i on a tie.
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < n; ++i) {
      if (status[i] != 1) {
        continue;
      }
      for (int j = i + 1; j < n; ++j) {
        if (status[j] != 1) {
          continue;
        }
        const int *ei = graph->edges[i];
        const int *ej = graph->edges[j];
        // The first pass matches hooks such as 3 to 7 and 7 to 3, the second those leaving the
        // same end of the same chain. With costs 0.9 and 0.4 the first goes. The inner loop runs
        // on after i is dropped, so i can still remove a dearer j, while the cheapest of a group
        // remains.
        const bool match = pass == 0 ? (ei[0] == ej[1] && ei[1] == ej[0])
                                     : (ei[0] == ej[0] && ns->conn[i].info[0] == ns->conn[j].info[0]);
        if (match) {
          if (ns->conn[i].cost > ns->conn[j].cost) {
            status[i] = 0;
          } else if (ns->conn[i].cost < ns->conn[j].cost) {
            status[j] = 0;
          } else {
            status[i] = 0;
          }
        }
      }
    }
  }
  int kept = 0;
  for (int i = 0; i < n; ++i) {
    if (status[i] != 0) {
      if (kept != i) {
        graph->edges[kept][0] = graph->edges[i][0];
        graph->edges[kept][1] = graph->edges[i][1];
        if (graph->weights != nullptr) {
          graph->weights[kept] = graph->weights[i];
        }
        ns->conn[kept] = ns->conn[i];
      }
      ++kept;
    }
  }
  graph->nedge = kept;
}

// Measures the bend at a connection, 0 being a straight continuation. Returns -1 when mode is
// NONE, a component is not a chain or a segment is missing.
extern "C" double Neuron_Structure_Conn_Angle(const Neuron_Structure *ns, int index, double z_scale) noexcept
{
  const Neurocomp_Conn *conn = ns->conn + index;
  if (conn->mode == NEUROCOMP_CONN_NONE) {
    return -1.0;
  }
  const Locseg_Chain *u = chain_at(ns, ns->graph->edges[index][0]);
  const Locseg_Chain *w = chain_at(ns, ns->graph->edges[index][1]);
  if (u == nullptr || w == nullptr) {
    return -1.0;
  }
  // Both segments must point along the path from the first chain into the second. Leaving by the
  // head means going against the chain, so the head segment is flipped; for a LINK, entering by
  // the tail flips the second one likewise.
  const Local_Neuroseg *first = conn->info[0] == 1 ? Locseg_Chain_Tail_Seg(u) : Locseg_Chain_Head_Seg(u);
  const bool flip_first = conn->info[0] != 1;
  const Local_Neuroseg *second = nullptr;
  bool flip_second = false;
  if (conn->mode == NEUROCOMP_CONN_HL) {
    second = Locseg_Chain_Peek_Seg_At(w, conn->info[1]);
  } else if (conn->mode == NEUROCOMP_CONN_LINK) {
    flip_second = conn->info[1] == 1;
    second = flip_second ? Locseg_Chain_Tail_Seg(w) : Locseg_Chain_Head_Seg(w);
  } else {
    vq_error(ERROR_DATA_TYPE);
  }
  if (first == nullptr || second == nullptr) {
    return -1.0;
  }
  // The flips are done on copies, because the chains belong to a structure that is const here.
  Local_Neuroseg a = *first;
  Local_Neuroseg b = *second;
  if (flip_first) {
    Flip_Local_Neuroseg(&a);
  }
  if (flip_second) {
    Flip_Local_Neuroseg(&b);
  }
  return Neuroseg_Angle_Between_Z(&a.seg, &b.seg, z_scale);
}

// Makes hooks dearer where a chain end seems to run straight on into another chain. For instance,
// an end with a LINK of sdist 8 and angle 0.3 and a hook of sdist 12 counts as a crossing, and a
// hook cost of 0.4 becomes 1.4.
extern "C" void Neuron_Structure_Crossover_Test(Neuron_Structure *ns, double z_scale) noexcept
{
  const int nconn = Neuron_Structure_Link_Number(ns);
  if (nconn == 0) {
    return;
  }
  std::vector<char> flag(static_cast<size_t>(nconn), 0);
  std::vector<int> list[2];
  for (int c = 0; c < component_count(ns); ++c) {
    if (ns->comp[c].type != NEUROCOMP_TYPE_LOCSEG_CHAIN) {
      continue;
    }
    list[0].clear();
    list[1].clear();
    bool crossing[2] = {false, false};
    for (int p = 0; p < nconn; ++p) {
      const Neurocomp_Conn &conn = ns->conn[p];
      const bool near = conn.sdist < kCrossSdist;
      if (ns->graph->edges[p][0] == c) {
        const int end = conn.info[0] == 1 ? 1 : 0;
        if (conn.mode != NEUROCOMP_CONN_HL) {
          list[end].push_back(p);
          if (near && Neuron_Structure_Conn_Angle(ns, p, z_scale) < kCrossAngle) {
            crossing[end] = true;
          }
        } else if (near) {
          list[end].push_back(p);
        }
      }
      if (ns->graph->edges[p][1] == c && conn.mode == NEUROCOMP_CONN_LINK) {
        const int end = conn.info[1] == 1 ? 1 : 0;
        list[end].push_back(p);
        if (near && Neuron_Structure_Conn_Angle(ns, p, z_scale) < kCrossAngle) {
          crossing[end] = true;
        }
      }
    }
    // One end per chain is handled, and the head goes first when both ends show a crossing. A
    // single listed connection has no rival, so nothing is flagged then.
    const int end = crossing[0] ? 0 : (crossing[1] ? 1 : -1);
    if (end >= 0 && list[end].size() > 1) {
      for (int p : list[end]) {
        if (ns->conn[p].mode == NEUROCOMP_CONN_HL) {
          flag[p] = 1;
        }
      }
    }
  }
  // Costs rise after all chains are examined, by 1.0 for each flagged hook.
  for (int p = 0; p < nconn; ++p) {
    if (flag[p]) {
      ns->conn[p].cost += 1.0;
    }
  }
}

// Changes the costs in place, so a second call applies the factor again. Angles are taken with z
// unscaled.
extern "C" void Neuron_Structure_Adjust_Link(Neuron_Structure *ns, double factor) noexcept
{
  for (int i = 0; i < Neuron_Structure_Link_Number(ns); ++i) {
    if (Neuron_Structure_Conn_Angle(ns, i, 1.0) < kCrossAngle) {
      ns->conn[i].cost *= factor;
    }
  }
}

// Returns a new list holding copies of the shapes where branches meet; the caller releases it with
// Kill_Neuron_Component_Arraylist, and the structure is not touched.
extern "C" Neuron_Component_Arraylist *Neuron_Structure_Branch_Point(const Neuron_Structure *ns) noexcept
{
  Neuron_Component_Arraylist *list = Make_Neuron_Component_Arraylist(0, 1);
  const int ncomp = component_count(ns);
  std::vector<int> links[2];
  links[0].assign(static_cast<size_t>(ncomp), 0);
  links[1].assign(static_cast<size_t>(ncomp), 0);
  for (int i = 0; i < Neuron_Structure_Link_Number(ns); ++i) {
    const Neurocomp_Conn &conn = ns->conn[i];
    const int u = ns->graph->edges[i][0];
    const int w = ns->graph->edges[i][1];
    if (conn.mode == NEUROCOMP_CONN_HL) {
      // The segment that a hook meets is a branch point by itself, with no counting needed; a
      // missing segment is skipped.
      append_segment_copy(list, Locseg_Chain_Peek_Seg_At(chain_at(ns, w), conn.info[1]));
    } else if (conn.mode == NEUROCOMP_CONN_LINK && is_end(conn.info[0]) && is_end(conn.info[1])) {
      ++links[conn.info[0]][u];
      ++links[conn.info[1]][w];
    }
  }
  for (int i = 0; i < ncomp; ++i) {
    const Neuron_Component &c = ns->comp[i];
    if (c.type == NEUROCOMP_TYPE_LOCSEG_CHAIN && c.data != nullptr) {
      const Locseg_Chain *chain = static_cast<const Locseg_Chain *>(c.data);
      // Two links at one chain end already mean a branch, since the chain itself is the third arm.
      // A circle or ball below needs at least three links counted under the same end value.
      if (links[0][i] > 1) {
        append_segment_copy(list, Locseg_Chain_Head_Seg(chain));
      }
      if (links[1][i] > 1) {
        append_segment_copy(list, Locseg_Chain_Tail_Seg(chain));
      }
    } else if (c.type == NEUROCOMP_TYPE_GEO3D_CIRCLE || c.type == NEUROCOMP_TYPE_GEO3D_BALL) {
      if (links[0][i] > 2 || links[1][i] > 2) {
        Neuron_Component copy;
        if (c.type == NEUROCOMP_TYPE_GEO3D_CIRCLE) {
          Set_Neuron_Component(&copy, c.type, Copy_Geo3d_Circle(static_cast<const Geo3d_Circle *>(c.data)));
        } else {
          Set_Neuron_Component(&copy, c.type, Copy_Geo3d_Ball(static_cast<const Geo3d_Ball *>(c.data)));
        }
        Neuron_Component_Arraylist_Add(list, copy);
      }
    } else {
      // Reached for a reset component and also for a chain whose data is null; either ends the
      // process.
      vq_error(ERROR_DATA_TYPE);
    }
  }
  return list;
}

// Joins chains end to end, giving the cheapest links first choice. Each end takes part in at most
// one match. Components and edges keep their numbers, so emptied chains stay in the array.
extern "C" void Neuron_Structure_Merge_Locseg_Chain(Neuron_Structure *ns) noexcept
{
  const int ncomp = component_count(ns);
  const int nconn = Neuron_Structure_Link_Number(ns);
  if (ncomp == 0 || nconn == 0) {
    return;
  }
  // status[2 v + end]: -1 free, -2 hooking into a chain, -(u) - 3 barred by u, k >= 0 matched by k.
  std::vector<int> status(static_cast<size_t>(ncomp) * 2, -1);
  auto at = [&](int v, int end) -> int & { return status[static_cast<size_t>(v) * 2 + static_cast<size_t>(end)]; };
  VQGraph *graph = ns->graph;
  for (int i = 0; i < nconn; ++i) {
    if (ns->conn[i].mode == NEUROCOMP_CONN_HL && is_end(ns->conn[i].info[0])) {
      at(graph->edges[i][0], ns->conn[i].info[0]) = -2;
    }
  }
  std::vector<double> cost(static_cast<size_t>(nconn));
  std::vector<int> order(static_cast<size_t>(nconn));
  for (int i = 0; i < nconn; ++i) {
    cost[i] = ns->conn[i].cost;
  }
  // Sorts a copy of the costs and reports the original positions in order, so conn and the edges
  // stay aligned.
  darray_qsort(cost.data(), order.data(), nconn);

  for (int p = 0; p < nconn; ++p) {
    const int k = order[p];
    const Neurocomp_Conn &ck = ns->conn[k];
    if (!is_end(ck.info[0]) || !is_end(ck.info[1])) {
      continue;
    }
    const int u = graph->edges[k][0];
    const int w = graph->edges[k][1];
    // Both ends must be free. A hook whose segment index is 0 or 1 passes the test above, but its
    // own end is marked -2, so it cannot be matched.
    if (at(u, ck.info[0]) == -1 && at(w, ck.info[1]) == -1) {
      at(u, ck.info[0]) = k;
      at(w, ck.info[1]) = k;
    }
    for (int q = p; q < nconn; ++q) {
      const int m = order[q];
      const Neurocomp_Conn &cm = ns->conn[m];
      if (cm.mode != NEUROCOMP_CONN_LINK || !is_end(cm.info[0]) || !is_end(cm.info[1])) {
        continue;
      }
      for (int s = 0; s < 2; ++s) {
        const int v = graph->edges[m][s];
        const int o = graph->edges[m][1 - s];
        // An end linked to a matched end loses its chance to pair elsewhere. If chain 4 is matched
        // there, the other end gets -4 - 3 = -7, which no longer equals -1. The pair just matched
        // is not affected, as both its ends hold k.
        if (at(v, cm.info[s]) >= 0 && at(o, cm.info[1 - s]) < 0) {
          at(o, cm.info[1 - s]) = -v - 3;
        }
      }
    }
  }

  // Works inward from the loose ends of a run. For A-B-C, A merges into B, which then has one
  // matched end left and merges into C. Each merge clears two matches, so the loop ends.
  bool merged = true;
  while (merged) {
    merged = false;
    for (int i = 0; i < ncomp; ++i) {
      Locseg_Chain *chain = chain_at(ns, i);
      if (Locseg_Chain_Is_Empty(chain)) {
        continue;
      }
      const bool head = at(i, 0) >= 0;
      const bool tail = at(i, 1) >= 0;
      // With no match there is nothing to do; with two, the chain waits until a neighbour has
      // merged into it. A closed ring has no loose end and stays unmerged.
      if (head == tail) {
        continue;
      }
      const int k = head ? at(i, 0) : at(i, 1);
      const int side = graph->edges[k][0] == i ? 0 : 1;
      const int partner = graph->edges[k][1 - side];
      const int my_end = ns->conn[k].info[side];
      const int partner_end = ns->conn[k].info[1 - side];
      Locseg_Chain *other = chain_at(ns, partner);
      if (Locseg_Chain_Is_Empty(other)) {
        continue;
      }
      Locseg_Chain_Merge(other, chain, partner_end, my_end);
      at(i, my_end) = -1;
      at(partner, partner_end) = -1;
      merged = true;
    }
  }
}

// Returns the lowest connection index that touches the component on either side, or -1 if there is
// none.
extern "C" int Neuron_Structure_Conn_Index(const Neuron_Structure *ns, int comp_index) noexcept
{
  for (int i = 0; i < Neuron_Structure_Link_Number(ns); ++i) {
    if (ns->graph->edges[i][0] == comp_index || ns->graph->edges[i][1] == comp_index) {
      return i;
    }
  }
  return -1;
}

extern "C" void Neuron_Structure_Locseg_Chain_Merge_Terminal(Neuron_Structure *ns) noexcept
{
  if (Neuron_Structure_Link_Number(ns) == 0) {
    return;
  }
  // Swapping the ends of an edge does not change any degree, so one computation serves the whole
  // loop; the workspace is kept until the degrees are no longer read.
  Graph_Workspace *gw = New_Graph_Workspace();
  const int *degree = Graph_Degree(ns->graph, gw);
  for (int i = 0; i < component_count(ns); ++i) {
    if (degree[i] != 1) {
      continue;
    }
    const int k = Neuron_Structure_Conn_Index(ns, i);
    if (k < 0) {
      continue;
    }
    int *edge = ns->graph->edges[k];
    // Places the terminal chain second and the chain it meets first, the order in which both go to
    // Locseg_Chain_Conn_Fix.
    if (edge[0] == i) {
      edge[0] = edge[1];
      edge[1] = i;
    }
    Locseg_Chain *hooked = chain_at(ns, edge[0]);
    Locseg_Chain *terminal = chain_at(ns, i);
    if (hooked != nullptr && terminal != nullptr) {
      Locseg_Chain_Conn_Fix(hooked, terminal, ns->conn + k);
    }
  }
  Kill_Graph_Workspace(gw);
}

// Cuts a chain between two roots that both lie closer to it than kRootDistance. Roots at distances
// 3 and 6 from chain 4 cut it between their nearest segments, and the resulting chain is appended
// as a new component.
extern "C" void Neuron_Structure_Break_Root(Neuron_Structure *ns, const coordinate_3d_t *roots, int n) noexcept
{
  if (n <= 0) {
    return;
  }
  const size_t count = static_cast<size_t>(n);
  int *chain_index = static_cast<int *>(Guarded_Malloc(sizeof(int) * count, "Neuron_Structure_Break_Root"));
  int *seg_index = static_cast<int *>(Guarded_Malloc(sizeof(int) * count, "Neuron_Structure_Break_Root"));
  double *dist = static_cast<double *>(Guarded_Malloc(sizeof(double) * count, "Neuron_Structure_Break_Root"));
  // The nearest chains are all found before the first cut, so appended chains are not candidates.
  for (int i = 0; i < n; ++i) {
    chain_index[i] = nearest_chain(ns, roots[i], seg_index + i, dist + i);
  }
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) {
      if (chain_index[i] >= 0 && chain_index[i] == chain_index[j] && dist[i] < kRootDistance &&
          dist[j] < kRootDistance) {
        // Looked up again: appending a component may move the array.
        Locseg_Chain *chain = chain_at(ns, chain_index[i]);
        neuron_structure_add_locseg_chain(ns, Locseg_Chain_Break_Between(chain, seg_index[i], seg_index[j]));
      }
    }
  }
  free(chain_index);
  free(seg_index);
  free(dist);
}

// Fits each root into its nearest chain and links the chains of successive roots, so 4 roots give
// 3 links. Returns the number of links added, 0 when there are no chains.
extern "C" int Neuron_Structure_Load_Root(Neuron_Structure *ns, const coordinate_3d_t *roots, int n) noexcept
{
  int added = 0;
  int previous = -1;
  for (int i = 0; i < n; ++i) {
    const int c = nearest_chain(ns, roots[i], nullptr, nullptr);
    if (c < 0) {
      continue;
    }
    Locseg_Chain_Interpolate_L(chain_at(ns, c), roots[i], nullptr, nullptr);
    if (previous >= 0) {
      // A cost of -1.0 ranks below all nonnegative costs, so Neuron_Structure_To_Tree prefers
      // these links, while Neuron_Structure_Remove_Negative_Conn would delete them.
      Neurocomp_Conn conn = link_conn(1, -1.0);
      Neuron_Structure_Add_Conn(ns, previous, c, &conn);
      ++added;
    }
    previous = c;
  }
  return added;
}
