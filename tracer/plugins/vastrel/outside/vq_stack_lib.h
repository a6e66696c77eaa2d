/* Stack services of the library's family: cropping, zeroing, logic and masking, bounding boxes,
   local maxima, resampling, flipping, merging tiles, scaling a double array into a stack, drawing
   points and reading single voxels and their neighbourhoods.

   Common rules:
   - Kinds: GREY, GREY16, FLOAT32 and FLOAT64 everywhere, COLOR where stated; any other kind is
     the fatal ERROR_DATA_TYPE (vq_error).
   - An `out` argument that is null asks for a new pooled stack, which the caller releases with
     Kill_Stack; a given one must have the kind and size that the result needs (otherwise the
     fatal ERROR_DATA_COMPTB) and is filled and returned. Where stated, out may be the input.
   - Integer kinds store computed values by truncation toward zero unless stated otherwise. */
#ifndef VQ_STACK_LIB_H
#define VQ_STACK_LIB_H

#include "image_lib.h"
#include "vq_common.h"
#include "vq_file_list.h"
#include "vq_object_3d.h"
#include "vq_imatrix.h"

VQ_EXTERN_C_BEGIN

/* The box of width x height x depth voxels whose first corner is (left, top, front), as a stack
   of the input's kind (all five kinds); voxels of the box outside the input are 0. out may be the
   input itself, or a header sharing the input's buffer, when the box lies inside the input: the
   input is then cropped in place (a cropped input record takes the box's size). A box that
   does not lie inside is then the fatal ERROR_DATA_VALUE. */
VQ_API Stack *Crop_Stack(const Stack *stack, int left, int top, int front, int width, int height, int depth,
                         Stack *out) VQ_NOEXCEPT;

/* Sets every voxel to 0, in place (all five kinds; also a channel view). */
VQ_API void Zero_Stack(Stack *stack) VQ_NOEXCEPT;

/* width*height*depth in 64 bits; 0 for a null stack or a negative size. */
VQ_API size_t Get_Stack_Size(const Stack *stack) VQ_NOEXCEPT;

/* Makes the record the empty stack in place: kind, width, height and depth 0, array null, nothing
   freed (for records that only view a buffer); the text is left as it is. Null does nothing. */
VQ_API void Empty_Stack(Stack *stack) VQ_NOEXCEPT;

/* 1 where both inputs are non-zero, else 0, in out's kind (a new stack is GREY). The inputs may
   differ in kind but not in size; out may be one of them. */
VQ_API Stack *Stack_And(const Stack *in1, const Stack *in2, Stack *out) VQ_NOEXCEPT;

/* The stack's voxel where the mask is non-zero, else 0 (all five kinds; the mask of any kind but
   COLOR, of the stack's size). out may be the stack. */
VQ_API Stack *Stack_Mask(const Stack *stack, const Stack *mask, Stack *out) VQ_NOEXCEPT;

/* The inclusive box {x0, y0, z0, x1, y1, z1} of the non-zero voxels (all five kinds; a COLOR voxel
   counts when any component is non-zero). A stack without one gives {0, 0, 0, -1, -1, -1}, so that
   x1 - x0 + 1 is 0. */
VQ_API void Stack_Bound_Box(const Stack *stack, int *box) VQ_NOEXCEPT;

/* The same box over an image list: each file read with Read_Stack_U, the union of the boxes of
   their first planes in x and y, z the index of the first and last file with a non-zero voxel.
   No such voxel (or an empty list) gives {0, 0, 0, -1, -1, -1}; a file that does not read ends
   the search there, the box of the files before it kept. */
VQ_API void Stack_Bound_Box_F_M(const File_List *file_list, int *box) VQ_NOEXCEPT;

/* Options of Stack_Local_Max: which voxels are maxima among their neighbours inside the stack
   (up to 26). */
