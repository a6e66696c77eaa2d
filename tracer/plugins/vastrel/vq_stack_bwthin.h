/* Thinning of binary GREY stacks by directional peeling: border voxels are removed in six
   directional sub-passes (y-, y+, x+, x-, z+, z-) while the Euler characteristic and the
   26-connectivity of each voxel's neighbourhood are preserved, until a whole sweep removes
   nothing. A voxel counts as foreground when its value is above 0; the outside of the stack is
   background. Decisions use only the 26 neighbours, so objects keep their number, tunnels and
   cavities. */
#ifndef VQ_STACK_BWTHIN_H
#define VQ_STACK_BWTHIN_H

#include "image_lib.h"
#include "vq_common.h"

VQ_EXTERN_C_BEGIN

/* NORMAL_THINNING keeps end points (voxels with at most one neighbour), so arcs survive;
   REMOVE_ARC peels them too, so open arcs vanish and only closed structures remain. */
typedef enum { NORMAL_THINNING = 0, REMOVE_ARC = 1 } Stack_Bwpeel_Option_t;

/* The thinned mask as a new GREY stack of the input's size (the caller kills it); kept voxels keep
   their input values. The work is done in a stack one voxel larger on every side: a null out
   makes it here, a given out must be a GREY stack of width + 2, height + 2, depth + 2 (otherwise
   the fatal ERROR_DATA_COMPTB) and is handed over: the call releases it. Each sub-pass lists its
   candidates (not end points unless REMOVE_ARC, Euler invariant, simple) in a scan x fastest, then
   removes each that is still simple, with the removals before it seen.
   A null stack is the fatal ERROR_POINTER_NULL, a kind other than GREY the fatal ERROR_DATA_TYPE,
   an option other than the two the fatal ERROR_DATA_VALUE (checked on entry, also for a stack
   without foreground), sizes beyond INT_MAX - 2 the fatal ERROR_DATA_VALUE. */
VQ_API Stack *Stack_Bwpeel(const Stack *stack, Stack_Bwpeel_Option_t option, Stack *out) VQ_NOEXCEPT;

/* Stack_Bwpeel with NORMAL_THINNING. */
VQ_API Stack *Stack_Bwthin(const Stack *stack, Stack *out) VQ_NOEXCEPT;

/* Over all 2^26 neighbour configurations (neighbour p on when bit p is 1, the order of the
   3 x 3 x 3 cube x fastest without its centre), the number that are both Euler invariant and
   simple (at most one 26-connected object of neighbours). */
VQ_API int Stack_Bwthin_Count_Simple_Point(void) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
