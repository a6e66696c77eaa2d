/* Tracing a neurite as a chain of circular slices (Local_Neuroseg_Plane), the twin of the
   elliptic-slice tracer of vq_locne_chain.h: one slice per unit step along the slice normal, grown
   at both ends until the workspace's test callback stops each end (Locnp_Chain, whose list
   operations are in outside/vq_segment_chain.h).

   A chain usually starts from a fitted seed segment (Trace_Evaluate_Seed): its central slice,
   Local_Neuroseg_To_Plane at (h - 1) / 2, goes to Locnp_Chain_Trace_Init. A traced chain joins a
   neuron structure as segments through Locnp_Chain_To_Locseg_Chain. No constructor prepares a
   workspace for this tracer: the caller installs Locnp_Chain_Trace_Test (or _Test2) as test_func
   and sets dyvar[0], the largest radius (with its default -1 every slice is too large). Positions
   are in model units (voxel z = model z times z_scale); text goes to standard output in the C
   locale. */
#ifndef VQ_LOCNP_CHAIN_H
#define VQ_LOCNP_CHAIN_H

#include "image_lib.h"
#include "vq_common.h"
#include "vq_local_neuroseg_plane.h"
#include "vq_segment_chain.h"
#include "vq_trace_utils.h"

VQ_EXTERN_C_BEGIN

/* Fits the slice in place (r, offset_x, offset_y; Fit_Local_Neuroseg_Plane with ws as its score
   request, ws may be null) and returns a new one-node chain that owns it, with a new record of mask
   0. Released with Kill_Locnp_Chain. */
VQ_API Locnp_Chain *Locnp_Chain_Trace_Init(const Stack *stack, double z_scale, Local_Neuroseg_Plane *locnp,
                                           Stack_Fit_Score *ws) VQ_NOEXCEPT;

/* Grows the chain as Trace_Locne does, fitting r and the offsets of each new slice, with argv[5] a
   pointer to tw->dyvar[0] for the test callback. Nothing happens for a null stack or chain or an
   empty chain; a null test_func accepts every slice.
   Mend: the step follows the slice's true normal, Rotate_XZ(theta, psi) of (0, 0, 1), not
   Next_Neuroseg_Plane's normal whose z is |cos theta|; the two agree for cos theta >= 0. */
VQ_API void Trace_Locnp(const Stack *stack, double z_scale, Locnp_Chain *chain, Trace_Workspace *tw) VQ_NOEXCEPT;

/* The circular test callback; the first failing test decides, printing its line:
   min_score > the record's scores[1]: "low score: %g" (that score), TRACE_LOW_SCORE;
   r > *argv[5]: "too large", TRACE_TOO_LARGE;
   the offset moved from the chain's tail slice (for either end) by more than 2 max(r, last r) + 2:
   "too much shift", TRACE_INVALID_SHAPE;
   the centre outside trace_range: "out of bound", TRACE_OUT_OF_BOUND;
   the trace_mask voxel at the rounded (c.x, c.y, c.z z_scale) above 0: the record's hit_region
   (mask bit clear), "hit marked region", TRACE_HIT_MARK.
   Otherwise TRACE_NORMAL. _Test2 is the same test. Mend: a mask voxel outside the mask reads 0. */
VQ_API int Locnp_Chain_Trace_Test(void **argv) VQ_NOEXCEPT;
VQ_API int Locnp_Chain_Trace_Test2(void **argv) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
