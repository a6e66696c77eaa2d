/*
 * Samples points around 3-D circles and turns circles into SWC nodes. Geo3d_Circle_Array_Points
 * outlines a tube: for each consecutive pair it finds a common plane, takes the vector where that
 * plane cuts a circle as the start, and hands it to Geo3d_Circle_Points. The angle between a
 * circle's start and its plane point is carried to the next circle, so the array is worked through
 * in order. Starts are vectors relative to the centre, which is added when points are written.
 */
#include "vq_geo3d_circle.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "vq_error.h"
#include "vq_geo3d_utils.h"
#include "vq_guarded.h"
#include "vqp_geo3d.hpp"
#include "vqp_locale.hpp"

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double Two_Pi = 2.0 * Pi;

void circle_normal(const Geo3d_Circle *circle, double *n)
{
  Geo3d_Orientation_Normal(circle->orientation[0], circle->orientation[1], n, n + 1, n + 2);
}

// The cross product of two plane normals lies in both planes, so scaled to length it points from
// the centre to where the rim meets the other plane. Swapping the operands flips its sign and
// gives the opposite rim point.
int plane_point(const double *circle_ort, const double *plane_ort, int direction, double length, double *coord)
{
  if (direction == 1) {
    Xz_Orientation_Cross(circle_ort, plane_ort, coord);
  } else if (direction == -1) {
    Xz_Orientation_Cross(plane_ort, circle_ort, coord);
  } else {
    vq_warn(ERROR_DATA_VALUE);
    return 0;
  }
  const double norm = std::sqrt(vq::length_square3(coord));
  // For unit normals the norm is the sine of the angle between the planes, so the limit is about
  // 0.06 degrees. Dividing by a zero norm would give NaN.
  if (norm < 0.001) {
    return 0;
  }
  coord[0] = coord[0] / norm * length;
  coord[1] = coord[1] / norm * length;
  coord[2] = coord[2] / norm * length;
  return 1;
}

// The circle's orientation tilted by a quarter turn: a plane that meets the circle's plane. Normals
// fold into z >= 0, so for theta near pi/4 (mod pi) the forward tilt folds back onto the circle's
// own normal and the planes would not meet; the backward tilt is then perpendicular to it.
void quarter_tilt(const double *circle_ort, double *plane_ort)
{
  // With orientation (pi/4, 0) the normal is (0, -0.707, 0.707). The forward tilt to 3pi/4 gives
  // (0, -0.707, -0.707), which folds to that same vector, so the cross product vanishes. The
  // backward tilt to -pi/4 gives (0, 0.707, 0.707), at a right angle to it.
  plane_ort[0] = circle_ort[0] + Pi / 2.0;
  plane_ort[1] = circle_ort[1];
  double cross[3];
  Xz_Orientation_Cross(circle_ort, plane_ort, cross);
  if (std::sqrt(vq::length_square3(cross)) < 0.001) {
    plane_ort[0] = circle_ort[0] - Pi / 2.0;
  }
}

// The plane through a consecutive pair: normal to both circles' normals, or, for nearly parallel
// circles, the first circle's orientation tilted by a quarter turn. An orientation only holds
// normals with z >= 0 (a lower one would come back mirrored, tilting the plane and twisting the
// samples), so a lower cross product is negated: the same plane.
void pair_plane(const Geo3d_Circle *c1, const Geo3d_Circle *c2, double *plane_ort)
{
  double cross[3];
  Xz_Orientation_Cross(c1->orientation, c2->orientation, cross);
  Coordinate_3d_Unitize(cross);
  if (std::sqrt(vq::length_square3(cross)) >= 0.001) {
    if (cross[2] < 0.0) {
      Coordinate_3d_Neg(cross, cross);
    }
    // For normals (0, 0, 1) and (0, -s, c) with s > 0 the plane normal is (1, 0, 0), and the
    // starts taken from it point along (0, 1, 0) and (0, c, s). The turn that takes one normal to
    // the other thus takes one start to the other.
    Geo3d_Normal_Orientation(cross[0], cross[1], cross[2], plane_ort, plane_ort + 1);
  } else {
    quarter_tilt(c1->orientation, plane_ort);
  }
}

void fill_node(const Geo3d_Circle *circle, int id, int parent_id, int type, double z_scale, Swc_Node *node)
{
  node->id = id;
  node->type = type;
  node->parent_id = parent_id;
  node->d = circle->radius;
  node->x = circle->center[0];
  node->y = circle->center[1];
  node->z = circle->center[2];
  if (z_scale != 1.0) {
    node->z /= z_scale;
  }
}

}  // namespace

