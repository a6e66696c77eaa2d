/*
 * Works on a caller-owned record of three doubles: assignment, length, normalisation, distance,
 * dot product, angle, orientation and a printed form. Angle and orientation are reduced here to
 * dot products, squared lengths or unit components, which geometry helpers then turn into angles.
 * Nothing is kept between calls, and pointers are dereferenced without a null check.
 */
#include "vq_geo3d_vector.h"

#include <cmath>
#include <cstdio>

#include "vq_geo3d_utils.h"
#include "vqp_geo3d.hpp"
#include "vqp_locale.hpp"

extern "C" void Set_Geo3d_Vector(Geo3d_Vector *v, double x, double y, double z) noexcept
{
  v->x = x;
  v->y = y;
  v->z = z;
}

extern "C" void Copy_Geo3d_Vector(Geo3d_Vector *v1, const Geo3d_Vector *v2) noexcept
{
  if (v1 != v2) {
    *v1 = *v2;
  }
}

extern "C" double Geo3d_Vector_Length_Square(const Geo3d_Vector *v) noexcept
{
  return v->x * v->x + v->y * v->y + v->z * v->z;
}

extern "C" double Geo3d_Vector_Length(const Geo3d_Vector *v) noexcept { return std::sqrt(Geo3d_Vector_Length_Square(v)); }

extern "C" void Geo3d_Vector_Normalize(Geo3d_Vector *v) noexcept
{
  const double length = Geo3d_Vector_Length(v);
  // Only an exact zero is skipped, since 0/0 would turn the components into NaN; (3, 0, 4) has
  // length 5 and becomes (0.6, 0, 0.8).
  if (length != 0.0) {
    v->x /= length;
    v->y /= length;
    v->z /= length;
  }
}

extern "C" double Geo3d_Vector_Distance(const Geo3d_Vector *v1, const Geo3d_Vector *v2) noexcept
{
  return Geo3d_Dist(v1->x, v1->y, v1->z, v2->x, v2->y, v2->z);
}

extern "C" double Geo3d_Vector_Dot(const Geo3d_Vector *v1, const Geo3d_Vector *v2) noexcept
{
  return v1->x * v2->x + v1->y * v2->y + v1->z * v2->z;
}

extern "C" double Geo3d_Vector_Angle2(const Geo3d_Vector *v1, const Geo3d_Vector *v2) noexcept
{
  // The helper takes squared lengths, so no square root is needed here.
  return vq::angle_from_dot(Geo3d_Vector_Dot(v1, v2), Geo3d_Vector_Length_Square(v1), Geo3d_Vector_Length_Square(v2));
}

extern "C" void Geo3d_Vector_Orientation(const Geo3d_Vector *v, double *theta, double *psi) noexcept
{
  const double length = Geo3d_Vector_Length(v);
  if (length == 0.0) {
    *theta = 0.0;
    *psi = 0.0;
    return;
  }
  // Rounding can push the unit z just past 1, where acos has no value.
  double z = v->z / length;
  if (z > 1.0) {
    z = 1.0;
  }
  Geo3d_Normal_Orientation(v->x / length, v->y / length, z, theta, psi);
}

extern "C" void Print_Geo3d_Vector(const Geo3d_Vector *v) noexcept
{
  // The scope object has to live until printf has run, as %g takes its decimal separator from the
  // locale.
  vq::C_Locale_Scope c_locale;
  printf("(%g, %g, %g)\n", v->x, v->y, v->z);
}
