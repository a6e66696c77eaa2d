/* Neuron structures: a reconstruction as a graph whose vertex i is component i (a chain, a
   segment, a ball or a circle) and whose edge i carries connection conn[i]. Edge (u, w): u is the
   hooking component, w the one hooked into or linked to. The structure owns its graph, its
   connection array and, through Clean, every component's shape.

   Invariants kept by every operation here: the component count is graph->nvertex and comp holds
   that many components; the connection count is graph->nedge and conn has room for the graph's
   edge capacity; whenever edges are reordered, removed or compacted, the connection records move
   alike, so that conn[i] always belongs to edge i.

   Writers and converters: a structure of chains (component 0 a chain) is written directly, each
   chain as its run of circles; a structure of circles is written as a tree or breadth-first. The
   chain path writes a chain hooked with its tail from its tail, so that its lines list parents
   after their children, which some SWC readers refuse (NEURON: "pid ... is not less than id").
   For exchange with other tools, convert to circles (Neuron_Structure_Locseg_Chain_To_Circle)
   and write the tree path (Neuron_Structure_To_Swc_File), whose ids are renumbered in pre-order
   so that every parent id is below its child's. All text is written in the C locale. */
#ifndef VQ_NEURON_STRUCTURE_H
#define VQ_NEURON_STRUCTURE_H

#include "vq_common.h"
#include "vq_graph_defs.h"
#include "vq_neurocomp_conn.h"
#include "vq_neuron_component.h"
#include "vq_neuron_component_arraylist.h"
#include "vq_coordinate_3d.h"
#include "vq_segment_chain.h"
#include "vq_swc_tree.h"

VQ_EXTERN_C_BEGIN

typedef struct {
  VQGraph *graph;        /* vertex i: comp[i]; edge i: conn[i] */
  Neurocomp_Conn *conn;  /* room for graph->edge_capacity records */
  Neuron_Component *comp;
} Neuron_Structure;

/* ---- Lifecycle ---- */

/* A record with all three pointers null (Guarded_Malloc, label "New_Neuron_Structure"). Such a
   structure gets an empty graph on first use by Set_Component, Add_Conn or Set_Component_Array,
   and its null connection array grows as any other. */
VQ_API Neuron_Structure *New_Neuron_Structure(void) VQ_NOEXCEPT;

/* A structure of ncomp reset components, a graph of ncomp vertices without edges (capacity 1, no
   weights) and one default connection record. Released with Kill_Neuron_Structure. */
VQ_API Neuron_Structure *Make_Neuron_Structure(int ncomp) VQ_NOEXCEPT;

/* Frees the record only. */
VQ_API void Delete_Neuron_Structure(Neuron_Structure *ns) VQ_NOEXCEPT;

/* Cleans the first nvertex components and frees the component array, kills the graph, frees the
   connection array; all three pointers become null. Null pointers are skipped. */
VQ_API void Clean_Neuron_Structure(Neuron_Structure *ns) VQ_NOEXCEPT;

/* Clean, then free the record; null is ignored. */
VQ_API void Kill_Neuron_Structure(Neuron_Structure *ns) VQ_NOEXCEPT;

/* Standard output: per edge "%d -- %d " with its two vertices, then Print_Neurocomp_Conn. */
VQ_API void Print_Neuron_Structure(const Neuron_Structure *ns) VQ_NOEXCEPT;

/* ---- Access ---- */

/* The graph's edge and vertex counts; 0 without a graph. */
VQ_API int Neuron_Structure_Link_Number(const Neuron_Structure *ns) VQ_NOEXCEPT;
VQ_API int Neuron_Structure_Component_Number(const Neuron_Structure *ns) VQ_NOEXCEPT;

/* &conn[index] and &comp[index], borrowed; no bound check. */
VQ_API Neurocomp_Conn *Neuron_Structure_Get_Conn(const Neuron_Structure *ns, int index) VQ_NOEXCEPT;
VQ_API Neuron_Component *Neuron_Structure_Get_Component(const Neuron_Structure *ns, int index) VQ_NOEXCEPT;

/* Adds the edge (id1, id2) with Graph_Add_Edge and copies *conn into conn[nedge - 1]; the caller
   keeps its record. When the graph's capacity grows, the connection array follows it (label
   "Neuron_Structure_Add_Conn"). An id past the component count raises the vertex count to cover
   it, and the component array grows alike with reset components (label
   "Neuron_Structure_Add_Conn"), where it used to stay short and Clean read past its end; the
   component array may therefore move. Negative ids are refused: nothing is added. */
VQ_API void Neuron_Structure_Add_Conn(Neuron_Structure *ns, int id1, int id2, const Neurocomp_Conn *conn) VQ_NOEXCEPT;

