/* The two voxel forms: the heap Voxel record (one at a time, as a Voxel_List holds them) and the
   plain three-int Voxel_t of an Object_3d; the stack's foreground as a voxel list, a voxel list
   as an object, and the 26-connected digital line between two voxels. */
#ifndef VQ_VOXEL_H
#define VQ_VOXEL_H

#include "image_lib.h"
#include "vq_common.h"
#include "vq_object_3d.h"

VQ_EXTERN_C_BEGIN

typedef struct {
  int x;
  int y;
  int z;
} Voxel;

typedef Voxel *Voxel_P;

/* A new voxel with unset coordinates, released with Kill_Voxel (or free). Allocation failure ends
   the process (label "New_Voxel"). */
VQ_API Voxel *New_Voxel(void) VQ_NOEXCEPT;

/* New_Voxel with the coordinates set. */
VQ_API Voxel *Make_Voxel(int x, int y, int z) VQ_NOEXCEPT;

VQ_API void Set_Voxel(Voxel *v, int x, int y, int z) VQ_NOEXCEPT;

/* Both free the record; they are the same operation. */
VQ_API void Delete_Voxel(Voxel *v) VQ_NOEXCEPT;
VQ_API void Kill_Voxel(Voxel *v) VQ_NOEXCEPT;

/* Prints "Voxel: (%d, %d, %d)\n" with x, y, z to standard output. */
VQ_API void Print_Voxel(const Voxel *v) VQ_NOEXCEPT;

/* The plain form: copy, set, print ("%d, %d, %d\n" to standard output), and the conversions
   between the two forms. */
VQ_API void Copy_Tvoxel(Voxel_t dst, const Voxel_t src) VQ_NOEXCEPT;
VQ_API void Set_Tvoxel(Voxel_t v, int x, int y, int z) VQ_NOEXCEPT;
VQ_API void Print_Tvoxel(const Voxel_t v) VQ_NOEXCEPT;
VQ_API void Voxel_To_Tvoxel(const Voxel *v, Voxel_t vt) VQ_NOEXCEPT;
VQ_API void Tvoxel_To_Voxel(const Voxel_t vt, Voxel *v) VQ_NOEXCEPT;

struct _Voxel_List;

/* A new Voxel_List of the stack's foreground voxels (GREY, GREY16: non-zero; FLOAT32, FLOAT64:
   above 0, so NaN is background), each pushed at the front while the array is scanned in storage
   order: the list runs from the last foreground voxel to the first. The caller owns it
   (Kill_Voxel_List). Null for a stack without foreground; a null stack or another kind warns
   EXCEPTION_THROWN and returns null. */
VQ_API struct _Voxel_List *Stack_To_Voxel_List(const Stack *stack) VQ_NOEXCEPT;

/* The list's voxels, element i as voxel i, in obj or, when obj is null, in a new pooled object
   (conn 0). An obj without a voxel array gets size n, conn 0 and an array of n voxels; one whose
   size is n is overwritten (conn kept). Returns the object; null, touching nothing, for an empty
   list or an obj holding a voxel array of another size. The list is not changed. */
VQ_API Object_3d *Voxel_List_To_Object_3d(const struct _Voxel_List *voxels, Object_3d *obj) VQ_NOEXCEPT;

/* A new pooled 26-connected object (conn 26) of the 3-D Bresenham line between v1 and v2, end
   points included: the voxels run from the end with the smaller coordinate along the axis of
   largest extent (the control axis; ties go to x, then y) to the other, that coordinate stepping
   by 1, so (v1, v2) and (v2, v1) give the same voxels in the same order. Equal ends give one
   voxel. Extents are computed in 64 bits; a line too long to allocate ends the process. */
VQ_API Object_3d *Line_To_Object_3d(const Voxel_t v1, const Voxel_t v2) VQ_NOEXCEPT;

/* Bookkeeping of the line's axis exchange: control_axis 0 (x), 1 (y) or 2 (z); order 1 when the
   two end points were exchanged, else 0. */
typedef struct {
  int control_axis;
  int order;
} Voxel_Graph_Conversion;

/* The steps of Line_To_Object_3d. standarize: chooses the control axis, exchanges that coordinate
   with x in both points, then exchanges the points when end's x is below start's (order 1).
   inverse_conversion: swaps x back with y (control axis 1) or z (2) in one voxel; _object does it
   for every voxel of obj. */
VQ_API void voxel_graph_line_standarize(Voxel_t start, Voxel_t end, Voxel_Graph_Conversion *vgc) VQ_NOEXCEPT;
VQ_API void voxel_graph_line_inverse_conversion(Voxel_t v, const Voxel_Graph_Conversion *vgc) VQ_NOEXCEPT;
VQ_API void voxel_graph_line_inverse_conversion_object(Object_3d *obj, const Voxel_Graph_Conversion *vgc) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
