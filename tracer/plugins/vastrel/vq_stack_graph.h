/* Voxel graphs: the voxels of a stack, or of a box inside it, as the vertices of a graph whose
   edges join neighbouring voxels, each edge weighed by a weight function of the step length and
   the two voxel values; cheapest (geodesic) and brightest (max-min) routes between two voxels; and
   a voxel-level Dijkstra over the whole stack that builds no graph.

   Numbering. A box {x0, x1, y0, y1, z0, z1} (inclusive) of sw x sh x sd voxels numbers voxel
   (x0 + x, y0 + y, z0 + z) as vertex x + sw * (y + sh * z); group vertices follow the voxel
   vertices. Outside a graph, voxels are named by their linear stack index x + width * (y + height
   * z). A box given as a range is clipped to the stack wherever a graph is built from it.

   Voxel values: channel 0 of GREY, GREY16, COLOR (the red byte), FLOAT32 and FLOAT64 stacks; any
   other kind is the fatal ERROR_DATA_TYPE. A neighbourhood size other than 4, 8, 6, 18 or 26 is
   the fatal ERROR_DATA_VALUE. Refused inputs of the routines below print one line on standard
   error starting with the routine's name and end the process with exit status 1. */
#ifndef VQ_STACK_GRAPH_H
#define VQ_STACK_GRAPH_H

#include "image_lib.h"
#include "vq_common.h"
#include "vq_graph_defs.h"
#include "vq_int_arraylist.h"

VQ_EXTERN_C_BEGIN

/* A weight function: takes the argument record, an array of at least 10 doubles, and returns the
   weight of one edge. Slot 0: the step length; 1: the value of the voxel the edge starts from;
   2: the value of the neighbour; 3: the threshold of the sigmoid weights (NaN: 60); 4: their
   scale (NaN: 5); 5-9 are not read by the weight functions here. */
typedef double (*Weight_Func_t)(void *argv);

/* Settings and buffers of the graph searches, owned by the caller.
   conn: neighbourhood size (default 26). range: the working box x0, x1, y0, y1, z0, z1 (owned;
   null means the whole stack). resolution: voxel size along x, y, z for the step lengths of
   Stack_Graph_W (default 1, 1, 1). wf: edge weight (default Stack_Voxel_Weight). sp_option: 0
   additive cheapest path, 1 max-min path on the voxel values. argv: the record handed to wf
   (default all NaN). gw: buffers of the graph search (owned; made by the first route). group_mask:
   optional GREY stack of the stack's size; the voxels of one non-zero label are tied together at
   no cost (owned). signal_mask: optional GREY stack of the stack's size restricting the edges
   (owned). intensity: voxel values of the max-min search (owned). value: the cost of the last
   route (for sp_option 1 minus its darkest value). virtualVertex: the first vertex after the voxel
   vertices. including_signal_border: 1, an edge needs one end in the signal mask; otherwise both.
   greyFactor, greyOffset: the grey transform v' = greyFactor * v + greyOffset (0 when negative),
   applied to the values given to wf when it is not the identity (defaults 1 and 0). */
typedef struct {
  int conn;
  int *range;
  double resolution[3];
  Weight_Func_t wf;
  int sp_option;
  double argv[10];
  Graph_Workspace *gw;
  Stack *group_mask;
  Stack *signal_mask;
  double *intensity;
  double value;
  int virtualVertex;
  int including_signal_border;
  double greyFactor;
  double greyOffset;
} Stack_Graph_Workspace;

/* ---- Workspace ---- */

/* A new workspace with the defaults (Guarded_Malloc, label "New_Stack_Graph_Workspace"); released
   with Kill_Stack_Graph_Workspace. */
VQ_API Stack_Graph_Workspace *New_Stack_Graph_Workspace(void) VQ_NOEXCEPT;

/* Sets the defaults above (nothing is released; value is not touched). Null is ignored. */
VQ_API void Default_Stack_Graph_Workspace(Stack_Graph_Workspace *sgw) VQ_NOEXCEPT;

/* Releases range, gw, group_mask, signal_mask and intensity when set and nulls them; a cleaned
   workspace takes Default_Stack_Graph_Workspace before reuse. Delete frees the record only; Kill
   is Clean then Delete. Null is ignored by all three. */
VQ_API void Clean_Stack_Graph_Workspace(Stack_Graph_Workspace *sgw) VQ_NOEXCEPT;
VQ_API void Delete_Stack_Graph_Workspace(Stack_Graph_Workspace *sgw) VQ_NOEXCEPT;
VQ_API void Kill_Stack_Graph_Workspace(Stack_Graph_Workspace *sgw) VQ_NOEXCEPT;

