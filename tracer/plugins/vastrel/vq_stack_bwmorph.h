/* Binary morphology on stack masks: structuring elements, hit-or-miss, erosion, dilation, the
   perimeter mask, hole filling, boundaries, majority filters, removal of small or isolated
   objects, the volume-to-surface ratio, dilation along z guided by a signal, expansion of labelled
   regions and interpolation of planes of a mask.

   Masks are GREY stacks with foreground 1 and background 0; labelled stacks hold labels 1..255.
   Stack operations take an optional `out`: null asks for a new stack, which is returned and
   which the caller kills; a given out is overwritten and returned. A given out that does not have
   the size (and, where stated, the kind) the operation needs would be written past its end: it is
   the fatal ERROR_DATA_COMPTB instead. out may be the input itself: the result is the same as
   into a separate stack. */
#ifndef VQ_STACK_BWMORPH_H
#define VQ_STACK_BWMORPH_H

#include "image_lib.h"
#include "vq_common.h"
#include "vq_imatrix.h"

VQ_EXTERN_C_BEGIN

/* An offset (dx, dy, dz) from the voxel under test. */
typedef int Coordinate[3];

/* Element i requires the voxel at the voxel under test plus offset[i] to equal mask[i] (1
   foreground, 0 background); elements lying outside the stack are ignored. The record owns both
   arrays. Elements are tested in their stored order. */
typedef struct {
  int size;
  Coordinate *offset;
  vq_uint8 *mask;
} Struct_Element;

/* A new element of `size` entries with unset contents (no arrays for size 0 or below), counted
   live until freed. */
VQ_API Struct_Element *New_Se(int size) VQ_NOEXCEPT;

/* Frees the arrays and the record and counts one element fewer; null does nothing. */
VQ_API void Free_Se(Struct_Element *se) VQ_NOEXCEPT;
VQ_API void Kill_Struct_Element(Struct_Element *se) VQ_NOEXCEPT;

/* The number of live elements made by New_Se (and the constructors). */
VQ_API int Se_Usage(void) VQ_NOEXCEPT;

/* Prints "size: %d\n", then "[%d, %d, %d]: %u\n" per element (dx, dy, dz, mask). Null prints
   nothing. */
VQ_API void Print_Se(const Struct_Element *se) VQ_NOEXCEPT;

/* Shapes; the caller kills the result. Offsets run up from the negative end, outermost loop
   first: ball dz, dy, dx; disc and ring dy, dx (dz 0); cuboid dz, dy, dx; rect dy, dx. Masks are 1.
   Ball: dx^2+dy^2+dz^2 <= r^2. Disc: dx^2+dy^2 <= r^2. Ring: ri^2 <= dx^2+dy^2 <= ro^2. Cuboid:
   d = -n/2 + i for i = 0..n-1 on each axis (n/2 truncated, so 4 spans -2..1); rect the same in
   one plane; zline (0, 0, -length/2 + i). A negative radius or a size below 1 gives an element of
   size 0; a cuboid of more than INT_MAX elements is the fatal ERROR_DATA_VALUE. */
VQ_API Struct_Element *Make_Ball_Se(int r) VQ_NOEXCEPT;
VQ_API Struct_Element *Make_Disc_Se(int r) VQ_NOEXCEPT;
VQ_API Struct_Element *Make_Ring_Se(int ri, int ro) VQ_NOEXCEPT;
VQ_API Struct_Element *Make_Cuboid_Se(int width, int height, int depth) VQ_NOEXCEPT;
VQ_API Struct_Element *Make_Rect_Se(int width, int height) VQ_NOEXCEPT;
VQ_API Struct_Element *Make_Zline_Se(int length) VQ_NOEXCEPT;

/* Six-element 2D corner patterns, orient 1..4; any other orient: vq_warn(ERROR_DATA_VALUE), null. */
VQ_API Struct_Element *Make_Corner_Se_2D(int orient) VQ_NOEXCEPT;

/* The centre and its face neighbours: in the plane (five elements) for any nonzero is_2d, in 3D
   (seven) for 0. Order: centre, -x, +x, -y, +y, then -z, +z. */
VQ_API Struct_Element *Make_Cross_Se(int is_2d) VQ_NOEXCEPT;

/* The element drawn into a new GREY stack of its bounding box: 2 where no element lies, else the
   mask of the element at (offset - smallest offset). A null element or one without elements:
   vq_warn(ERROR_DATA_VALUE), null. */
VQ_API Stack *Se_To_Stack(const Struct_Element *se) VQ_NOEXCEPT;

/* An element read from a drawn stack, voxels visited z, y, x, offset = position - center (a null
   center is the origin). set 0: every voxel of value 0 or 1 with its value as mask; set 1: the
   voxels of value 1 only. Null stack: vq_warn(ERROR_POINTER_NULL); not GREY: ERROR_DATA_COMPTB;
   no voxel of 0 or 1: ERROR_DATA_VALUE; another set: EXCEPTION_THROWN; each returns null. */
