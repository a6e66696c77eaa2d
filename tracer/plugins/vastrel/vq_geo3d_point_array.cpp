/*
 * Moves, turns, scales and bends runs of 3-D points in place, measures distances between them, and
 * writes them out as a chain of SWC nodes. These functions take a bare pointer and a count, so
 * they work alike on the array inside a Geo3d_Point_Array record and on one borrowed from
 * elsewhere. The record functions manage that one owned array: Make allocates it, Clean frees it
 * and empties the record, and Kill cleans the record and then frees it too.
 */
#include "vq_geo3d_point_array.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vq_geo3d_transform.h"
#include "vq_guarded.h"
#include "vq_swc_node.h"

extern "C" void Geo3d_Point_Array_Copy(coordinate_3d_t *dst, const coordinate_3d_t *src, int n) noexcept
{
  if (n > 0 && dst != src) {
    // The two ranges may overlap, for instance when points are shifted within one array, which
    // memcpy would not allow.
    memmove(dst, src, sizeof(coordinate_3d_t) * static_cast<size_t>(n));
  }
}

extern "C" void Geo3d_Point_Array_Translate(coordinate_3d_t *points, int n, double dx, double dy, double dz) noexcept
{
  for (int i = 0; i < n; ++i) {
    points[i][0] += dx;
    points[i][1] += dy;
    points[i][2] += dz;
  }
}

extern "C" void Geo3d_Point_Array_Rotate(coordinate_3d_t *points, int n, double theta, double psi, int inverse) noexcept
{
  // Rotate_XZ takes a flat run of doubles. A point is three consecutive doubles, so the cast
  // yields x0, y0, z0, x1 and so on, and the same buffer serves as input and output.
  double *flat = reinterpret_cast<double *>(points);
  Rotate_XZ(flat, flat, n, theta, psi, inverse);
}

extern "C" void Geo3d_Point_Array_Scale(coordinate_3d_t *points, int n, double sx, double sy, double sz) noexcept
{
  for (int i = 0; i < n; ++i) {
    points[i][0] *= sx;
    points[i][1] *= sy;
    points[i][2] *= sz;
  }
}

// A point at height y lies on the circle of radius c - y about the bending axis; its z becomes an
// arc length along that circle, so the axis y = 0 keeps its length.
extern "C" void Geo3d_Point_Array_Bend(coordinate_3d_t *points, int n, double c) noexcept
{
  for (int i = 0; i < n; ++i) {
    const double r = c - points[i][1];
    if (r == 0.0) {
      points[i][1] = 0.0;
      points[i][2] = 0.0;
    } else {
      // Both r and a are taken from the old y and z before either is overwritten. With c = 10, the
      // point y = 0, z = 15.708 has r = 10 and a = 1.5708, a quarter turn, and lands at y = 10, z
      // = 10.
      const double a = points[i][2] / r;
      points[i][1] = points[i][1] + r - r * std::cos(a);
      points[i][2] = r * std::sin(a);
    }
  }
}

extern "C" double **Geo3d_Point_Array_Distmat(const coordinate_3d_t *points, int n, double **dist) noexcept
{
  if (dist == nullptr) {
    const size_t rows = n > 0 ? static_cast<size_t>(n) : 0;
    dist = static_cast<double **>(Guarded_Malloc(sizeof(double *) * rows, "Geo3d_Point_Array_Distmat"));
    for (size_t i = 0; i < rows; ++i) {
      dist[i] = static_cast<double *>(Guarded_Malloc(sizeof(double) * rows, "Geo3d_Point_Array_Distmat"));
    }
  }
  for (int i = 0; i < n; ++i) {
    dist[i][i] = 0.0;
    // Distance is symmetric, so the lower triangle is computed and mirrored: n = 4 takes 6
    // distances, not 16.
    for (int j = 0; j < i; ++j) {
      dist[i][j] = dist[j][i] = Coordinate_3d_Distance(points[i], points[j]);
    }
  }
  return dist;
}

extern "C" int Geo3d_Point_Array_Closest(const coordinate_3d_t *points, int n, const coordinate_3d_t source,
                                         double *md) noexcept
{
  int index = 0;
  double best = 0.0;
  for (int i = 0; i < n; ++i) {
    const double dx = points[i][0] - source[0];
    const double dy = points[i][1] - source[1];
    const double dz = points[i][2] - source[2];
    // The squared distance ranks points just as the distance does, so no root is taken.
    const double d = dx * dx + dy * dy + dz * dz;
    // Strictly nearer: the first of equally near points wins.
    if (i == 0 || d < best) {
      best = d;
      index = i;
    }
  }
  if (md != nullptr) {
    *md = best;
  }
  return index;
}

extern "C" void Geo3d_Point_Array_Swc_Fprint(FILE *fp, const coordinate_3d_t *points, int n, int start_id,
                                             int parent_id, double radius, int type) noexcept
{
  Swc_Node node;
  Default_Swc_Node(&node);
  node.type = type;
  node.d = radius;
  node.parent_id = parent_id;
  for (int i = 0; i < n; ++i) {
    node.id = start_id + i;
    node.x = points[i][0];
    node.y = points[i][1];
    node.z = points[i][2];
    Swc_Node_Fprint(fp, &node);
    // The next node hangs from this one: start_id 5 and parent_id -1 give the id/parent pairs
    // 5/-1, 6/5, 7/6.
    node.parent_id = node.id;
  }
}

extern "C" Geo3d_Point_Array *New_Geo3d_Point_Array(void) noexcept
{
  auto *pa = static_cast<Geo3d_Point_Array *>(Guarded_Malloc(sizeof(Geo3d_Point_Array), "New_Geo3d_Point_Array"));
  Default_Geo3d_Point_Array(pa);
  return pa;
}

extern "C" Geo3d_Point_Array *Make_Geo3d_Point_Array(int n) noexcept
{
  auto *pa = static_cast<Geo3d_Point_Array *>(Guarded_Malloc(sizeof(Geo3d_Point_Array), "Make_Geo3d_Point_Array"));
  pa->n = n;
  pa->array = static_cast<coordinate_3d_t *>(
      Guarded_Malloc(sizeof(coordinate_3d_t) * static_cast<size_t>(n > 0 ? n : 0), "Make_Geo3d_Point_Array"));
  return pa;
}

extern "C" void Default_Geo3d_Point_Array(Geo3d_Point_Array *pa) noexcept
{
  pa->n = 0;
  pa->array = nullptr;
}

extern "C" void Clean_Geo3d_Point_Array(Geo3d_Point_Array *pa) noexcept
{
  free(pa->array);
  // With the pointer back at null, cleaning or killing the record again does not free the points
  // twice.
  Default_Geo3d_Point_Array(pa);
}

// Leaves pa->array allocated, so it suits a record whose points are already freed or now belong to
// another owner.
extern "C" void Delete_Geo3d_Point_Array(Geo3d_Point_Array *pa) noexcept { free(pa); }

extern "C" void Kill_Geo3d_Point_Array(Geo3d_Point_Array *pa) noexcept
{
  if (pa != nullptr) {
    Clean_Geo3d_Point_Array(pa);
    free(pa);
  }
}

extern "C" void Print_Geo3d_Point_Array(const Geo3d_Point_Array *pa) noexcept
{
  printf("%d 3D points:\n", pa->n);
  for (int i = 0; i < pa->n; ++i) {
    Print_Coordinate_3d(pa->array[i]);
  }
}
