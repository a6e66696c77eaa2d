// Positioned segments in tests.
#pragma once

#include "vq_local_neuroseg.h"

namespace vq_test {

// A segment with the given shape (curvature 0) and bottom, feature pointers null.
inline Local_Neuroseg make_locseg(double r1, double c, double h, double theta, double psi, double x, double y,
                                  double z, double alpha = 0, double scale = 1)
{
  Local_Neuroseg s;
  Default_Local_Neuroseg(&s);
  Set_Local_Neuroseg(&s, r1, c, h, theta, psi, 0, alpha, scale, x, y, z);
  return s;
}

}  // namespace vq_test
