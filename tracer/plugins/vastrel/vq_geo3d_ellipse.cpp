/*
 * Samples, measures and interpolates ellipses placed in 3-D. An ellipse has semi-axes scale *
 * radius and radius, is turned in its own plane by alpha, then rotated by its orientation and
 * moved to its centre; Geo3d_Ellipse_Sampling applies these steps and Geo3d_Ellipse_Point_Distance
 * undoes them. Geo3d_Ellipse_Vector_Angle turns a direction into the curve parameter that
 * Geo3d_Ellipse_Sampling takes as its start. Geo3d_Ellipse_Array_Sampling joins the two, carrying
 * the start from one ellipse to the next so that the samples line up along the array.
 */
#include "vq_geo3d_ellipse.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "vq_geo3d_point_array.h"
#include "vq_geo3d_transform.h"
#include "vq_geo3d_utils.h"
#include "vq_guarded.h"
#include "vqp_geo3d.hpp"
#include "vqp_locale.hpp"

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double Two_Pi = 2.0 * Pi;

double *vector_or_new(double *coord, const char *routine)
{
  return coord != nullptr ? coord : static_cast<double *>(Guarded_Malloc(sizeof(coordinate_3d_t), routine));
}

// The ellipse's own axes and normal in space; any of the outputs may be null.
void ellipse_frame(const Geo3d_Ellipse *e, double *first, double *second, double *normal)
{
  // The outputs are the columns of the rotation Rz(orientation[1]) Rx(orientation[0]) Rz(alpha),
  // so they are unit length, mutually perpendicular and right-handed. The normal is not folded
  // into z >= 0 as in Geo3d_Orientation_Normal; the two can differ in the sign of z.
  const double ct = std::cos(e->orientation[0]);
  const double st = std::sin(e->orientation[0]);
  const double cp = std::cos(e->orientation[1]);
  const double sp = std::sin(e->orientation[1]);
  const double ca = std::cos(e->alpha);
  const double sa = std::sin(e->alpha);
  if (first != nullptr) {
    first[0] = ca * cp - sa * sp * ct;
    first[1] = ca * sp + sa * cp * ct;
    first[2] = sa * st;
  }
  if (second != nullptr) {
    second[0] = -sa * cp - ca * sp * ct;
    second[1] = -sa * sp + ca * cp * ct;
    second[2] = ca * st;
  }
  if (normal != nullptr) {
    normal[0] = sp * st;
    normal[1] = -cp * st;
    normal[2] = ct;
  }
}

// Reference direction of a consecutive pair: the unit cross product of their normals, or, for
// nearly parallel normals, the normal of the first tilted by a quarter turn. That normal folds into
// z >= 0 while the ellipse's own normal keeps the sign of cos theta, so for theta near pi/4 or
// 3pi/4 the forward tilt lies along the ellipse's normal and has no direction in its plane; the
// backward tilt is then perpendicular to it.
void pair_reference(const Geo3d_Ellipse *e1, const Geo3d_Ellipse *e2, double *ref)
{
  Xz_Orientation_Cross(e1->orientation, e2->orientation, ref);
  const double length = std::sqrt(vq::length_square3(ref));
  if (length >= 0.001) {
    ref[0] /= length;
    ref[1] /= length;
    ref[2] /= length;
    return;
  }
  Geo3d_Orientation_Normal(e1->orientation[0] + Pi / 2.0, e1->orientation[1], ref, ref + 1, ref + 2);
  double normal[3];
  double cross[3];
  ellipse_frame(e1, nullptr, nullptr, normal);
  vq::cross3(ref, normal, cross);
  // The cross product is short whether ref runs along the normal or against it. With orientation
  // (3pi/4, 0) the normal is (0, -0.707, -0.707) and the forward tilt folds to (0, 0.707, 0.707),
  // its opposite. The backward tilt to pi/4 gives (0, -0.707, 0.707), which is perpendicular.
  if (std::sqrt(vq::length_square3(cross)) < 0.001) {
    Geo3d_Orientation_Normal(e1->orientation[0] - Pi / 2.0, e1->orientation[1], ref, ref + 1, ref + 2);
  }
}

}  // namespace

extern "C" Geo3d_Ellipse *New_Geo3d_Ellipse(void) noexcept
{
  auto *e = static_cast<Geo3d_Ellipse *>(Guarded_Malloc(sizeof(Geo3d_Ellipse), "New_Geo3d_Ellipse"));
  Default_Geo3d_Ellipse(e);
  return e;
}

