/* Arrays of 3-D points: moving, turning, scaling and bending point clouds in place, distance
   matrices, nearest points and SWC chains; and the Geo3d_Point_Array record that owns such an
   array. The in-place functions trust their arguments (no checks, no allocation). */
#ifndef VQ_GEO3D_POINT_ARRAY_H
#define VQ_GEO3D_POINT_ARRAY_H

#include <stdio.h>

#include "vq_common.h"
#include "vq_coordinate_3d.h"

VQ_EXTERN_C_BEGIN

/* n points in array, owned by the record. */
typedef struct {
  int n;
  coordinate_3d_t *array;
} Geo3d_Point_Array;

VQ_API void Geo3d_Point_Array_Copy(coordinate_3d_t *dst, const coordinate_3d_t *src, int n) VQ_NOEXCEPT;

/* Adds (dx, dy, dz) to every point. */
VQ_API void Geo3d_Point_Array_Translate(coordinate_3d_t *points, int n, double dx, double dy, double dz) VQ_NOEXCEPT;

/* Rotate_XZ (vq_geo3d_transform.h) in place. */
VQ_API void Geo3d_Point_Array_Rotate(coordinate_3d_t *points, int n, double theta, double psi, int inverse) VQ_NOEXCEPT;

/* Multiplies x, y and z by sx, sy and sz. */
VQ_API void Geo3d_Point_Array_Scale(coordinate_3d_t *points, int n, double sx, double sy, double sz) VQ_NOEXCEPT;

/* Bends the z axis onto a circle of radius c - y centred on the line y = c: with r = c - y and
   a = z / r, y becomes y + r - r cos a and z becomes r sin a; for r = 0, y and z become 0. x is
   unchanged. */
VQ_API void Geo3d_Point_Array_Bend(coordinate_3d_t *points, int n, double c) VQ_NOEXCEPT;

/* The n x n matrix of Euclidean distances into dist (rows of n doubles), or, for a null dist, a
   new one: n row pointers and n rows, each a separate allocation; the caller frees every row, then
   the row array. Returns the matrix. */
VQ_API double **Geo3d_Point_Array_Distmat(const coordinate_3d_t *points, int n, double **dist) VQ_NOEXCEPT;

/* Index of the point nearest to source, the first on ties (n >= 1); *md (when md is not null)
   receives its SQUARED distance. */
VQ_API int Geo3d_Point_Array_Closest(const coordinate_3d_t *points, int n, const coordinate_3d_t source,
                                     double *md) VQ_NOEXCEPT;

/* n SWC lines (Swc_Node_Fprint): line i has id start_id + i, the type and radius given, point i's
   position, and as parent parent_id for the first line and the previous line's id after that. */
VQ_API void Geo3d_Point_Array_Swc_Fprint(FILE *fp, const coordinate_3d_t *points, int n, int start_id, int parent_id,
                                         double radius, int type) VQ_NOEXCEPT;

/* An empty record (Guarded_Malloc, label "New_Geo3d_Point_Array"). */
VQ_API Geo3d_Point_Array *New_Geo3d_Point_Array(void) VQ_NOEXCEPT;

/* A record with n uninitialised points (label "Make_Geo3d_Point_Array"). */
VQ_API Geo3d_Point_Array *Make_Geo3d_Point_Array(int n) VQ_NOEXCEPT;

/* n 0 and array null; Clean frees the points first. */
VQ_API void Default_Geo3d_Point_Array(Geo3d_Point_Array *pa) VQ_NOEXCEPT;
VQ_API void Clean_Geo3d_Point_Array(Geo3d_Point_Array *pa) VQ_NOEXCEPT;

/* Free the record; Kill frees its points first. Both accept null. */
VQ_API void Delete_Geo3d_Point_Array(Geo3d_Point_Array *pa) VQ_NOEXCEPT;
VQ_API void Kill_Geo3d_Point_Array(Geo3d_Point_Array *pa) VQ_NOEXCEPT;

/* Prints "%d 3D points:\n", then each point with Print_Coordinate_3d. */
VQ_API void Print_Geo3d_Point_Array(const Geo3d_Point_Array *pa) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
