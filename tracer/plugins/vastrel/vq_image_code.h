/* Image codes: breadth-first propagation over the foreground (non-zero voxels) of a GREY image or
   stack. The level code gives every foreground voxel 1 + its step distance from the nearest seed,
   the branch code a new branch number wherever the front from one seed splits, the boundary code
   1 + the step distance from the object's boundary. Also region growing under an intensity
   threshold and step limit, and object labelling with the module's connectivity setting.

   Module state, process-global and not re-entrant: the connectivity setting (chk_iscon1:
   non-zero 4 in a plane / 6 in space, zero 8 / 26; ccon_2d: non-zero works plane by plane even in
   a stack; both start 0) and the geometry of the current image, which every coding, growing and
   labelling call rewrites. Plane mode (depth 1 or ccon_2d) keeps every neighbour in the voxel's
   own plane. Neighbours come in the stack services' order.

   Common rules of the codings: the input must be GREY, else the fatal ERROR_DATA_TYPE. A null
   `code` asks for a new GREY16 image or stack of the input's size, which the caller releases;
   a given one must be GREY16 of that size (else vq_warn(ERROR_DATA_COMPTB) and null). A null
   `link` makes an own buffer of one int per voxel, freed before returning; a given one receives
   the front links (one int per voxel). Seeds are linear indices; a seed outside the input is
   skipped. Codes stop at 65535: a voxel farther away stays 0 (a 16-bit code that wrapped to 0
   would be taken again and corrupt the fronts). An input of more than INT_MAX voxels is the fatal
   ERROR_DATA_VALUE. */
#ifndef VQ_IMAGE_CODE_H
#define VQ_IMAGE_CODE_H

#include "image_lib.h"
#include "vq_common.h"
#include "vq_imatrix.h"
#include "vq_stack_objlabel.h"

VQ_EXTERN_C_BEGIN

/* One voxel of a region-growing result. */
typedef struct {
  vq_uint16 level; /* 0 outside the region, 1 the seed, n at n-1 steps from it */
  int link;        /* next voxel of the same growth front, -1 at the end */
} Level_Code;

/* The connectivity setting. */
VQ_API void Set_Chkcon(int iscon1) VQ_NOEXCEPT;
VQ_API int Get_Chkcon(void) VQ_NOEXCEPT;
VQ_API void Set_Connection(int iscon1, int con_2d) VQ_NOEXCEPT;
VQ_API int Get_Con2d(void) VQ_NOEXCEPT;

/* Level codes from nseed distinct seeds: 1 at each foreground seed, then 1 + the steps to the
   nearest seed through foreground voxels, 0 elsewhere; link chains the voxels of each front.
   A seed that is already coded (a repeated seed) is skipped, as a background seed is in
   Stack_Level_Code. Image_Level_Code and Stack_Level_Code_Constraint first test the first seed:
   background, or no seed at all, gives vq_warn(ERROR_OTHER) and null, nothing allocated.
   _Constraint stops the fronts at max_level (0: no limit; below 1 otherwise only the seeds are
   coded). */
VQ_API Image *Image_Level_Code(const Image *image, Image *code, int *link, const int *seed, int nseed) VQ_NOEXCEPT;
VQ_API Stack *Stack_Level_Code(const Stack *stack, Stack *code, int *link, const int *seed, int nseed) VQ_NOEXCEPT;
VQ_API Stack *Stack_Level_Code_Constraint(const Stack *stack, Stack *code, int *link, const int *seed, int nseed,
                                          int max_level) VQ_NOEXCEPT;

/* Branch codes from one seed: code holds a branch number per reached foreground voxel (1 for the
   seed's branch); edge[k] is the branch that branch k split off (edge[1] = 0) and edge[m + 1] = 0
   after the last branch m. The caller's edge is not bounded: it needs m + 2 entries, at most
   0xFFFF. A background or outside seed gives vq_warn(ERROR_OTHER) and null. Branch numbers stop
   before 0xFFFE, the provisional marks: a front that would need one gives vq_warn(ERROR_DATA_VALUE)
   and null, own buffers released (a given code keeps what was written). */
VQ_API Image *Image_Branch_Code(const Image *image, Image *code, int *link, vq_uint16 *edge, int seed) VQ_NOEXCEPT;
VQ_API Stack *Stack_Branch_Code(const Stack *stack, Stack *code, int *link, vq_uint16 *edge, int seed) VQ_NOEXCEPT;

/* Grows the region of voxels >= threshold from seed, each joining from a front neighbour whose
   value differs from its own by at most `difference` (and, with a GREY mask of the stack's size,
   where the mask is non-zero), always in space: 6 neighbours when chk_iscon1 is set, else 26.
   Fills `tree` (one entry per voxel) or a new array (guarded, label "Stack_Region_Grow") that the
   caller frees. A seed below the threshold or off the mask: vq_warn(ERROR_OTHER), "The seed is
   in the background.\n" on standard error, null. A seed outside the stack: vq_warn(ERROR_DATA_VALUE)
   and null; a mask of another kind or size: vq_warn(ERROR_DATA_COMPTB) and null. */
VQ_API Level_Code *Stack_Region_Grow(const Stack *stack, Level_Code *tree, int seed, int threshold, int difference,
                                     const Stack *mask) VQ_NOEXCEPT;

/* Relabels with `label` the object of bytes `flag` at seed, in the module's connectivity, through
   the chord (filled with -1 first; the chain from seed lists the object); returns its voxel
   count. Chord shape warnings, refusals and seed checks as in vq_stack_objlabel.h (a null chord
   uses an own one). _Constraint: with a GREY16 code stack of the stack's size a neighbour is taken
   only when its code is <= max; without one, at most max voxels are taken from the chain (linked
   voxels keep their label). It returns the voxels taken from the chain. */
VQ_API int Stack_Label_Object(Stack *stack, IMatrix *chord, int seed, int flag, int label) VQ_NOEXCEPT;
VQ_API int Stack_Label_Object_Constraint(Stack *stack, IMatrix *chord, int seed, int flag, int label,
                                         const Stack *code, int max) VQ_NOEXCEPT;

/* Distances from the boundary in ow->conn (stack services): voxels of value exactly 1 with a
   neighbour outside the stack or holding 0 get 1; every other non-zero voxel 1 + its steps from
   them; 0 elsewhere. The chord comes from the workspace (own when null, which sets init_chord to
   1; filled when init_chord is 1; the chain from ow->seed reset afterwards when recover_chord is
   1). Returns code. */
VQ_API Stack *Stack_Boundary_Code(const Stack *stack, Stack *code, Objlabel_Workspace *ow) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
