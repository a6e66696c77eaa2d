/* Set operations on voxel objects, carried out in a binary stack framing the first object
   (difference, intersection, union, inner boundary, outer border), and the count of an object's
   voxels that are foreground in a stack.

   Objects are in absolute voxel coordinates; every result is a new object or list in the same
   coordinates, owned by the caller (Kill_Object_3d, Kill_Object_3d_List). Pieces are found with
   the connectivity setting of vq_image_code.h (26 at start) and carry conn 0; joined results carry
   conn 0. A null first object gives null. Voxels of the second object are placed in the frame in
   64 bits, so any int coordinates are accepted (far ones simply lie outside the frame). */
#ifndef VQ_STACK_OBJMASK_H
#define VQ_STACK_OBJMASK_H

#include "image_lib.h"
#include "vq_common.h"
#include "vq_object_3d.h"
#include "vq_object_3d_list.h"

VQ_EXTERN_C_BEGIN

/* obj1 less obj2's voxels, split into connected pieces, the list running from the last piece
   found in the scan to the first; null when nothing remains. A null obj2 removes nothing. */
VQ_API Object_3d_List *Object_Sub(const Object_3d *obj1, const Object_3d *obj2) VQ_NOEXCEPT;

/* The voxels of obj1 that obj2 also holds, as one object holding each such voxel once (pieces
   joined in Object_Sub's list order); null when either is null, the boxes are disjoint or nothing
   is shared. The same object twice gives a copy of it. */
VQ_API Object_3d *Object_Intersect(const Object_3d *obj1, const Object_3d *obj2) VQ_NOEXCEPT;

/* obj1's voxels followed by obj2's (shared voxels appear twice); a null argument counts as empty,
   both null give null. The inputs are untouched. */
VQ_API Object_3d *Object_Union(const Object_3d *obj1, const Object_3d *obj2) VQ_NOEXCEPT;

/* The voxels of obj1 with an nnbr-neighbour (4, 6, 8, 18, 26; else the fatal ERROR_DATA_VALUE)
   outside obj1; null for an empty object. */
VQ_API Object_3d *Object_3d_Boundary(const Object_3d *obj1, int nnbr) VQ_NOEXCEPT;

/* The voxels outside obj1 that are 26-adjacent to it (computed through Stack_Boundary, with its
   prints); obj2 is not consulted. Null for an empty object. */
VQ_API Object_3d *Object_3d_Border(const Object_3d *obj1, const Object_3d *obj2) VQ_NOEXCEPT;

/* The number of obj's voxels lying inside the stack on a nonzero voxel (GREY, GREY16, FLOAT32,
   FLOAT64; another kind is the fatal ERROR_DATA_TYPE); 0 when either is null. */
VQ_API int Stack_Foreground_Area_O(const Stack *stack, const Object_3d *obj) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
