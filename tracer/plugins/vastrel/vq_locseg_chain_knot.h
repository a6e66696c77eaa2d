/* Knots on segment chains: a knot names a segment of a chain (0-based from the head) and a
   position along its axis (the axis parameter t, 0 at the bottom, 1 at the top). A knot array
   collects knots of one chain in ascending segment order and turns them into cross-sections. */
#ifndef VQ_LOCSEG_CHAIN_KNOT_H
#define VQ_LOCSEG_CHAIN_KNOT_H

#include "vq_common.h"
#include "vq_geo3d_circle.h"
#include "vq_geo3d_ellipse.h"
#include "vq_segment_chain.h"
#include "vq_unipointer_arraylist.h"

VQ_EXTERN_C_BEGIN

typedef struct {
  int id;        /* segment index in the chain; -1 when unset */
  double offset; /* axis parameter along that segment */
} Locseg_Chain_Knot;

typedef struct {
  Locseg_Chain *chain;         /* borrowed: never freed by the array */
  Unipointer_Arraylist *knot;  /* owned, with every knot in it; null until the first append */
} Locseg_Chain_Knot_Array;

/* A new knot with id -1 and offset 0 (Guarded_Malloc, label "New_Locseg_Chain_Knot"); released
   with free, or by the array that takes it. */
VQ_API Locseg_Chain_Knot *New_Locseg_Chain_Knot(void) VQ_NOEXCEPT;
/* A new knot with both fields set. */
VQ_API Locseg_Chain_Knot *Make_Locseg_Chain_Knot(int id, double offset) VQ_NOEXCEPT;
/* Standard output: "%d, %g\n" with id and offset. */
VQ_API void Print_Locseg_Chain_Knot(const Locseg_Chain_Knot *knot) VQ_NOEXCEPT;
/* 1 when the ids are equal and the offsets differ by less than 1e-5, else 0. */
VQ_API int Locseg_Chain_Knot_Is_Equal(const Locseg_Chain_Knot *knot1, const Locseg_Chain_Knot *knot2) VQ_NOEXCEPT;

/* A new array with chain and knot null (Guarded_Malloc, label "New_Locseg_Chain_Knot_Array"); the
   caller sets chain. */
VQ_API Locseg_Chain_Knot_Array *New_Locseg_Chain_Knot_Array(void) VQ_NOEXCEPT;
/* Frees the record only. */
VQ_API void Delete_Locseg_Chain_Knot_Array(Locseg_Chain_Knot_Array *ka) VQ_NOEXCEPT;
/* Frees the knot list with all its knots; chain and knot become null. */
VQ_API void Clean_Locseg_Chain_Knot_Array(Locseg_Chain_Knot_Array *ka) VQ_NOEXCEPT;
/* Clean, then Delete; null is ignored. */
VQ_API void Kill_Locseg_Chain_Knot_Array(Locseg_Chain_Knot_Array *ka) VQ_NOEXCEPT;
/* The number of knots; 0 for a null array or one without a list. */
VQ_API int Locseg_Chain_Knot_Array_Length(const Locseg_Chain_Knot_Array *ka) VQ_NOEXCEPT;
/* The array takes the knot over and appends it (the list is made on first use); a null array is
   ignored (the knot stays the caller's). */
VQ_API void Locseg_Chain_Knot_Array_Append(Locseg_Chain_Knot_Array *ka, Locseg_Chain_Knot *knot) VQ_NOEXCEPT;
/* As Append, unless the last knot equals it (Is_Equal): the knot then stays the caller's. */
VQ_API void Locseg_Chain_Knot_Array_Append_U(Locseg_Chain_Knot_Array *ka, Locseg_Chain_Knot *knot) VQ_NOEXCEPT;
/* The knot at index (borrowed); null for an index outside 0 .. Length - 1. */
VQ_API Locseg_Chain_Knot *Locseg_Chain_Knot_Array_At(const Locseg_Chain_Knot_Array *ka, int index) VQ_NOEXCEPT;
/* The last knot; null when empty. */
VQ_API Locseg_Chain_Knot *Locseg_Chain_Knot_Array_Last(const Locseg_Chain_Knot_Array *ka) VQ_NOEXCEPT;
/* Print_Locseg_Chain_Knot of every knot in order. */
VQ_API void Print_Locseg_Chain_Knot_Array(const Locseg_Chain_Knot_Array *ka) VQ_NOEXCEPT;
/* The axis point (Local_Neuroseg_Axis_Coord_N) of knot index on its segment into pos[3]. A knot
   that names no segment of the chain (or no knot at index) gives three NaN, where it used to read
   through a null segment. */
VQ_API void Locseg_Chain_Knot_Pos(const Locseg_Chain_Knot_Array *ka, int index, double *pos) VQ_NOEXCEPT;
/* One circle per knot (Local_Neuroseg_To_Circle_T with the knot's offset, the x radius) on copies
   of the segments, mapped by Local_Neuroseg_Scale_Z (z divided by z_scale) when z_scale is not 1.
   circle receives them and is returned; a
   null circle asks for a new array (Make_Geo3d_Circle_Array of Length, the caller's). Knots are
   taken in order while their ids follow the chain: one whose id lies behind the current segment
   stops the conversion, leaving the rest of the array as it was. */
VQ_API Geo3d_Circle *Locseg_Chain_Knot_Array_To_Circle_Z(const Locseg_Chain_Knot_Array *ka, Geo3d_Circle *circle,
                                                         double z_scale) VQ_NOEXCEPT;
/* As _Z with every copy scaled by Local_Neuroseg_Scale (xy_scale, z_scale), also when both are 1. */
VQ_API Geo3d_Circle *Locseg_Chain_Knot_Array_To_Circle_S(const Locseg_Chain_Knot_Array *ka, Geo3d_Circle *circle,
                                                         double xy_scale, double z_scale) VQ_NOEXCEPT;
/* As _Z with ellipses (Local_Neuroseg_To_Geo3d_Ellipse_Z at (h - 1) x offset, the knot's offset
   taken as a fraction of the scaled copy's height h). A null ellipse asks for a new array of
   Length records (Guarded_Malloc, label "Locseg_Chain_Knot_Array_To_Ellipse_Z"; freed with free). */
VQ_API Geo3d_Ellipse *Locseg_Chain_Knot_Array_To_Ellipse_Z(const Locseg_Chain_Knot_Array *ka, Geo3d_Ellipse *ellipse,
                                                           double z_scale) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
