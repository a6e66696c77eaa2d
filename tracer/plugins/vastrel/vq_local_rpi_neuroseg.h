/* The rpi segment placed in a stack: the shape (vq_rpi_neuroseg.h) and the stack position of the
   frame's origin at the start of the axis. It is scored and fitted like Local_Neuroseg, and its
   optimisation borrows the cone's searches by converting to Local_Neuroseg and back.

   Optimiser variables: the shape's 0..6, then the position x, y, z as 7..9; the fitter's parameter
   array appends the z scale at index 10. The fit steps 0.015, 0.015, 0.5, 0.5, 0.5, 0.5, 1.0 for
   the shape, 0.5 for each position variable and 0.1 for the z scale.

   A score given no segment or no stack prints "Null pointer: Null local segment." or "Null
   pointer: Null stack." to standard error, warns EXCEPTION_THROWN and returns 0.

   Records are plain values; New returns a record the caller releases with Kill (or Delete); fields
   and segments returned for a null argument belong to the caller (Kill_Geo3d_Scalar_Field,
   Kill_Local_Neuroseg). Text is written to standard output in the C locale. */
#ifndef VQ_LOCAL_RPI_NEUROSEG_H
#define VQ_LOCAL_RPI_NEUROSEG_H

#include "image_lib.h"
#include "vq_bitmask.h"
#include "vq_common.h"
#include "vq_coordinate_3d.h"
#include "vq_geo3d_scalar_field.h"
#include "vq_local_neuroseg.h"
#include "vq_rpi_neuroseg.h"
#include "vq_workspace.h"

VQ_EXTERN_C_BEGIN

typedef struct {
  Rpi_Neuroseg seg;
  coordinate_3d_t pos;
} Local_Rpi_Neuroseg;

#define LOCAL_RPI_NEUROSEG_NPARAM 10

/* ---- Lifecycle and text ---- */

/* Shape defaults, position (0, 0, 0); Clean does the same. */
VQ_API void Default_Local_Rpi_Neuroseg(Local_Rpi_Neuroseg *locseg) VQ_NOEXCEPT;
VQ_API void Clean_Local_Rpi_Neuroseg(Local_Rpi_Neuroseg *locseg) VQ_NOEXCEPT;
/* A new record at the defaults (Guarded_Malloc, label "New_Local_Rpi_Neuroseg"). */
VQ_API Local_Rpi_Neuroseg *New_Local_Rpi_Neuroseg(void) VQ_NOEXCEPT;
/* Delete frees, Kill cleans and frees; both accept null. */
VQ_API void Delete_Local_Rpi_Neuroseg(Local_Rpi_Neuroseg *obj) VQ_NOEXCEPT;
VQ_API void Kill_Local_Rpi_Neuroseg(Local_Rpi_Neuroseg *obj) VQ_NOEXCEPT;
/* Print_Rpi_Neuroseg, then "Position: (%g, %g, %g)\n". */
VQ_API void Print_Local_Rpi_Neuroseg(const Local_Rpi_Neuroseg *locseg) VQ_NOEXCEPT;

/* ---- Variables ---- */

/* var[0..9] receive the addresses of the ten variables; returns 10. */
VQ_API int Local_Rpi_Neuroseg_Var(Local_Rpi_Neuroseg *locseg, double *var[]) VQ_NOEXCEPT;
/* Variable var_index (0..9) = value; another index changes nothing. */
VQ_API void Local_Rpi_Neuroseg_Set_Var(Local_Rpi_Neuroseg *locseg, int var_index, double value) VQ_NOEXCEPT;
/* The shape's indices of neuroseg_mask (bits 0-6), then the position's of neuropos_mask (bits 0-2)
   plus 7; returns the total. */
VQ_API int Local_Rpi_Neuroseg_Var_Mask_To_Index(Bitmask_t neuroseg_mask, Bitmask_t neuropos_mask,
                                                int *index) VQ_NOEXCEPT;
/* param[0..9] the variables, param[10] z_scale; returns 10. */
VQ_API int Local_Rpi_Neuroseg_Param_Array(const Local_Rpi_Neuroseg *locseg, double z_scale, double *param) VQ_NOEXCEPT;
/* Clamps var[0..9] into [var_min[i], var_max[i]]; var[10] and param unused. */
VQ_API void Local_Rpi_Neuroseg_Validate(double *var, const double *var_min, const double *var_max,
                                        const void *param) VQ_NOEXCEPT;

/* ---- Field and scores ---- */