/* Removes the first edge stored as (id1, id2) (direction matters: (id2, id1) stays) with its
   connection, later records moving down by one. Nothing without a graph or without a match. */
VQ_API void Neuron_Structure_Remove_Conn(Neuron_Structure *ns, int id1, int id2) VQ_NOEXCEPT;

/* Cleans and frees the current components, takes comp (n components, now the structure's) and
   replaces the graph by one of n vertices without edges (capacity 0, no weights). The connection
   array is kept as it is; the new graph has no edges. */
VQ_API void Neuron_Structure_Set_Component_Array(Neuron_Structure *ns, Neuron_Component *comp, int n) VQ_NOEXCEPT;

/* Copies the component record (type and data; the structure takes the shape over) into
   comp[index]. An index at or past the count raises it to index + 1 and reallocates the array
   (label "Neuron_Structure_Set_Component"), so the component array may move; slots between the
   old count and index are reset (type 0, data null) rather than left unset. A negative index is
   refused: nothing changes. */
VQ_API void Neuron_Structure_Set_Component(Neuron_Structure *ns, int index, const Neuron_Component *comp) VQ_NOEXCEPT;

/* Gives the graph a new weight array, weight i = conn[i].cost for every edge; the array has room
   for the edge capacity (so that an edge added later has a slot) and replaces any earlier one,
   which is freed. */
VQ_API void Neuron_Structure_Weight_Graph(Neuron_Structure *ns) VQ_NOEXCEPT;

/* Frees the weight array and sets it null. */
VQ_API void Neuron_Structure_Unweight_Graph(Neuron_Structure *ns) VQ_NOEXCEPT;

/* ---- Graph reductions (components and their numbering are not touched) ---- */

/* Keeps the connected part with the most edges (the first found on a tie, from the first edge's
   first vertex; Graph_Main_Subgraph), with the connection records of its edges in their order. A
   structure without connections is left unchanged. */
VQ_API void Neuron_Structure_Main_Graph(Neuron_Structure *ns) VQ_NOEXCEPT;

/* Reduces the connections to a minimum spanning forest by cost (Graph_To_Mst2: Kruskal over the
   costs in ascending order); the kept edges and their records stay in their order. The graph is
   left unweighted. */
VQ_API void Neuron_Structure_To_Tree(Neuron_Structure *ns) VQ_NOEXCEPT;

/* Removes every connection of negative cost; the others keep their order. */
VQ_API void Neuron_Structure_Remove_Negative_Conn(Neuron_Structure *ns) VQ_NOEXCEPT;

/* Not available in this build: always ends the process with ERROR_NA_FUNC (vq_error). */
VQ_API Neuron_Structure *Neuron_Structure_Import_Xml_Graph(const char *file_path) VQ_NOEXCEPT;

/* ---- Conversions ---- */

/* A new circle structure (the caller's) with every chain of ns as its run of circles
   (Neuron_Structure_Break_Locseg_Chain: L + 2 circles for L segments, head cap first, circle k + 1
   for segment k, tail cap last, each linked to the next) and one link per connection of ns of
   cost of that connection, info {0, 1}: from the hooking chain's tail cap (info[0] 1) or head cap,
   to the hooked segment's circle (hook-loop) or to the other chain's tail cap (link, info[1] 1) or
   head cap. Components that are not chains give no circles. ns is not changed. Connections of
   mode none are skipped, as are connections whose end names no circle (a component without
   circles, a hooked segment outside its chain), which used to join unrelated circles or make
   components of no shape. */
VQ_API Neuron_Structure *Neuron_Structure_Locseg_Chain_To_Circle(const Neuron_Structure *ns) VQ_NOEXCEPT;

/* As Neuron_Structure_Locseg_Chain_To_Circle with chains rescaled (Locseg_Chain_To_Neuron_Component_S
   with xy_scale, z_scale). A connection of ns (hook-loop or link) joins the hooking chain's last
   circle (info[0] 1) or first circle to the circle of the other chain nearest the connection
   point scaled as (pos[0] xy_scale, pos[1] xy_scale, pos[2] z_scale) (squared distance, first on
   ties). Connections of other modes, and those touching a component without circles, are
   skipped. */
VQ_API Neuron_Structure *Neuron_Structure_Locseg_Chain_To_Circle_S(const Neuron_Structure *ns, double xy_scale,
                                                                    double z_scale) VQ_NOEXCEPT;

/* Writes chain's circles (Locseg_Chain_To_Neuron_Component) into ns->comp from slot start_id,
   which must have room for them, and links each to the next: connections (start_id + i - 1,
   start_id + i) of mode link, info {0, 0}, cost 0. Returns the number of circles, 0 for a null
   or empty chain. _S converts a rescaled copy (Locseg_Chain_To_Neuron_Component_S). */
