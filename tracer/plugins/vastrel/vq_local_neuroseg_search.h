/* Coarse searches that put a positioned segment roughly onto a neurite before it is fitted
   (vq_local_neuroseg_fit.h): orientation grids, a walk along a direction, radius and ellipticity
   grids, re-centring on the signal, height profiles and cuts, the score test of a fitted segment,
   the two optimisation pipelines and the feature vector of a segment.

   Every search changes the segment in place and takes the stack and its z scale (the ratio of voxel
   depth to voxel width). A score request fs is handed unchanged to the scores; null means the plain
   weighted sum. Grids are stepped by repeated addition and a candidate wins only when its score is
   strictly greater than the best so far, so the starting segment wins every tie. No search checks
   its pointers. Text goes to standard output in the C locale. */
#ifndef VQ_LOCAL_NEUROSEG_SEARCH_H
#define VQ_LOCAL_NEUROSEG_SEARCH_H

#include "image_lib.h"
#include "vq_common.h"
#include "vq_geo3d_scalar_field.h"
#include "vq_local_neuroseg.h"
#include "vq_workspace.h"

VQ_EXTERN_C_BEGIN

/* ---- Orientation ----
   The grid is relative to the current axis: polar angle t from 0.1 while t <= the range, azimuth p
   from 0 while p < 2 pi in steps of k / h / sin(t); a candidate's orientation is
   Geo3d_Rotate_Orientation(theta, psi) of (t, p). The current orientation is the starting best. */

/* Range pi/2, step 0.1, k 1, the bottom kept; a candidate scores Local_Neuroseg_Score_P times
   (1 + cos t) against twice the current score. Sets theta and psi to the best, then prints the
   segment and the last candidate tried with Print_Local_Neuroseg; returns the best weighted score. */
VQ_API double Local_Neuroseg_Orientation_Search(Local_Neuroseg *locseg, const Stack *stack, double z_scale,
                                                Stack_Fit_Score *fs) VQ_NOEXCEPT;
/* Range 3 pi/4, step 0.2, k 2; every candidate is placed about the starting centre and scored by its
   Local_Neuroseg_Field_Sp (neurofield) with Geo3d_Scalar_Field_Stack_Score, one field refilled per
   candidate. The segment takes the best theta and psi about its starting centre; returns the best
   score. A segment without a field (r1 or scale exactly 0) scores 0 instead of sampling nothing. */
VQ_API double Local_Neuroseg_Orientation_Search_C(Local_Neuroseg *locseg, const Stack *stack, double z_scale,
                                                  Stack_Fit_Score *fs) VQ_NOEXCEPT;
/* As _C with range pi/2, step 0.1 and the bottom kept. */
VQ_API double Local_Neuroseg_Orientation_Search_B(Local_Neuroseg *locseg, const Stack *stack, double z_scale,
                                                  Stack_Fit_Score *fs) VQ_NOEXCEPT;
/* Weights the segment's Local_Neuroseg_Field_S (neurofield) by the stack values at its points
   (Stack_Points_Sampling: z_scale is not applied), sets theta and psi to the principal axis of that
   cloud (Geo3d_Scalar_Field_Ort) and flips the segment (Flip_Local_Neuroseg) when that axis points
   against the old one. A segment without a field is left alone. */
VQ_API void Local_Neuroseg_Orientation_Adjust(Local_Neuroseg *locseg, const Stack *stack,
                                              double z_scale) VQ_NOEXCEPT;

/* ---- Position ---- */

/* Walks the stored position by v step per pass while a counter from 0, growing by |step|, is at
   most range; the best scoring position (Local_Neuroseg_Score_P) is kept. Returns the best score.
   A step of 0, whose walk would never end, walks nothing: the segment is unchanged and its score
   returned. */
VQ_API double Local_Neuroseg_Position_Search(Local_Neuroseg *locseg, const Stack *stack, double z_scale,
                                             const double *v, double range, double step,
                                             Stack_Fit_Score *fs) VQ_NOEXCEPT;
/* Moves the centre to the centroid of the segment's Local_Neuroseg_Field_S (neurofield) weighted by
   the stack values at its points (Geo3d_Scalar_Field_Stack_Sampling with z_scale). A segment
   without a field is left alone. */
VQ_API void Local_Neuroseg_Position_Adjust(Local_Neuroseg *locseg, const Stack *stack, double z_scale) VQ_NOEXCEPT;

/* ---- Radius and scale ---- */

/* Scores the segment and prints the score with "%g\n", then for r = start, start + step, ... while
   r <= end sets r1 = r, scores and prints "%g\n"; r1 ends at the best r (the starting r1 when none
   was better). Returns the best score. A step that is not above 0, whose grid would never end,
   walks no grid: the segment is unchanged and its score returned. _Scale_ is the same on scale. */
VQ_API double Local_Neuroseg_Radius_Search(Local_Neuroseg *locseg, const Stack *stack, double z_scale,
                                           double start, double end, double step, Stack_Fit_Score *fs) VQ_NOEXCEPT;
