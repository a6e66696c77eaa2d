/*
 * Evaluates three closed-form coefficients directly from six matrix entries; diag(1, 2, 3) gives
 * -6, 11, -6.
 */
#include "vq_gsl_linalg.h"

extern "C" void Mat3d_Eigen_Coef(double a, double b, double c, double d, double e, double f,
                                 double *coef) noexcept
{
  coef[0] = -(a + b + c);
  coef[1] = a * b + b * c + c * a - d * d - e * e - f * f;
  coef[2] = -(a * b * c + 2.0 * d * e * f - a * f * f - b * e * e - c * d * d);
}
