/* The circular slice placed in a stack: the shape (vq_neuroseg_plane.h) and the position of its
   reference point; the centre is the position plus the offset (offset_x, offset_y, 0) turned by
   (theta, psi). The chain tracer for circular slices fits one of these per step
   (Fit_Local_Neuroseg_Plane) and moves on along the normal (Next_Neuroseg_Plane).

   Optimiser variables: the shape's 0..4, then the position x, y, z as 5..7; the fitter's parameter
   array appends the z scale at index 8. Objects returned by New, Copy, Next and the conversion
   (when given null) belong to the caller, who frees them with free (or Delete). */
#ifndef VQ_LOCAL_NEUROSEG_PLANE_H
#define VQ_LOCAL_NEUROSEG_PLANE_H

#include <stdio.h>

#include "image_lib.h"
#include "vq_bitmask.h"
#include "vq_common.h"
#include "vq_coordinate_3d.h"
#include "vq_geo3d_circle.h"
#include "vq_geo3d_scalar_field.h"
#include "vq_neuroseg_plane.h"

VQ_EXTERN_C_BEGIN

/* 64 bytes: the shape, then the position; also the record's file form. */
typedef struct {
  Neuroseg_Plane np;
  coordinate_3d_t pos;
} Local_Neuroseg_Plane;

#define LOCAL_NEUROSEG_PLANE_NPARAM 8

/* A new record at the defaults (label "New_Local_Neuroseg_Plane"); Delete frees it. */
VQ_API Local_Neuroseg_Plane *New_Local_Neuroseg_Plane(void) VQ_NOEXCEPT;
VQ_API void Delete_Local_Neuroseg_Plane(Local_Neuroseg_Plane *locnp) VQ_NOEXCEPT;
VQ_API void Set_Local_Neuroseg_Plane(Local_Neuroseg_Plane *locnp, double r, double theta, double psi,
                                     double offset_x, double offset_y, double x, double y, double z) VQ_NOEXCEPT;
/* Shape defaults, position (0, 0, 0). */
VQ_API void Reset_Local_Neuroseg_Plane(Local_Neuroseg_Plane *locnp) VQ_NOEXCEPT;
/* A new record holding a copy. */
VQ_API Local_Neuroseg_Plane *Copy_Local_Neuroseg_Plane(const Local_Neuroseg_Plane *locnp) VQ_NOEXCEPT;

/* The line "Local neuroseg plane: " (puts), then "r: %g, theta: %g, psi: %g, offset: [%g, %g],
   position(%g, %g, %g)\n", to standard output in the C locale. */
VQ_API void Print_Local_Neuroseg_Plane(const Local_Neuroseg_Plane *locnp) VQ_NOEXCEPT;
/* The 40-byte shape then the 24-byte position (64 bytes, host byte order). Fread: null when the
   stream's end-of-file indicator is set; a null locnp asks for a new record; on a short read null,
   freeing the record if it made one. A null record (Fwrite) or stream is the fatal
   ERROR_POINTER_NULL. */
VQ_API void Local_Neuroseg_Plane_Fwrite(const Local_Neuroseg_Plane *locnp, FILE *fp) VQ_NOEXCEPT;
VQ_API Local_Neuroseg_Plane *Local_Neuroseg_Plane_Fread(Local_Neuroseg_Plane *locnp, FILE *fp) VQ_NOEXCEPT;

/* var[0..7] receive the addresses of the eight variables; returns 8. */
VQ_API int Local_Neuroseg_Plane_Var(Local_Neuroseg_Plane *locnp, double *var[]) VQ_NOEXCEPT;
/* Sets variable var_index (0..7); another index changes nothing. */
VQ_API void Local_Neuroseg_Plane_Set_Var(Local_Neuroseg_Plane *locnp, int var_index, double value) VQ_NOEXCEPT;
/* The shape's indices from plane_mask (5 bits), then the position's from neuropos_mask (3 bits)
   plus 5; returns the total. */
VQ_API int Local_Neuroseg_Plane_Var_Mask_To_Index(Bitmask_t plane_mask, Bitmask_t neuropos_mask,
                                                  int *index) VQ_NOEXCEPT;
/* param[0..7] the variables, param[8] z_scale; returns 9. */
VQ_API int Local_Neuroseg_Plane_Param_Array(const Local_Neuroseg_Plane *locnp, double z_scale,
                                            double *param) VQ_NOEXCEPT;
/* Clamps var[0..7] into [var_min[i], var_max[i]]; var[8] and param are not used. */
VQ_API void Local_Neuroseg_Plane_Validate(double *var, const double *var_min, const double *var_max,
                                          const void *param) VQ_NOEXCEPT;

/* Neuroseg_Plane_Field_S moved by pos. */
VQ_API Geo3d_Scalar_Field *Local_Neuroseg_Plane_Field(const Local_Neuroseg_Plane *locnp, double step,
                                                      Geo3d_Scalar_Field *field) VQ_NOEXCEPT;
/* Geo3d_Scalar_Field_Stack_Score of the local field (fs may be null). The field lives on the
   call's frame (the scorer reuses its own sample buffer). A null slice or stack prints "Null
   pointer: Null local segment." or "Null pointer: Null stack." to standard error, warns
   EXCEPTION_THROWN and returns 0. */
VQ_API double Local_Neuroseg_Plane_Score(const Local_Neuroseg_Plane *locnp, const Stack *stack, double z_scale,
                                         Stack_Fit_Score *fs) VQ_NOEXCEPT;
/* Objectives: a default slice whose variables 0..7 are var[0..7], scored with z scale var[8] and no
   score record; _Gv takes param as the stack. */
VQ_API double Local_Neuroseg_Plane_Score_G(const double *var, const Stack *stack) VQ_NOEXCEPT;
VQ_API double Local_Neuroseg_Plane_Score_Gv(const double *var, const void *param) VQ_NOEXCEPT;

/* Fits the variables var_index[0..nvar-1] in voxel units: r bounded to [1, 30], the others
   unbounded (the z scale at index 8 is never changed), the steps r 0.5, theta 0.015, psi 0.015,
   offsets 0.5, position 0.5, z scale 0.1 as finite differences and, by active position, as the
   search weights; minimum gradient 1e-5. Variables 0..7 written back; angles are not wrapped.
   Returns Local_Neuroseg_Plane_Score(locnp, stack, z_scale, fs). A null slice or stack: the
   message of Score, EXCEPTION_THROWN and 0, nothing fitted. */
VQ_API double Fit_Local_Neuroseg_Plane(Local_Neuroseg_Plane *locnp, const Stack *stack, const int *var_index,
                                       int nvar, double z_scale, Stack_Fit_Score *fs) VQ_NOEXCEPT;

/* pos plus (offset_x, offset_y, 0) turned by Rotate_XZ(theta, psi). */
VQ_API void Local_Neuroseg_Plane_Center(const Local_Neuroseg_Plane *locnp, coordinate_3d_t center) VQ_NOEXCEPT;
/* Radius r, orientation (theta, psi), centre Local_Neuroseg_Plane_Center. circle may be null. */
VQ_API Geo3d_Circle *Local_Neuroseg_Plane_To_Geo3d_Circle(const Local_Neuroseg_Plane *locnp,
                                                          Geo3d_Circle *circle) VQ_NOEXCEPT;
/* A new record (Copy) moved by step along Geo3d_Orientation_Normal(theta, psi), whose z is never
   negative. */
VQ_API Local_Neuroseg_Plane *Next_Neuroseg_Plane(const Local_Neuroseg_Plane *locnp, double step) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
