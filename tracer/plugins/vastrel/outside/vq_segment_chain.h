/* Segment chains: doubly linked lists of chain nodes in three families of one design,
   Locseg_Chain (truncated-cone segments, Locseg_Node), Locne_Chain (elliptic slices, Locne_Node)
   and Locnp_Chain (circular slices, Locnp_Node). A chain owns its nodes with their shapes and trace
   records; shapes and nodes handed out are borrowed and stay valid until the chain changes.

   Each chain has one cursor: Iterator_Start(chain, end) puts it at that end (DL_HEAD or DL_TAIL)
   and Next_Seg returns the shape under it and moves it toward the other end, null once past it.
   An operation that removes, inserts or moves cells (Remove_End of the cursor's cell, Clean,
   Break_Between, Merge, Interpolate_L) leaves the cursor null. Segments are counted from 0 at the
   head. An end argument other than DL_HEAD or DL_TAIL ends the process with ERROR_DATA_VALUE where
   stated. */
#ifndef VQ_SEGMENT_CHAIN_H
#define VQ_SEGMENT_CHAIN_H

#include <stdio.h>

#include "vq_common.h"
#include "vq_int_dlist.h"
#include "vq_locne_node.h"
#include "vq_locnp_node.h"
#include "vq_locseg_node.h"
#include "vq_neurocomp_conn.h"
#include "vq_neuron_component.h"
#include "vq_workspace.h"

VQ_EXTERN_C_BEGIN

typedef struct _Locseg_Node_Dlist {
  Locseg_Node *data;
  struct _Locseg_Node_Dlist *prev; /* null at the head */
  struct _Locseg_Node_Dlist *next; /* null at the tail */
} Locseg_Node_Dlist;

typedef struct _Locne_Node_Dlist {
  Locne_Node *data;
  struct _Locne_Node_Dlist *prev;
  struct _Locne_Node_Dlist *next;
} Locne_Node_Dlist;

typedef struct _Locnp_Node_Dlist {
  Locnp_Node *data;
  struct _Locnp_Node_Dlist *prev;
  struct _Locnp_Node_Dlist *next;
} Locnp_Node_Dlist;

/* list: the head cell, null for an empty chain; iterator: the cursor cell; iterator_direction: the
   way Next_Seg moves the cursor (DL_FORWARD from the head, DL_BACKWARD from the tail). */
typedef struct {
  Locseg_Node_Dlist *list;
  Locseg_Node_Dlist *iterator;
  Dlist_Direction_e iterator_direction;
} Locseg_Chain;

typedef struct {
  Locne_Node_Dlist *list;
  Locne_Node_Dlist *iterator;
  Dlist_Direction_e iterator_direction;
} Locne_Chain;

typedef struct {
  Locnp_Node_Dlist *list;
  Locnp_Node_Dlist *iterator;
  Dlist_Direction_e iterator_direction;
} Locnp_Chain;

/* ---- Lifecycle (all three families) ---- */

/* An empty chain (Guarded_Malloc, labels "New_Locseg_Chain", "New_Locne_Chain", "New_Locnp_Chain").
   Released with the family's Kill. */
VQ_API Locseg_Chain *New_Locseg_Chain(void) VQ_NOEXCEPT;
VQ_API Locne_Chain *New_Locne_Chain(void) VQ_NOEXCEPT;
VQ_API Locnp_Chain *New_Locnp_Chain(void) VQ_NOEXCEPT;
/* A new chain that takes over the node; a null node gives an empty chain. */
VQ_API Locseg_Chain *Make_Locseg_Chain(Locseg_Node *p) VQ_NOEXCEPT;
VQ_API Locne_Chain *Make_Locne_Chain(Locne_Node *p) VQ_NOEXCEPT;
VQ_API Locnp_Chain *Make_Locnp_Chain(Locnp_Node *p) VQ_NOEXCEPT;
/* Kills every node (with its shape and record) and keeps the chain record, now empty; null is
   ignored. */
