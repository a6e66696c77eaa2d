/* The elliptic 2-D receptor: an elliptic disc with a surround band in one image plane of a stack.
   It is scored with the unit cross-section pattern of the segment fields (Neuroseg_Slice_Field,
   213 points) bent by its transform (vq_receptor_transform.h), fitted with the gradient fitter over
   the transform's variables, and converted to a truncated-cone segment. The _C variants weight
   the centre by the receptor's size (Receptor_Transform_Ellipse_2d_Apply_C).

   Optimiser variables: loffset, roffset, toffset, boffset, alpha (0..4, the transform's fields) and
   the plane index z (5, carried as a double in the parameter array, never stepped); the parameter
   array appends the z scale at index 6. Steps: 0.5 for the offsets, 0.015 for alpha. Masks select
   only 0..4; the plane index and the z scale have no step (0), so a variable list set by hand that
   names them gives the fitter no usable gradient.

   A score or position adjustment given no receptor or no stack prints "Null pointer: Null local
   segment." or "Null pointer: Null stack." to standard error, warns EXCEPTION_THROWN and returns 0
   (or does nothing).

   Records are plain values; New and Copy return records the caller releases with Kill (or
   Delete); fields returned for a null field argument are released with Kill_Geo3d_Scalar_Field.
   Text is written in the C locale. */
#ifndef VQ_R2_ELLIPSE_H
#define VQ_R2_ELLIPSE_H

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
} R2_Ellipse;

typedef struct {
  R2_Ellipse base;
  Receptor_Transform_Ellipse_2d transform;
} Local_R2_Ellipse;

#define LOCAL_R2_ELLIPSE_NPARAM 6

/* ---- Lifecycle ---- */

/* Plane 0, offsets 0, alpha 0: the unit circle at (0, 0). Clean does the same. */
VQ_API void Default_Local_R2_Ellipse(Local_R2_Ellipse *ellipse) VQ_NOEXCEPT;
VQ_API void Clean_Local_R2_Ellipse(Local_R2_Ellipse *ellipse) VQ_NOEXCEPT;
/* A new record at the defaults (Guarded_Malloc, label "New_Local_R2_Ellipse"). */
VQ_API Local_R2_Ellipse *New_Local_R2_Ellipse(void) VQ_NOEXCEPT;
/* Delete frees, Kill cleans and frees; both accept null. */
VQ_API void Delete_Local_R2_Ellipse(Local_R2_Ellipse *ellipse) VQ_NOEXCEPT;
VQ_API void Kill_Local_R2_Ellipse(Local_R2_Ellipse *ellipse) VQ_NOEXCEPT;
/* A new record (label "New_Local_R2_Ellipse") with every field of ellipse. */
VQ_API Local_R2_Ellipse *Copy_Local_R2_Ellipse(const Local_R2_Ellipse *ellipse) VQ_NOEXCEPT;
/* Stores the plane and the transform. z is truncated to int; a NaN z or one outside the int range
   gives INT_MIN (a plane of no stack) instead of an undefined conversion. */
VQ_API void Set_Local_R2_Ellipse(Local_R2_Ellipse *ellipse, double z, double alpha, double loffset, double roffset,
                                 double toffset, double boffset) VQ_NOEXCEPT;
/* "alpha: %g; loffset: %g; roffset: %g; toffset: %g; boffset: %g\n" to standard output (the plane
   is not printed). */
VQ_API void Print_Local_R2_Ellipse(const Local_R2_Ellipse *ellipse) VQ_NOEXCEPT;

/* ---- Variables ---- */

/* var[0..4] receive the addresses of the four offsets and alpha; returns 5. The plane index, an
   int, is reached through Set_Var and Param_Array. */
VQ_API int Local_R2_Ellipse_Var(Local_R2_Ellipse *ellipse, double *var[]) VQ_NOEXCEPT;
/* Variable var_index (0..5) = value; the plane index (5) is converted as by Set_Local_R2_Ellipse.
   Another index changes nothing. */
