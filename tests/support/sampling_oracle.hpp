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

}  // namespace vq_test