VQ_API double Local_Neuroseg_Scale_Search(Local_Neuroseg *locseg, const Stack *stack, double z_scale,
                                          double start, double end, double step, Stack_Fit_Score *fs) VQ_NOEXCEPT;
/* r1 from r_start to r_end by r_step (outer), scale from s_start to s_end by s_step (inner), both
   ends included, pairs whose product is not strictly between 0.5 and 30 skipped; prints nothing.
   r1 and scale end at the best pair. A step that is not above 0 walks no grid: the segment is
   unchanged and its score returned. */
VQ_API double Local_Neuroseg_R_Scale_Search(Local_Neuroseg *locseg, const Stack *stack, double z_scale,
                                            double r_start, double r_end, double r_step, double s_start,
                                            double s_end, double s_step, Stack_Fit_Score *fs) VQ_NOEXCEPT;

/* ---- Height ---- */

/* profile[i] = the score of slab i of n (Local_Neuroseg_Field_Z at z = i h / n, z stepped by
   addition) under the one statistic option; a segment without a field gives 0s. Returns profile,
   or a new array of n doubles (released with free) when profile is null. With n < 1 nothing is
   sampled and profile is returned as given (null when none was given). */
VQ_API double *Local_Neuroseg_Height_Profile(const Local_Neuroseg *locseg, const Stack *stack, double z_scale, int n,
                                             int option, Neuroseg_Field_f field_func,
                                             double *profile) VQ_NOEXCEPT;
/* The height searches take n = iround(h) slabs and cut the segment (Local_Neuroseg_Change_Height,
   the bottom kept); each returns 1 when h changed, else 0. An n below 1 returns 0 without sampling
   instead of reading an empty profile. */
/* n 1 returns 0. h becomes one more than the index of the top slab correlating above 0.5 (1 when
   none does); then, over the mean signal of the remaining slabs, the segment is cut just after the
   first slab from which everything so far is more than three times brighter than everything
   beyond. */
VQ_API int Local_Neuroseg_Height_Search_P(Local_Neuroseg *locseg, const Stack *stack, double z_scale) VQ_NOEXCEPT;
/* The top slab correlating above 0.5 under sws->field_func, slab 0 at the least; h becomes its
   index plus 1 (so an integer) whether or not that differs from n. */
VQ_API int Local_Neuroseg_Height_Search_W(Local_Neuroseg *locseg, const Stack *stack, double z_scale,
                                          const Receptor_Score_Workspace *sws) VQ_NOEXCEPT;
/* The slab of highest correlation from base on (the first on ties); h becomes its index plus 1
   unless it is the top slab. A base outside 0..n - 1 returns 0 and leaves h. */
VQ_API int Local_Neuroseg_Height_Search_E(Local_Neuroseg *locseg, int base, const Stack *stack,
                                          double z_scale) VQ_NOEXCEPT;

/* ---- Judgement and pipelines ---- */

/* 1 when score > min_score (1 + 1 / (2 + exp(4 - sqrt(scale) R))), R the mean radius
   r1 + c' (h - 1) / 2; else 0. */
VQ_API int Local_Neuroseg_Good_Score(const Local_Neuroseg *locseg, double score, double min_score) VQ_NOEXCEPT;
/* Position_Adjust; Orientation_Search_C under CORRCOEF; 5 more Position_Adjust when option <= 1;
   R_Scale_Search (r1 1..10 by 1, scale 0.5..5 by 0.5, no request) when option is 1 or 2;
   Fit_Local_Neuroseg_P of r1, theta, psi and scale without links or request. Returns the fit's
   score. */
VQ_API double Local_Neuroseg_Optimize(Local_Neuroseg *locseg, const Stack *stack, double z_scale,
                                      int option) VQ_NOEXCEPT;
/* As Local_Neuroseg_Optimize with ws->pos_adjust adjustments first, 3 (not 5) after the orientation
   search, and Fit_Local_Neuroseg_W with ws. */
VQ_API double Local_Neuroseg_Optimize_W(Local_Neuroseg *locseg, const Stack *stack, double z_scale, int option,
                                        Receptor_Fit_Workspace *ws) VQ_NOEXCEPT;
/* The largest mean radius over the length segments, starting from 0. */
VQ_API double Local_Neuroseg_Array_Maxr(const Local_Neuroseg *locseg, int length) VQ_NOEXCEPT;
/* feats[0..7]: the statistics 0..7 of the segment's Local_Neuroseg_Field_S; feats[8]: |dot| of the
   principal axis of the field's points weighted by their samples with the segment's axis;
   feats[9..11]: the absolute eigenvalues; feats[12..22]: the 11-slab correlation profile. Returns
   23. A segment without a field gives 0 for feats[0..11]. */
VQ_API int Local_Neuroseg_Stack_Feature(const Local_Neuroseg *locseg, const Stack *stack, double z_scale,
                                        double *feats) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
