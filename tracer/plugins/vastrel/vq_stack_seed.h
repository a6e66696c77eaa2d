/* Seed points inside a binary foreground mask: the local maxima of the distance to the background,
   one point per maximum region, each weighted by its distance in voxels. The points are voxel
   coordinates, the form in which the chain tracers take their seeds. */
#ifndef VQ_STACK_SEED_H
#define VQ_STACK_SEED_H

#include "image_lib.h"
#include "vq_common.h"
#include "vq_geo3d_scalar_field.h"

VQ_EXTERN_C_BEGIN

/* method: 1 local-maximum regions of the 3-D distance (the default); 2 plain local maxima of the
   3-D distance; 3 local-maximum regions of the distance within each plane.
   with_boundary: 0 (the default) drops seeds on the stack's faces; non-zero keeps them.
   seed_mask: GREY, 1 at the seed voxels of the last call; owned by the workspace.
   seed_dist: GREY16, the saturated squared distance map of the last call; owned by the workspace
   and reused as the output of the next call when it has the mask's sizes.
   weight: an optional stack whose smoothed values multiply the distances before the search; owned
   by the caller and never released here. */
typedef struct {
  int method;
  int with_boundary;
  Stack *seed_mask;
  Stack *seed_dist;
  Stack *weight;
} Stack_Seed_Workspace;

/* A new workspace with the defaults (Guarded_Malloc, label "New_Stack_Seed_Workspace"), released
   with Kill_Stack_Seed_Workspace. */
VQ_API Stack_Seed_Workspace *New_Stack_Seed_Workspace(void) VQ_NOEXCEPT;

/* Clean releases seed_mask and seed_dist when set and nulls them (weight is left alone); Kill
   cleans, then frees the record. A null workspace is ignored. */
VQ_API void Clean_Stack_Seed_Workspace(Stack_Seed_Workspace *ws) VQ_NOEXCEPT;
VQ_API void Kill_Stack_Seed_Workspace(Stack_Seed_Workspace *ws) VQ_NOEXCEPT;

/* The seeds of mask (any kind whose non-zero voxels are the foreground) as a new field (the caller
   kills it with Kill_Geo3d_Scalar_Field): point i is a seed voxel (x, y, z) and value i the square
   root of the squared distance there, so no value exceeds sqrt(65534). The outside of the stack
   counts as background. With a weight of the mask's sizes, the map searched is the distance times
   the weight smoothed by a Gaussian of sigma (1, 1, 0.5); the values stay plain distances. Methods
   1 and 3 keep the voxel nearest the centroid of each 26-connected regional-maximum plateau; method
   2 keeps every voxel not below any of its neighbours (background voxels among them, value 0).
   Seeds are listed from the last voxel in storage order to the first. seed_mask and seed_dist stay
   in the workspace. Another method is the fatal ERROR_DATA_VALUE; a weight of other sizes is the
   fatal ERROR_DATA_COMPTB.
   With with_boundary 0 only seeds with 0 < x < width - 1, 0 < y < height - 1 and
   0 < z < depth - 1 are kept, so that a mask of one or two planes gives no seed.
   The previous seed_mask is released before it is replaced, and a seed_dist of other sizes or kind
   than the mask's is released and made anew, rather than leaked or overrun. A mask without
   voxels gives an empty field, an empty seed_mask and an empty seed_dist. */
VQ_API Geo3d_Scalar_Field *Stack_Seed(const Stack *mask, Stack_Seed_Workspace *ws) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
