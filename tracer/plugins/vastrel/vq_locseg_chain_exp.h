/* Experimental parts for tracing segment chains: a seed initialisation, a stricter test callback
   with its workspace defaults, and per-voxel Hessian features read from six precomputed Hessian
   component volumes (Trace_Workspace Ixx .. Ixz, x fastest, the stack's size). The tracer that
   grows chains with the test is the caller's. Messages go to standard output. */
#ifndef VQ_LOCSEG_CHAIN_EXP_H
#define VQ_LOCSEG_CHAIN_EXP_H

#include <stddef.h>

#include "image_lib.h"
#include "vq_common.h"
#include "vq_local_neuroseg.h"
#include "vq_segment_chain.h"
#include "vq_trace_utils.h"
#include "vq_workspace.h"

VQ_EXTERN_C_BEGIN

struct Pixel_Feature {
  int loc[3];                /* voxel x, y, z */
  size_t indice;             /* x + width (y + height z) */
  double value;              /* the stack's voxel there */
  double eigen_values[3];    /* of the Hessian, descending */
  double eigen_vector1[3];   /* unit eigenvectors of the three values (zero where none is found) */
  double eigen_vector2[3];
  double eigen_vector3[3];
};

/* A new feature (malloc; the caller frees it with free) of the voxel nearest pos (iround per
   axis): its value for GREY, GREY16, FLOAT32 and FLOAT64 stacks (another kind prints
   "Unrecongnzied stack kind in Get_Pixel_Feature" to standard error and gives 0), the eigenvalues
   of the Hessian [[Ixx, Ixy, Ixz], [Ixy, Iyy, Iyz], [Ixz, Iyz, Izz]] there (Matrix_Eigen_Value_Cs)
   and their eigenvectors (Matrix_Eigen_Vector_Cs: zero for a value of 1e-5 or less); all zero
   when the values cannot be computed. Null when the voxel lies outside the stack or tw has no
   Ixx volume; also null, where the volumes used to be read unchecked, when any of the six is
   missing or holds fewer elements than the stack. */
VQ_API Pixel_Feature *Get_Pixel_Feature(const double *pos, const Stack *stack, const Trace_Workspace *tw) VQ_NOEXCEPT;

/* Sets pf1, pf2, pf3 of ln to the features (Get_Pixel_Feature) at its bottom, centre and top.
   Earlier pointers are overwritten, not freed: the features are the caller's. */
VQ_API void Local_Neuroseg_Pixel_Feature(Local_Neuroseg *ln, const Stack *stack, const Trace_Workspace *tw) VQ_NOEXCEPT;

/* Zeroes the record and sets loc to -1, -1, -1. */
VQ_API void Reset_Pixel_Feature(Pixel_Feature *pf) VQ_NOEXCEPT;

/* Kills sup_stack, trace_mask and canvas (Kill_Stack) and the six Hessian volumes (Kill_FMatrix)
   where set, nulling each; swc_mask is left as it is. */
VQ_API void Clean_Trace_Workspace_Exp(Trace_Workspace *tw) VQ_NOEXCEPT;
/* Clean_Trace_Workspace_Exp, kills swc_mask too (which used to be lost with the record), then
   frees the record; null is ignored. */
VQ_API void Kill_Trace_Workspace_Exp(Trace_Workspace *tw) VQ_NOEXCEPT;

/* The workspace of the experimental test: a new one when tw is null (the caller's, released with
   Kill_Trace_Workspace_Exp), else tw cleaned by Clean_Trace_Workspace_Exp; then
   Default_Trace_Workspace, the Hessian fields null, trace_range 0, 0, 0, width - 1, height - 1,
   depth - 1 when stack is given, dyvar[0] 25 (largest radius), dyvar[2] -1 (smallest radius) and
   test_func Locseg_Chain_Trace_Test_Exp. Returns the workspace. */
VQ_API Trace_Workspace *Locseg_Chain_Default_Trace_Workspace_Exp(Trace_Workspace *tw, const Stack *stack) VQ_NOEXCEPT;

/* Fits locseg's position (x, y, z), then r1, theta and psi (Locseg_Fit_Workspace_Set_Var masks
   (0, 7) then (13, 0), Fit_Local_Neuroseg_W; ws->sws must be set) and returns a new one-node chain
   (the caller's) that takes locseg over with a new trace record of mask 0. ws keeps the second
   variable selection. */
VQ_API Locseg_Chain *Locseg_Chain_Trace_Init_Exp(const Stack *stack, double z_scale, Local_Neuroseg *locseg,
                                                 Receptor_Fit_Workspace *ws) VQ_NOEXCEPT;

/* The test callback: argv[0] the new segment (may be null), [1] the chain (may be null), [2] the
   Trace_Workspace, [3] the segment's Trace_Record (may be null), [4] double *z scale, [5] double
   *largest radius, [6] int *direction (DL_FORWARD 1 tests the top, DL_BACKWARD -1 the bottom,
   another value no end), [7] double *smallest radius, [8] the previous segment (may be null), [9]
   the signal Stack (may be null: no signal test). Null pointers in 4 to 7 take 1.0, dyvar[0], 0
   and dyvar[2]. In order: low score (TRACE_LOW_SCORE, "low score: %g\n"; then against sup_stack,
   "low sup score: %g\n"), too thick, too thin, irregular tube 1 and 2, loop (TRACE_LOOP_FORMED),
   size and signal change against the previous segment (TRACE_SIZE_CHANGE, TRACE_SIGNAL_CHANGE),
   TRACE_NORMAL without a segment, out of bound (TRACE_OUT_OF_BOUND) and a trace mask hit
   (TRACE_HIT_MARK, stored as the record's hit region), else TRACE_NORMAL.
   The score judged is the record's entry whose option is tscore_option (the first such), else
   scores[1] when the record holds two or more, else 0; the message shows the score judged. It used
   to index scores by the option code, past the entries for codes of 10 and beyond. */
VQ_API int Locseg_Chain_Trace_Test_Exp(void **argv) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
