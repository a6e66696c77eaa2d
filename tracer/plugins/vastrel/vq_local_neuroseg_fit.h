/* Scoring and fitting of a positioned segment (vq_local_neuroseg.h): its filter field
   (vq_neuroseg.h) moved into the stack, sampled and combined by the fit statistics of
   vq_geo3d_scalar_field.h; its eleven optimiser variables with the trailing z scale as the
   parameter array of the gradient fitter (vq_perceptor.h); the objectives, the validator and the
   fits.

   Variables by index: 0 r1, 1 c, 2 theta, 3 psi, 4 h, 5 curvature, 6 alpha, 7 scale, 8 x, 9 y,
   10 z (the stored bottom); the parameter array has 12 entries, entry 11 the z scale, which is read
   by the objectives and never written back.

   Nothing persists between calls and no score allocates: each thread keeps one scratch field for
   the scores of its calls. */
#ifndef VQ_LOCAL_NEUROSEG_FIT_H
#define VQ_LOCAL_NEUROSEG_FIT_H

#include "image_lib.h"
#include "vq_common.h"
#include "vq_geo3d_scalar_field.h"
#include "vq_local_neuroseg.h"
#include "vq_workspace.h"

VQ_EXTERN_C_BEGIN

/* ---- Filter fields of a positioned segment ----
   Each builds the shape's field (vq_neuroseg.h) and adds to every point the segment's bottom minus
   the shape's own bottom. A given field must have room for the builder's points (2,343 for _S, 759
   for _Sp, 213 for _Z); a null field asks for a new one, released with Kill_Geo3d_Scalar_Field.
   A segment whose r1 or scale is exactly 0 has no field: null, nothing allocated. */

/* Neuroseg_Field_S_Fast with field_func (null: neurofield). */
VQ_API Geo3d_Scalar_Field *Local_Neuroseg_Field_S(const Local_Neuroseg *locseg, Neuroseg_Field_f field_func,
                                                  Geo3d_Scalar_Field *field) VQ_NOEXCEPT;
/* Neuroseg_Field_Sp with field_func. */
VQ_API Geo3d_Scalar_Field *Local_Neuroseg_Field_Sp(const Local_Neuroseg *locseg, Neuroseg_Field_f field_func,
                                                   Geo3d_Scalar_Field *field) VQ_NOEXCEPT;
/* Neuroseg_Field_Z(seg, z, step); field_func is accepted and not used. */
VQ_API Geo3d_Scalar_Field *Local_Neuroseg_Field_Z(const Local_Neuroseg *locseg, double z, double step,
                                                  Neuroseg_Field_f field_func, Geo3d_Scalar_Field *field) VQ_NOEXCEPT;

/* ---- Scores ---- */

/* 0 unless r1 > 0 and scale > 0 (NaN gives 0); else Geo3d_Scalar_Field_Stack_Score of the segment's
   field (neurofield) with fs, which may be null (the plain weighted sum). */
VQ_API double Local_Neuroseg_Score_P(const Local_Neuroseg *locseg, const Stack *stack, double z_scale,
                                     Stack_Fit_Score *fs) VQ_NOEXCEPT;
/* Geo3d_Scalar_Field_Stack_Score_M of the same field through mask. A segment without a field (r1 or
   scale exactly 0) scores 0 without sampling instead of scoring a missing field; fs is then left
   as it was. Any other r1, negative included, is scored. */
VQ_API double Local_Neuroseg_Score_Pm(const Local_Neuroseg *locseg, const Stack *stack, double z_scale,
                                      const Stack *mask, Stack_Fit_Score *fs) VQ_NOEXCEPT;
/* The field of ws->field_func scored into ws->fs, through ws->mask when it is set. A segment without
   a field scores 0 without sampling and ws->fs is left as it was. */
VQ_API double Local_Neuroseg_Score_W(const Local_Neuroseg *locseg, const Stack *stack, double z_scale,
                                     Receptor_Score_Workspace *ws) VQ_NOEXCEPT;

/* ---- Variables ---- */

/* var[0..10] receive the addresses of the eleven variables; returns 11. */
VQ_API int Local_Neuroseg_Var(Local_Neuroseg *locseg, double *var[]) VQ_NOEXCEPT;
/* Variable var_index (0..10) = value; another index changes nothing. _W stores value * weight. */
VQ_API void Local_Neuroseg_Set_Var(Local_Neuroseg *locseg, int var_index, double value) VQ_NOEXCEPT;
VQ_API void Local_Neuroseg_Set_Var_W(Local_Neuroseg *seg, int var_index, double value, double weight) VQ_NOEXCEPT;
/* param[0..10] = the variables, param[11] = z_scale; returns 12. _W divides variable i by
   weight[i] (i = 0..10); entry 11 is z_scale undivided. */