extern "C" Geo3d_Circle *New_Geo3d_Circle(void) noexcept
{
  auto *c = static_cast<Geo3d_Circle *>(Guarded_Malloc(sizeof(Geo3d_Circle), "New_Geo3d_Circle"));
  Geo3d_Circle_Default(c);
  return c;
}

extern "C" void Delete_Geo3d_Circle(Geo3d_Circle *circle) noexcept { free(circle); }

extern "C" void Kill_Geo3d_Circle(Geo3d_Circle *circle) noexcept { free(circle); }

extern "C" void Geo3d_Circle_Default(Geo3d_Circle *circle) noexcept
{
  circle->radius = 1.0;
  circle->center[0] = 0.0;
  circle->center[1] = 0.0;
  circle->center[2] = 0.0;
  circle->orientation[0] = 0.0;
  circle->orientation[1] = 0.0;
}

extern "C" void Geo3d_Circle_Copy(Geo3d_Circle *dst, const Geo3d_Circle *src) noexcept { *dst = *src; }

extern "C" Geo3d_Circle *Copy_Geo3d_Circle(const Geo3d_Circle *src) noexcept
{
  auto *c = static_cast<Geo3d_Circle *>(Guarded_Malloc(sizeof(Geo3d_Circle), "Copy_Geo3d_Circle"));
  *c = *src;
  return c;
}

extern "C" Geo3d_Circle *Make_Geo3d_Circle_Array(int n) noexcept
{
  // A negative n cast straight to size_t would become a huge size, so it counts as 0.
  const size_t count = n > 0 ? static_cast<size_t>(n) : 0;
  auto *c = static_cast<Geo3d_Circle *>(Guarded_Malloc(sizeof(Geo3d_Circle) * count, "Make_Geo3d_Circle_Array"));
  for (size_t i = 0; i < count; ++i) {
    Geo3d_Circle_Default(c + i);
  }
  return c;
}

extern "C" void Print_Geo3d_Circle(const Geo3d_Circle *circle) noexcept
{
  vq::C_Locale_Scope c_locale;
  printf("3D circle [ radius: %g; center: %g, %g, %g; orientation: %g, %g ]\n", circle->radius, circle->center[0],
         circle->center[1], circle->center[2], circle->orientation[0], circle->orientation[1]);
}

extern "C" coordinate_3d_t *Geo3d_Circle_Points(const Geo3d_Circle *circle, int npt, const coordinate_3d_t start,
                                                coordinate_3d_t *coord) noexcept
{
  if (coord == nullptr) {
    coord = static_cast<coordinate_3d_t *>(
        Guarded_Malloc(sizeof(coordinate_3d_t) * static_cast<size_t>(npt > 0 ? npt : 0), "Geo3d_Circle_Points"));
  }
  double n[3];
  circle_normal(circle, n);
  double t[3];
  vq::cross3(n, start, t);
  // Copied before the first write, because start may point into coord. For a start in the circle's
  // plane, t is perpendicular to it and equally long.
  const double s[3] = {start[0], start[1], start[2]};
  // The starting point is not repeated at the end: npt = 4 gives 0, 90, 180 and 270 degrees.
  const double step = Two_Pi / npt;
  for (int i = 0; i < npt; ++i) {
    const double c = std::cos(i * step);
    const double sn = std::sin(i * step);
    for (int k = 0; k < 3; ++k) {
      coord[i][k] = circle->center[k] + s[k] * c + t[k] * sn;
    }
  }
  return coord;
}

extern "C" void Geo3d_Circle_Rotate_Vector(const Geo3d_Circle *circle, double angle, coordinate_3d_t coord) noexcept
{
  double n[3];
  circle_normal(circle, n);
  double t[3];
  // The cross product is complete before the loop overwrites coord. A part of coord along the
  // normal would be shrunk by cos(angle) instead of kept.
  vq::cross3(n, coord, t);
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  for (int k = 0; k < 3; ++k) {
    coord[k] = coord[k] * c + t[k] * s;
  }
}

extern "C" double Geo3d_Circle_Vector_Angle(const Geo3d_Circle *circle, const coordinate_3d_t v1,
                                            const coordinate_3d_t v2) noexcept
{
  const double a = Geo3d_Angle2(v1[0], v1[1], v1[2], v2[0], v2[1], v2[2]);
  double n[3];
  circle_normal(circle, n);
  double t[3];
  vq::cross3(n, v1, t);
  // t points a quarter turn ahead of v1, so a negative dot product puts v2 more than half a turn
  // ahead. With normal (0, 0, 1), v1 = (1, 0, 0) and v2 = (0, -1, 0), a is pi/2 and the result
  // 3pi/2.
  return vq::dot3(v2, t) < 0.0 ? Two_Pi - a : a;
}