extern "C" void Delete_Geo3d_Ellipse(Geo3d_Ellipse *ellipse) noexcept { free(ellipse); }

extern "C" void Kill_Geo3d_Ellipse(Geo3d_Ellipse *ellipse) noexcept { free(ellipse); }

extern "C" void Default_Geo3d_Ellipse(Geo3d_Ellipse *ellipse) noexcept
{
  ellipse->radius = 1.0;
  ellipse->scale = 1.0;
  ellipse->alpha = 0.0;
  ellipse->center[0] = 0.0;
  ellipse->center[1] = 0.0;
  ellipse->center[2] = 0.0;
  ellipse->orientation[0] = 0.0;
  ellipse->orientation[1] = 0.0;
}

extern "C" void Geo3d_Ellipse_Copy(Geo3d_Ellipse *dst, const Geo3d_Ellipse *src) noexcept { *dst = *src; }

extern "C" Geo3d_Ellipse *Copy_Geo3d_Ellipse(const Geo3d_Ellipse *src) noexcept
{
  auto *e = static_cast<Geo3d_Ellipse *>(Guarded_Malloc(sizeof(Geo3d_Ellipse), "Copy_Geo3d_Ellipse"));
  *e = *src;
  return e;
}

extern "C" void Print_Geo3d_Ellipse(const Geo3d_Ellipse *ellipse) noexcept
{
  vq::C_Locale_Scope c_locale;
  printf("Ellipse: rx: %g, ry: %g, alpha: %g, center: (%g, %g, %g), orientation: (%g, %g)\n",
         ellipse->scale * ellipse->radius, ellipse->radius, ellipse->alpha, ellipse->center[0], ellipse->center[1],
         ellipse->center[2], ellipse->orientation[0], ellipse->orientation[1]);
}

extern "C" void Geo3d_Ellipse_Center(const Geo3d_Ellipse *ellipse, coordinate_3d_t center) noexcept
{
  Coordinate_3d_Copy(center, ellipse->center);
}

extern "C" double *Geo3d_Ellipse_First_Vector(const Geo3d_Ellipse *ellipse, double *coord) noexcept
{
  coord = vector_or_new(coord, "Geo3d_Ellipse_First_Vector");
  ellipse_frame(ellipse, coord, nullptr, nullptr);
  return coord;
}

extern "C" double *Geo3d_Ellipse_Second_Vector(const Geo3d_Ellipse *ellipse, double *coord) noexcept
{
  coord = vector_or_new(coord, "Geo3d_Ellipse_Second_Vector");
  ellipse_frame(ellipse, nullptr, coord, nullptr);
  return coord;
}

extern "C" double *Geo3d_Ellipse_Normal_Vector(const Geo3d_Ellipse *ellipse, double *coord) noexcept
{
  coord = vector_or_new(coord, "Geo3d_Ellipse_Normal_Vector");
  ellipse_frame(ellipse, nullptr, nullptr, coord);
  return coord;
}

extern "C" double Geo3d_Ellipse_Vector_Angle(const Geo3d_Ellipse *ellipse, const coordinate_3d_t coord) noexcept
{
  double first[3];
  double second[3];
  double normal[3];
  ellipse_frame(ellipse, first, second, normal);
  // Dividing by the semi-axes yields the curve parameter, not the geometric angle. With semi-axes
  // 2 and 1, a vector 2 along the first axis and 1 along the second gives a = b = 1 and so pi/4,
  // although its geometric angle is about 26.6 degrees. Radius and scale must not be 0.
  const double a = vq::dot3(first, coord) / (ellipse->scale * ellipse->radius);
  const double b = vq::dot3(second, coord) / ellipse->radius;
  const double ab = a * a + b * b;
  // A vector with no part in the plane (the zero vector, or one along the normal) has no angle.
  if (ab == 0.0) {
    return 0.0;
  }
  double c = a / std::sqrt(ab);
  // Rounding error can push the ratio just past 1 or -1, where acos would return NaN.
  if (std::fabs(c) > 1.0) {
    c = std::round(c);
  }
  double angle = std::acos(c);
  if (angle != 0.0) {
    double turn[3];
    vq::cross3(first, coord, turn);
    // acos covers just half a turn. A vector on the negative side of the second axis makes the
    // turn run against the normal, so pi/4 becomes 7pi/4.
    if (vq::dot3(turn, normal) < 0.0) {
      angle = Two_Pi - angle;
    }
  }
  return angle;
}

