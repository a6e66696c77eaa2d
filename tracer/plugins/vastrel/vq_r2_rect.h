/* The rectangular 2-D receptor: a strip in one image plane of a stack, running from its bottom
   point (x, y) along (-sin theta, cos theta) for a length h, with half-width r. It is scored with
   the unit rectangular pattern bent by its transform (vq_receptor_transform.h), fitted with the
   gradient fitter over the transform's variables, and converted to a truncated-cone segment.

   Optimiser variables: r, theta, h, x, y (0..4, the transform's fields) and the plane index z (5,
   carried as a double in the parameter array); the parameter array appends the z scale at index 6.
   Their steps: 0.1, 0.015, 1.0, 0.5, 0.5, 0.5; the z scale has none (0). Masks select only 0..4.

   A score or search given no receptor or no stack prints "Null pointer: Null local segment." or
   "Null pointer: Null stack." to standard error, warns EXCEPTION_THROWN and returns 0.

   Records are plain values; New and Copy return records the caller releases with Kill (or
   Delete); fields returned for a null field argument are released with Kill_Geo3d_Scalar_Field.
   Text is written in the C locale. */
#ifndef VQ_R2_RECT_H
#define VQ_R2_RECT_H

#include <stdio.h>

#include "image_lib.h"
#include "vq_bitmask.h"
#include "vq_common.h"
#include "vq_coordinate_3d.h"
#include "vq_geo3d_scalar_field.h"
#include "vq_local_neuroseg.h"
#include "vq_receptor_transform.h"
#include "vq_workspace.h"

VQ_EXTERN_C_BEGIN

typedef struct {
  int z; /* plane index */
} R2_Rect;

typedef struct {
  R2_Rect base;
  Receptor_Transform_Rect_2d transform;
} Local_R2_Rect;

#define LOCAL_R2_RECT_NPARAM 6

/* ---- Lifecycle ---- */

/* Plane 0, r 1, theta 0, h 10, bottom (0, 0). Clean does the same (the record owns nothing). */
VQ_API void Default_Local_R2_Rect(Local_R2_Rect *rect) VQ_NOEXCEPT;
VQ_API void Clean_Local_R2_Rect(Local_R2_Rect *rect) VQ_NOEXCEPT;
/* A new record at the defaults (Guarded_Malloc, label "New_Local_R2_Rect"). */
VQ_API Local_R2_Rect *New_Local_R2_Rect(void) VQ_NOEXCEPT;
/* Delete frees, Kill cleans and frees; both accept null. */
VQ_API void Delete_Local_R2_Rect(Local_R2_Rect *rect) VQ_NOEXCEPT;
VQ_API void Kill_Local_R2_Rect(Local_R2_Rect *rect) VQ_NOEXCEPT;
/* A new record (label "New_Local_R2_Rect") with every field of rect. */
VQ_API Local_R2_Rect *Copy_Local_R2_Rect(const Local_R2_Rect *rect) VQ_NOEXCEPT;
/* Stores the bottom point, plane, length, direction and half-width. The plane z is truncated to
   int; a NaN z or one outside the int range gives INT_MIN (a plane of no stack) instead of an
   undefined conversion. */
VQ_API void Set_Local_R2_Rect(Local_R2_Rect *rect, double x, double y, double z, double h, double theta,
                              double r) VQ_NOEXCEPT;

/* ---- Text and records ---- */

/* "r: %g; theta: %g; h: %g; " then "Position: (%g, %g, %d)\n" with x, y and the plane, to
   standard output. */
VQ_API void Print_Local_R2_Rect(const Local_R2_Rect *rect) VQ_NOEXCEPT;
/* Rectangular receptors have no record file: both calls are the fatal ERROR_PART_FUNC. */
VQ_API Local_R2_Rect *Local_R2_Rect_Fread(Local_R2_Rect *rect, FILE *fp) VQ_NOEXCEPT;
VQ_API void Local_R2_Rect_Fwrite(const Local_R2_Rect *rect, FILE *fp) VQ_NOEXCEPT;

/* ---- Variables ---- */

/* var[0..4] receive the addresses of r, theta, h, x, y; returns 5. The plane index, an int, is
   reached through Set_Var and Param_Array. */
