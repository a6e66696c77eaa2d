// What the elliptic and the rectangular receptor share.
#pragma once

#include <climits>
#include <cmath>

namespace vq::receptor {

// The plane index of a receptor from a double, truncated; NaN and values outside the int range
// give INT_MIN, a plane of no stack.
inline int plane_index(double z)
{
  if (!(z > static_cast<double>(INT_MIN) - 1.0 && z < static_cast<double>(INT_MAX) + 1.0)) {
    return INT_MIN;
  }
  return static_cast<int>(z);
}

}  // namespace vq::receptor
