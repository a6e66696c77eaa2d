/*
 * Evaluates weighting kernels and a normalised distance around a cone-shaped segment. After the
 * height test, the working kernels get their squared radius, squared axis distance and ratio from
 * cone_point, and three of them build on mexican_hat. No state is kept, so calls are independent
 * of each other.
 */
#include "vq_neurofield.h"

#include <cmath>

#include "vq_error.h"

namespace {

bool outside(double z, double z_min, double z_max) { return z < z_min || z > z_max; }

// (1 - s) exp(-s) / R^2 with R^2 and s as every kernel here computes them.
struct Cone_Point {
  double r2;  // R^2
  double d2;  // d^2
  double s;   // d^2 / R^2
};

// Squaring drops the sign of the radius. A radius of 0 makes s infinite off the axis and NaN on
// it.
Cone_Point cone_point(double coef, double base, double x, double y, double z)
{
  const double r = coef * z + base;
  const double r2 = r * r;
  const double d2 = x * x + y * y;
  return {r2, d2, d2 / r2};
}

// Positive inside the cone surface, 0 on it at s = 1, and negative outside.
double mexican_hat(const Cone_Point &p) { return (1.0 - p.s) * std::exp(-p.s) / p.r2; }

}  // namespace

extern "C" double Neurofield1(double coef, double base, double x, double y, double z, double z_min,
                              double z_max) noexcept
{
  if (outside(z, z_min, z_max)) {
    return 0.0;
  }
  return mexican_hat(cone_point(coef, base, x, y, z));
}

extern "C" double Neurofield2(double coef, double base, double x, double y, double z, double z_min,
                              double z_max) noexcept
{
  if (outside(z, z_min, z_max)) {
    return 0.0;
  }
  const Cone_Point p = cone_point(coef, base, x, y, z);
  // The factor 2.25 is 1.5 squared, so the negative ring ends at one and a half radii: with R = 2,
  // d^2 below 4 gives 1, from 4 to below 9 gives -0.5, and 9 gives 0.
  if (p.r2 > p.d2) {
    return 1.0;
  }
  if (p.d2 < 2.25 * p.r2) {
    return -0.5;
  }
  return 0.0;
}

extern "C" double Neurofield3(double, double, double, double, double, double, double) noexcept
{
  vq_error(ERROR_NA_FUNC);
}

extern "C" double Neurofield4(double coef, double base, double x, double y, double z, double z_min,
                              double z_max) noexcept
{
  if (outside(z, z_min, z_max)) {
    return 0.0;
  }
  const Cone_Point p = cone_point(coef, base, x, y, z);
  if (p.s <= 1.0) {
    return std::exp(-p.s);
  }
  // The exponent is a plain difference, not a ratio, so the decay depends on the length unit. The
  // value jumps from about 0.37 at s = 1 to about -0.5 just beyond.
  return -std::exp(p.r2 - p.d2) / 2.0;
}

extern "C" double Neurofield5(double coef, double base, double x, double y, double z, double z_min,
                              double z_max) noexcept
{
  if (outside(z, z_min, z_max)) {
    return 0.0;
  }
  const Cone_Point p = cone_point(coef, base, x, y, z);
  const double v = mexican_hat(p);
  // Only the positive part is multiplied by R, so it scales with 1/R while the negative part keeps
  // 1/R^2.
  if (v > 0.0) {
    return v * (coef * z + base);
  }
  return v;
}

extern "C" double Neurofield7(double coef, double base, double x, double y, double z, double z_min,
                              double z_max) noexcept
{
  if (outside(z, z_min, z_max)) {
    return 0.0;
  }
  const Cone_Point p = cone_point(coef, base, x, y, z);
  if (p.s > 1.01) {
    return 0.0;
  }
  // The offset lifts the centre too: on the axis with R = 2 the result is 0.25 + 0.1 = 0.35.
  return mexican_hat(p) + 0.1;
}

extern "C" double Neuroseg_Dist_Field(double coef, double base, double x, double y, double z, double z_min,
                                      double z_max) noexcept
{
  if (outside(z, z_min, z_max)) {
    // This is not an upper bound: a point within the height bounds but more than two radii from
    // the axis gives a larger value.
    return 2.0;
  }
  return std::sqrt(cone_point(coef, base, x, y, z).s);
}