VQ_API void Clean_Locseg_Chain(Locseg_Chain *chain) VQ_NOEXCEPT;
VQ_API void Clean_Locne_Chain(Locne_Chain *chain) VQ_NOEXCEPT;
VQ_API void Clean_Locnp_Chain(Locnp_Chain *chain) VQ_NOEXCEPT;
/* Clean, then free the record; null is ignored. */
VQ_API void Kill_Locseg_Chain(Locseg_Chain *chain) VQ_NOEXCEPT;
VQ_API void Kill_Locne_Chain(Locne_Chain *chain) VQ_NOEXCEPT;
VQ_API void Kill_Locnp_Chain(Locnp_Chain *chain) VQ_NOEXCEPT;

/* The number of nodes; 0 for null. */
VQ_API int Locseg_Chain_Length(const Locseg_Chain *chain) VQ_NOEXCEPT;
VQ_API int Locne_Chain_Length(const Locne_Chain *chain) VQ_NOEXCEPT;
VQ_API int Locnp_Chain_Length(const Locnp_Chain *chain) VQ_NOEXCEPT;
/* Non-zero for a null or empty chain. */
VQ_API int Locseg_Chain_Is_Empty(const Locseg_Chain *chain) VQ_NOEXCEPT;

/* ---- Growing and shrinking ---- */

/* The chain takes the node at its head (DL_HEAD) or tail (DL_TAIL); another end ends the process
   with ERROR_DATA_VALUE. A null node adds nothing. */
VQ_API void Locne_Chain_Add_Node(Locne_Chain *chain, Locne_Node *p, Dlist_End_e end) VQ_NOEXCEPT;
VQ_API void Locnp_Chain_Add_Node(Locnp_Chain *chain, Locnp_Node *p, Dlist_End_e end) VQ_NOEXCEPT;
/* The chain takes seg and tr (tr may be null) as a new node at the given end, as Add_Node does; a
   null seg adds nothing and tr is released. */
VQ_API void Locseg_Chain_Add(Locseg_Chain *chain, Local_Neuroseg *seg, Trace_Record *tr, Dlist_End_e end) VQ_NOEXCEPT;
/* Kills the head (DL_HEAD) or tail (DL_TAIL) node; nothing for an empty chain. Another end warns
   with ERROR_DATA_TYPE and removes nothing. */
VQ_API void Locne_Chain_Remove_End(Locne_Chain *chain, Dlist_End_e end) VQ_NOEXCEPT;

/* ---- Access ---- */

/* The end node; null for a null or empty chain. */
VQ_API Locne_Node *Locne_Chain_Head(const Locne_Chain *chain) VQ_NOEXCEPT;
VQ_API Locne_Node *Locne_Chain_Tail(const Locne_Chain *chain) VQ_NOEXCEPT;
VQ_API Locnp_Node *Locnp_Chain_Head(const Locnp_Chain *chain) VQ_NOEXCEPT;
VQ_API Locnp_Node *Locnp_Chain_Tail(const Locnp_Chain *chain) VQ_NOEXCEPT;
/* The end node's shape; null for a null or empty chain. */
VQ_API Local_Neuroseg *Locseg_Chain_Head_Seg(const Locseg_Chain *chain) VQ_NOEXCEPT;
VQ_API Local_Neuroseg *Locseg_Chain_Tail_Seg(const Locseg_Chain *chain) VQ_NOEXCEPT;
VQ_API Local_Neuroseg_Ellipse *Locne_Chain_Head_Seg(const Locne_Chain *chain) VQ_NOEXCEPT;
VQ_API Local_Neuroseg_Ellipse *Locne_Chain_Tail_Seg(const Locne_Chain *chain) VQ_NOEXCEPT;
VQ_API Local_Neuroseg_Plane *Locnp_Chain_Tail_Seg(const Locnp_Chain *chain) VQ_NOEXCEPT;

/* Puts the cursor at the end (DL_HEAD or DL_TAIL; another end ends the process with
   ERROR_DATA_VALUE); Next_Seg then returns the shapes one by one toward the other end, and null
   after the last. A null chain has no cursor: Next_Seg gives null. */