extern "C" int Geo3d_Circle_Plane_Point(const Geo3d_Circle *circle, const xz_orientation_t plane_ort, int direction,
                                        coordinate_3d_t coord) noexcept
{
  return plane_point(circle->orientation, plane_ort, direction, circle->radius, coord);
}

extern "C" int Geo3d_Unit_Circle_Plane_Point(const xz_orientation_t circle_ort, const xz_orientation_t plane_ort,
                                             int direction, coordinate_3d_t coord) noexcept
{
  return plane_point(circle_ort, plane_ort, direction, 1.0, coord);
}

extern "C" coordinate_3d_t *Geo3d_Circle_Array_Points(const Geo3d_Circle *circle, int ncircle, int npt_per_c,
                                                      coordinate_3d_t *pts) noexcept
{
  if (pts == nullptr) {
    const size_t total =
        ncircle > 0 && npt_per_c > 0 ? static_cast<size_t>(ncircle) * static_cast<size_t>(npt_per_c) : 0;
    pts = static_cast<coordinate_3d_t *>(Guarded_Malloc(sizeof(coordinate_3d_t) * total, "Geo3d_Circle_Array_Points"));
  }
  double plane[2];
  double start[3];
  if (ncircle == 1) {
    quarter_tilt(circle->orientation, plane);
    Geo3d_Circle_Plane_Point(circle, plane, 1, start);
    Geo3d_Circle_Points(circle, npt_per_c, start, pts);
  }
  if (ncircle < 2) {
    return pts;
  }
  // The first pair needs no turning, since both starts are cut by the same plane.
  pair_plane(circle, circle + 1, plane);
  Geo3d_Circle_Plane_Point(circle, plane, 1, start);
  Geo3d_Circle_Points(circle, npt_per_c, start, pts);
  Geo3d_Circle_Plane_Point(circle + 1, plane, 1, start);
  Geo3d_Circle_Points(circle + 1, npt_per_c, start, pts + npt_per_c);

  // start holds the start of circle i; the next one is turned from the pair's plane point by the
  // angle that circle i's start makes with its own plane point.
  for (int i = 1; i < ncircle - 1; ++i) {
    pair_plane(circle + i, circle + i + 1, plane);
    double p[3];
    Geo3d_Circle_Plane_Point(circle + i, plane, 1, p);
    // Must be read before start is overwritten below. The angle does not depend on the radius, so
    // circles of different sizes can be chained: a start 30 degrees past p puts the next start 30
    // degrees past that circle's own plane point.
    const double angle = Geo3d_Circle_Vector_Angle(circle + i, p, start);
    Geo3d_Circle_Plane_Point(circle + i + 1, plane, 1, start);
    Geo3d_Circle_Rotate_Vector(circle + i + 1, angle, start);
    // The offset is computed as ptrdiff_t because a product such as 50000 x 50000 does not fit in
    // a 32-bit int.
    Geo3d_Circle_Points(circle + i + 1, npt_per_c, start, pts + static_cast<ptrdiff_t>(i + 1) * npt_per_c);
  }
  return pts;
}

extern "C" void Geo3d_Circle_Swc_Fprint(FILE *fp, const Geo3d_Circle *circle, int id, int parent_id) noexcept
{
  Geo3d_Circle_Swc_Fprint_T(fp, circle, id, parent_id, 2, 1.0);
}

extern "C" void Geo3d_Circle_Swc_Fprint_Z(FILE *fp, const Geo3d_Circle *circle, int id, int parent_id,
                                          double z_scale) noexcept
{
  Geo3d_Circle_Swc_Fprint_T(fp, circle, id, parent_id, 2, z_scale);
}

extern "C" void Geo3d_Circle_Swc_Fprint_T(FILE *fp, const Geo3d_Circle *circle, int id, int parent_id, int type,
                                          double z_scale) noexcept
{
  Swc_Node node;
  Default_Swc_Node(&node);
  fill_node(circle, id, parent_id, type, z_scale, &node);
  Swc_Node_Fprint(fp, &node);
}

extern "C" Swc_Node *Geo3d_Circle_To_Swc_Node(const Geo3d_Circle *circle, int id, int parent_id, double z_scale,
                                              int type, Swc_Node *node) noexcept
{
  if (node == nullptr) {
    node = New_Swc_Node();
  }
  // The parent id is passed on even when the id becomes -1. A node supplied by the caller is not
  // reset first, so fields that fill_node does not set keep their values.
  fill_node(circle, circle->radius > 0.0 ? id : -1, parent_id, type, z_scale, node);
  return node;
}