extern "C" coordinate_3d_t *Geo3d_Ellipse_Sampling(const Geo3d_Ellipse *ellipse, int npt, double start,
                                                   coordinate_3d_t *pts) noexcept
{
  if (pts == nullptr) {
    pts = static_cast<coordinate_3d_t *>(
        Guarded_Malloc(sizeof(coordinate_3d_t) * static_cast<size_t>(npt > 0 ? npt : 0), "Geo3d_Ellipse_Sampling"));
  }
  const double rx = ellipse->scale * ellipse->radius;
  const double ry = ellipse->radius;
  const double step = Two_Pi / npt;
  const double ca = std::cos(ellipse->alpha);
  const double sa = std::sin(ellipse->alpha);
  // t is the curve parameter, so the samples are evenly spaced in t but not in arc length unless
  // the ellipse is a circle. With start 0 and npt = 4 they fall on the ends of the two axes.
  double t = start;
  for (int i = 0; i < npt; ++i) {
    const double x = rx * std::cos(t);
    const double y = ry * std::sin(t);
    if (ellipse->alpha != 0.0) {
      pts[i][0] = x * ca - y * sa;
      pts[i][1] = y * ca + x * sa;
    } else {
      pts[i][0] = x;
      pts[i][1] = y;
    }
    pts[i][2] = 0.0;
    t += step;
  }
  // The points are still centred on the origin here. Translating them first would make the
  // rotation swing the centre away as well.
  Geo3d_Point_Array_Rotate(pts, npt, ellipse->orientation[0], ellipse->orientation[1], 0);
  Geo3d_Point_Array_Translate(pts, npt, ellipse->center[0], ellipse->center[1], ellipse->center[2]);
  return pts;
}

extern "C" coordinate_3d_t *Geo3d_Ellipse_Array_Sampling(const Geo3d_Ellipse *ellipse, int nobj, int nsample,
                                                         coordinate_3d_t *pts) noexcept
{
  if (pts == nullptr) {
    const size_t total = nobj > 0 && nsample > 0 ? static_cast<size_t>(nobj) * static_cast<size_t>(nsample) : 0;
    pts = static_cast<coordinate_3d_t *>(
        Guarded_Malloc(sizeof(coordinate_3d_t) * total, "Local_Neuroseg_Ellipse_Array_Points"));
  }
  if (nobj == 1) {
    Geo3d_Ellipse_Sampling(ellipse, nsample, 0.0, pts);
  }
  if (nobj < 2) {
    return pts;
  }

  double ref[3];
  pair_reference(ellipse, ellipse + 1, ref);
  // ref need not lie in the ellipse's plane, because the angle uses just its components along the
  // two axes.
  double start = Geo3d_Ellipse_Vector_Angle(ellipse, ref);
  Geo3d_Ellipse_Sampling(ellipse, nsample, start, pts);
  double next_start = Geo3d_Ellipse_Vector_Angle(ellipse + 1, ref);
  Geo3d_Ellipse_Sampling(ellipse + 1, nsample, next_start, pts + nsample);

  // Each later ellipse starts where its neighbour's start lies relative to the pair's common
  // direction, so that sample j keeps to the same side along the whole array.
  for (int i = 1; i < nobj - 1; ++i) {
    start = next_start;
    pair_reference(ellipse + i, ellipse + i + 1, ref);
    const double angle_i = Geo3d_Ellipse_Vector_Angle(ellipse + i, ref);
    const double angle_next = Geo3d_Ellipse_Vector_Angle(ellipse + i + 1, ref);
    // Keeps the offset from the common direction: with start = 1.0, angle_i = 0.4 and angle_next =
    // 0.7 the next start is 1.3. The value may leave the range 0 to 2pi, which does not matter
    // because it is used through cos and sin.
    next_start = start - angle_i + angle_next;
    Geo3d_Ellipse_Sampling(ellipse + i + 1, nsample, next_start, pts + static_cast<ptrdiff_t>(i + 1) * nsample);
  }
  return pts;
}

