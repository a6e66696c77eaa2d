/* The bifold segment placed in a stack: the shape (vq_bifold_neuroseg.h) and the stack position of
   its bottom. Variables: the shape's 0..9, then the position x, y, z as 10..12; the fitter's
   parameter array appends the z scale at index 13.

   New returns a record the caller releases with Delete; fields are released with
   Kill_Geo3d_Scalar_Field. Text is written to standard output in the C locale. */
#ifndef VQ_LOCAL_BIFOLD_NEUROSEG_H
#define VQ_LOCAL_BIFOLD_NEUROSEG_H

#include "image_lib.h"
#include "vq_bifold_neuroseg.h"
#include "vq_bitmask.h"
#include "vq_common.h"
#include "vq_coordinate_3d.h"
#include "vq_geo3d_scalar_field.h"

VQ_EXTERN_C_BEGIN

typedef struct {
  Bifold_Neuroseg bn;
  coordinate_3d_t pos; /* the bottom */
} Local_Bifold_Neuroseg;

#define LOCAL_BIFOLD_NEUROSEG_NPARAM 13

/* A new record (Guarded_Malloc, label "New_Local_Bifold_Neuroseg") at Reset_Local_Bifold_Neuroseg:
   shape defaults, position (0, 0, 0). Delete frees it. */
VQ_API Local_Bifold_Neuroseg *New_Local_Bifold_Neuroseg(void) VQ_NOEXCEPT;
VQ_API void Reset_Local_Bifold_Neuroseg(Local_Bifold_Neuroseg *locbn) VQ_NOEXCEPT;
VQ_API void Delete_Local_Bifold_Neuroseg(Local_Bifold_Neuroseg *locbn) VQ_NOEXCEPT;
VQ_API void Set_Local_Bifold_Neuroseg(Local_Bifold_Neuroseg *locbn, double r1, double r2, double r3, double r4,
                                      double h, double knot, double theta2, double psi2, double theta, double psi,
                                      double x, double y, double z) VQ_NOEXCEPT;
/* "Local bifold neuroseg: \n", then "Bifold neuroseg: r: (%g, %g, %g, %g); h: (%g, %g), orientation
   2: (%g, %g), overall orientation: (%g, %g); position (%g, %g, %g)\n". */
VQ_API void Print_Local_Bifold_Neuroseg(const Local_Bifold_Neuroseg *locbn) VQ_NOEXCEPT;

/* var[0..12] receive the addresses of the thirteen variables; returns 13. */
VQ_API int Local_Bifold_Neuroseg_Var(Local_Bifold_Neuroseg *locbn, double *var[]) VQ_NOEXCEPT;
/* Variable var_index (0..12) = value; another index changes nothing. */
VQ_API void Local_Bifold_Neuroseg_Set_Var(Local_Bifold_Neuroseg *locbn, int var_index, double value) VQ_NOEXCEPT;
/* The shape's indices of plane_mask (bits 0-9), then the position's of neuropos_mask (bits 0-2)
   plus 10; returns the total. */
VQ_API int Local_Bifold_Neuroseg_Var_Mask_To_Index(Bitmask_t plane_mask, Bitmask_t neuropos_mask,
                                                   int *index) VQ_NOEXCEPT;
/* param[0..12] the variables, param[13] z_scale; returns 14. */
VQ_API int Local_Bifold_Neuroseg_Param_Array(const Local_Bifold_Neuroseg *locbn, double z_scale,
                                             double *param) VQ_NOEXCEPT;
/* Clamps var[0..12] into [var_min[i], var_max[i]] (darray_threshold); var[13] and param unused. */
VQ_API void Local_Bifold_Neuroseg_Validate(double *var, const double *var_min, const double *var_max,
                                           const void *param) VQ_NOEXCEPT;

/* Bifold_Neuroseg_Field moved by the position (null, and field untouched, when a part has a radius
   of exactly 0; a new field when knot is below 0.05 or above 0.95). */
VQ_API Geo3d_Scalar_Field *Local_Bifold_Neuroseg_Field(const Local_Bifold_Neuroseg *locbn,
                                                       Geo3d_Scalar_Field *field) VQ_NOEXCEPT;
/* Geo3d_Scalar_Field_Stack_Score of the local field (a null fs gives the plain weighted sum); a
   segment without a field scores 0. A null segment or stack warns EXCEPTION_THROWN and gives 0. */
VQ_API double Local_Bifold_Neuroseg_Score(const Local_Bifold_Neuroseg *locbn, const Stack *stack, double z_scale,
                                          Stack_Fit_Score *fs) VQ_NOEXCEPT;
/* A default segment with variables var[0..12], scored with z scale var[13] and no score request.
   _Gv is the fitter's objective: the stack is the first slot of its parameter record. */
VQ_API double Local_Bifold_Neuroseg_Score_G(const double *var, const Stack *stack) VQ_NOEXCEPT;
VQ_API double Local_Bifold_Neuroseg_Score_Gv(const double *var, const void *param) VQ_NOEXCEPT;

/* Fits the variables var_index[0..nvar) (no link) with Fit_Perceptor: the step table 0.5 for the
   radii, 1 for h, 0.05 for knot, 0.015 for the four angles, 0.5 for the position, 0.1 for the z
   scale, which also gives the weights by active position (the j-th chosen variable weighs
   table[j]); bounds radii and h from 1 (h up to 30, the radii up to 10), knot [0.1, 0.9], z scale
   [0.5, 6], the others unbounded; objective _Score_Gv, validator _Validate, minimum gradient 1e-5.
   The thirteen variables are written back; returns Local_Bifold_Neuroseg_Score with fs. A null
   segment or stack warns EXCEPTION_THROWN and returns 0, nothing fitted. */
VQ_API double Fit_Local_Bifold_Neuroseg(Local_Bifold_Neuroseg *locbn, const Stack *stack, const int *var_index,
                                        int nvar, double z_scale, Stack_Fit_Score *fs) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
