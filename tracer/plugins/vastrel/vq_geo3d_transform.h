/* Rotations and scalings of point arrays. in and out are flat arrays of n points (3n doubles,
   x, y, z of each); out may be the same array as in; every function returns out. The sines and
   cosines are computed once per call. Nothing is checked: the arrays must hold n points. */
#ifndef VQ_GEO3D_TRANSFORM_H
#define VQ_GEO3D_TRANSFORM_H

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

/* Forward (inverse = 0): rotation about x by theta, then about z by psi; each point
   (x, y, z) becomes y1 = y cos theta - z sin theta, z1 = y sin theta + z cos theta,
   x' = x cos psi - y1 sin psi, y' = x sin psi + y1 cos psi, z' = z1. A non-zero inverse undoes
   it. */
VQ_API double *Rotate_XZ(const double *in, double *out, int n, double theta, double psi, int inverse) VQ_NOEXCEPT;

/* The same rotation through a 3x3 matrix and Transform_3d. The matrix is one module-level array
   overwritten by each call, so this is not re-entrant. */
VQ_API double *Rotate_XZ2(const double *in, double *out, int n, double theta, double psi, int inverse) VQ_NOEXCEPT;

/* Multiplies each point by the row-major 3x3 matrix a. A null out asks for a new array of 3n
   doubles (null for n = 0), which the caller releases with free. */
VQ_API double *Transform_3d(const double *in, double *out, int n, const double *a) VQ_NOEXCEPT;

/* Rotation about z by alpha (inverse: by -alpha); z is copied. For alpha exactly 0 the points are
   copied when out differs from in. */
VQ_API double *Rotate_Z(const double *in, double *out, int n, double alpha, int inverse) VQ_NOEXCEPT;

/* Forward x' = x rx, y' = y ry; inverse x' = x / rx, y' = y / ry. The z of out is not written. */
VQ_API double *Scale_XY(const double *in, double *out, int n, double rx, double ry, int inverse) VQ_NOEXCEPT;

/* Forward: x scaled by s, then rotated about z by alpha; inverse: rotated by -alpha, then x divided
   by s. z is copied. */
VQ_API double *Scale_X_Rotate_Z(const double *in, double *out, int n, double s, double alpha, int inverse) VQ_NOEXCEPT;

/* As Scale_X_Rotate_Z with y scaled instead of x. */
VQ_API double *Scale_Y_Rotate_Z(const double *in, double *out, int n, double s, double alpha, int inverse) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