VQ_API int Neuron_Structure_Break_Locseg_Chain(Neuron_Structure *ns, const Locseg_Chain *chain, int start_id) VQ_NOEXCEPT;
VQ_API int Neuron_Structure_Break_Locseg_Chain_S(Neuron_Structure *ns, const Locseg_Chain *chain, int start_id,
                                                 double xy_scale, double z_scale) VQ_NOEXCEPT;

/* The index of the circle whose centre is nearest to root_pos (squared distance; a later circle
   wins only when strictly nearer); -1 when the structure has no component or component 0 is not a
   circle. A later component that is not a circle ends the process with ERROR_DATA_TYPE. */
VQ_API int Neuron_Structure_Find_Root_Circle(const Neuron_Structure *ns, const double *root_pos) VQ_NOEXCEPT;

/* A new SWC tree of a circle structure (the caller's, released with Kill_Swc_Tree): one node per
   circle (Geo3d_Circle_To_Swc_Node with type 2, z divided by z_scale when it is not 1, id 1), each
   first under the virtual root; then, per connection (u, w) in order, w's tree is rerooted at w
   and w hung under u with the connection's cost as its weight. A connection that would close a
   loop is skipped (the tree is still rerooted at w). With root_pos (three doubles, may be null),
   the node nearest to it (strictly nearer wins) becomes the root of its tree and the first child
   of the virtual root. Nodes of radius exactly 0 are then spliced out (their children move up).
   Ids are left to the caller (Swc_Tree_Resort_Id). A component that is not a circle ends the
   process with ERROR_DATA_TYPE. */
VQ_API Swc_Tree *Neuron_Structure_To_Swc_Tree_Circle_Z(const Neuron_Structure *ns, double z_scale,
                                                        const double *root_pos) VQ_NOEXCEPT;

/* ---- Writers (a file that cannot be opened ends the process with ERROR_IO_OPEN) ---- */

/* Component 0 decides. A chain: every chain k is written with Locseg_Chain_Swc_Fprint, with ids
   from start[k] (start[0] 1, then start[k] + length + 2; a component that is not a chain takes 2
   ids) and SWC types 1, 2, 3, 4, 0, 1, ... in the order chains are written; the first hook-loop of
   chain k onto segment s of chain w gives its first line the parent id start[w] + s + 1, and a
   chain that hooks with its tail is written from its tail (parents then follow their children: see
   the top of this header). Link connections do not change the output. A circle: the tree of
   Neuron_Structure_To_Swc_Tree_Circle_Z (ns, 1.0, NULL), renumbered in pre-order
   (Swc_Tree_Resort_Id) and written (Write_Swc_Tree): each parent id below its child's. A
   structure without components, or whose component 0 is anything else, writes nothing and creates
   no file. */
VQ_API void Neuron_Structure_To_Swc_File(const Neuron_Structure *ns, const char *file_path) VQ_NOEXCEPT;

/* Neuron_Structure_To_Swc_File_Circle_Z (ns, file_path, 1.0, NULL). */
VQ_API void Neuron_Structure_To_Swc_File_Circle(const Neuron_Structure *ns, const char *file_path) VQ_NOEXCEPT;

/* A circle structure breadth-first: each connected part, taken in the order its first vertex
   appears in the edge list, is traversed from that vertex (Graph_Traverse_B); the vertex at
   position p of the whole order has id p + 1. A traversal root is written once with parent -1;
   every other vertex once per neighbour of smaller id, with that parent: a vertex that closes a
   loop is written twice with one id. Lines are Geo3d_Circle_Swc_Fprint_Z (type 2, z divided by
   z_scale when it is not 1). With root_pos (may be null) only the part of the circle nearest to it
   (strictly nearer wins) is written. Vertices on no edge are not written. A written component that
   is not a circle ends the process with ERROR_DATA_TYPE. */
VQ_API void Neuron_Structure_To_Swc_File_Circle_Z(const Neuron_Structure *ns, const char *file_path, double z_scale,
                                                  const double *root_pos) VQ_NOEXCEPT;

/* ---- Reader ---- */

/* A new structure (the caller's) of one ball component per node of the SWC file (Read_Swc_File,
   renumbered 1 .. n in file order by Swc_Normalize; ball radius = the sixth column, centre the
   position), with a link (node, its parent) of info {0, 0}, cost 0 for every node whose parent is
   in the file. A negative parent adds no connection, so a forest reads as one structure of several
   parts; the first node's parent counts as any other. A file without nodes gives a structure of 0
   components. A file that does not exist ends the process (Guarded_Fopen); one that cannot be
   read to its end (a directory) gives null after Read_Swc_File's warning. */
VQ_API Neuron_Structure *Neuron_Structure_From_Swc_File(const char *filepath) VQ_NOEXCEPT;