VQ_API int Local_R2_Rect_Var(Local_R2_Rect *rect, double *var[]) VQ_NOEXCEPT;
/* Variable var_index (0..5) = value; the plane index (5) is converted as by Set_Local_R2_Rect.
   Another index changes nothing. */
VQ_API void Local_R2_Rect_Set_Var(Local_R2_Rect *rect, int var_index, double value) VQ_NOEXCEPT;
/* The set bits among the low 5 bits of mask (Receptor_Transform_Rect_2d_Var_Mask_To_Index). */
VQ_API int Local_R2_Rect_Var_Mask_To_Index(Bitmask_t mask, int *index) VQ_NOEXCEPT;
/* param[0..5] the variables (the plane as a double), param[6] z_scale; returns 6. */
VQ_API int Local_R2_Rect_Param_Array(const Local_R2_Rect *rect, double z_scale, double *param) VQ_NOEXCEPT;
/* Clamps var[0..5] into [var_min[i], var_max[i]] (darray_threshold); var[6] and param unused. */
VQ_API void Local_R2_Rect_Validate(double *var, const double *var_min, const double *var_max,
                                   const void *param) VQ_NOEXCEPT;

/* ---- Pattern and fields ---- */

/* The 33 points x = -1.6, -1.5, ..., 1.6 (each the previous plus 0.1), y 0, z the plane index,
   weight exp(-x^2) (1 - x^2); length receives 33. */
VQ_API void R2_Rect_Slice_Field(const R2_Rect *seg, coordinate_3d_t *pcoord, double *value, int *length) VQ_NOEXCEPT;
/* The unit strip: the slice as row 0, then ten copies at y = 0.1, 0.2, ... (each the previous plus
   0.1): 363 points, into field (room for 363 trusted) or a new field. */
VQ_API Geo3d_Scalar_Field *R2_Rect_Field(const R2_Rect *seg, Geo3d_Scalar_Field *field) VQ_NOEXCEPT;
/* The unit strip through Receptor_Transform_Rect_2d_Apply; _Sp then sets every negative weight
   to 0. */
VQ_API Geo3d_Scalar_Field *Local_R2_Rect_Field(const Local_R2_Rect *rect, Geo3d_Scalar_Field *field) VQ_NOEXCEPT;
VQ_API Geo3d_Scalar_Field *Local_R2_Rect_Field_Sp(const Local_R2_Rect *rect, Geo3d_Scalar_Field *field) VQ_NOEXCEPT;

/* ---- Scores ---- */

/* Geo3d_Scalar_Field_Stack_Score of the receptor's field (fs may be null). */
VQ_API double Local_R2_Rect_Score_P(const Local_R2_Rect *rect, const Stack *stack, double z_scale,
                                    Stack_Fit_Score *fs) VQ_NOEXCEPT;
/* Through Geo3d_Scalar_Field_Stack_Score_M with ws->mask when that is set, else with ws->fs; a null
   ws scores without a record. */
VQ_API double Local_R2_Rect_Score_W(const Local_R2_Rect *rect, const Stack *stack, double z_scale,
                                    Receptor_Score_Workspace *ws) VQ_NOEXCEPT;
/* The fitter's objective: a default receptor with variables var[0..5], z scale var[6], Score_W
   with the stack and score workspace of the fitter's parameter record {stack, arg}. */
VQ_API double Local_R2_Rect_Score_R(const double *var, const void *param) VQ_NOEXCEPT;

/* ---- Fits ----
   Fit_Perceptor over the variables var_index[0..nvar) with var_link, the receptor's steps,
   weights those steps of the chosen variables divided by their Euclidean norm, minimum gradient
   0.001, objective Score_R, validator Validate; the six variables are written back and theta
   wrapped into [0, 2 pi). */

/* Variables and bounds from the arguments, scored during the fit through a fresh default score
   workspace; returns Score_P with fs. A null receptor or stack is the fatal ERROR_POINTER_NULL. */
VQ_API double Fit_Local_R2_Rect_Pr(Local_R2_Rect *rect, const Stack *stack, const int *var_index, int nvar,
                                   int *var_link, double *var_min, double *var_max, double z_scale,
                                   Stack_Fit_Score *fs) VQ_NOEXCEPT;
