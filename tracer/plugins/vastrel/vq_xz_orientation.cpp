/*
 * Stores and prints angle pairs, and compares two of them by turning each into its unit normal
 * before taking a dot or cross product.
 */
#include "vq_xz_orientation.h"

#include <cstdio>

#include "vq_geo3d_utils.h"
#include "vqp_geo3d.hpp"
#include "vqp_locale.hpp"

extern "C" void Set_Xz_Orientation(xz_orientation_t ort, double theta, double psi) noexcept
{
  ort[0] = theta;
  ort[1] = psi;
}

extern "C" void Print_Xz_Orientation(const xz_orientation_t ort) noexcept
{
  vq::C_Locale_Scope c_locale;
  printf("(%g, %g)", ort[0], ort[1]);
}

// Both use the normals of Geo3d_Orientation_Normal, whose z is never negative, whatever the
// sign of cos(theta).
extern "C" double Xz_Orientation_Dot(const xz_orientation_t ort1, const xz_orientation_t ort2) noexcept
{
  // Theta 0 and theta pi both give (0, 0, 1), so their dot product is 1, not -1.
  double n1[3];
  double n2[3];
  Geo3d_Orientation_Normal(ort1[0], ort1[1], n1, n1 + 1, n1 + 2);
  Geo3d_Orientation_Normal(ort2[0], ort2[1], n2, n2 + 1, n2 + 2);
  return vq::dot3(n1, n2);
}

extern "C" void Xz_Orientation_Cross(const xz_orientation_t ort1, const xz_orientation_t ort2, coordinate_3d_t coord) noexcept
{
  double n1[3];
  double n2[3];
  Geo3d_Orientation_Normal(ort1[0], ort1[1], n1, n1 + 1, n1 + 2);
  Geo3d_Orientation_Normal(ort2[0], ort2[1], n2, n2 + 1, n2 + 2);
  // Swapping the orientations flips the sign; equal ones give the zero vector, so check before
  // normalising.
  vq::cross3(n1, n2, coord);
}
