/* Orientation helpers of the VRML writer. */
#ifndef VQ_VRML_UTILS_H
#define VQ_VRML_UTILS_H

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

/* The orientation (theta, psi) of the vector (x, y, z): Geo3d_Normal_Orientation of the unit
   vector with its components handed over as (z, x, y); theta = psi = 0 for a vector shorter than
   1e-10. */
VQ_API void Vrml_Vector_Orientation(double x, double y, double z, double *theta, double *psi) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