/* Everything from ws, scored through ws->sws; returns Score_W with ws->sws. A null receptor or
   stack warns EXCEPTION_THROWN and returns 0, nothing fitted. */
VQ_API double Fit_Local_R2_Rect_W(Local_R2_Rect *rect, const Stack *stack, double z_scale,
                                  Receptor_Fit_Workspace *ws) VQ_NOEXCEPT;

/* ---- Position, searches and optimisation ---- */

/* (x - sin(theta) h / 2, y + cos(theta) h / 2, plane). */
VQ_API void Local_R2_Rect_Center(const Local_R2_Rect *rect, coordinate_3d_t center) VQ_NOEXCEPT;
/* x = cx + sin(theta) h / 2, y = cy - cos(theta) h / 2, the plane from cz as by Set_Local_R2_Rect. */
VQ_API void Local_R2_Rect_Set_Center(Local_R2_Rect *rect, const coordinate_3d_t center) VQ_NOEXCEPT;
/* (x, y, plane) and (x - sin(theta) h, y + cos(theta) h, plane). */
VQ_API void Local_R2_Rect_Bottom(const Local_R2_Rect *rect, coordinate_3d_t pos) VQ_NOEXCEPT;
VQ_API void Local_R2_Rect_Top(const Local_R2_Rect *rect, coordinate_3d_t pos) VQ_NOEXCEPT;
/* Samples the stack at the points of the receptor's field (z_scale applied), takes the centroid
   weighted by the samples (Geo3d_Scalar_Field_Centroid) and moves the strip, direction and length
   kept, so that its centre (Local_R2_Rect_Center) lands on the centroid's x and y; the plane stays.
   Storing the centroid as the bottom point instead would push the strip along its direction by
   about h / 2 at every call, so the centre is placed there. */
VQ_API void Local_R2_Rect_Position_Adjust(Local_R2_Rect *rect, const Stack *stack, double z_scale) VQ_NOEXCEPT;
/* best = Score_W at the current r; for r = r_start, r_start + r_step, ... while r <= r_end a
   strictly higher Score_W makes r the best; r ends at the best; returns the best score. An r_step
   that is not above 0 walks nothing and returns the current score. */
VQ_API double Local_R2_Rect_R_Scale_Search(Local_R2_Rect *rect, const Stack *stack, double z_scale, double r_start,
                                           double r_end, double r_step, Receptor_Score_Workspace *ws) VQ_NOEXCEPT;
/* Keeps the centre: scores Field_Sp with fs at the current theta, then at theta = 0, 0.2, 0.4, ...
   (each the previous plus 0.2) while below 2 pi, each candidate re-centred on the starting centre;
   a strictly higher score wins. The receptor takes the best theta about the starting centre;
   returns the best score. */
VQ_API double Local_R2_Rect_Orientation_Search_C(Local_R2_Rect *rect, const Stack *stack, double z_scale,
                                                 Stack_Fit_Score *fs) VQ_NOEXCEPT;
/* Position_Adjust ws->pos_adjust times; Orientation_Search_C scored by one CORRCOEF; when
   option <= 1 three more Position_Adjust; when option is 1 or 2 R_Scale_Search over r = 1..10
   step 1 with ws->sws; then Fit_W, whose score is returned. */
VQ_API double Local_R2_Rect_Optimize_W(Local_R2_Rect *rect, const Stack *stack, double z_scale, int option,
                                       Receptor_Fit_Workspace *ws) VQ_NOEXCEPT;

/* ---- Tests and conversions ---- */

/* 1 when z is the plane index and (x, y), taken into the strip's frame (moved by minus the bottom,
   turned by -theta, x divided by r), has |x| <= 1 and -0.5 <= y <= h - 0.5; else 0. */
VQ_API int Local_R2_Rect_Hit_Test(const Local_R2_Rect *rect, double x, double y, double z) VQ_NOEXCEPT;
/* theta -pi/2, psi the strip's theta, h its h, r1 its r, scale 1, the bottom at (x, y, plane);
   the other fields of a given segment stay, a null locseg asks for a new one (New_Local_Neuroseg).
   Returns the segment. */
VQ_API Local_Neuroseg *Local_R2_Rect_To_Local_Neuroseg(const Local_R2_Rect *rect, Local_Neuroseg *locseg) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