VQ_API void Local_R2_Ellipse_Set_Var(Local_R2_Ellipse *ellipse, int var_index, double value) VQ_NOEXCEPT;
/* The set bits among the low 5 bits of mask (Receptor_Transform_Ellipse_2d_Var_Mask_To_Index). */
VQ_API int Local_R2_Ellipse_Var_Mask_To_Index(Bitmask_t mask, int *index) VQ_NOEXCEPT;
/* param[0..5] the variables (the plane as a double), param[6] z_scale; returns 6. */
VQ_API int Local_R2_Ellipse_Param_Array(const Local_R2_Ellipse *ellipse, double z_scale, double *param) VQ_NOEXCEPT;
/* Clamps var[0..5] into [var_min[i], var_max[i]] (darray_threshold); var[6] and param unused. */
VQ_API void Local_R2_Ellipse_Validate(double *var, const double *var_min, const double *var_max,
                                      const void *param) VQ_NOEXCEPT;
/* Does nothing. */
VQ_API void Local_R2_Ellipse_Post_Update(double *var) VQ_NOEXCEPT;

/* ---- Pattern and fields ---- */

/* Neuroseg_Slice_Field with the default kernel: x, y and weights of 213 points (z untouched);
   length receives 213. */
VQ_API void R2_Ellipse_Slice_Field(const R2_Ellipse *seg, coordinate_3d_t *pcoord, double *value,
                                   int *length) VQ_NOEXCEPT;
/* The slice pattern with every z the plane index, into field (room for 213 trusted) or a new field
   of room 277. */
VQ_API Geo3d_Scalar_Field *R2_Ellipse_Field(const R2_Ellipse *seg, Geo3d_Scalar_Field *field) VQ_NOEXCEPT;
/* The pattern through Receptor_Transform_Ellipse_2d_Apply; _C through _Apply_C; _Sp as the plain
   one with every negative weight then set to 0. */
VQ_API Geo3d_Scalar_Field *Local_R2_Ellipse_Field(const Local_R2_Ellipse *ellipse, Geo3d_Scalar_Field *field) VQ_NOEXCEPT;
VQ_API Geo3d_Scalar_Field *Local_R2_Ellipse_Field_C(const Local_R2_Ellipse *ellipse,
                                                    Geo3d_Scalar_Field *field) VQ_NOEXCEPT;
VQ_API Geo3d_Scalar_Field *Local_R2_Ellipse_Field_Sp(const Local_R2_Ellipse *ellipse,
                                                     Geo3d_Scalar_Field *field) VQ_NOEXCEPT;

/* ---- Scores ---- */

/* Geo3d_Scalar_Field_Stack_Score of the plain (_Pc: the _C) field; fs may be null. */
VQ_API double Local_R2_Ellipse_Score_P(const Local_R2_Ellipse *ellipse, const Stack *stack, double z_scale,
                                       Stack_Fit_Score *fs) VQ_NOEXCEPT;
VQ_API double Local_R2_Ellipse_Score_Pc(const Local_R2_Ellipse *ellipse, const Stack *stack, double z_scale,
                                        Stack_Fit_Score *fs) VQ_NOEXCEPT;
/* Through Geo3d_Scalar_Field_Stack_Score_M with ws->mask when that is set, else with ws->fs; a null
   ws scores without a record. */
VQ_API double Local_R2_Ellipse_Score_W(const Local_R2_Ellipse *ellipse, const Stack *stack, double z_scale,
                                       Receptor_Score_Workspace *ws) VQ_NOEXCEPT;
VQ_API double Local_R2_Ellipse_Score_Wc(const Local_R2_Ellipse *ellipse, const Stack *stack, double z_scale,
                                        Receptor_Score_Workspace *ws) VQ_NOEXCEPT;
/* The fitter's objectives: a default receptor with variables var[0..5], z scale var[6], Score_W
   (_Rc: Score_Wc) with the stack and score workspace of the fitter's parameter record. */
VQ_API double Local_R2_Ellipse_Score_R(const double *var, const void *param) VQ_NOEXCEPT;
VQ_API double Local_R2_Ellipse_Score_Rc(const double *var, const void *param) VQ_NOEXCEPT;