extern "C" double Geo3d_Ellipse_Point_Distance(const Geo3d_Ellipse *ellipse, const coordinate_3d_t pt) noexcept
{
  double d[3] = {pt[0] - ellipse->center[0], pt[1] - ellipse->center[1], pt[2] - ellipse->center[2]};
  // Undo the placement in reverse order: the orientation first, then the turn by alpha.
  if (ellipse->orientation[0] != 0.0 || ellipse->orientation[1] != 0.0) {
    Rotate_XZ(d, d, 1, ellipse->orientation[0], ellipse->orientation[1], 1);
  }
  if (ellipse->alpha != 0.0) {
    Rotate_Z(d, d, 1, ellipse->alpha, 1);
  }
  const double rx = ellipse->scale * ellipse->radius;
  const double ry = ellipse->radius;
  // The distance is to the filled ellipse, so a point above its inside has no in-plane part. With
  // semi-axes 2 and 1, the local point (0, 4, 4) is 3 outside the rim and 4 above the plane, which
  // gives 5.
  double in_plane = 0.0;
  if (!Point_In_Ellipse(d[0], d[1], rx, ry)) {
    in_plane = Ellipse_Point_Distance(d[0], d[1], rx, ry, nullptr, nullptr);
  }
  return std::sqrt(d[2] * d[2] + in_plane * in_plane);
}

extern "C" Geo3d_Ellipse *Geo3d_Ellipse_Interpolate(const Geo3d_Ellipse *start, const Geo3d_Ellipse *end,
                                                    double lambda, Geo3d_Ellipse *p) noexcept
{
  if (p == nullptr) {
    p = static_cast<Geo3d_Ellipse *>(Guarded_Malloc(sizeof(Geo3d_Ellipse), "Geo3d_Ellipse_Interpolate"));
  }
  const double mu = 1.0 - lambda;
  // The result is built in a local record so that p may be start or end.
  Geo3d_Ellipse r;
  for (int i = 0; i < 3; ++i) {
    r.center[i] = end->center[i] * lambda + start->center[i] * mu;
  }

  if (start->orientation[0] != end->orientation[0] || start->orientation[1] != end->orientation[1]) {
    double na[3];
    double nb[3];
    Geo3d_Orientation_Normal(start->orientation[0], start->orientation[1], na, na + 1, na + 2);
    Geo3d_Orientation_Normal(end->orientation[0], end->orientation[1], nb, nb + 1, nb + 2);
    double n[3];
    for (int i = 0; i < 3; ++i) {
      // The normals are blended rather than the angles, since angles that differ by a full turn
      // describe the same direction and averaging them would point elsewhere. Equal orientations
      // skip this and keep their exact angles.
      n[i] = nb[i] * lambda + na[i] * mu;
    }
    Geo3d_Normal_Orientation(n[0], n[1], n[2], &r.orientation[0], &r.orientation[1]);
  } else {
    r.orientation[0] = start->orientation[0];
    r.orientation[1] = start->orientation[1];
  }

  if (start->alpha != 0.0 || end->alpha != 0.0) {
    const double a0 = Normalize_Radian(start->alpha);
    double a1 = Normalize_Radian(end->alpha);
    // Shifts one angle by a full turn so that the blend takes the shorter way round. For a0 = 0.1
    // and a1 = 6.2, a1 becomes about -0.083 and the midpoint about 0.008 instead of 3.15. The
    // result can therefore be slightly negative.
    if (a1 - a0 > Pi) {
      a1 -= Two_Pi;
    } else if (a0 - a1 > Pi) {
      a1 += Two_Pi;
    }
    r.alpha = a1 * lambda + a0 * mu;
  } else {
    r.alpha = 0.0;
  }

  // Radius and scale are blended separately, so their product, the first semi-axis, does not
  // change linearly. From radius 1, scale 1 to radius 2, scale 3 the midpoint is 1.5 x 2 = 3, not
  // 3.5.
  r.radius = end->radius * lambda + start->radius * mu;
  r.scale = end->scale * lambda + start->scale * mu;
  *p = r;
  return p;
}

extern "C" Swc_Node *Geo3d_Ellipse_To_Swc_Node(const Geo3d_Ellipse *ellipse, int id, int parent_id, double z_scale,
                                               int type, Swc_Node *node) noexcept
{
  if (node == nullptr) {
    node = New_Swc_Node();
  }
  node->id = id;
  node->type = type;
  node->parent_id = parent_id;
  // This is the geometric mean of the semi-axes, the radius of a circle with the same area. Radius
  // 2 and scale 4 have semi-axes 8 and 2 and give 4. A negative scale would give NaN.
  node->d = ellipse->radius * std::sqrt(ellipse->scale);
  node->x = ellipse->center[0];
  node->y = ellipse->center[1];
  node->z = ellipse->center[2];
  if (z_scale != 1.0) {
    node->z /= z_scale;
  }
  return node;
}
