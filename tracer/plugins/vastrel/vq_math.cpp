#include "vq_math.h"

#include <climits>
#include <cmath>

#include "vq_coordinate_3d.h"
#include "vq_gsl_linalg.h"

namespace {

// Absolute tolerance of the cubic solver's discriminant and of the eigenvector rules.
constexpr double tolerance = 1e-5;
constexpr double sqrt3 = 1.7320508075688772;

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

extern "C" double Cube_Root(double x) noexcept
{
  if (x == 0.0) {
    return 0.0;
  }
  if (!std::isfinite(x)) {
    return x;
  }
  // |x| = m 2^k with m in [0.5, 1); j in {0, -1, -2} makes k - j a multiple of 3.
  int k = 0;
  const double m = std::frexp(std::fabs(x), &k);
  int j = k - 3 * (k / 3);
  if (j > 0) {
    j -= 3;
  }
  const double u = std::ldexp(m, j);
  const double num = (((45.2548339756803 * u + 192.2798368355061) * u + 119.16548242855816) * u + 13.432501390862399) * u +
                     0.16361612265857542;
  const double den = (((14.808840932191346 * u + 151.97140510444356) * u + 168.52544141015682) * u + 33.99059413502156) * u +
                     1.0;
  const double r = std::ldexp(num / den, (k - j) / 3);
  return x < 0.0 ? -r : r;
}

extern "C" int Solve_Cubic(double a, double b, double c, double d, double *sol) noexcept
{
  if (a == 0.0) {
    return 0;
  }
  // Depressed form y^3 + 3p y - 2q = 0 with x = y - h.
  const double q = (9.0 * a * b * c - 27.0 * a * a * d - 2.0 * b * b * b) / 54.0 / a / a / a;
  const double h = b / 3.0 / a;
  const double p = c / 3.0 / a - h * h;
  double disc = q * q + p * p * p;
  if (disc > 0.0 && disc < tolerance) {
    disc = 0.0;
  }

  if (disc > 0.0) {
    const double s = std::sqrt(disc);
    sol[0] = Cube_Root(q + s) + Cube_Root(q - s) - h;
    sol[1] = 0.0;
    sol[2] = 0.0;
    return 1;
  }
  if (disc < 0.0) {
    const double r = std::sqrt(q * q - disc);
    const double phi = std::acos(q / r) / 3.0;
    const double rho = Cube_Root(r);
    const double rc = rho * std::cos(phi);
    const double rs = sqrt3 * rho * std::sin(phi);
    sol[0] = 2.0 * rc - h;
    sol[1] = -rc - h - rs;
    sol[2] = -rc - h + rs;
    return 3;
  }
  if (disc == 0.0) {
    const double t = Cube_Root(q);
    sol[0] = 2.0 * t - h;
    sol[1] = -t - h;
    sol[2] = sol[1];
    return 2;
  }
  return 0;
}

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
