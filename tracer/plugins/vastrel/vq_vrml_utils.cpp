/*
 * Turns a vector into two angles by scaling it to unit length.
 */
#include "vq_vrml_utils.h"

#include <cmath>

#include "vq_geo3d_utils.h"

extern "C" void Vrml_Vector_Orientation(double x, double y, double z, double *theta, double *psi) noexcept
{
  const double len = std::sqrt(x * x + y * y + z * z);
  // Keeps a zero length out of the divisions below.
  if (len < 1e-10) {
    *theta = 0.0;
    *psi = 0.0;
    return;
  }
  Geo3d_Normal_Orientation(z / len, x / len, y / len, theta, psi);
}