VQ_API Struct_Element *Stack_To_Se(const Stack *stack, const int *center, int set) VQ_NOEXCEPT;

/* Hit-or-miss: each voxel of out becomes 1 when every element inside the stack finds its mask
   value at its offset, else 0 (an element without the origin can set background voxels).
   Returns 1 when any written value differs from in's voxel, else 0. in and out are GREY of the
   same size (another kind of in is the fatal ERROR_DATA_TYPE); a null out writes nothing and
   still returns whether the transform would change in; a null in or se returns 0. An element of
   size 0 (or negative) tests nothing and gives 1 everywhere. */
VQ_API int Stack_Hitmiss(const Stack *in, Stack *out, const Struct_Element *se) VQ_NOEXCEPT;

/* Erosion: out is the hit-or-miss transform of in. vq_warn(EXCEPTION_THROWN) for every element
   of mask 0 (the operation goes on). Null in or se: null. */
VQ_API Stack *Stack_Erode(const Stack *in, Stack *out, const Struct_Element *se) VQ_NOEXCEPT;

/* Erosion for elements of masks 1 with a box-count shortcut: out starts as a copy of in and only
   voxels of value 1 can become 0. Warns (EXCEPTION_THROWN) per mask-0 element, once when the
   bounding box does not reach down to the origin on every axis, once when it does not reach up to
   it; prints "bound: %d\n" (box volume) and "thre: %d\n" (element count) to standard output, and
   "pixel off" per voxel that the count alone does not decide. The count is the number of voxels
   of value 1 in the element's own box at each voxel, so neither an uncentred box (an even size)
   nor voxels of other values (a 2 would count twice) let the shortcut decide differently from the
   element test: with distinct offsets the result is Stack_Erode's on the voxels of value 1. A null
   in or se gives null; an element of size 0 leaves out a copy of in without prints. */
VQ_API Stack *Stack_Erode_Fast(const Stack *in, Stack *out, const Struct_Element *se) VQ_NOEXCEPT;

/* Dilation: out starts as a copy of in; each voxel q becomes 1 when q + offset is a voxel of in's
   26-connected perimeter (Stack_Perimeter) for some element inside the stack. Masks play no part
   (a warning EXCEPTION_THROWN per mask-0 element). _Rm spreads only from perimeter voxels whose
   region_mask value equals region (region_mask GREY of in's size, else the fatal
   ERROR_DATA_COMPTB). in and out GREY; null in or se: null. */
VQ_API Stack *Stack_Dilate(const Stack *in, Stack *out, const Struct_Element *se) VQ_NOEXCEPT;
VQ_API Stack *Stack_Dilate_Rm(const Stack *in, Stack *out, const Struct_Element *se, const Stack *region_mask,
                              int region) VQ_NOEXCEPT;

/* NOT (Stack_Erode_Fast of NOT in), with its warnings and prints; out must be GREY. Null in: null. */
VQ_API Stack *Stack_Dilate_Fast(const Stack *in, Stack *out, const Struct_Element *se) VQ_NOEXCEPT;

/* GREY mask of the foreground voxels (GREY, GREY16 nonzero; FLOAT32, FLOAT64 above 0) that lie on
   the stack's border for the conn-neighbourhood (4, 6, 8, 18, 26) or have a neighbour of another
   value (floats: unequal or unordered); 0 elsewhere. Another kind of in, or a given out that is
   not GREY, is the fatal ERROR_DATA_TYPE; another conn the fatal ERROR_DATA_VALUE. */
VQ_API Stack *Stack_Perimeter(const Stack *in, Stack *out, int conn) VQ_NOEXCEPT;

/* Holes (zero voxels not connected to the stack's faces through zeros, in the connectivity of
   vq_image_code.h) become value, every other voxel takes in's value; the labelling runs on the
   voxels of a given out, which should hold in's. Null in: null. GREY and GREY16; another kind warns
   EXCEPTION_THROWN, ERROR_CODE_BUG and EXCEPTION_THROWN and returns out unfilled (a copy of in
   when made here) rather than abort in the labeller. _2dhole does the same plane by plane (4-
   connected when iscon1, else 8), restoring the caller's connectivity setting. */
VQ_API Stack *Stack_Fillhole(Stack *in, Stack *out, int value) VQ_NOEXCEPT;
VQ_API Stack *Stack_Fill_2dhole(Stack *in, Stack *out, int value, int iscon1) VQ_NOEXCEPT;