VQ_API int Local_Neuroseg_Param_Array(const Local_Neuroseg *locseg, double z_scale, double *param) VQ_NOEXCEPT;
VQ_API int Local_Neuroseg_Param_Array_W(const Local_Neuroseg *seg, double z_scale, const double *weight,
                                        double *param) VQ_NOEXCEPT;

/* The validator of every fit here: entries 0..10 are clamped into [var_min[i], var_max[i]] (entry
   11 never); then a negative c (var[1]) is raised to (0.5 - r1) / h when that is larger. param is
   not read. */
VQ_API void Local_Neuroseg_Validate(double *var, const double *var_min, const double *var_max,
                                    const void *param) VQ_NOEXCEPT;

/* ---- Objectives ----
   Each sets a scratch segment's eleven variables from var[0..10] (times weight[i] where weights
   apply) and scores it with z_scale var[11]. */

/* Local_Neuroseg_Score_P(seg, stack, var[11], null). */
VQ_API double Local_Neuroseg_Score_G(const double *var, const Stack *stack) VQ_NOEXCEPT;
VQ_API double Local_Neuroseg_Score_Gw(const double *var, const Stack *stack, const double *weight) VQ_NOEXCEPT;
/* param is the stack; _Gvw weights by the step table of the segment variables. */
VQ_API double Local_Neuroseg_Score_Gv(const double *var, const void *param) VQ_NOEXCEPT;
VQ_API double Local_Neuroseg_Score_Gvw(const double *var, const void *param) VQ_NOEXCEPT;
/* param is the fitter's pair {stack, Receptor_Score_Workspace}: Local_Neuroseg_Score_W. */
VQ_API double Local_Neuroseg_Score_R(const double *var, const void *param) VQ_NOEXCEPT;
/* param is the fitter's pair {stack, mask stack}: Local_Neuroseg_Score_Pm with no score request. */
VQ_API double Local_Neuroseg_Score_Gvm(const double *var, const void *param) VQ_NOEXCEPT;

/* ---- Fits ----
   Each fits the var_index[0..nvar) variables (parameter indices 0..11, var_link as the variable
   set's links, may be null) by Fit_Perceptor: steps from the segment step table, weights those
   steps of the chosen variables divided by their norm, minimum gradient 0.001, the validator above.
   The segment changes in place and the fit returns its score afterwards. A null stack or segment
   warns with EXCEPTION_THROWN and returns 0, nothing changed. */

/* Maximises the plain weighted sum of the neurofield field within var_min, var_max; theta and psi
   are then wrapped into [0, 2 pi); returns Local_Neuroseg_Score_P with the caller's fs. */
VQ_API double Fit_Local_Neuroseg_Pr(Local_Neuroseg *locseg, const Stack *stack, const int *var_index, int nvar,
                                    int *var_link, double *var_min, double *var_max, double z_scale,
                                    Stack_Fit_Score *fs) VQ_NOEXCEPT;
/* Maximises the masked weighted sum (Local_Neuroseg_Score_Gvm); angles are not wrapped; returns
   Local_Neuroseg_Score_Pm with fs. */
VQ_API double Fit_Local_Neuroseg_Pr_M(Local_Neuroseg *locseg, const Stack *stack, const int *var_index, int nvar,
                                      int *var_link, double *var_min, double *var_max, double z_scale,
                                      const Stack *mask, Stack_Fit_Score *fs) VQ_NOEXCEPT;
/* _Pr and _Pr_M with the default bounds by index: r1 [0.5, 50], c [-4, 4], h [2, 30], curvature
   [0, pi], scale [0.2, 20], z scale [0.5, 6], the others unbounded. */
VQ_API double Fit_Local_Neuroseg_P(Local_Neuroseg *locseg, const Stack *stack, const int *var_index, int nvar,
                                   int *var_link, double z_scale, Stack_Fit_Score *fs) VQ_NOEXCEPT;
VQ_API double Fit_Local_Neuroseg_Pm(Local_Neuroseg *locseg, const Stack *stack, const int *var_index, int nvar,
                                    int *var_link, double z_scale, const Stack *mask,
                                    Stack_Fit_Score *fs) VQ_NOEXCEPT;
/* Everything from ws: its variables, links and bounds; scored through ws->sws (which must be set)
   during and after the fit; theta and psi wrapped into [0, 2 pi); returns
   Local_Neuroseg_Score_W with ws->sws, whose fs holds all its statistics. */
VQ_API double Fit_Local_Neuroseg_W(Local_Neuroseg *locseg, const Stack *stack, double z_scale,
                                   Receptor_Fit_Workspace *ws) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