/* Stores the box, allocating range when absent; the bounds of an axis are swapped when the second
   is smaller. */
VQ_API void Stack_Graph_Workspace_Set_Range(Stack_Graph_Workspace *sgw, int x0, int x1, int y0, int y1, int z0,
                                            int z1) VQ_NOEXCEPT;

/* Widens an existing box to hold (x, y, z): per axis a coordinate below the lower bound becomes
   it, otherwise one above the upper bound becomes it. Without a box nothing happens. */
VQ_API void Stack_Graph_Workspace_Update_Range(Stack_Graph_Workspace *sgw, int x, int y, int z) VQ_NOEXCEPT;

/* Set_Range, then Expand_Range with the margins. */
VQ_API void Stack_Graph_Workspace_Set_Range_M(Stack_Graph_Workspace *sgw, int x0, int x1, int y0, int y1, int z0,
                                              int z1, int mx0, int mx1, int my0, int my1, int mz0,
                                              int mz1) VQ_NOEXCEPT;

/* Subtracts mx0, my0, mz0 from the lower bounds and adds mx1, my1, mz1 to the upper bounds of an
   existing box (without a box nothing happens). */
VQ_API void Stack_Graph_Workspace_Expand_Range(Stack_Graph_Workspace *sgw, int mx0, int mx1, int my0, int my1,
                                               int mz0, int mz1) VQ_NOEXCEPT;

/* Clips an existing box to 0..width-1, 0..height-1, 0..depth-1. */
VQ_API void Stack_Graph_Workspace_Validate_Range(Stack_Graph_Workspace *sgw, int width, int height,
                                                 int depth) VQ_NOEXCEPT;

/* The distance of vertex index in the last search (gw->dlist[index]); +infinity when there is no
   search buffer or the index lies outside the last searched graph (it used to read anywhere). */
VQ_API double Stack_Graph_Workspace_Dist(const Stack_Graph_Workspace *sgw, int index) VQ_NOEXCEPT;

/* ---- Weight functions: d = slot 0, a = slot 1, b = slot 2, t = slot 3 (60 when NaN), s = slot 4
   (5 when NaN) of the record ---- */

/* d * (a + b + 0.1)^2 */
VQ_API double Stack_Voxel_Weight(void *argv) VQ_NOEXCEPT;
/* d / (1 + a) + d / (1 + b) */
VQ_API double Stack_Voxel_Weight_I(void *argv) VQ_NOEXCEPT;
/* d / sqrt(1 + a) when a equals b, else 2d (sqrt(1 + a) - sqrt(1 + b)) / (a - b): d times the mean
   of 1 / sqrt(1 + v) over a linear ramp from a to b. */
VQ_API double Stack_Voxel_Weight_R(void *argv) VQ_NOEXCEPT;
/* 1 / (1 + a + b), without the length. */
VQ_API double Stack_Voxel_Weight_A(void *argv) VQ_NOEXCEPT;
/* d (1 / (1 + e^((a - t) / s)) + 1 / (1 + e^((b - t) / s)) + 0.00001): dark voxels are dear. */
VQ_API double Stack_Voxel_Weight_S(void *argv) VQ_NOEXCEPT;
/* d (1 / (1 + e^((t - a) / s)) + 1 / (1 + e^((t - b) / s)) + 0.00001): bright voxels are dear. */
VQ_API double Stack_Voxel_Weight_Sr(void *argv) VQ_NOEXCEPT;
/* As _Sr with 0.1 in place of 0.00001. */
VQ_API double Stack_Voxel_Weight_Srb(void *argv) VQ_NOEXCEPT;
/* sqrt(d) (1 / (1 + e^((t - a) / s)) + 1 / (1 + e^((t - b) / s)) + 0.0001) */
VQ_API double Stack_Voxel_Weight_Srw(void *argv) VQ_NOEXCEPT;
/* d (0.1 + hue difference): a and b rounded with iround are packed colours (Set_Color_From_Int)
   compared with Rgb_Color_Hue_Diff. */
VQ_API double Stack_Voxel_Weight_C(void *argv) VQ_NOEXCEPT;

/* ---- Graphs and routes ---- */

/* A new undirected weighted graph (released with Kill_Graph) over the box range (null: the whole
   stack), clipped to the stack: one vertex per voxel, one edge per pair of conn-neighbours, its
   weight the step length (1, sqrt 2, sqrt 3) or, with wf, wf of {step length, value of the
   voxel, value of the neighbour}. The edges of each voxel come in the neighbour order, voxels in
   storage order. wf is handed a 10-slot record whose slots 3 to 9 are NaN, so that the sigmoid
   weights read their defaults instead of memory past a 3-slot record. A box empty after clipping
   gives a graph without vertices. More than INT_MAX vertices or edges are refused. */
