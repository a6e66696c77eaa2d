/* Tracing a neurite as a chain of elliptic slices (Local_Neuroseg_Ellipse), one slice per unit
   step along the slice normal, grown at both ends until the workspace's test callback stops each
   end; and measuring, testing, trimming and writing such chains (Locne_Chain, whose list
   operations are in outside/vq_segment_chain.h).

   A chain usually starts from a fitted seed segment (Trace_Evaluate_Seed): its central slice,
   Local_Neuroseg_Central_Ellipse at (h - 1) / 2, goes to Locne_Chain_Trace_Init. A traced chain
   joins a neuron structure as segments through Locne_Chain_To_Locseg_Chain. Positions are in model
   units: voxel z = model z times z_scale. Text goes to standard output (or the given stream) in the
   C locale whatever locale the host has set. */
#ifndef VQ_LOCNE_CHAIN_H
#define VQ_LOCNE_CHAIN_H

#include <stdio.h>

#include "image_lib.h"
#include "vq_common.h"
#include "vq_int_dlist.h"
#include "vq_local_neuroseg_ellipse.h"
#include "vq_segment_chain.h"
#include "vq_trace_utils.h"
#include "vq_vrml_material.h"

VQ_EXTERN_C_BEGIN

/* A new workspace (New_Trace_Workspace, released with Kill_Trace_Workspace) with length
   max_length, min_score, dyvar[0] max_r (largest mean radius), dyvar[1] max_ecc (largest
   eccentricity), test_func Locne_Chain_Trace_Test and trace_status {0, 0} for DL_BOTHDIR,
   {0, TRACE_NOT_ASSIGNED} for DL_FORWARD (the head end only), {TRACE_NOT_ASSIGNED, 0} for
   DL_BACKWARD. trace_direction keeps the workspace default (DL_BOTHDIR) whatever the direction.
   Any other direction ends the process with ERROR_DATA_VALUE. */
VQ_API Trace_Workspace *Make_Locne_Trace_Workspace(Dlist_Direction_e trace_direction, int max_length, double min_score,
                                                   double max_r, double max_ecc) VQ_NOEXCEPT;

/* Fits the slice in place (rx, ry, offset_x, offset_y, alpha; Fit_Local_Neuroseg_Ellipse with ws as
   its score request, ws may be null) and returns a new one-node chain that owns it, with a new
   record of mask 0. Released with Kill_Locne_Chain. */
VQ_API Locne_Chain *Locne_Chain_Trace_Init(const Stack *stack, double z_scale, Local_Neuroseg_Ellipse *locne,
                                           Stack_Fit_Score *ws) VQ_NOEXCEPT;

/* Grows the chain at both ends: each step copies the end slice 1.0 along its normal (against it at
   the head), fits rx, ry, the offsets and alpha (orientation and position are kept) under a record
   asking for STACK_FIT_DOT and tw->tscore_option, and hands it to tw->test_func with argv [0] the
   slice, [1] the chain, [2] tw, [3] the record, [4] a pointer to z_scale. Status 0 adds the slice
   at its end with a copy of the record; another status closes the end for good (stored in
   trace_status), a hit or out-of-bound slice still joining the chain. The ends take turns, head
   first, while one is open and a count n from 1 (the seed) is below tw->length, and each turn
   prints "segment %d\n" (n). fit_first 1 refits and tests the tail slice first (the head when the
   tail is closed). Nothing happens for a null stack or chain or an empty chain. A null test_func
   accepts every slice.
   Mend: the step follows the slice's true normal, Rotate_XZ(theta, psi) of (0, 0, 1), not
   Next_Neuroseg_Ellipse's normal whose z is |cos theta|; the two agree for cos theta >= 0, and a
   slice with cos theta < 0 no longer walks off a tube that is not level. */
VQ_API void Trace_Locne(const Stack *stack, double z_scale, Locne_Chain *chain, Trace_Workspace *tw) VQ_NOEXCEPT;

/* The elliptic test callback; the first failing test decides, printing its line:
   min_score > the record's scores[1]: "low score", TRACE_LOW_SCORE;
   (rx + ry) / 2 > dyvar[0]: "too large", TRACE_TOO_LARGE;
   the offset moved from the chain's tail slice (for either end) by more than
   2 max(mean radius of both) + 2: "too much shift", TRACE_INVALID_SHAPE;
   ry / rx (or its inverse, whichever is >= 1) > dyvar[1]: "invalid shape: %g", TRACE_INVALID_SHAPE;
   the slice centre below an enabled minimum or above an enabled maximum of trace_range:
   "out of bound", TRACE_OUT_OF_BOUND;
   the trace_mask voxel at the rounded (c.x, c.y, c.z z_scale) above 0: its label becomes the
   record's hit_region (its mask bit left clear), "hit marked region", TRACE_HIT_MARK.
   Otherwise TRACE_NORMAL. Mend: a mask voxel outside the mask reads 0 (no hit). */
VQ_API int Locne_Chain_Trace_Test(void **argv) VQ_NOEXCEPT;

/* Prints "%d, %d\n" (start, end) and keeps the nodes of 0-based indices start .. end: start head
   removals, then tail removals while the last node's former index exceeds end; stops when the
   chain is empty. A negative start removes no head node, and the former indices stay those of the
   whole chain (start -2, end 3 keeps indices 0 .. 3). */
VQ_API void Locne_Chain_Subchain(Locne_Chain *chain, int start, int end) VQ_NOEXCEPT;
/* rx ry of each slice, head to tail, into a (a new array of *length doubles when a is null,
   released with free) and *length the slice count; returns a. */
VQ_API double *Locne_Chain_Area_Array(const Locne_Chain *chain, double *a, int *length) VQ_NOEXCEPT;
/* The distance between the head and tail slice positions; 0 for a null or empty chain. */
VQ_API double Locne_Chain_Span(const Locne_Chain *chain) VQ_NOEXCEPT;
/* 1 when the point lies in the tube swept by the chain: projected on the head slice's normal to s
   in [0, span] (span the head-to-tail distance), the slices A and B about s interpolated (radii,
   offsets, position) and the point, turned into A's frame, inside that ellipse; else 0 (also for a
   null or empty chain). Mends: the normal is the true one (Rotate_XZ of (0, 0, 1)), as the tracer
   steps; a one-slice chain tests the point against that slice's ellipse when it lies in its
   plane (within 1e-9). */
VQ_API int Locne_Chain_Hittest(const Locne_Chain *chain, const double *point) VQ_NOEXCEPT;
/* The chain as a tube: for each pair of consecutive slices, Vrml_Platform_Fprint of their 36-point
   outlines (Local_Neuroseg_Ellipse_Points from angle 0), no translation, at indent. material is
   not used. Nothing for an empty chain. */
VQ_API void Locne_Chain_Vrml_Fprint(FILE *fp, const Locne_Chain *chain, const Vrml_Material *material,
                                    int indent) VQ_NOEXCEPT;
/* One SWC line per slice (Swc_Node_Fprint), slices head to tail: id start_id + i with i running
   0 .. n-1 for DL_FORWARD, n-1 .. 0 otherwise; d sqrt(rx ry); the slice position; parent id - step
   (step 1 or -1), the first line parent_id. Returns start_id + n for DL_FORWARD, start_id - 1
   otherwise. */
VQ_API int Locne_Chain_Swc_Fprint(FILE *fp, const Locne_Chain *chain, int type, int start_id, int parent_id,
                                  Dlist_Direction_e direction) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
