/* Small numerical routines: rounding, tolerant comparison, the standard normal quantile, a real
   cube root, a closed-form cubic solver, polynomial evaluation and the eigen-analysis of a
   symmetric 3x3 matrix. All are pure functions; results go to caller-owned arrays.

   A symmetric 3x3 matrix is passed as six doubles a = m(x,x), b = m(y,y), c = m(z,z),
   d = m(x,y), e = m(x,z), f = m(y,z). */
#ifndef VQ_MATH_H
#define VQ_MATH_H

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

/* x rounded to the nearest integer, halves away from zero (2.5 gives 3, -2.5 gives -3). A value
   that does not fit in an int, and NaN, give INT_MIN. */
VQ_API int iround(double x) VQ_NOEXCEPT;

/* z with Phi(z) = p for the standard normal distribution function Phi, by a two-region rational
   approximation (absolute error about 1e-4); NaN when p is not in the open interval (0, 1). */
VQ_API double Normcdf_Quantile(double p) VQ_NOEXCEPT;

/* 0 when |x - y| is strictly below the tolerance, else -1 when x < y, else 1 (so NaN gives 1).
   The tolerance is eps scaled by 2^k, k the larger binary exponent of x and y, when k > 0, and
   eps itself otherwise. */
VQ_API int Compare_Float(double x, double y, double eps) VQ_NOEXCEPT;

/* Real cube root with the sign of x, by a rational approximation (relative error about 1e-7):
   not correctly rounded. 0 gives exactly 0; infinities are returned unchanged; NaN gives NaN. */
VQ_API double Cube_Root(double x) VQ_NOEXCEPT;

/* Real roots of a*x^3 + b*x^2 + c*x + d = 0. Returns 3 for three distinct real roots, in the
   order sol[0] >= sol[2] >= sol[1]; 2 for a repeated root (sol[0] the simple one, sol[1] = sol[2]
   the double one); 1 for a single real root in sol[0], with sol[1] = sol[2] = 0. A discriminant
   within 1e-5 above 0 counts as 0. Returns 0 and leaves sol untouched when the discriminant is
   not a number, and when a is 0 (not a cubic). */
VQ_API int Solve_Cubic(double a, double b, double c, double d, double *sol) VQ_NOEXCEPT;

/* The polynomial c[0] + c[1] x + ... + c[order] x^order at x (Horner's rule); 1 for a negative
   order. c holds order + 1 coefficients. */
VQ_API double Polyeval(const double *c, int order, double x) VQ_NOEXCEPT;

/* Eigenvalues of the symmetric matrix into result[0..2], largest first, from the roots of its
   characteristic polynomial (Mat3d_Eigen_Coef). Returns 0, or 1 with result set to zeros when no
   root could be computed. */
VQ_API int Matrix_Eigen_Value_Cs(double a, double b, double c, double d, double e, double f,
                                 double *result) VQ_NOEXCEPT;

/* Unit eigenvector (x, y, z) of the symmetric matrix for the eigenvalue r into result[0..2].
   For r <= 1e-5 the result is the zero vector, and it is also zero when r's eigenspace is not
   found by the row rules (two rows of the matrix minus r I parallel); callers must expect it. */
VQ_API void Matrix_Eigen_Vector_Cs(double a, double b, double c, double d, double e, double f, double r,
                                   double *result) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
