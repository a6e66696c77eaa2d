/* Seeded watershed of a stack: labelled seed regions flood outward from bright to dark, level by
   level, each free voxel taking the label of the first region that reaches it; plus barriers in
   dark gaps along z and peeling of region borders. */
#ifndef VQ_STACK_WATERSHED_H
#define VQ_STACK_WATERSHED_H

#include "image_lib.h"
#include "vq_common.h"

VQ_EXTERN_C_BEGIN

/* Seed-mask codes (a GREY stack of the image's sizes): 0 free, 1 .. STACK_WATERSHED_MAX_SEED the
   seed of that label, 245 .. 254 never flooded and never a seed, STACK_WATERSHED_BARRIER a
   barrier (never flooded). */
#define STACK_WATERSHED_MAX_SEED 244
#define STACK_WATERSHED_BARRIER 255

/* array: one int per voxel of the stack the workspace serves (owned; the operations keep their
   queues and per-voxel state in it). mask: the seed mask (owned once stored, killed by Clean). conn: 6, 18 or 26.
   min_level: the lowest level flooded. start_level: the level flooding starts at. weights:
   optional, borrowed: conn factors in neighbour order; a neighbour reached in direction j has
   level iround(weights[j] * value) instead of its truncated value.
   Levels are 0 .. 65535. */
typedef struct {
  int *array;
  Stack *mask;
  int conn;
  int min_level;
  int start_level;
  double *weights;
} Stack_Watershed_Workspace;

/* A new workspace with the defaults (Guarded_Malloc, label "New_Stack_Watershed_Workspace"):
   no array, no mask, conn 26, min_level 0, start_level 65535, no weights. Released with
   Kill_Stack_Watershed_Workspace. */
VQ_API Stack_Watershed_Workspace *New_Stack_Watershed_Workspace(void) VQ_NOEXCEPT;

/* New_Stack_Watershed_Workspace plus an array of one int per voxel of stack (Guarded_Malloc,
   label "Make_Stack_Watershed_Workspace"). */
VQ_API Stack_Watershed_Workspace *Make_Stack_Watershed_Workspace(const Stack *stack) VQ_NOEXCEPT;

/* Sets the defaults of the parameters (array, mask and weights are overwritten with NULL without
   being released). */
VQ_API void Default_Stack_Watershed_Workspace(Stack_Watershed_Workspace *ws) VQ_NOEXCEPT;

/* Frees array, kills mask (both become NULL) and forgets weights without freeing them. */
VQ_API void Clean_Stack_Watershed_Workspace(Stack_Watershed_Workspace *ws) VQ_NOEXCEPT;

/* Delete frees the record only; Kill is Clean plus Delete. Both ignore NULL. */
VQ_API void Delete_Stack_Watershed_Workspace(Stack_Watershed_Workspace *ws) VQ_NOEXCEPT;
VQ_API void Kill_Stack_Watershed_Workspace(Stack_Watershed_Workspace *ws) VQ_NOEXCEPT;

/* Prints "Connection: %d\n" and, with a mask, "Mask size: %d x %d x %d\n" to standard output. */
VQ_API void Print_Stack_Watershed_Workspace(const Stack_Watershed_Workspace *ws) VQ_NOEXCEPT;

/* Infers the levels: min_level is the triangle threshold (Int_Histogram_Triangle_Threshold over
   low .. high - 1 of the histogram's range) of the stack's values at one voxel of each regional
   maximum (18-connected), printed as "min level: %d\n" to standard output; start_level is the
   largest truncated value at the mask's seed voxels (codes 1 .. 244), 0 without any, and at most
   65535 (a float seed value above it counts as 65535).
   A stack without a regional maximum (all zero) gets min_level 0 instead of a read of a missing
   histogram. A mask of another kind or size than the stack's is the fatal ERROR_DATA_COMPTB. */
VQ_API void Stack_Watershed_Infer_Parameter(const Stack *stack, Stack_Watershed_Workspace *ws) VQ_NOEXCEPT;

/* Writes barriers (255) into mask (GREY, the stack's sizes) in place: in every column (x, y),
   where the values along z fall and later rise again, the free voxels (code 0) from the last fall
   up to, not including, the rise. Values are compared in the stack's kind (GREY, GREY16, FLOAT32,
   FLOAT64); any other kind prints "Unsuppoted stack kind: GREY, GREY16, FLOAT32, FLOAT64 only\n" to
   standard error and changes nothing. A mask of another kind or size is the fatal
   ERROR_DATA_COMPTB instead of a write past its end. */
VQ_API void Stack_Watershed_Zgap_Barrier(const Stack *stack, Stack *mask) VQ_NOEXCEPT;

/* A new GREY stack (Kill_Stack) of region labels: every seed voxel keeps its code, and free voxels
   at or above min_level take the label of the first region to reach them, flooding from
   start_level down to min_level (a neighbour brighter than the current level joins it, a darker
   one waits for its own level); 0 elsewhere. NULL when ws->mask is NULL or the stack is a single
   voxel. Kinds GREY, GREY16, FLOAT32, FLOAT64; any other is the fatal ERROR_DATA_TYPE.
   Instead of indexing past the level queues: a level above 65535 (float values, weighted
   products) is taken as 65535, a level below 0 and NaN leave the voxel unflooded (a seed there
   keeps its label and never spreads), start_level above 65535 counts as 65535 and min_level
   below 0 as 0. A NULL ws->array is allocated here and kept in
   the workspace; a mask of another kind or size is the fatal ERROR_DATA_COMPTB, and a conn other
   than 6, 18, 26 (or 4, 8: within planes) or a stack of 2^31 voxels or more (links are int) the
   fatal ERROR_DATA_VALUE.
   The array must hold one int per voxel of this stack (a workspace made for it). */
VQ_API Stack *Stack_Watershed(const Stack *stack, Stack_Watershed_Workspace *ws) VQ_NOEXCEPT;

/* A new stack (Kill_Stack) copied from a GREY label stack (0 background) with the region borders
   peeled off: voxels with a differing neighbour inside the stack (ws->conn) become 0, then five
   rounds each peel, per region in label order, at most one still-labelled neighbour of each voxel
   peeled before. The input is unchanged. Any other kind is the fatal ERROR_DATA_TYPE; a NULL
   ws->array is allocated here and kept in the workspace. */
VQ_API Stack *Stack_Region_Border_Shrink(const Stack *stack, Stack_Watershed_Workspace *ws) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
