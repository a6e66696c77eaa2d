// A deliberately plain trilinear interpolation: the eight corner weights summed corner by corner,
// with the box test written out coordinate by coordinate.
#pragma once

#include <cmath>

#include "image_lib.h"

namespace vq_test {

inline double naive_trilinear(const Stack *s, double x, double y, double z)
{
  if (std::isnan(x) || std::isnan(y) || std::isnan(z)) {
    return NAN;
  }
  if (x <= 0 || y <= 0 || z <= 0 || x >= s->width - 1 || y >= s->height - 1 || z >= s->depth - 1) {
    return NAN;
  }
  const int x0 = static_cast<int>(std::floor(x));
  const int y0 = static_cast<int>(std::floor(y));
  const int z0 = static_cast<int>(std::floor(z));
  double sum = 0.0;
  for (int c = 0; c < 8; ++c) {
    const int dx = c & 1, dy = (c >> 1) & 1, dz = (c >> 2) & 1;
    const double wx = dx ? x - x0 : 1.0 - (x - x0);
    const double wy = dy ? y - y0 : 1.0 - (y - y0);
    const double wz = dz ? z - z0 : 1.0 - (z - z0);
    sum += wx * wy * wz * Get_Stack_Pixel(s, x0 + dx, y0 + dy, z0 + dz, 0);
  }
  return sum;
}

// The same interpolation written as the library defines its result, term by term in its grouping,
// so that a comparison can be exact: any regrouping of the sum changes the last bits.
inline double trilinear_in_library_order(const Stack *s, double x, double y, double z)
{
  if (!(x > 0 && x < s->width - 1 && y > 0 && y < s->height - 1 && z > 0 && z < s->depth - 1)) {
    return NAN;
  }
  const int x0 = static_cast<int>(x), y0 = static_cast<int>(y), z0 = static_cast<int>(z);
  const double fx = x - x0, fy = y - y0, fz = z - z0;
  auto v = [&](int a, int b, int c) { return Get_Stack_Pixel(s, x0 + a, y0 + b, z0 + c, 0); };
  const double t1 = ((1 - fx) * v(0, 0, 1) + fx * v(1, 0, 1)) * (1 - fy) * fz;
  const double t2 = (fx * v(1, 1, 1) + (1 - fx) * v(0, 1, 1)) * fy * fz;
  const double t3 = ((1 - fx) * v(0, 1, 0) + fx * v(1, 1, 0)) * fy * (1 - fz);
  const double t4 = (1 - fy) * (1 - fz) * (fx * v(1, 0, 0) + (1 - fx) * v(0, 0, 0));
  return t1 + (t2 + (t3 + t4));
}

}  // namespace vq_test
