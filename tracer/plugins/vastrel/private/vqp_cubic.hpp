// The real cube root and the closed-form cubic solver of vq_math, inline so that per-element loops
// over fields (the tube score) make no call for them and stay bit-identical to Solve_Cubic. The
// exponent split and the scaling by powers of two are done on the bits: both are exact, as
// frexp and ldexp are, for every finite argument.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace vq {

// |x| = m·2^k with m in [0.5, 1) for finite non-zero x, as std::frexp(std::fabs(x), &k).
inline double split_exponent(double x, int *k) noexcept
{
  uint64_t bits = std::bit_cast<uint64_t>(x) & ~(uint64_t{1} << 63);
  int adjust = 0;
  if ((bits >> 52) == 0) {
    // Subnormal: scale into the normal range first (exact).
    bits = std::bit_cast<uint64_t>(std::bit_cast<double>(bits) * 0x1p54);
    adjust = -54;
  }
  *k = static_cast<int>(bits >> 52) - 1022 + adjust;
  return std::bit_cast<double>((bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1022} << 52));
}

// 2^e for -1022 <= e <= 1023.
inline double power_of_two(int e) noexcept
{
  return std::bit_cast<double>(static_cast<uint64_t>(e + 1023) << 52);
}

inline double cube_root(double x) noexcept
{
  if (x == 0.0) {
    return 0.0;
  }
  if (!std::isfinite(x)) {
    return x;
  }
  // |x| = m 2^k with m in [0.5, 1); j in {0, -1, -2} makes k - j a multiple of 3. (k - j) / 3
  // lies in -357..342, so both scalings are exact.
  int k = 0;
  const double m = split_exponent(x, &k);
  int j = k - 3 * (k / 3);
  if (j > 0) {
    j -= 3;
  }
  const double u = m * power_of_two(j);
  const double num = (((45.2548339756803 * u + 192.2798368355061) * u + 119.16548242855816) * u + 13.432501390862399) * u +
                     0.16361612265857542;
  const double den = (((14.808840932191346 * u + 151.97140510444356) * u + 168.52544141015682) * u + 33.99059413502156) * u +
                     1.0;
  const double r = num / den * power_of_two((k - j) / 3);
  return x < 0.0 ? -r : r;
}

inline int solve_cubic(double a, double b, double c, double d, double *sol) noexcept
{
  // Absolute tolerance of the discriminant.
  constexpr double tolerance = 1e-5;
  constexpr double sqrt3 = 1.7320508075688772;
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
    sol[0] = cube_root(q + s) + cube_root(q - s) - h;
    sol[1] = 0.0;
    sol[2] = 0.0;
    return 1;
  }
  if (disc < 0.0) {
    const double r = std::sqrt(q * q - disc);
    const double phi = std::acos(q / r) / 3.0;
    const double rho = cube_root(r);
    const double rc = rho * std::cos(phi);
    const double rs = sqrt3 * rho * std::sin(phi);
    sol[0] = 2.0 * rc - h;
    sol[1] = -rc - h - rs;
    sol[2] = -rc - h + rs;
    return 3;
  }
  if (disc == 0.0) {
    const double t = cube_root(q);
    sol[0] = 2.0 * t - h;
    sol[1] = -t - h;
    sol[2] = sol[1];
    return 2;
  }
  return 0;
}

}  // namespace vq
