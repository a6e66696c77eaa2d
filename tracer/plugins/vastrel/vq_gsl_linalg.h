/* Characteristic-polynomial coefficients of a symmetric 3x3 matrix (no external library needed). */
#ifndef VQ_GSL_LINALG_H
#define VQ_GSL_LINALG_H

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

/* For the symmetric matrix with a = m(x,x), b = m(y,y), c = m(z,z), d = m(x,y), e = m(x,z),
   f = m(y,z), writes the coefficients of its monic characteristic polynomial
   lambda^3 + p2 lambda^2 + p1 lambda + p0 into coef: coef[0] = p2 = -(a + b + c),
   coef[1] = p1 = ab + bc + ca - d^2 - e^2 - f^2, coef[2] = p0 = -(abc + 2def - af^2 - be^2 - cd^2). */
VQ_API void Mat3d_Eigen_Coef(double a, double b, double c, double d, double e, double f,
                             double *coef) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
