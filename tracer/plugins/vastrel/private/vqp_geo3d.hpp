// Arithmetic shared by the geometry modules, written once so that every caller evaluates it in
// the same order.
#pragma once

#include <cmath>

namespace vq {

inline double dot3(const double *a, const double *b) noexcept
{
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

inline double length_square3(const double *a) noexcept { return dot3(a, a); }

// r = a x b; r may alias a or b.
inline void cross3(const double *a, const double *b, double *r) noexcept
{
  const double x = a[1] * b[2] - a[2] * b[1];
  const double y = a[2] * b[0] - a[0] * b[2];
  const double z = a[0] * b[1] - a[1] * b[0];
  r[0] = x;
  r[1] = y;
  r[2] = z;
}

// acos of dot / sqrt(L1 L2), where L1, L2 are the squared lengths; 0 for a zero vector. A cosine
// that rounding pushed past 1 in magnitude is rounded to the nearest integer first.
inline double angle_from_dot(double dot, double l1, double l2) noexcept
{
  if (l1 == 0.0 || l2 == 0.0) {
    return 0.0;
  }
  double c = dot / std::sqrt(l1 * l2);
  if (std::fabs(c) > 1.0) {
    c = std::round(c);
  }
  return std::acos(c);
}

// dot / sqrt(L1 L2); 0 when either squared length is exactly 0.
inline double normalized_dot(double dot, double l1, double l2) noexcept
{
  if (l1 == 0.0 || l2 == 0.0) {
    return 0.0;
  }
  return dot / std::sqrt(l1 * l2);
}

}  // namespace vq
