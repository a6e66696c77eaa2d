#include "vq_math.h"

#include <climits>
#include <cmath>

#include "vq_coordinate_3d.h"
#include "vq_gsl_linalg.h"
#include "vqp_cubic.hpp"

namespace {

// Absolute tolerance of the eigenvector rules.
constexpr double tolerance = 1e-5;

bool is_small(double v) { return std::fabs(v) < tolerance; }

void swap_values(double *x, double *y)
{
  const double t = *x;
  *x = *y;
  *y = t;
}

}  // namespace

extern "C" int iround(double x) noexcept
{
  const double v = x > 0.0 ? x + 0.5 : x - 0.5;
  // Outside this open interval the truncation does not fit in an int; x86 gives INT_MIN there.
  if (!(v > -2147483649.0 && v < 2147483648.0)) {
    return INT_MIN;
  }
  return static_cast<int>(v);
}

extern "C" double Normcdf_Quantile(double p) noexcept
{
  if (!(p > 0.0 && p < 1.0)) {
    return NaN;
  }
  double sign = 1.0;
  double q = p;
  if (p > 0.5) {
    q = 1.0 - p;
    sign = -1.0;
  }
  if (q >= 0.0465) {
    const double r = q - 0.5;
    const double t = r * r;
    return sign * r *
           (1.246899760652504 +
            (-0.652871358365296 * t + 0.195740115269792) / (t * t - 0.839293158122257 * t + 0.155331081623168));
  }
  const double s = std::sqrt(-2.0 * std::log(q));
  return sign * ((4.120411523939115 * s + 16.682320830719988) / (s * s + 8.759693508958634 * s + 7.173787663925508) +
                 0.02981418730820021 - 1.000182518730158 * s);
}

extern "C" int Compare_Float(double x, double y, double eps) noexcept
{
  int k1 = 0;
  int k2 = 0;
  std::frexp(x, &k1);
  std::frexp(y, &k2);
  const int k = k1 > k2 ? k1 : k2;
  const double tol = k > 0 ? std::ldexp(eps, k) : eps;
  if (tol > std::fabs(x - y)) {
    return 0;
  }
  return x < y ? -1 : 1;
}

extern "C" double Cube_Root(double x) noexcept { return vq::cube_root(x); }

extern "C" int Solve_Cubic(double a, double b, double c, double d, double *sol) noexcept { return vq::solve_cubic(a, b, c, d, sol); }

extern "C" double Polyeval(const double *c, int order, double x) noexcept
{
  if (order < 0) {
    return 1.0;
  }
  double value = c[order];
  for (int i = order - 1; i >= 0; --i) {
    value = value * x + c[i];
  }
  return value;
}

extern "C" int Matrix_Eigen_Value_Cs(double a, double b, double c, double d, double e, double f,
                                     double *result) noexcept
{
  double coef[3];
  Mat3d_Eigen_Coef(a, b, c, d, e, f, coef);
  if (Solve_Cubic(1.0, coef[0], coef[1], coef[2], result) == 0) {
    result[0] = 0.0;
    result[1] = 0.0;
    result[2] = 0.0;
    return 1;
  }
  // A full three-comparison sort: it keeps the solver's order where that is already descending
  // and still sorts when rounding puts sol[2] an ulp above sol[0].
  if (result[1] > result[0]) {
    swap_values(result, result + 1);
  }
  if (result[2] > result[0]) {
    swap_values(result, result + 2);
  }
  if (result[2] > result[1]) {
    swap_values(result + 1, result + 2);
  }
  return 0;
}

extern "C" void Matrix_Eigen_Vector_Cs(double a, double b, double c, double d, double e, double f, double r,
                                       double *result) noexcept
{
  if (r <= tolerance) {
    result[0] = 0.0;
    result[1] = 0.0;
    result[2] = 0.0;
    return;
  }
  // A vanishing variance of a covariance matrix implies vanishing covariances in its row, so
  // the small diagonal cases read the eigenvector off the remaining rows.
  if (is_small(a) && is_small(b)) {
    result[0] = 0.0;
    result[1] = 0.0;
    result[2] = 1.0;
  } else if (is_small(a) && is_small(c)) {
    result[0] = 0.0;
    result[1] = 1.0;
    result[2] = 0.0;
  } else if (is_small(b) && is_small(c)) {
    result[0] = 1.0;
    result[1] = 0.0;
    result[2] = 0.0;
  } else if (is_small(c)) {
    result[0] = -d;
    result[1] = a - r;
    result[2] = 0.0;
  } else if (is_small(a)) {
    result[0] = 0.0;
    result[1] = -f;
    result[2] = b - r;
  } else if (is_small(b)) {
    result[0] = -e;
    result[1] = 0.0;
    result[2] = a - r;
  } else {
    // Cross product of the first two rows of the matrix minus r I.
    result[0] = d * f - (b - r) * e;
    result[1] = d * e - (a - r) * f;
    result[2] = (a - r) * (b - r) - d * d;
  }
  Coordinate_3d_Unitize(result);
}