/* ---- Fits ----
   Fit_Perceptor over the variables var_index[0..nvar) with var_link, the receptor's steps,
   weights those steps of the chosen variables divided by their Euclidean norm, minimum gradient
   0.001, objective Score_R (the _C and _Wc fits: Score_Rc), validator Validate; the six variables
   are written back and alpha wrapped into [0, 2 pi). */

/* Variables and bounds from the arguments, scored during the fit through a fresh default score
   workspace; returns Score_P (_Pr_C: Score_Pc) with fs. A null receptor or stack is the fatal
   ERROR_POINTER_NULL. */
VQ_API double Fit_Local_R2_Ellipse_Pr(Local_R2_Ellipse *ellipse, const Stack *stack, const int *var_index, int nvar,
                                      int *var_link, double *var_min, double *var_max, double z_scale,
                                      Stack_Fit_Score *fs) VQ_NOEXCEPT;
VQ_API double Fit_Local_R2_Ellipse_Pr_C(Local_R2_Ellipse *ellipse, const Stack *stack, const int *var_index, int nvar,
                                        int *var_link, double *var_min, double *var_max, double z_scale,
                                        Stack_Fit_Score *fs) VQ_NOEXCEPT;
/* Everything from ws, scored through ws->sws; returns Score_W (_Wc: Score_Wc) with ws->sws. A null
   receptor or stack warns EXCEPTION_THROWN and returns 0, nothing fitted. */
VQ_API double Fit_Local_R2_Ellipse_W(Local_R2_Ellipse *ellipse, const Stack *stack, double z_scale,
                                     Receptor_Fit_Workspace *ws) VQ_NOEXCEPT;
VQ_API double Fit_Local_R2_Ellipse_Wc(Local_R2_Ellipse *ellipse, const Stack *stack, double z_scale,
                                      Receptor_Fit_Workspace *ws) VQ_NOEXCEPT;

/* ---- Position, size and optimisation ---- */

/* ((roffset - loffset) / 2, (toffset - boffset) / 2, plane). */
VQ_API void Local_R2_Ellipse_Center(const Local_R2_Ellipse *ellipse, coordinate_3d_t center) VQ_NOEXCEPT;
/* Moves the centre to (center x, center y), the size kept: with d the move, roffset += dx,
   loffset -= dx, toffset += dy, boffset -= dy; the plane from center z as by Set_Local_R2_Ellipse. */
VQ_API void Local_R2_Ellipse_Set_Center(Local_R2_Ellipse *ellipse, const coordinate_3d_t center) VQ_NOEXCEPT;
/* Adds rx - 1 to loffset and roffset and ry - 1 to toffset and boffset (a unit receptor gets the
   half-axes rx, ry). */
VQ_API void Local_R2_Ellipse_Set_Size(Local_R2_Ellipse *ellipse, double rx, double ry) VQ_NOEXCEPT;
/* Samples the stack at the points of the receptor's field (z_scale applied) and sets the centre to
   the centroid weighted by the samples (Geo3d_Scalar_Field_Centroid). The plane is kept: the
   centroid's z, a weighted mean of the plane index, can round to just below it (a hair under 3 for
   plane 3), which truncated would move the receptor to the plane underneath. */
VQ_API void Local_R2_Ellipse_Position_Adjust(Local_R2_Ellipse *ellipse, const Stack *stack, double z_scale) VQ_NOEXCEPT;
/* Position_Adjust ws->pos_adjust times, then Fit_W, whose score is returned; option is not used. */
VQ_API double Local_R2_Ellipse_Optimize_W(Local_R2_Ellipse *ellipse, const Stack *stack, double z_scale, int option,
                                          Receptor_Fit_Workspace *ws) VQ_NOEXCEPT;

/* ---- Conversion ---- */

/* theta 0, psi 0, h 11, r1 ry, scale rx / ry, alpha the receptor's, then the position that puts
   the segment's centre (Set_Neuroseg_Position, NEUROSEG_CENTER) on the receptor's centre; the other
   fields of a given segment stay, a null locseg asks for a new one (New_Local_Neuroseg). Returns
   the segment. */
VQ_API Local_Neuroseg *Local_R2_Ellipse_To_Local_Neuroseg(const Local_R2_Ellipse *ellipse,
                                                          Local_Neuroseg *locseg) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