#define STACK_LOCMAX_CENTER 0  /* not below any neighbour */
#define STACK_LOCMAX_NONFLAT 2 /* not below any neighbour and above at least one */
#define STACK_LOCMAX_ALTER1 3  /* as NONFLAT over all 26 neighbours, those outside the stack counting
                                  as 0 (the distance map's convention): every voxel of a one-voxel
                                  rod of equal values is a maximum */
#define STACK_LOCMAX_SINGLE 6  /* above every neighbour */

/* A GREY mask holding 1 at the local maxima and 0 elsewhere. A NaN voxel is never a maximum and
   NaN neighbours are not compared; a voxel without neighbours is a maximum for CENTER and SINGLE.
   out may be the stack. Any other option is the fatal ERROR_DATA_VALUE. A stack without voxels
   gives a mask without voxels. */
VQ_API Stack *Stack_Local_Max(const Stack *stack, Stack *out, int option) VQ_NOEXCEPT;

/* Block means over blocks of (wintv+1) x (hintv+1) x (dintv+1) voxels; the result has
   ceil(size/(interval+1)) voxels per axis, and a block cut by the border averages the voxels it
   has. All five kinds (COLOR per component). out may be the input itself (which then takes the
   new size) or a header over the same buffer starting at or before the input's array. A
   negative interval is the fatal ERROR_DATA_VALUE. */
VQ_API Stack *Downsample_Stack_Mean(const Stack *stack, int wintv, int hintv, int dintv, Stack *out) VQ_NOEXCEPT;

/* Each voxel repeated into a block of (wintv+1) x (hintv+1) x (dintv+1) voxels: the result has
   size*(interval+1) voxels per axis. All five kinds. out must not share the input's buffer. */
VQ_API Stack *Upsample_Stack(const Stack *stack, int wintv, int hintv, int dintv, Stack *out) VQ_NOEXCEPT;

/* The rows of every plane in reverse order (all five kinds). out may be the input. */
VQ_API Stack *Flip_Stack_Y(const Stack *in, Stack *out) VQ_NOEXCEPT;

/* Options of Stack_Merge_M for voxels covered by more than one tile. */
#define STACK_MERGE_OVERWRITE 0 /* the later tile's value */
#define STACK_MERGE_MAX 1       /* the largest value */
#define STACK_MERGE_MEAN 2      /* the mean over the covering tiles */

/* Merges n stacks of one kind (all five; COLOR per component) placed at integer offsets
   (offsets[i] is {x, y, z}). Tiles are placed relative to the per-axis minimum offset: the result
   spans from it to the largest offset + size; voxels no tile covers are 0. Null for n < 1.
   Stacks of different kinds are the fatal ERROR_DATA_TYPE, any other option ERROR_DATA_VALUE. */
VQ_API Stack *Stack_Merge_M(Stack **stacks, int n, int **offsets, int option, Stack *out) VQ_NOEXCEPT;

/* A new stack of the kind from width*height*depth doubles. GREY and GREY16: the values are mapped
   linearly from their [min, max] onto [0, 255] or [0, 65535] and rounded to the nearest integer
   (NaN values, and every value when min equals max, give 0); FLOAT32 and FLOAT64 take the values
   as they are. */
VQ_API Stack *Scale_Double_Stack(const double *array, int width, int height, int depth, int kind) VQ_NOEXCEPT;

/* The same from width*height*depth floats. */
VQ_API Stack *Scale_Float_Stack(const float *array, int width, int height, int depth, int kind) VQ_NOEXCEPT;

/* Voxelwise product in out's kind (a new stack has in1's kind; out may be an input): integer
   kinds saturate at their range, a NaN product gives 0 there. GREY, GREY16, FLOAT32, FLOAT64 of
   one size, else ERROR_DATA_TYPE or ERROR_DATA_COMPTB. */
VQ_API Stack *Stack_Mul(const Stack *in1, const Stack *in2, Stack *out) VQ_NOEXCEPT;

/* The whole voxels in reverse storage order (all five kinds): in place for in_place non-zero, so
   that a second call restores the stack; otherwise into a new copy, the input unchanged. Returns
   the reflected stack. */
VQ_API Stack *Reflect_Stack(Stack *stack, int in_place) VQ_NOEXCEPT;

/* Draws one point into the voxel nearest to (x, y, z) (each coordinate rounded half away from
   zero); a point whose voxel lies outside the stack (or has a NaN coordinate) draws nothing.
   Mode 0 sets the voxel to value, mode 1 adds value to it; integer kinds saturate at their range
   (NaN gives 0), COLOR sets or adds in all three components. Any other mode is the fatal
   ERROR_DATA_VALUE. */
VQ_API void Stack_Draw_Point(Stack *stack, int mode, double x, double y, double z, double value) VQ_NOEXCEPT;

/* Paints each voxel of the object that lies inside a COLOR stack with (r, g, b); voxels outside it
   are skipped. Another kind is the fatal ERROR_DATA_TYPE, a null stack or object the fatal
   ERROR_POINTER_NULL. */
VQ_API void Stack_Draw_Object_C(Stack *stack, const Object_3d *obj, uint8_t r, uint8_t g, uint8_t b) VQ_NOEXCEPT;

/* Sets each voxel of the object that lies inside the stack to value (GREY, GREY16, FLOAT32,
   FLOAT64; integer kinds saturate at their range); voxels outside are skipped. A null stack or
   object is the fatal ERROR_POINTER_NULL, another kind ERROR_DATA_TYPE. */
VQ_API void Stack_Draw_Object_Bw(Stack *stack, const Object_3d *obj, int value) VQ_NOEXCEPT;

/* A new GREY stack just covering the object's range (Object_3d_Range, so 1 x 1 x 1 for a null or
   empty object) with the object's voxels set to value (its low byte) and the rest 0; offset
   receives the range's minimum corner: voxel (x, y, z) lies at (x, y, z) - offset. _Bwm widens
   the box by margin[k] empty voxels on each side of axis k and lowers offset by it (a null margin
   is 0). A negative margin, or a box wider than INT_MAX voxels or reaching below INT_MIN, is the
   fatal ERROR_DATA_VALUE. The caller kills the stack. */
VQ_API Stack *Object_To_Stack_Bw(const Object_3d *obj, int value, int *offset) VQ_NOEXCEPT;
VQ_API Stack *Object_To_Stack_Bwm(const Object_3d *obj, int value, const int *margin, int *offset) VQ_NOEXCEPT;

/* Channel `channel` (0..2 for COLOR, 0 for the other kinds) of voxel (x, y, z) as a double; 0 for
   a voxel outside the stack or a channel the kind does not have. */
VQ_API double Stack_Pixel(const Stack *stack, int x, int y, int z, int channel) VQ_NOEXCEPT;

/* Mean and minimum of channel 0 over the n_nbr-neighbourhood of (x, y, z) (4 or 8 in the plane,
   6, 18 or 26 in space), over the neighbours that lie inside the stack; NaN when none does.
   The minimum skips NaN values. Any other n_nbr is the fatal ERROR_DATA_VALUE. */
VQ_API double Stack_Neighbor_Mean(const Stack *stack, int n_nbr, int x, int y, int z) VQ_NOEXCEPT;
VQ_API double Stack_Neighbor_Min(const Stack *stack, int n_nbr, int x, int y, int z) VQ_NOEXCEPT;

struct Tiff_Image;

/* Plane `plane` of the stack as TIFF channels (GREY, GREY16 and FLOAT32 one channel, COLOR three 8-bit
   channels red, green, blue), appended to `image`, or to a new pooled Tiff_Image of the stack's
   width and height when it is null (released with Kill_Tiff_Image); returns the image. A plane
   outside the stack is the fatal ERROR_DATA_VALUE; FLOAT64 stops with "FLOAT64 images cannot be
   written as TIFF" through the image library's error exit. A given image whose width or height
   differs from the stack's is the fatal ERROR_DATA_COMPTB (its channels would be overrun). */
VQ_API struct Tiff_Image *Stack_Tiff_Image(const Stack *stack, int plane, struct Tiff_Image *image) VQ_NOEXCEPT;

/* Neighbourhoods: n_nbr is 4 or 8 (in the plane), 6, 18 or 26. Every member lists its neighbours
   in one frozen order: the 3 x 3 x 3 cube in raster order (dz, then dy, then dx, each -1, 0, 1),
   the centre left out, keeping the neighbourhood's members (4: plane faces; 8: the plane; 6: the
   faces; 18: faces and edges; 26: all). So with width = height = 3, offset + 13 is the cube
   position; index j of 26 is bit j of a 26-neighbour configuration; entry n_nbr - 1 - j is the
   opposite of entry j. Any other n_nbr is the fatal ERROR_DATA_VALUE. */

/* The n_nbr linear offsets for a stack of the given width and height into neighbor. A plane of
   more than INT_MAX voxels (offsets are int) is the fatal ERROR_DATA_VALUE. */
VQ_API void Stack_Neighbor_Offset(int n_nbr, int width, int height, int *neighbor) VQ_NOEXCEPT;

/* The number of neighbours of (x, y, z) inside [0, cwidth] x [0, cheight] x [0, cdepth] (the
   largest coordinates, that is, size - 1). When all n_nbr are inside nothing is written;
   otherwise is_in_bound[j] is 1 or 0 for every j. */
VQ_API int Stack_Neighbor_Bound_Test(int n_nbr, int cwidth, int cheight, int cdepth, int x, int y, int z,
                                     int *is_in_bound) VQ_NOEXCEPT;

/* The same, always writing all n_nbr flags. */
VQ_API int Stack_Neighbor_Bound_Test_S(int n_nbr, int cwidth, int cheight, int cdepth, int x, int y, int z,
                                       int *is_in_bound) VQ_NOEXCEPT;

/* Stack_Neighbor_Bound_Test from full sizes and a linear index x + width * (y + height * z). */
VQ_API int Stack_Neighbor_Bound_Test_I(int n_nbr, int width, int height, int depth, size_t index,
                                       int *is_in_bound) VQ_NOEXCEPT;

/* Read-only tables of n_nbr entries in the neighbour order: step lengths (1, sqrt 2, sqrt 3) and
   the coordinate steps (-1, 0 or 1). */
VQ_API const double *Stack_Neighbor_Dist(int n_nbr) VQ_NOEXCEPT;
VQ_API const int *Stack_Neighbor_X_Offset(int n_nbr) VQ_NOEXCEPT;
VQ_API const int *Stack_Neighbor_Y_Offset(int n_nbr) VQ_NOEXCEPT;
VQ_API const int *Stack_Neighbor_Z_Offset(int n_nbr) VQ_NOEXCEPT;

/* dist[j] = sqrt((dx*res[0])^2 + (dy*res[1])^2 + (dz*res[2])^2) for the n_nbr steps, into the
   caller's array. */
VQ_API void Stack_Neighbor_Dist_R(int n_nbr, const double *res, double *dist) VQ_NOEXCEPT;

/* Every voxel set to 1, in place (COLOR: all three components). */
VQ_API void One_Stack(Stack *stack) VQ_NOEXCEPT;

/* Non-zero voxels become 1, in place; NaN counts as non-zero. GREY, GREY16, FLOAT32, FLOAT64. */
VQ_API void Stack_Binarize(Stack *stack) VQ_NOEXCEPT;

/* Copies src's voxels into dst; both must have the same kind and size, else the fatal
   ERROR_DATA_COMPTB. */
VQ_API void Copy_Stack_Array(Stack *dst, const Stack *src) VQ_NOEXCEPT;

/* Voxel index (channel 0 for COLOR) as a double; the index is not checked. */
VQ_API double Stack_Array_Value(const Stack *stack, size_t index) VQ_NOEXCEPT;

/* Voxelwise logic as Stack_And: 1 or 0 in out's kind (a new stack is GREY); out may be an
   input. Not: 1 where the input is 0. Or: either non-zero. Xor: exactly one non-zero. */
VQ_API Stack *Stack_Not(const Stack *in, Stack *out) VQ_NOEXCEPT;
VQ_API Stack *Stack_Or(const Stack *in1, const Stack *in2, Stack *out) VQ_NOEXCEPT;
VQ_API Stack *Stack_Xor(const Stack *in1, const Stack *in2, Stack *out) VQ_NOEXCEPT;

/* A new integer histogram (int array: [0] bin count, [1] value of the first bin, [2 + i] the count
   of value [1] + i) from the least to the largest value present, which the caller frees with
   free(). GREY, GREY16, FLOAT32, FLOAT64; float values are truncated toward zero and NaN is
   skipped; null when no value is present. A range or count that does not fit an int is the
   fatal ERROR_DATA_VALUE. */
VQ_API int *Stack_Hist(const Stack *stack) VQ_NOEXCEPT;

/* The same over the voxels where mask (any kind but COLOR, the stack's size) is non-zero; null
   when the mask selects nothing. */
VQ_API int *Stack_Hist_M(const Stack *stack, const Stack *mask) VQ_NOEXCEPT;

/* Stretches the values in place: [minimum, q-quantile] maps linearly onto the kind's range
   (GREY 0..255, GREY16 0..65535, rounded half up, values above the quantile saturating; FLOAT32
   and FLOAT64 onto [0, 1], above 1 saturating). The q-quantile is the value at position
   floor(q * N) of the N values sorted (the largest for q >= 1); float kinds leave NaN voxels out
   of both and unchanged. Nothing changes when minimum and quantile are equal. GREY, GREY16,
   FLOAT32, FLOAT64. */
VQ_API void Stretch_Stack_Value_Q(Stack *stack, double q) VQ_NOEXCEPT;

/* New IMatrix on the correlation grid of the two stacks ((w1 + w2 - 1) x (h1 + h2 - 1) x
   (d1 + d2 - 1), x fastest; position (x, y, z) pairs voxel (i, j, k) of b1 with voxel
   (i + x - (w1 - 1), j + y - (h1 - 1), k + z - (d1 - 1)) of b2, counting pairs inside both):
   the number of pairs with both voxels non-zero (Foreoverlap) or either non-zero (Foreunion).
   _cthr sets union counts below t to 0. Any kind but COLOR; released with Kill_IMatrix. The
   counts are computed directly, in time proportional to the product of the voxel counts. A grid
   or stack of INT_MAX voxels or more is the fatal ERROR_DATA_VALUE. */
VQ_API IMatrix *Stack_Foreoverlap(const Stack *b1, const Stack *b2) VQ_NOEXCEPT;
VQ_API IMatrix *Stack_Foreunion(const Stack *b1, const Stack *b2) VQ_NOEXCEPT;
VQ_API IMatrix *Stack_Foreunion_cthr(const Stack *b1, const Stack *b2, int t) VQ_NOEXCEPT;

/* Inclusive overlap of two grids per axis (3 axes): voxel k of grid 1 (size1) meets voxel
   k + offset of grid 2 (size2). start1 = max(0, -offset), end1 = min(size1 - 1, size2 - 1 - offset),
   start2 = start1 + offset, end2 = end1 + offset. Returns 1 when they overlap on every axis, else 0. */
VQ_API int Stack_Overlap(const int *size2, const int *size1, const int *offset, int *start1, int *end1, int *start2,
                         int *end2) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
