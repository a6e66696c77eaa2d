/*
 * Provides basic vector arithmetic on bare arrays of three doubles: copying, sums, lengths,
 * products and angles. Simple component work is done in place here, while lengths, products and
 * the cosine and angle rules come from the helpers in vqp_geo3d.hpp, so the functions built on
 * them treat zero vectors by one shared rule. No state is kept between calls, and results go to
 * the caller's arrays or are returned by value.
 */
#include "vq_coordinate_3d.h"

#include <cmath>
#include <cstdio>

#include "vqp_geo3d.hpp"
#include "vqp_locale.hpp"

extern "C" void Print_Coordinate_3d(const coordinate_3d_t coord) noexcept
{
  // Set up before printing so that the decimal separator is a point and cannot be confused with
  // the commas between the values.
  vq::C_Locale_Scope c_locale;
  printf("%g, %g, %g\n", coord[0], coord[1], coord[2]);
}

extern "C" void Set_Coordinate_3d(coordinate_3d_t coord, double x, double y, double z) noexcept
{
  coord[0] = x;
  coord[1] = y;
  coord[2] = z;
}

extern "C" void Coordinate_3d_Copy(coordinate_3d_t dst, const coordinate_3d_t src) noexcept
{
  dst[0] = src[0];
  dst[1] = src[1];
  dst[2] = src[2];
}

// No copy is made: the pointer leads into the caller's storage, and writes through it change the
// coordinates.
extern "C" double *Coordinate_3d_Double_Array(coordinate_3d_t *coord) noexcept { return coord[0]; }

extern "C" void Coordinate_3d_Add(const coordinate_3d_t c1, const coordinate_3d_t c2, coordinate_3d_t c3) noexcept
{
  // Each component is read and written before the next one, so c3 may be c1 or c2 itself; partly
  // overlapping arrays would not work.
  c3[0] = c1[0] + c2[0];
  c3[1] = c1[1] + c2[1];
  c3[2] = c1[2] + c2[2];
}

extern "C" void Coordinate_3d_Sub(const coordinate_3d_t c1, const coordinate_3d_t c2, coordinate_3d_t c3) noexcept
{
  c3[0] = c1[0] - c2[0];
  c3[1] = c1[1] - c2[1];
  c3[2] = c1[2] - c2[2];
}

extern "C" void Coordinate_3d_Neg(const coordinate_3d_t c1, coordinate_3d_t c2) noexcept
{
  c2[0] = -c1[0];
  c2[1] = -c1[1];
  c2[2] = -c1[2];
}

extern "C" double Coordinate_3d_Norm(const coordinate_3d_t c) noexcept { return std::sqrt(vq::length_square3(c)); }

extern "C" double Coordinate_3d_Length_Square(const coordinate_3d_t c) noexcept { return vq::length_square3(c); }

extern "C" void Coordinate_3d_Unitize(coordinate_3d_t c) noexcept
{
  // Division, not multiplication by 1 / length: the rounding of each component is specified.
  const double length = std::sqrt(vq::length_square3(c));
  // Only an exact 0 is skipped, which avoids 0 / 0 turning the vector into NaN. (3, 4, 0) has
  // length 5 and becomes (0.6, 0.8, 0).
  if (length != 0.0) {
    c[0] /= length;
    c[1] /= length;
    c[2] /= length;
  }
}

extern "C" double Coordinate_3d_Distance(const coordinate_3d_t c1, const coordinate_3d_t c2) noexcept
{
  const double d[3] = {c2[0] - c1[0], c2[1] - c1[1], c2[2] - c1[2]};
  return std::sqrt(vq::length_square3(d));
}

extern "C" void Coordinate_3d_Scale(coordinate_3d_t c, double s) noexcept
{
  c[0] *= s;
  c[1] *= s;
  c[2] *= s;
}

extern "C" void Coordinate_3d_Cross(const coordinate_3d_t c1, const coordinate_3d_t c2, coordinate_3d_t r) noexcept
{
  // r is passed straight on, so its use as one of the inputs depends on cross3 reading both
  // vectors before it writes.
  vq::cross3(c1, c2, r);
}

extern "C" double Coordinate_3d_Dot(const coordinate_3d_t c1, const coordinate_3d_t c2) noexcept
{
  return vq::dot3(c1, c2);
}

extern "C" double Coordinate_3d_Normalized_Dot(const coordinate_3d_t c1, const coordinate_3d_t c2) noexcept
{
  return vq::normalized_dot(vq::dot3(c1, c2), vq::length_square3(c1), vq::length_square3(c2));
}

extern "C" double Coordinate_3d_Angle2(const coordinate_3d_t c1, const coordinate_3d_t c2) noexcept
{
  return vq::angle_from_dot(vq::dot3(c1, c2), vq::length_square3(c1), vq::length_square3(c2));
}

// Both cosines are 0, not NaN, for a zero difference: callers use them on paths with repeated
// points.
extern "C" double Coordinate_3d_Cos3(const coordinate_3d_t c1, const coordinate_3d_t c2, const coordinate_3d_t c3) noexcept
{
  // Both differences point backwards along the path, so their signs cancel in the cosine. The
  // points 0, 1, 2 on the x axis give (-1, 0, 0) twice and cosine 1 for going straight on; turning
  // right back gives -1.
  const double d1[3] = {c1[0] - c2[0], c1[1] - c2[1], c1[2] - c2[2]};
  const double d2[3] = {c2[0] - c3[0], c2[1] - c3[1], c2[2] - c3[2]};
  return vq::normalized_dot(vq::dot3(d1, d2), vq::length_square3(d1), vq::length_square3(d2));
}

extern "C" double Coordinate_3d_Cos4(const coordinate_3d_t c1, const coordinate_3d_t c2, const coordinate_3d_t c3,
                                     const coordinate_3d_t c4) noexcept
{
  // The two segments need not share a point. Swapping the ends of one segment flips the sign, and
  // passing c2 again as the third point with the path's last point as the fourth gives the Cos3
  // value.
  const double d1[3] = {c1[0] - c2[0], c1[1] - c2[1], c1[2] - c2[2]};
  const double d2[3] = {c3[0] - c4[0], c3[1] - c4[1], c3[2] - c4[2]};
  return vq::normalized_dot(vq::dot3(d1, d2), vq::length_square3(d1), vq::length_square3(d2));
}
