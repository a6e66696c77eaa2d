/* Chain nodes of truncated-cone segments: a Local_Neuroseg and the Trace_Record of its fit, both
   owned by the node. The nodes of elliptic slices (vq_locne_node.h), circular slices
   (vq_locnp_node.h) and rectangles (vq_locrect_node.h) have the same operations under their own
   prefix; this header documents them. */
#ifndef VQ_LOCSEG_NODE_H
#define VQ_LOCSEG_NODE_H

#include <stdio.h>

#include "vq_common.h"
#include "vq_local_neuroseg.h"
#include "vq_trace_utils.h"

VQ_EXTERN_C_BEGIN

typedef struct {
  Local_Neuroseg *locseg; /* owned; may be null */
  Trace_Record *tr;       /* owned; may be null */
} Locseg_Node;

/* A node with both pointers null (Guarded_Malloc, label "New_Locseg_Node"). */
VQ_API Locseg_Node *New_Locseg_Node(void) VQ_NOEXCEPT;
/* A new node that takes over locseg and tr. */
VQ_API Locseg_Node *Make_Locseg_Node(Local_Neuroseg *locseg, Trace_Record *tr) VQ_NOEXCEPT;
/* Frees the node record only; null is ignored. */
VQ_API void Delete_Locseg_Node(Locseg_Node *p) VQ_NOEXCEPT;
/* Deletes the shape and the record and nulls both pointers; null is ignored. */
VQ_API void Clean_Locseg_Node(Locseg_Node *p) VQ_NOEXCEPT;
/* Clean, then Delete. */
VQ_API void Kill_Locseg_Node(Locseg_Node *p) VQ_NOEXCEPT;
/* A new node holding copies of the shape and the record (null stays null); null for null. */
VQ_API Locseg_Node *Copy_Locseg_Node(const Locseg_Node *p) VQ_NOEXCEPT;

/* 1 when p1 and p2 are the same node; 0 when either is null; otherwise 1 when the records are the
   same pointer or both present with equal fields (the whole score arrays included), and the shapes
   likewise (shape and position; the segment's feature pointers, which copies never carry, are not
   compared), else 0. NaN equals NaN. */
VQ_API int Locseg_Node_Is_Identical(const Locseg_Node *p1, const Locseg_Node *p2) VQ_NOEXCEPT;

/* The shape (Print_Local_Neuroseg), then the record (Print_Trace_Record); _Info the shape only.
   Nothing for null. A node without shape prints "Null locseg." for it; the slice and rectangle
   nodes print no shape line then instead of failing on the absent shape. */
VQ_API void Print_Locseg_Node(const Locseg_Node *p) VQ_NOEXCEPT;
VQ_API void Print_Locseg_Node_Info(const Locseg_Node *p) VQ_NOEXCEPT;

/* The shape record, then the trace record in version 1 (Fwrite) or the given version (Fwrite_V,
   see Trace_Record_Fwrite_V). A version other than 0, 1, 2 or 3 ends the process with
   ERROR_IO_FORMAT before anything is written. Nothing for a null node. */
VQ_API void Locseg_Node_Fwrite(const Locseg_Node *p, FILE *fp) VQ_NOEXCEPT;
VQ_API void Locseg_Node_Fwrite_V(const Locseg_Node *p, FILE *fp, double version) VQ_NOEXCEPT;
/* Reads a node written so into p, or into a new node when p is null, and returns it; null without
   reading at end of file. The shape is read into the node's shape (a new one when it has none), the
   record likewise; a stored zero mask leaves a node without record so, and a record's mask 0.
   A failed shape read keeps the former shape pointer, and a refused record (short, or a score
   count outside 0..10) fails the read instead of being taken for a stored zero mask; on any
   failure null is returned and a node made here is released with all it holds. Unknown versions
   end the process as for writing. */
VQ_API Locseg_Node *Locseg_Node_Fread(Locseg_Node *p, FILE *fp) VQ_NOEXCEPT;
VQ_API Locseg_Node *Locseg_Node_Fread_V(Locseg_Node *p, FILE *fp, double version) VQ_NOEXCEPT;

/* Copies tr (not null) into the node's record, making that record first when it has none. */
VQ_API void Locseg_Node_Copy_Trace_Record(Locseg_Node *p, const Trace_Record *tr) VQ_NOEXCEPT;
/* Make the node's record (New_Trace_Record) when it has none, then apply the record setter of the
   same name. */
VQ_API void Locseg_Node_Set_Score(Locseg_Node *p, const Stack_Fit_Score *fs) VQ_NOEXCEPT;
VQ_API void Locseg_Node_Set_Hit_Region(Locseg_Node *p, int hit_region) VQ_NOEXCEPT;
VQ_API void Locseg_Node_Set_Index(Locseg_Node *p, int index) VQ_NOEXCEPT;
VQ_API void Locseg_Node_Set_Refit(Locseg_Node *p, int is_refit) VQ_NOEXCEPT;
VQ_API void Locseg_Node_Set_Direction(Locseg_Node *p, Dlist_Direction_e direction) VQ_NOEXCEPT;
VQ_API void Locseg_Node_Set_Fit_Height(Locseg_Node *p, int index, int value) VQ_NOEXCEPT;
VQ_API void Locseg_Node_Set_Fix_Point(Locseg_Node *p, double value) VQ_NOEXCEPT;

/* The fix point as a fraction of the shape's axis (0 bottom, 1 top): the record's fix point when
   it is set and within 0..1; otherwise by the record's direction DL_BOTHDIR -1, DL_BACKWARD 1, any
   other (DL_FORWARD, or DL_UNKNOWN of a node without record) 0. */
VQ_API double Locseg_Node_Fix_Point(const Locseg_Node *p) VQ_NOEXCEPT;
/* For t = the fix point >= 0: the axis point at t (Local_Neuroseg_Axis_Coord_N) into pos[3] and 1;
   else 0 with pos untouched. A node without shape has no axis: 0, pos untouched, instead of
   failing on the absent shape. The other node types always return 0 and leave pos untouched. */
VQ_API int Locseg_Node_Fix_Pos(const Locseg_Node *p, double *pos) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