VQ_API VQGraph *Stack_Graph(const Stack *stack, int conn, const int *range, Weight_Func_t wf) VQ_NOEXCEPT;

/* The graph of the workspace's box (clipped to the stack), conn, resolution-scaled step lengths,
   wf over sgw->argv (slots 0 to 2 written per edge, grey-transformed values), signal mask and
   group mask; sets sgw->virtualVertex to the voxel vertex count. With sp_option 1 the graph is
   unweighted and sgw->intensity (the previous one released) holds each voxel vertex's value,
   untransformed, followed by +infinity for each group vertex (at least one entry, where the
   search's virtual vertex is read), so that a group mask of several labels may meet the max-min
   search without a read past the array. Groups join their voxels to vertex nvertex, nvertex + 1,
   ... in order of first appearance by weight-0 edges, each after the voxel's neighbour edges. A
   mask that is not a GREY stack of the stack's size is refused. The caller kills the graph. */
VQ_API VQGraph *Stack_Graph_W(const Stack *signal, Stack_Graph_Workspace *sgw) VQ_NOEXCEPT;

/* Builds Stack_Graph(stack, sgw->conn, sgw->range, sgw->wf) and runs Graph_Shortest_Path from
   the box vertex of the linear stack index start; returns the predecessor array of the box
   vertices, owned by sgw->gw (made when absent, rather than dereferenced as null), with the
   distances in sgw->gw->dlist. A start outside the stack or the box is refused. _E stops once
   the box vertex of end is settled; an end outside the box is refused. */
VQ_API int *Stack_Shortest_Path(const Stack *stack, int start, Stack_Graph_Workspace *sgw) VQ_NOEXCEPT;
VQ_API int *Stack_Shortest_Path_E(const Stack *stack, int start, int end, Stack_Graph_Workspace *sgw) VQ_NOEXCEPT;

/* A new list of the vertices met walking path from vertex end back to the first negative
   predecessor (end first), each converted to the linear index in a stack of the given width and
   height through the workspace's box (clipped below at 0 and to width and height, as the graph
   builders clip it); a vertex at or beyond the box's vertex count (a group vertex) is entered as
   -1. start is not consulted. A walk longer than the box's vertex count plus 256 group vertices
   stops there instead of running on through a damaged array. */
VQ_API Int_Arraylist *Parse_Stack_Shortest_Path(const int *path, int start, int end, int width, int height,
                                                const Stack_Graph_Workspace *sgw) VQ_NOEXCEPT;

/* The route between voxels start and end as a new list of linear stack indices beginning at start
   (the caller kills it), or null when end cannot be reached; sgw->value is its cost (sp_option 1:
   minus its darkest voxel, both ends counting as 4012), +infinity without a route. Without a
   range the workspace gets the box from start to end widened on every side by iround(dist -
   |end - start + 1|) (at least 0; dist the distance between the two), clipped to the stack; that
   range stays in the workspace for later routes. A start or end outside the box, or outside the
   stack, gives null and +infinity after "Stack_Route: start or end outside the working box" on
   standard error (it used to index outside the graph). A sp_option other than 0 and 1 is
   refused. A kept range reaching past the stack is searched clipped to it, and a group vertex
   still enters the list as -1 (it used to come out as an index past the stack's end). The search
   runs on the box without building Stack_Graph_W's graph; sgw->gw's dlist and
   vlist (and sgw->intensity, sgw->virtualVertex) end as Graph_Shortest_Path_E or
   Graph_Shortest_Path_Maxmin on that graph leave them, ties included, and its neighbour-list
   views are released rather than built. */
VQ_API Int_Arraylist *Stack_Route(const Stack *stack, const int start[3], const int end[3],
                                  Stack_Graph_Workspace *sgw) VQ_NOEXCEPT;

/* Dijkstra over the whole stack without a graph: a new int array of the stack's voxel count
   (released with free) holding the predecessor of each voxel reached from start (-1 for none),
   grown until end is settled. Edge weight wf of {unscaled step length, value of the voxel, value
   of the neighbour} with the workspace's grey transform; slots 3 to 9 of that record come from
   sgw->argv (wf used to read past a 3-slot record). A null wf weighs each step by its length
   (it used to call through a null pointer). A start or end outside the stack, or a stack of more
   than INT_MAX voxels, is refused. */
VQ_API int *Stack_Graph_Shortest_Path(const Stack *stack, const int start[3], const int end[3],
                                      Stack_Graph_Workspace *sgw) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