/* ---- Processing (structures of segment chains) ---- */
/* Removes redundant hook-loops and connections of mode none: of two hook-loops a->b and b->a, and
   of two hook-loops from the same end of one chain, the one of higher cost goes (the earlier one
   on equal costs). Link connections always stay; the others keep their order. */
VQ_API void Process_Neuron_Structure(Neuron_Structure *ns) VQ_NOEXCEPT;
/* Adds 1.0 to the cost of every hook-loop at a chain end that looks like a crossing: the end has
   more than one candidate connection (links, and hook-loops of sdist below 20) and one of its
   links meets the other chain at an angle below pi/4 (Conn_Angle with z_scale) with sdist below
   20. The head is judged first; the tail only when the head shows no crossing. The candidate
   lists grow as needed, where they used to hold 12 connections per end. */
VQ_API void Neuron_Structure_Crossover_Test(Neuron_Structure *ns, double z_scale) VQ_NOEXCEPT;
/* The angle (Neuroseg_Angle_Between_Z) between the hooking chain's end segment, pointing out of
   the chain, and the hooked segment (hook-loop) or the other chain's end segment pointing into it
   (link). -1.0 for a connection of mode none, one not between two chains, or a hook-loop naming
   a segment outside its chain (which used to be read through a null segment). Another mode ends
   the process with ERROR_DATA_TYPE. */
VQ_API double Neuron_Structure_Conn_Angle(const Neuron_Structure *ns, int index, double z_scale) VQ_NOEXCEPT;
/* Multiplies by factor the cost of every connection whose Conn_Angle (ns, i, 1.0) is below pi/4,
   those of angle -1.0 (not between chains, or mode none) included. */
VQ_API void Neuron_Structure_Adjust_Link(Neuron_Structure *ns, double factor) VQ_NOEXCEPT;
/* A new list (Make_Neuron_Component_Arraylist (0, 1); the caller kills it) of copies of the shapes
   where the neuron branches: the hooked segment of every hook-loop, then per component in order
   the head and tail segments of a chain with more than one link at that end, and a circle or ball
   with more than two links at its head or else its tail. A hook-loop onto a segment that does not
   exist adds nothing. A component that is no chain with data, circle or ball ends the process
   with ERROR_DATA_TYPE. */
VQ_API Neuron_Component_Arraylist *Neuron_Structure_Branch_Point(const Neuron_Structure *ns) VQ_NOEXCEPT;
/* Merges chains linked end to end, cheapest links first, an end taking at most one partner and
   ends that hook into a chain never merging: the merged chain lives in one component, the others
   are left empty (still components).
   Beyond the written rule, which frees the ends of both sides at the end of the link's first
   vertex after a merge: each side's merged end is freed instead. The written rule frees the other
   end of the chain merged into, where a second match may wait, and so leaves chains unmerged: in a
   run A-B-X-Y of links A.tail-B.head, B.tail-X.head and Y.head-X.tail (components 0 to 3), A goes
   into B and Y into X, and the written rule then frees B's tail and X's head, both ends of the
   B-X match, so that two chains remain instead of one. The merged chain can also end in another
   component than the written rule gives: a run A-B-C of tail-to-head links ends in C (component
   2), where the written rule leaves it in B (component 1). */
VQ_API void Neuron_Structure_Merge_Locseg_Chain(Neuron_Structure *ns) VQ_NOEXCEPT;
/* For every chain with exactly one connection (the selection used to be of chains without any,
   which did nothing): that edge is turned so that the chain is its second vertex, and the chain's
   end nearer the connection point is moved onto it (Locseg_Chain_Conn_Fix). */
VQ_API void Neuron_Structure_Locseg_Chain_Merge_Terminal(Neuron_Structure *ns) VQ_NOEXCEPT;
/* The index of the first connection with comp_index at either end, -1 when none. */
VQ_API int Neuron_Structure_Conn_Index(const Neuron_Structure *ns, int comp_index) VQ_NOEXCEPT;
/* roots: n points. For each pair i < j of roots nearest to the same chain, both closer than 11.0,
   that chain is cut between the two nearest segments (Locseg_Chain_Break_Between) and the cut-off
   part is appended as a new chain component (the component array may move). */
VQ_API void Neuron_Structure_Break_Root(Neuron_Structure *ns, const coordinate_3d_t *roots, int n) VQ_NOEXCEPT;
/* Inserts each root into its nearest chain (Locseg_Chain_Interpolate_L) and links the chain of
   each root to that of the one before: mode link, info {0, 1}, cost -1.0. Returns the number of
   links added (n - 1 when there is a chain); without any chain nothing changes and 0 is returned. */
VQ_API int Neuron_Structure_Load_Root(Neuron_Structure *ns, const coordinate_3d_t *roots, int n) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