/* 1 on in's foreground and its conn-connected holes, 0 elsewhere (value is not used). A given
   chord must be a 3D IMatrix of the stack's size: otherwise vq_warn(EXCEPTION_THROWN) and an own
   one is used, so a refused chord never fills the outside. GREY and GREY16; another kind warns
   EXCEPTION_THROWN and returns out unfilled. Null in: null. */
VQ_API Stack *Stack_Fill_Hole_N(Stack *in, Stack *out, int value, int conn, IMatrix *chord) VQ_NOEXCEPT;

/* in XOR its Stack_Erode_Fast by the 3 x 3 x 3 cuboid (with that operation's prints). _N chooses
   the element: 4 the disc of radius 1, 6 the ball of radius 1, 8 the 3 x 3 rectangle, 26 the
   cuboid; another nnbr: vq_warn(EXCEPTION_THROWN), null, a given out unchanged. */
VQ_API Stack *Stack_Boundary(const Stack *in, Stack *out) VQ_NOEXCEPT;
VQ_API Stack *Stack_Boundary_N(const Stack *in, Stack *out, int nnbr) VQ_NOEXCEPT;

/* A nonzero voxel of in with n nonzero in-bound nnbr-neighbours becomes 0 in out when n is at most
   nnbr/2 (inside) or (in-bound count)/2 (on the border); out's other voxels are not written (a
   null out starts as a copy of in). _R keeps a voxel when n >= mnbr inside, n*conn >= mnbr*(in-bound
   count) on the border; mnbr below 1 returns a new copy of in whatever out is, conn below mnbr
   returns null. GREY, GREY16, FLOAT32, FLOAT64; out of in's kind and size. A neighbourhood size
   other than 4, 6, 8, 18, 26 is the fatal ERROR_DATA_VALUE. */
VQ_API Stack *Stack_Majority_Filter(const Stack *in, Stack *out, int nnbr) VQ_NOEXCEPT;
VQ_API Stack *Stack_Majority_Filter_R(const Stack *in, Stack *out, int conn, int mnbr) VQ_NOEXCEPT;

/* Removes the conn-connected objects of value 1 with fewer than size voxels; out becomes a 0/1
   mask. A given out other than in with other attributes: "Unmatched stacks: The two stacks must
   have the same attributes" on standard error and null. GREY. */
VQ_API Stack *Stack_Remove_Small_Object(Stack *in, Stack *out, int size, int conn) VQ_NOEXCEPT;

/* The foreground of stack lying in an 8-connected object of its dilation by the disc of radius dr
   of at least iround(pi (r + dr)^2) voxels. */
VQ_API Stack *Stack_Remove_Isolated_Object(const Stack *stack, Stack *out, int r, int dr) VQ_NOEXCEPT;

/* Nonzero voxels divided by those of them with a zero in-bound 26-neighbour, measured on the
   stack or, with fill_hole > 0, on Stack_Fill_Hole_N (stack, new, 1, fill_hole, null). Without
   surface voxels the division gives infinity (NaN for an empty mask or a null stack). GREY,
   GREY16, FLOAT32, FLOAT64, else the fatal ERROR_DATA_TYPE. */
VQ_API double Stack_Volume_Surface_Ratio(Stack *stack, int fill_hole) VQ_NOEXCEPT;

/* Extends the mask's z ends by up to size planes into voxels whose signal is no brighter than the
   mean of the three signal voxels at the end. A given out is written without first copying stack
   into it. stack and out GREY, signal GREY, GREY16, FLOAT32 or FLOAT64 (else the fatal
   ERROR_DATA_TYPE), all of one size (else ERROR_DATA_COMPTB). A size below 1 extends nothing
   (the scan would otherwise read a plane outside the stack). */
VQ_API Stack *Stack_Z_Dilate(const Stack *stack, int size, const Stack *signal, Stack *out) VQ_NOEXCEPT;

/* Grows the labelled (> 0) regions into zero voxels ring by ring over conn-neighbours for r rings
   (one when r <= 1); a voxel reached by several regions in one ring keeps the first label given.
   _M takes a neighbour only where mask (GREY of the stack's size, when not null) is nonzero.
   GREY or GREY16 (else the fatal ERROR_DATA_TYPE); out of the stack's kind and size. */
VQ_API Stack *Stack_Region_Expand(const Stack *stack, int conn, int r, Stack *out) VQ_NOEXCEPT;
VQ_API Stack *Stack_Region_Expand_M(const Stack *stack, int conn, int r, Stack *out, const Stack *mask) VQ_NOEXCEPT;

/* Sets to 1 the voxels of planes 1..depth-2 that the two neighbouring planes' masks and their
   squared distances to the 4-connected outlines (Stack_Bwdist_L_U16P) place inside the object;
   planes 0 and depth-1 are copies. GREY (else the fatal ERROR_DATA_TYPE). */
VQ_API Stack *Stack_Bwinterp(const Stack *stack, Stack *out) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