VQ_API void Locseg_Chain_Iterator_Start(Locseg_Chain *chain, Dlist_End_e end) VQ_NOEXCEPT;
VQ_API void Locne_Chain_Iterator_Start(Locne_Chain *chain, Dlist_End_e end) VQ_NOEXCEPT;
VQ_API Local_Neuroseg *Locseg_Chain_Next_Seg(Locseg_Chain *chain) VQ_NOEXCEPT;
VQ_API Local_Neuroseg_Ellipse *Locne_Chain_Next_Seg(Locne_Chain *chain) VQ_NOEXCEPT;
/* The segment at a 0-based index, the cursor unmoved; null for an index out of range. */
VQ_API Local_Neuroseg *Locseg_Chain_Peek_Seg_At(const Locseg_Chain *chain, int index) VQ_NOEXCEPT;

/* Print_Local_Neuroseg of each segment, head to tail; nothing for a null or empty chain. */
VQ_API void Print_Locseg_Chain(const Locseg_Chain *chain) VQ_NOEXCEPT;

/* ---- Geometry of segment chains ---- */

/* The 1-based index of the first segment, head to tail, that holds the point
   (Local_Neuroseg_Hit_Test), leaving out the segment at 0-based index skip when skip >= 0; 0 when
   none does. */
VQ_API int Locseg_Chain_Hit_Test(const Locseg_Chain *chain, int skip, double x, double y, double z) VQ_NOEXCEPT;
/* 1 when seg touches (Local_Neuroseg_Hit_Test2 with the chain's segment as target) a segment other
   than the two nearest the growing end: the tail for DL_FORWARD, the head for DL_BACKWARD; else 0.
   Another direction gives 0. */
VQ_API int Locseg_Chain_Form_Loop(const Locseg_Chain *chain, const Local_Neuroseg *seg, Dlist_Direction_e direction) VQ_NOEXCEPT;
/* Cuts the chain: with i and j clamped to the segment indices and m = floor((i + j) / 2), the chain
   keeps segments 0..m and the returned new chain (the caller's) gets the rest, empty when m is the
   last. A null or empty chain gives a new empty chain. */
VQ_API Locseg_Chain *Locseg_Chain_Break_Between(Locseg_Chain *chain, int i, int j) VQ_NOEXCEPT;
/* Joins chain to master at master_end (0 head, 1 tail) with chain's end chain_end (0 head, 1 tail)
   touching it; a chain that must turn so that master runs head to tail is reversed and each of its
   segments flipped (Flip_Local_Neuroseg). An empty master takes the chain as it is. chain is left
   empty (its record stays the caller's). An end other than 0 or 1 ends the process with
   ERROR_DATA_VALUE; the same chain as both arguments changes nothing. */
VQ_API void Locseg_Chain_Merge(Locseg_Chain *master, Locseg_Chain *chain, int master_end, int chain_end) VQ_NOEXCEPT;

/* The least surface distance from pt to a segment (Local_Neuroseg_Point_Dist_S), the first
   segment on ties; its 0-based index in *index and the surface point in nearest[3] when they are
   not null. +inf with index -1 for a null or empty chain (nearest untouched). */
VQ_API double Locseg_Chain_Point_Dist(const Locseg_Chain *chain, const double *pt, int *index, double *nearest) VQ_NOEXCEPT;
/* Makes the chain pass pt. With k the nearest segment (Locseg_Chain_Point_Dist) and t the foot of
   pt on k's axis as a fraction (0 bottom, 1 top; 0.5 for a segment of height 1): t < 0 with k the
   head adds a new head from pt to k's bottom; t > 1 with k the tail adds a new tail from k's top
   to pt; otherwise k is split into k's bottom to pt and pt to k's top. New segments are copies of
   k placed with Local_Neuroseg_Set_Bottom_Top: the head and tail additions are cylinders (c 0) of
   k's radius at the end they join; the second piece of a split keeps k's taper and starts at k's
   radius at the foot (clamped to k). The second piece carries a copy of k's trace record, added
   ends none. *index (when not null) receives the index of the new segment with pt as an end (the
   new head, the new tail, or the first piece of the split, whose top is pt), *dist pt's distance
   before; an empty chain changes nothing and gives -1 and +inf. */