/* Rpi_Neuroseg_Field moved by the position (null when the shape has no field). */
VQ_API Geo3d_Scalar_Field *Local_Rpi_Neuroseg_Field(const Local_Rpi_Neuroseg *locseg,
                                                    Geo3d_Scalar_Field *field) VQ_NOEXCEPT;
/* Geo3d_Scalar_Field_Stack_Score of the local field with fs (may be null); 0 for a segment without
   a field. */
VQ_API double Local_Rpi_Neuroseg_Score_P(const Local_Rpi_Neuroseg *locseg, const Stack *stack, double z_scale,
                                         Stack_Fit_Score *fs) VQ_NOEXCEPT;
/* Through Geo3d_Scalar_Field_Stack_Score_M with ws->mask when that is set, else with ws->fs; a null
   ws scores without a record. */
VQ_API double Local_Rpi_Neuroseg_Score_W(const Local_Rpi_Neuroseg *locseg, const Stack *stack, double z_scale,
                                         Receptor_Score_Workspace *ws) VQ_NOEXCEPT;
/* The fitter's objective: a default segment with variables var[0..9], z scale var[10], Score_W
   with the stack and score workspace of the fitter's parameter record {stack, arg}. */
VQ_API double Local_Rpi_Neuroseg_Score_R(const double *var, const void *param) VQ_NOEXCEPT;

/* ---- Fits ----
   Fit_Perceptor over the variables var_index[0..nvar) with var_link, the steps above, weights those
   steps of the chosen variables divided by their Euclidean norm, minimum gradient 0.001, objective
   Score_R, validator Validate; the ten variables are written back and theta and psi wrapped into
   [0, 2 pi). */

/* Variables and bounds from the arguments, scored during the fit through a fresh default score
   workspace; returns Score_P with fs. A null segment or stack is the fatal ERROR_POINTER_NULL. */
VQ_API double Fit_Local_Rpi_Neuroseg_Pr(Local_Rpi_Neuroseg *locseg, const Stack *stack, const int *var_index, int nvar,
                                        int *var_link, double *var_min, double *var_max, double z_scale,
                                        Stack_Fit_Score *fs) VQ_NOEXCEPT;
/* Everything from ws, scored through ws->sws; returns Score_W with ws->sws. A null segment or stack
   warns EXCEPTION_THROWN and returns 0, nothing fitted. */
VQ_API double Fit_Local_Rpi_Neuroseg_W(Local_Rpi_Neuroseg *locseg, const Stack *stack, double z_scale,
                                       Receptor_Fit_Workspace *ws) VQ_NOEXCEPT;
/* On a scratch Local_Neuroseg (To_Local_Neuroseg of a default one) scored by one CORRCOEF:
   Local_Neuroseg_Position_Adjust ws->pos_adjust times, Local_Neuroseg_Orientation_Search_C, three
   more position adjustments when option <= 1, Local_Neuroseg_R_Scale_Search over r1 1..10 step 1
   and scale 0.5..5 step 0.5 when option is 1 or 2; then From_Local_Neuroseg and Fit_W, whose score
   is returned. */
VQ_API double Local_Rpi_Neuroseg_Optimize_W(Local_Rpi_Neuroseg *rpiseg, const Stack *stack, double z_scale, int option,
                                            Receptor_Fit_Workspace *ws) VQ_NOEXCEPT;

/* ---- Conversions ---- */

/* theta, psi copied, h = length, r1 = (T - B) / 2, scale = ((R - L) / 2) / r1, the position plus
   the rectangle's centre offset ((L + R) / 2, (B + T) / 2, 0) turned by the forward Rotate_XZ
   (theta, psi) as the bottom; the other fields of a given segment stay, a null locseg asks for a
   new one (New_Local_Neuroseg). Returns the segment. */
VQ_API Local_Neuroseg *Local_Rpi_Neuroseg_To_Local_Neuroseg(const Local_Rpi_Neuroseg *rpiseg,
                                                            Local_Neuroseg *locseg) VQ_NOEXCEPT;
/* theta, psi copied, length = h, the position copied as it is, and symmetric offsets T = r1 / 2,
   B = -T, R = scale r1 / 2, L = -R: a round trip halves the offsets (±3 comes back as ±1.5), and the
   centre offset added by To_Local_Neuroseg is not taken off. */
VQ_API void Local_Rpi_Neuroseg_From_Local_Neuroseg(Local_Rpi_Neuroseg *rpiseg,
                                                   const Local_Neuroseg *locseg) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