VQ_API void Locseg_Chain_Interpolate_L(Locseg_Chain *chain, const double *pt, int *index, double *dist) VQ_NOEXCEPT;
/* Fits hook_chain to the connection: the end of hook_chain nearer conn->pos (the head's bottom on
   ties) is moved onto it, by Local_Neuroseg_Change_Bottom of the head segment or
   Local_Neuroseg_Change_Top of the tail segment. chain, the hooked chain, is not changed. An
   empty hook_chain changes nothing. */
VQ_API void Locseg_Chain_Conn_Fix(Locseg_Chain *chain, Locseg_Chain *hook_chain, const Neurocomp_Conn *conn) VQ_NOEXCEPT;

/* The chain as L + 2 circle components for L segments (Local_Neuroseg_To_Circle_T with
   NEUROSEG_CIRCLE_RXY): component 0 the head segment at t 0, component k + 1 segment k at 0.5,
   component L + 1 the tail segment at 1. The circles are new records the components own. comps
   receives them and is returned; a null comps asks for a new array (Guarded_Malloc, label
   "Locseg_Chain_To_Neuron_Component", released with free after cleaning the components). *n gets
   the count, 0 for an empty chain (comps untouched). A type other than
   NEUROCOMP_TYPE_GEO3D_CIRCLE ends the process with ERROR_DATA_TYPE. _S converts copies of the
   segments rescaled by Local_Neuroseg_Scale (xy_scale, z_scale); the chain is unchanged. */
VQ_API Neuron_Component *Locseg_Chain_To_Neuron_Component(const Locseg_Chain *chain, int type,
                                                          Neuron_Component *comps, int *n) VQ_NOEXCEPT;
VQ_API Neuron_Component *Locseg_Chain_To_Neuron_Component_S(const Locseg_Chain *chain, int type,
                                                            Neuron_Component *comps, int *n, double xy_scale,
                                                            double z_scale) VQ_NOEXCEPT;
/* The circles of Locseg_Chain_To_Neuron_Component as SWC lines (Geo3d_Circle_Swc_Fprint_T: the
   given type, d the radius, z unscaled): circle c has id start_id + c, so segment k has
   start_id + k + 1 and the ids run start_id to start_id + L + 1. Direction DL_FORWARD writes from
   circle 0, any other from circle L + 1; the first line has parent parent_id, each further line
   the previous line's id. Nothing for a null or empty chain. */
VQ_API void Locseg_Chain_Swc_Fprint(FILE *fp, const Locseg_Chain *chain, int type, int start_id, int parent_id,
                                    int direction) VQ_NOEXCEPT;

/* Local_Neuroseg_Draw_Stack of each segment, head to tail. */
VQ_API void Locseg_Chain_Draw_Stack(const Locseg_Chain *chain, Stack *stack, const Stack_Draw_Workspace *ws) VQ_NOEXCEPT;

/* ---- Slice chains to segment chains ---- */

/* A new segment chain (the caller's) through the slices of chain, which is not changed: each
   consecutive pair A, B gives one segment from A's centre to B's (Local_Neuroseg_Ellipse_Center or
   Local_Neuroseg_Plane_Center, Local_Neuroseg_Set_Bottom_Top) with r1 A's radius (sqrt(rx ry) of
   an ellipse, r of a plane), c = (B's radius - A's) / (h - 1) (0 when h is 1), scale 1, curvature
   and alpha 0 and a copy of A's trace record; n slices give n - 1 segments. A single slice gives
   one segment of height 1 at its centre, oriented as the slice. A null or empty chain gives an
   empty chain. */
VQ_API Locseg_Chain *Locne_Chain_To_Locseg_Chain(const Locne_Chain *chain) VQ_NOEXCEPT;
VQ_API Locseg_Chain *Locnp_Chain_To_Locseg_Chain(const Locnp_Chain *chain) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
